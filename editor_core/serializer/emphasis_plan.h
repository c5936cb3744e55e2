#pragma once

#include "editor_core/document/inline_nodes.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

// Chooses the marks of bold and italic spans so that every span closes where it should.
//
// The reader closes a span at the next occurrence of its own closing text, so what may appear
// inside a span depends on the marks chosen around it: no "*" at all inside an italic written
// with "*", no "**" inside a bold written with "**" (two italics side by side make one), no
// "***" inside "***". A span may also neither begin nor end with its own mark (the opening would
// grow, or the closing be found one character early). The plan picks "*" or "_" for every span,
// and for a bold holding only an italic also the combined "***" or "___", so that these rules
// hold, preferring the usual marks. "_" and "__" are not used next to a letter or digit of the
// text around the span: there they belong to the word and neither open nor close. Text is
// assumed to be written with its syntax characters escaped; raw fields (math, keys, link
// targets and the like) are taken as they are.
enum class EmphasisMark : quint8 {
    Star,        // "*" or "**"
    Underscore,  // "_" or "__"
    TripleStar,  // "***" around the children of the bold's only italic
    TripleUnder, // "___" likewise
};

using EmphasisPlan = std::unordered_map<const InlineNode*, EmphasisMark>;

// What the block around the spans refuses: marks not to use for some spans (bit sets of
// EmphasisMark values; a "*" opening a line reads as a list marker) and pairs of neighbouring
// spans that may not use the same mark (their marks would fill a line and read as a rule).
struct PlanLimits {
    std::map<const InlineNode*, quint8> refused;
    std::set<std::pair<const InlineNode*, const InlineNode*>> apart;
    // Marks in raw fields taken as unseen: a backtick in math or a key pairs with a later one,
    // and the search for a closing mark jumps over what lies between as if it were code.
    bool rawHidden = false;
    bool operator==(const PlanLimits&) const = default;
};

// A plan for the bold and italic nodes of `nodes`, or nothing when no choice of marks works.
std::optional<EmphasisPlan> planEmphasis(const InlineList& nodes, const PlanLimits& limits = {});

// Visits every plan for the bold and italic nodes of `nodes` when there are at most `limit` of
// them, until `visit` returns true; returns whether it did. The last resort for the spans whose
// raw fields (backticks in math pairing with later ones) let them nest in ways the rules above
// do not foresee.
bool forEveryPlan(const InlineList& nodes, int limit,
                  const std::function<bool(const EmphasisPlan&)>& visit);
