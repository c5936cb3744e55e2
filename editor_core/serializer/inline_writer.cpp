// Inline writing: the lightest form of a run of inline nodes that reads back as the same nodes,
// found by trying styles, escapes and emphasis marks and reading each candidate back.

#include "editor_core/serializer/emphasis_plan.h"
#include "editor_core/serializer/markdown_serializer.h"
#include "editor_core/serializer/serializer_internal.h"

#include "editor_core/document/equality.h"
#include "editor_core/document/text_scan.h"
#include "editor_core/parser/block_rules.h"
#include "editor_core/parser/inline_parser.h"

#include <algorithm>
#include <vector>

using namespace textscan;
using namespace blockrules;

namespace mdwrite {

thread_local qsizetype* searchAllowance = nullptr;

// ---------------------------------------------------------------------------------------------
// Inline writing

enum class EscapeMode : quint8 {
    Backslashes, // only backslashes (a raw one would escape what follows)
    Pairable,    // also syntax characters that occur more than once in the text
    All,         // every character with a meaning to the inline reader
};

enum class EmphasisStyle : quint8 {
    Canonical,        // "*" and "**"
    AlternateNested,  // "_" and "__" inside emphasis written with "*"
    AlternateUnder,   // the same, starting with "_" and "__" outside
    Underscore,       // "_" and "__" everywhere
    Constrained,      // per span: "*" unless an enclosing span would then close too early
    ConstrainedUnder, // the same, preferring "_"
    Planned,          // per span, as chosen by planEmphasis for the whole run of inlines
    PlannedRawHidden, // the same, taking marks in raw fields as unseen
};

struct Style {
    EscapeMode escape;
    EmphasisStyle emphasis;
    // Brackets of text inside link labels written as they are: escaped ones no longer count
    // when the reader matches the label's brackets, and a code span holding a "]" needs the
    // "[" of text before it to be counted.
    bool labelBrackets = false;
    // Backticks of text written as they are, for the search for a closing mark to pair them
    // with backticks in math or keys the way it did when the text was read.
    bool textBackticks = false;
    // With raw label brackets, a "[" right after another raw one stays raw as well: "[[" opens
    // a wiki link only when a "]]" follows.
    bool doubledBrackets = false;
};

constexpr Style kStyles[] = {
    {EscapeMode::Backslashes, EmphasisStyle::Canonical},
    {EscapeMode::Pairable, EmphasisStyle::Canonical},
    {EscapeMode::All, EmphasisStyle::Canonical},
    {EscapeMode::Pairable, EmphasisStyle::Planned},
    {EscapeMode::All, EmphasisStyle::Planned},
    {EscapeMode::Pairable, EmphasisStyle::Constrained},
    {EscapeMode::All, EmphasisStyle::Constrained},
    {EscapeMode::All, EmphasisStyle::ConstrainedUnder},
    {EscapeMode::All, EmphasisStyle::AlternateNested},
    {EscapeMode::All, EmphasisStyle::AlternateUnder},
    {EscapeMode::All, EmphasisStyle::Underscore},
    {EscapeMode::Pairable, EmphasisStyle::Canonical, true},
    {EscapeMode::Pairable, EmphasisStyle::Canonical, true, false, true},
    {EscapeMode::All, EmphasisStyle::Planned, true},
    {EscapeMode::All, EmphasisStyle::Planned, true, false, true},
    {EscapeMode::All, EmphasisStyle::PlannedRawHidden},
};

// The text with the backslash at p dropped: the character it escaped is then written raw.
Written withoutEscapeAt(const Written& base, qsizetype p) {
    Written trial = base;
    trial.md.remove(p, 1);
    trial.origin.erase(trial.origin.begin() + p);
    trial.origin[size_t(p)] = RawText;
    return trial;
}

// Which syntax characters occur more than once in a text written with backslash escaping only.
struct PairCounts {
    bool star = false, underscore = false, tilde = false, equals = false, caret = false,
         dollar = false, backtick = false, angle = false, brackets = false, brace = false,
         bang = false;

    explicit PairCounts(QStringView md) {
        int counts[128] = {};
        for (QChar c : md) {
            if (c.unicode() < 128)
                ++counts[c.unicode()];
        }
        star = counts['*'] > 1;
        underscore = counts['_'] > 1;
        tilde = counts['~'] > 1;
        equals = counts['='] > 1;
        caret = counts['^'] > 1;
        dollar = counts['$'] > 1;
        backtick = counts['`'] > 1;
        angle = counts['<'] > 1;
        brackets = counts['['] > 0 && counts[']'] > 0;
        brace = md.contains(u"=={");
        bang = md.contains(u"![");
    }
};

bool isInlineSyntax(QChar c) {
    switch (c.unicode()) {
    case u'\\':
    case u'`':
    case u'$':
    case u'[':
    case u']':
    case u'<':
    case u'*':
    case u'_':
    case u'~':
    case u'=':
    case u'^':
    case u'{':
    case u'!':
        return true;
    default:
        return false;
    }
}

// The ")" that ends a link destination; after a backslash it would be escaped, so a space (which
// the reader trims) comes first.
QString destinationEnd(QStringView destination) {
    return destination.endsWith(u'\\') ? QStringLiteral(" )") : QStringLiteral(")");
}

// The emphasis marks ("*" bit 1, "_" bit 2) that occur in the raw fields inside a node (math,
// keys, link targets and the like), where the search for a closing mark would find them.
quint8 rawMarks(const InlineNode& root) {
    quint8 marks = 0;
    auto scan = [&](const QString& s) {
        if (s.contains(u'*'))
            marks |= 1;
        if (s.contains(u'_'))
            marks |= 2;
    };
    std::vector<const InlineNode*> pending{&root};
    while (!pending.empty() && marks != 3) {
        const InlineNode& node = *pending.back();
        pending.pop_back();
        switch (node.kind()) {
        case InlineKind::MathSpan:
            scan(node.as<MathSpanNode>()->tex());
            break;
        case InlineKind::Kbd:
            scan(node.as<KbdNode>()->text());
            break;
        case InlineKind::ImageInline:
            scan(node.as<ImageInlineNode>()->alt());
            scan(node.as<ImageInlineNode>()->url());
            break;
        case InlineKind::WikiLink:
            scan(node.as<WikiLinkNode>()->target());
            scan(node.as<WikiLinkNode>()->alias().value_or(QString()));
            break;
        case InlineKind::FootnoteRef:
            scan(node.as<FootnoteRefNode>()->label());
            break;
        case InlineKind::Link:
            scan(node.as<LinkNode>()->url());
            scan(node.as<LinkNode>()->title().value_or(QString()));
            break;
        default:
            break;
        }
        if (const InlineList* children = node.childList()) {
            for (const InlinePtr& child : *children)
                pending.push_back(child.get());
        }
    }
    return marks;
}

class InlineWriter {
public:
    InlineWriter(Style style, bool inCell, const PairCounts* pairs,
                 const EmphasisPlan* plan = nullptr)
        : _style(style), _inCell(inCell), _pairs(pairs), _plan(plan) {}

    Written write(const InlineList& nodes) const {
        Written out;
        struct Frame {
            const InlineList* list;
            qsizetype index;
            QString closing;
            bool starFamily; // an enclosing emphasis is written with "*"
            // For the constrained style, as bit sets of the two marks (1 "*", 2 "_"): marks no
            // emphasis inside may use (an italic closes at its mark's first occurrence), marks
            // no bold inside may use, and marks an italic at either edge may not use (it would
            // run into the enclosing bold's delimiter).
            quint8 forbidAll = 0;
            quint8 forbidBold = 0;
            quint8 forbidEdgeItalic = 0;
            const InlineNode* emphasis = nullptr; // the bold or italic the closing belongs to
            const InlineList* emphasisSiblings = nullptr;
            bool link = false;
            qsizetype labelOpen = -1;
        };
        int labelDepth = 0;
        std::vector<Frame> stack;
        stack.push_back({&nodes, 0, QString(), _style.emphasis == EmphasisStyle::AlternateUnder});
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (f.index >= f.list->size()) {
                const QString closing = std::move(f.closing);
                const InlineNode* emphasis = f.emphasis;
                const InlineList* emphasisSiblings = f.emphasisSiblings;
                labelDepth -= f.link ? 1 : 0;
                if (f.link)
                    out.labels.emplace_back(f.labelOpen, out.md.size());
                stack.pop_back();
                if (emphasis)
                    out.emphasisMark(closing, emphasis, emphasisSiblings);
                else
                    out.markup(closing);
                continue;
            }
            const InlineNode& node = *f.list->at(f.index++);
            const bool starFamily = f.starFamily;
            switch (node.kind()) {
            case InlineKind::Text:
                writeText(out, node.as<TextNode>()->text(), labelDepth > 0);
                break;
            case InlineKind::Bold:
            case InlineKind::Italic: {
                const auto& children = *node.childList();
                const InlineList* inner = &children;
                int count = node.kind() == InlineKind::Bold ? 2 : 1;
                std::optional<EmphasisMark> planned;
                if (_plan) {
                    if (auto it = _plan->find(&node); it != _plan->end())
                        planned = it->second;
                }
                const bool combined = planned ? *planned == EmphasisMark::TripleStar ||
                                                    *planned == EmphasisMark::TripleUnder
                                              : count == 2 && children.size() == 1 &&
                                                    children.front()->kind() == InlineKind::Italic;
                if (combined) {
                    count = 3; // "***" reads back as bold holding italic
                    inner = children.front()->childList();
                }
                const bool edge = f.index == 1 || f.index == f.list->size();
                const quint8 forbidAll = f.forbidAll;
                const quint8 forbidBold = f.forbidBold;
                const quint8 forbidden = quint8(forbidAll | (count >= 2 ? forbidBold : 0) |
                                                (count != 2 && edge ? f.forbidEdgeItalic : 0));
                bool underscore;
                if (planned) {
                    underscore = *planned == EmphasisMark::Underscore ||
                                 *planned == EmphasisMark::TripleUnder;
                } else if (_style.emphasis == EmphasisStyle::Constrained ||
                           _style.emphasis == EmphasisStyle::ConstrainedUnder) {
                    const quint8 avoid = quint8(forbidden | rawMarks(node));
                    underscore = _style.emphasis == EmphasisStyle::ConstrainedUnder
                                     ? !((avoid & 2) && !(avoid & 1))
                                     : (avoid & 1) && !(avoid & 2);
                } else {
                    const bool alternate = _style.emphasis == EmphasisStyle::AlternateNested ||
                                           _style.emphasis == EmphasisStyle::AlternateUnder;
                    underscore =
                        _style.emphasis == EmphasisStyle::Underscore || (alternate && starFamily);
                }
                const QChar mark = underscore ? u'_' : u'*';
                const quint8 bit = underscore ? 2 : 1;
                const QString delimiter(count, mark);
                out.emphasisMark(delimiter, &node, f.list);
                Frame child{inner, 0, delimiter, !underscore};
                child.emphasis = &node;
                child.emphasisSiblings = f.list;
                child.forbidAll = quint8(forbidAll | (count != 2 ? bit : 0));
                child.forbidBold = quint8(forbidBold | (count >= 2 ? bit : 0));
                child.forbidEdgeItalic = count == 2 ? bit : 0;
                stack.push_back(child);
                break;
            }
            case InlineKind::Strikethrough:
            case InlineKind::Superscript:
            case InlineKind::Subscript: {
                const QString delimiter = static_cast<const WrapNode&>(node).delimiter();
                out.markup(delimiter);
                stack.push_back(
                    {node.childList(), 0, delimiter, starFamily, f.forbidAll, f.forbidBold, 0});
                break;
            }
            case InlineKind::Highlight: {
                const auto* highlight = node.as<HighlightNode>();
                QString opening = QStringLiteral("==");
                if (highlight->color() != HighlightColor::yellow)
                    opening += u'{' + QString(valueName(highlight->color())) + u'}';
                out.markup(opening);
                stack.push_back({node.childList(), 0, QStringLiteral("=="), starFamily, f.forbidAll,
                                 f.forbidBold, 0});
                break;
            }
            case InlineKind::Underline:
                out.markup(u"<u>");
                stack.push_back({node.childList(), 0, QStringLiteral("</u>"), starFamily,
                                 f.forbidAll, f.forbidBold, 0});
                break;
            case InlineKind::CodeSpan:
                out.markup(u"`");
                out.markup(node.as<CodeSpanNode>()->code());
                out.markup(u"`");
                break;
            case InlineKind::MathSpan:
                out.markup(u"$");
                out.markup(node.as<MathSpanNode>()->tex());
                out.markup(u"$");
                break;
            case InlineKind::Link: {
                const auto* link = node.as<LinkNode>();
                QString closing = QStringLiteral("](") + link->url();
                if (link->title())
                    closing += QStringLiteral(" \"") + *link->title() + u'"';
                closing += destinationEnd(closing);
                out.markup(u"[");
                stack.push_back({node.childList(), 0, std::move(closing), starFamily, f.forbidAll,
                                 f.forbidBold, 0});
                stack.back().link = true;
                stack.back().labelOpen = out.md.size() - 1;
                ++labelDepth;
                break;
            }
            case InlineKind::ImageInline: {
                const auto* image = node.as<ImageInlineNode>();
                out.markup(u"![");
                out.markup(image->alt());
                out.markup(u"](");
                out.markup(image->url());
                out.markup(destinationEnd(image->url()));
                break;
            }
            case InlineKind::WikiLink: {
                const auto* wiki = node.as<WikiLinkNode>();
                out.markup(u"[[");
                out.markup(wiki->target());
                if (wiki->alias()) {
                    out.markup(u"|");
                    out.markup(*wiki->alias());
                }
                out.markup(u"]]");
                break;
            }
            case InlineKind::FootnoteRef:
                out.markup(u"[^");
                out.markup(node.as<FootnoteRefNode>()->label());
                out.markup(u"]");
                break;
            case InlineKind::Kbd:
                out.markup(u"<kbd>");
                out.markup(node.as<KbdNode>()->text());
                out.markup(u"</kbd>");
                break;
            }
        }
        return out;
    }

private:
    bool needsEscape(QChar c) const {
        if (c == u'\\')
            return true;
        if (c == u'|')
            return _inCell;
        switch (_style.escape) {
        case EscapeMode::Backslashes:
            return false;
        case EscapeMode::All:
            return isInlineSyntax(c);
        case EscapeMode::Pairable:
            break;
        }
        switch (c.unicode()) {
        case u'*':
            return _pairs->star;
        case u'_':
            return _pairs->underscore;
        case u'~':
            return _pairs->tilde;
        case u'=':
            return _pairs->equals;
        case u'^':
            return _pairs->caret;
        case u'$':
            return _pairs->dollar;
        case u'`':
            return _pairs->backtick;
        case u'<':
            return _pairs->angle;
        case u'[':
        case u']':
            return _pairs->brackets;
        case u'{':
            return _pairs->brace;
        case u'!':
            return _pairs->bang;
        default:
            return false;
        }
    }

    static bool afterBracket(const Written& out) {
        return !out.md.isEmpty() && out.md.back() == u'[' && out.origin.back() != EscapedText;
    }

    void writeText(Written& out, const QString& text, bool inLabel) const {
        const bool rawBrackets = inLabel && _style.labelBrackets;
        for (QChar c : text) {
            // Two "[" in a row would open a wiki link.
            const bool keepBracket =
                rawBrackets &&
                (c == u']' || (c == u'[' && (_style.doubledBrackets || !afterBracket(out))));
            if (needsEscape(c) && !keepBracket && !(_style.textBackticks && c == u'`'))
                out.escaped(c);
            else
                out.raw(c);
        }
    }

    Style _style;
    bool _inCell;
    const PairCounts* _pairs;
    const EmphasisPlan* _plan;
};

// How many bold and italic spans a run of inlines may hold for every choice of their marks to
// be tried when nothing else reads back.
constexpr int kExhaustiveSpans = 16;

// How many escapes of brackets and backticks may be tried without their backslash.
constexpr int kUnescapeTries = 16;

// How many emphasis plans a run of inlines may try before the next style is tried.
constexpr int kPlanAttempts = 32;

// The limits that could make a block accept what it refused in `w`. A blocked range that
// holds the mark of one span only (a "*" read as a list marker) rules that mark out for the
// span; one that holds the marks of two spans side by side (a line "***") keeps them apart;
// otherwise each span's mark is ruled out in turn.
std::vector<PlanLimits> limitsFor(const Written& w, const EmphasisPlan& plan,
                                  const PlanLimits& base) {
    PlanLimits forced = base;
    bool anyForced = false;
    std::vector<std::pair<const InlineNode*, EmphasisMark>> choices;
    for (const auto& range : w.blocked) {
        const qsizetype from = range.first;
        const qsizetype to = range.second;
        std::vector<std::pair<const InlineNode*, EmphasisMark>> here;
        const InlineList* siblings = nullptr;
        bool sameList = true;
        // Marks are recorded in written order and do not overlap.
        auto first =
            std::partition_point(w.marks.begin(), w.marks.end(), [from](const Written::Mark& m) {
                return m.at + m.length <= from;
            });
        for (auto m = first; m != w.marks.end() && m->at < to; ++m) {
            const Written::Mark& mark = *m;
            const auto it = plan.find(mark.node);
            if (it == plan.end())
                continue;
            here.emplace_back(mark.node, it->second);
            sameList = sameList && (!siblings || siblings == mark.siblings);
            siblings = mark.siblings;
        }
        if (here.size() == 1) {
            forced.refused[here.front().first] |= quint8(1u << int(here.front().second));
            anyForced = true;
        } else if (here.size() == 2 && here[0].first != here[1].first && sameList) {
            // Two neighbouring spans whose marks touch.
            forced.apart.emplace(here[0].first, here[1].first);
            anyForced = true;
        } else if (choices.empty()) {
            choices = std::move(here);
        }
    }
    if (anyForced && !(forced == base))
        return {std::move(forced)};
    std::vector<PlanLimits> out;
    for (const auto& [node, mark] : choices) {
        PlanLimits next = base;
        next.refused[node] |= quint8(1u << int(mark));
        out.push_back(std::move(next));
    }
    return out;
}

bool readsBackAs(QStringView md, const InlineList& nodes) {
    return sameInlines(InlineParser().parse(md), nodes);
}

// A style that escapes by character class also escapes a lone "*", "_" or "$" that could not
// pair; a few of those escapes, last first, are tried without their backslash and dropped when
// the text still reads back the same.
template <class Accept>
void dropNeedlessEscapes(Written base, Written& accepted, const InlineList& nodes, Accept& accept) {
    // Escaped pairs ("\*a\*") stay symmetric: an escape is only dropped while an even number of
    // that character's escapes remains.
    int escaped[128] = {};
    for (qsizetype p = 0; p + 1 < base.md.size(); ++p) {
        if (base.origin[size_t(p)] == EscapeMark && base.md[p + 1].unicode() < 128)
            ++escaped[base.md[p + 1].unicode()];
    }
    int tries = 0;
    for (qsizetype p = base.md.size() - 2; p >= 0 && tries < 8; --p) {
        if (base.origin[size_t(p)] != EscapeMark)
            continue;
        const QChar c = base.md[p + 1];
        if (c != u'*' && c != u'_' && c != u'$' && c != u'~' && c != u'^' && c != u'=')
            continue;
        if ((escaped[c.unicode()] - 1) % 2 != 0)
            continue;
        ++tries;
        Written trial = withoutEscapeAt(base, p);
        Written trialAccepted = trial;
        if (readsBackAs(trial.md, nodes) && accept(trialAccepted)) {
            --escaped[c.unicode()];
            base = std::move(trial);
            accepted = std::move(trialAccepted);
        }
    }
}

// Drops escapes of text brackets inside the link label [open, close] until the reader's
// bracket matching (which skips backslash pairs and nothing else, code included) closes the
// label exactly at its "]": an escaped "[" before a "]" that would close it too early, an
// escaped "]" where an opening is left over. Returns how many escapes it dropped, or -1 when
// the label cannot be balanced that way.
int balanceLabel(Written& w, qsizetype open, qsizetype close) {
    int dropped = 0;
    for (int round = 0; round < 64; ++round) {
        int depth = 1;
        qsizetype early = -1;
        std::vector<qsizetype> excess; // unmatched "[" positions
        for (qsizetype k = open + 1; k < close; ++k) {
            const QChar c = w.md[k];
            if (c == u'\\') {
                ++k;
                continue;
            }
            if (c == u'[') {
                ++depth;
                excess.push_back(k);
            } else if (c == u']') {
                if (--depth == 0) {
                    early = k;
                    break;
                }
                if (!excess.empty())
                    excess.pop_back();
            }
        }
        qsizetype unescape = -1;
        if (early >= 0) {
            for (qsizetype e = early - 2; e > open && unescape < 0; --e) {
                if (w.origin[size_t(e)] == EscapeMark && w.md[e + 1] == u'[')
                    unescape = e;
            }
        } else if (depth > 1) {
            for (qsizetype e = excess.back() + 1; e + 1 < close && unescape < 0; ++e) {
                if (w.origin[size_t(e)] == EscapeMark && w.md[e + 1] == u']')
                    unescape = e;
            }
        } else {
            return dropped;
        }
        if (unescape < 0)
            return -1;
        w = withoutEscapeAt(w, unescape);
        --close;
        ++dropped;
    }
    return -1;
}

// Balances every link label of a text that holds no label inside another, each on its own.
// Returns whether it dropped any escape.
bool balanceLabelBrackets(Written& w) {
    std::vector<std::pair<qsizetype, qsizetype>> labels = w.labels;
    std::sort(labels.begin(), labels.end());
    for (size_t i = 1; i < labels.size(); ++i) {
        if (labels[i].first < labels[i - 1].second)
            return false; // nested
    }
    qsizetype shift = 0;
    bool any = false;
    for (const auto& [open, close] : labels) {
        const int dropped = balanceLabel(w, open - shift, close - shift);
        if (dropped < 0)
            return false;
        shift += dropped;
        any = any || dropped > 0;
    }
    return any;
}

// Writes inline nodes in the lightest style that reads back as the same nodes and that
// `accept` takes (it may escape text characters the surrounding block would misread). When no
// style works, the last candidate is returned. `source`, when not null, is the text the nodes
// were read from: when no style works, it is written as it is if it still reads back and the
// block takes it unchanged, before the long searches for escapes and marks.
Written writeInlines(const InlineList& nodes, bool inCell,
                     const std::function<bool(Written&)>& blockAccepts, QStringView source) {
    // What the block escapes is text, but a backslash before a bracket also changes how a link
    // label's brackets pair, so a text the block changed is read again.
    const auto accept = [&](Written& w) {
        const qsizetype before = w.md.size();
        return blockAccepts(w) && (w.md.size() == before || readsBackAs(w.md, nodes));
    };
    Written candidate;
    bool outOfBudget = false;
    std::optional<PairCounts> pairs;
    // Every attempt writes and reads the whole run again; a long run gets fewer of them so
    // that a pathological megabyte still saves in a second or two. The cheap styles come first.
    qsizetype budget = kWorkBudget;
    const auto spend = [&](qsizetype cost) {
        budget -= std::max<qsizetype>(cost, 1);
        return budget >= 0;
    };
    const auto spendOnSearch = [&](qsizetype cost) {
        if (!spend(cost))
            return false;
        if (!searchAllowance)
            return true;
        *searchAllowance -= std::max<qsizetype>(cost, 1);
        return *searchAllowance >= 0;
    };
    for (const Style& style : kStyles) {
        if (style.escape == EscapeMode::Pairable && !pairs) {
            pairs.emplace(candidate.md);
        }
        const bool planned = style.emphasis == EmphasisStyle::Planned ||
                             style.emphasis == EmphasisStyle::PlannedRawHidden;
        if (!spend(candidate.md.size())) {
            outOfBudget = true;
            break;
        }
        if (!planned) {
            candidate = InlineWriter(style, inCell, pairs ? &*pairs : nullptr).write(nodes);
            Written accepted = candidate;
            if (readsBackAs(candidate.md, nodes) && accept(accepted)) {
                if (style.escape != EscapeMode::Backslashes)
                    dropNeedlessEscapes(candidate, accepted, nodes, accept);
                return accepted;
            }
        } else {
            // Marks the block refuses (a "*" opening a line reads as a list marker) are ruled
            // out span by span.
            PlanLimits first;
            first.rawHidden = style.emphasis == EmphasisStyle::PlannedRawHidden;
            std::vector<PlanLimits> pending{first};
            std::vector<PlanLimits> tried;
            for (int attempt = 0; attempt < kPlanAttempts && !pending.empty() &&
                                  spendOnSearch(kPlanCost * candidate.md.size());
                 ++attempt) {
                const PlanLimits limits = std::move(pending.back());
                pending.pop_back();
                tried.push_back(limits);
                const std::optional<EmphasisPlan> plan = planEmphasis(nodes, limits);
                if (!plan)
                    continue;
                candidate =
                    InlineWriter(style, inCell, pairs ? &*pairs : nullptr, &*plan).write(nodes);
                Written accepted = candidate;
                if (!readsBackAs(candidate.md, nodes))
                    break;
                if (accept(accepted)) {
                    if (style.escape != EscapeMode::Backslashes)
                        dropNeedlessEscapes(candidate, accepted, nodes, accept);
                    return accepted;
                }
                // Depth first: the first way out is followed until it fails.
                std::vector<PlanLimits> next = limitsFor(accepted, *plan, limits);
                for (auto it = next.rbegin(); it != next.rend(); ++it) {
                    if (std::find(tried.begin(), tried.end(), *it) == tried.end())
                        pending.push_back(std::move(*it));
                }
            }
        }
        if (nodes.isEmpty())
            break;
    }
    if (!source.isNull()) {
        Written original;
        original.markup(source);
        if (readsBackAs(source, nodes) && accept(original))
            return original;
    }
    if (outOfBudget)
        return candidate;
    // A bracket or backtick of text that the original text balanced brackets or code with: the
    // escape of one of them, tried one at a time, is dropped.
    if (!spendOnSearch(kPlanCost * candidate.md.size()))
        return candidate;
    if (const std::optional<EmphasisPlan> plan = planEmphasis(nodes)) {
        const Written all =
            InlineWriter({EscapeMode::All, EmphasisStyle::Planned}, inCell, nullptr, &*plan)
                .write(nodes);
        int tries = 0;
        for (qsizetype p = 0; p + 1 < all.md.size() && tries < kUnescapeTries; ++p) {
            const QChar c = all.md[p + 1];
            if (all.origin[size_t(p)] != EscapeMark || (c != u'[' && c != u']' && c != u'`'))
                continue;
            ++tries;
            Written trial = withoutEscapeAt(all, p);
            if (!spendOnSearch(trial.md.size()))
                return candidate;
            if (readsBackAs(trial.md, nodes) && accept(trial))
                return trial;
        }
        Written balanced = all;
        if (balanceLabelBrackets(balanced) && spendOnSearch(balanced.md.size()) &&
            readsBackAs(balanced.md, nodes) && accept(balanced))
            return balanced;
    }
    // Last resort for a few spans: every choice of marks.
    constexpr Style kExhaustive[] = {{EscapeMode::All, EmphasisStyle::Planned},
                                     {EscapeMode::All, EmphasisStyle::Planned, false, true}};
    std::optional<Written> found;
    forEveryPlan(nodes, kExhaustiveSpans, [&](const EmphasisPlan& plan) {
        for (const Style& style : kExhaustive) {
            Written tried = InlineWriter(style, inCell, nullptr, &plan).write(nodes);
            if (!spendOnSearch(tried.md.size()))
                return true;
            if (readsBackAs(tried.md, nodes) && accept(tried)) {
                found = std::move(tried);
                return true;
            }
            if (balanceLabelBrackets(tried)) {
                if (!spendOnSearch(tried.md.size()))
                    return true;
                if (readsBackAs(tried.md, nodes) && accept(tried)) {
                    found = std::move(tried);
                    return true;
                }
            }
        }
        return false;
    });
    if (found)
        return *found;
    return candidate;
}

// Escapes a leading white-space character that the block would otherwise drop.
bool escapeLeadingSpace(Written& w, bool (*isDropped)(char16_t)) {
    if (w.md.isEmpty() || !isDropped(w.md.front().unicode()))
        return true;
    if (w.origin.front() != RawText)
        return false;
    w.escapeAt({0});
    return true;
}

// A backslash that ends a text escapes nothing and reads as itself: it is written once.
void unescapeFinalBackslash(Written& w, const InlineList& nodes) {
    const qsizetype n = w.md.size();
    if (n < 2 || w.md[n - 1] != u'\\' || w.origin[size_t(n - 2)] != EscapeMark)
        return;
    Written trial = withoutEscapeAt(w, n - 2);
    if (readsBackAs(trial.md, nodes))
        w = std::move(trial);
}

bool patternSpace(char16_t c) {
    return isPatternSpace(c);
}
bool trimSpace(char16_t c) {
    return isTrimSpace(c);
}

// ---------------------------------------------------------------------------------------------
// Table cells

// Whether a written cell stays one cell when its row is split: no bar outside code, and the
// backticks the splitter counts (those not escaped) are even, so that the next bar splits. The
// last cell of a row may end inside code: the row's closing bar is cut off before the split.
bool splitsAsOneCell(QStringView cell, bool lastInRow) {
    bool inCode = false;
    for (qsizetype i = 0; i < cell.size(); ++i) {
        const QChar c = cell[i];
        if (c == u'\\' && i + 1 < cell.size())
            ++i;
        else if (c == u'`')
            inCode = !inCode;
        else if (c == u'|' && !inCode)
            return false;
    }
    return !inCode || lastInRow;
}

// Bars and backticks of text are escaped in cells; after an unpaired backtick the row splitter
// takes a bar for code, and a lone backtick pairs with nothing, so their escapes are dropped,
// one at a time, while the cell still reads back and splits as one cell.
Written withoutNeedlessCellEscapes(Written w, const InlineList& cell, bool lastInRow) {
    constexpr int kTries = 16;
    int tries = 0;
    for (qsizetype p = 0; p + 1 < w.md.size() && tries < kTries; ++p) {
        const QChar c = w.md[p + 1];
        if (w.origin[size_t(p)] != EscapeMark || (c != u'|' && c != u'`'))
            continue;
        ++tries;
        Written trial = withoutEscapeAt(w, p);
        if (readsBackAs(trial.md, cell) && splitsAsOneCell(trial.md, lastInRow)) {
            w = std::move(trial);
            --p;
        }
    }
    return w;
}

// A cell in the lightest style that reads back as the cell and keeps the row's split. When no
// style works, the text the cell was read from (`source`, when not null) is written as it is.
QString cellMarkdown(const InlineList& cell, QStringView source, bool lastInRow) {
    std::optional<PairCounts> pairs;
    QString fallback;
    for (const Style& style : kStyles) {
        if (style.escape == EscapeMode::Pairable && !pairs)
            pairs.emplace(InlineWriter(kStyles[0], true, nullptr).write(cell).md);
        std::optional<EmphasisPlan> plan;
        if (style.emphasis == EmphasisStyle::Planned ||
            style.emphasis == EmphasisStyle::PlannedRawHidden) {
            PlanLimits limits;
            limits.rawHidden = style.emphasis == EmphasisStyle::PlannedRawHidden;
            if (!(plan = planEmphasis(cell, limits)))
                continue;
        }
        Written candidate =
            InlineWriter(style, true, pairs ? &*pairs : nullptr, plan ? &*plan : nullptr)
                .write(cell);
        if (!escapeLeadingSpace(candidate, trimSpace) || !readsBackAs(candidate.md, cell))
            continue;
        if (splitsAsOneCell(candidate.md, lastInRow))
            return withoutNeedlessCellEscapes(std::move(candidate), cell, lastInRow).md;
        // A code span ending in a backslash leaves the splitter inside code; a last backtick of
        // text written unescaped (it opens nothing, nothing follows) takes it out again.
        const qsizetype last = candidate.md.lastIndexOf(u'`');
        if (last > 0 && candidate.origin[size_t(last)] == EscapedText) {
            QString unescaped = candidate.md;
            unescaped.remove(last - 1, 1);
            if (readsBackAs(unescaped, cell) && splitsAsOneCell(unescaped, lastInRow))
                return unescaped;
        }
        if (fallback.isNull())
            fallback = candidate.md;
    }
    if (!source.isNull() &&
        (source.isEmpty() ||
         (!isTrimSpace(source.front().unicode()) && !isTrimSpace(source.back().unicode()))) &&
        splitsAsOneCell(source, lastInRow) && readsBackAs(source, cell))
        return source.toString();
    return fallback.isNull() ? InlineWriter(kStyles[0], true, nullptr).write(cell).md : fallback;
}

} // namespace mdwrite
