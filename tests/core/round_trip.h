#pragma once

#include "editor_core/document/document.h"

#include <QString>

// The lossless-save property: reading what the writer wrote gives the document that was read,
// ids aside, except where the written forms themselves join or trim (quoted children joined by
// one line feed, empty paragraphs, an empty or space-ended last list item).
namespace roundtrip {

// Whether the blocks read keep the text their inlines were read from (which the writer falls
// back on when it finds no canonical form), or drop it, as blocks built by code have none.
enum class Sources { Kept, Dropped };

// The same blocks without the text their inlines were read from.
BlockList withoutSources(const BlockList& blocks);

// Empty when the property holds for `markdown`; otherwise a description of the difference.
QString check(const QString& markdown, Sources sources = Sources::Kept);

// Empty when format(format(x)) == format(x), joined quoted children included (the writer
// settles them). The one exception: a list ending in several empty (or space-ended) items
// loses one of them with every save (the last one is written as a bare marker, which reads as
// text) until the last item keeps what it holds.
QString checkIdempotent(const QString& markdown, Sources sources = Sources::Kept);

// Both checks, with sources kept, reading and writing the text once for the two: the first
// problem found, or empty.
QString checkBoth(const QString& markdown);

} // namespace roundtrip
