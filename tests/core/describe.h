#pragma once

#include "editor_core/document/blocks.h"

#include <QString>

// Short readable forms of inline nodes and blocks for test tables, e.g.
//   "a" I("b") Link(u,"t")("x") Code(c)
// Text is quoted; other nodes show their kind, their fields in parentheses and their children
// in a second pair of parentheses.
namespace testdescribe {

QString inlines(const InlineList& nodes);
QString block(const Block& block);
QString blocks(const BlockList& blocks);

} // namespace testdescribe
