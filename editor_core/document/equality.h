#pragma once

#include "editor_core/document/blocks.h"

// Structural equality of document values, ignoring block ids. Works on trees of any depth.
bool sameInlines(const InlineList& a, const InlineList& b);
bool sameBlock(const Block& a, const Block& b);
bool sameBlocks(const BlockList& a, const BlockList& b);
