#pragma once

#include "editor_core/document/blocks.h"

#include <QString>

// Between a block and the Markdown source the user edits.

// The source shown when the user edits a block: its canonical Markdown.
QString editableText(const Block& block);
QString editableText(const BlockPtr& block);

// Parses `markdown` and returns its first block (or an empty paragraph when there is none)
// with the given id. Further blocks the text produced are dropped.
BlockPtr parseSingleBlock(const QString& markdown, const QString& id);

// The same block with another id; fields, lists and nodes are shared, not copied.
BlockPtr cloneWithId(const BlockPtr& block, const QString& id);
