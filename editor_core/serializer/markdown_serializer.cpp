#include "editor_core/serializer/markdown_serializer.h"
#include "editor_core/serializer/emphasis_plan.h"

#include "editor_core/document/equality.h"
#include "editor_core/document/text_scan.h"
#include "editor_core/parser/block_rules.h"
#include "editor_core/parser/inline_parser.h"
#include "editor_core/parser/markdown_parser.h"

#include <QHash>

#include <algorithm>
#include <vector>

// Canonical forms, plus what keeps a saved document reading back as it was: text that the
// reader would take as syntax is escaped with a backslash, trying the lightest escaping first
// and checking each candidate by reading it back. Plain prose is written unchanged; a lone
// "*", "$" or "_" that cannot pair stays as it is.

using namespace textscan;
using namespace blockrules;

namespace {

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

// Where each written character came from; only characters of text nodes may be escaped later.
enum Origin : quint8 { Markup, RawText, EscapeMark, EscapedText };

struct Written {
    QString md;
    std::vector<quint8> origin;
    // The marks written for bold and italic spans: start, length and node.
    struct Mark {
        qsizetype at;
        qsizetype length;
        const InlineNode* node;
        const InlineList* siblings; // the list holding the node
    };
    std::vector<Mark> marks;
    // Ranges [from, to) of markup that the surrounding block would misread.
    std::vector<std::pair<qsizetype, qsizetype>> blocked;
    // Link labels: the position of the opening "[" and of the "]" that closes the label.
    std::vector<std::pair<qsizetype, qsizetype>> labels;

    void emphasisMark(QStringView s, const InlineNode* node, const InlineList* siblings) {
        marks.push_back({md.size(), s.size(), node, siblings});
        markup(s);
    }

    void markup(QStringView s) {
        md += s;
        origin.insert(origin.end(), size_t(s.size()), Markup);
    }
    void raw(QChar c) {
        md += c;
        origin.push_back(RawText);
    }
    void escaped(QChar c) {
        md += u'\\';
        md += c;
        origin.push_back(EscapeMark);
        origin.push_back(EscapedText);
    }
    // Escapes the raw text characters at the given positions.
    void escapeAt(std::vector<qsizetype> positions) {
        std::sort(positions.begin(), positions.end());
        positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
        if (positions.empty())
            return;
        // One pass: a long paragraph may need an escape on every line.
        QString escapedMd;
        escapedMd.reserve(md.size() + qsizetype(positions.size()));
        std::vector<quint8> escapedOrigin;
        escapedOrigin.reserve(origin.size() + positions.size());
        size_t next = 0;
        for (qsizetype p = 0; p < md.size(); ++p) {
            if (next < positions.size() && positions[next] == p) {
                ++next;
                escapedMd += u'\\';
                escapedOrigin.push_back(EscapeMark);
                escapedMd += md[p];
                escapedOrigin.push_back(EscapedText);
                continue;
            }
            escapedMd += md[p];
            escapedOrigin.push_back(origin[size_t(p)]);
        }
        md = std::move(escapedMd);
        origin = std::move(escapedOrigin);
    }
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

// How many characters the attempts at writing one run of inlines may write and read back in
// all, and what an attempt with an emphasis plan counts for, per character.
constexpr qsizetype kWorkBudget = 4'000'000;
constexpr qsizetype kPlanCost = 6;
// What the searching attempts of a whole document or block may take in all.
constexpr qsizetype kSearchAllowance = kWorkBudget;
// What they may take for one inline node written on its own (a piece of a block, never saved
// by itself): enough for a few hundred attempts on a long span.
constexpr qsizetype kNodeSearchAllowance = kSearchAllowance / 64;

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

// The searching attempts (emphasis plans, escapes tried without their backslash, every choice
// of marks) of one document or block also draw on one allowance for all its runs of inlines:
// a file of many small paragraphs that each need a long search would otherwise take that
// search's time as many times as it has paragraphs. Writing is single-threaded per call, so
// the allowance of the call in progress is kept per thread.
thread_local qsizetype* searchAllowance = nullptr;

class SearchAllowanceScope {
public:
    explicit SearchAllowanceScope(qsizetype allowance) : _allowance(allowance) {
        if (!searchAllowance)
            searchAllowance = &_allowance;
    }
    ~SearchAllowanceScope() {
        if (searchAllowance == &_allowance)
            searchAllowance = nullptr;
    }
    SearchAllowanceScope(const SearchAllowanceScope&) = delete;
    SearchAllowanceScope& operator=(const SearchAllowanceScope&) = delete;

private:
    qsizetype _allowance;
};

// Writes inline nodes in the lightest style that reads back as the same nodes and that
// `accept` takes (it may escape text characters the surrounding block would misread). When no
// style works, the last candidate is returned. `source`, when not null, is the text the nodes
// were read from: when no style works, it is written as it is if it still reads back and the
// block takes it unchanged, before the long searches for escapes and marks.
template <class Accept>
Written writeInlines(const InlineList& nodes, bool inCell, Accept blockAccepts,
                     QStringView source = QStringView()) {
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
// Paragraph lines that would read as something else

struct BlockContext {
    bool firstInText = false;  // line 0 of a document or of quoted content
    bool firstInQuote = false; // line 0 of a plain quote's content
    // Nothing follows on the next line: the block is the last of quoted content, or a blank
    // line follows it.
    bool endsText = false;
    // A later line of the same text is exactly "---" (which would close front matter).
    bool fenceLineFollows = false;
};

// Whether a line would open a callout or a toggle on the first line of a quote.
bool opensCallout(QStringView line) {
    const auto callout = matchCalloutMarker(line);
    if (!callout)
        return false;
    const QString word = callout->word.toString().toUpper();
    return word == u"TOGGLE" || calloutTypeForWord(word);
}

// Finds the lines of a written paragraph that would not read back as paragraph text and
// escapes the character that makes them special. Returns false when that character is markup.
bool escapeParagraphLines(Written& w, const BlockContext& context) {
    if (w.md.isEmpty())
        return true;
    const QStringView md = w.md;
    std::vector<qsizetype> fixes;
    bool ok = true;
    qsizetype lineStart = 0;
    qsizetype breakBefore = -1; // a line feed to write before the ")" that ends the paragraph
    // Escapes the character at pos; when that is markup, a backslash before the white space
    // that leads the line takes the line's special meaning away just as well.
    // `blockedTo` ends the markup that makes the line special, when it is longer than one
    // character.
    auto fix = [&](qsizetype pos, qsizetype blockedTo = -1) {
        if (pos < w.md.size() && w.origin[size_t(pos)] == RawText) {
            fixes.push_back(pos);
            return;
        }
        for (qsizetype p = lineStart; p < pos; ++p) {
            if (w.origin[size_t(p)] == RawText) {
                fixes.push_back(p);
                return;
            }
        }
        w.blocked.emplace_back(pos, std::max(pos + 1, blockedTo));
        ok = false;
    };
    for (int k = 0; lineStart <= md.size(); ++k) {
        qsizetype lineEnd = md.indexOf(u'\n', lineStart);
        const bool last = lineEnd < 0;
        if (last)
            lineEnd = md.size();
        const QStringView line = md.sliced(lineStart, lineEnd - lineStart);
        const qsizetype lead = firstNonTrimSpace(line);
        if (lead == line.size()) {
            // A blank line would end the paragraph: escape its first character, or the line
            // feed that ends an empty line.
            if (!(last && line.isEmpty() && k > 0))
                fix(lineStart);
        } else {
            const qsizetype patternLead = lineStart + skipPatternSpace(line, 0);
            if (matchHeading(line))
                fix(lineStart);
            if (matchFence(line))
                fix(patternLead);
            if (line[lead] == u'>')
                fix(lineStart + lead);
            if (isHorizontalRule(line)) {
                // Any text character of the line, escaped, keeps it from being a rule, and so
                // does the line feed that ends it when that is text ("___\").
                qsizetype at = -1;
                for (qsizetype p = lineStart; p < lineEnd && at < 0; ++p) {
                    if (w.origin[size_t(p)] == RawText)
                        at = p;
                }
                if (at < 0 && !last && w.origin[size_t(lineEnd)] == RawText)
                    at = lineEnd;
                if (at >= 0)
                    fixes.push_back(at);
                else
                    fix(lineStart + lead, lineEnd);
            }
            if (auto marker = matchListLine(line)) {
                // The marker's last character, or else the white space after it when that is
                // text (a "*" that closes a span).
                const qsizetype at =
                    marker->ordered ? patternLead + marker->number.size() : patternLead;
                if (w.origin[size_t(at)] != RawText && at + 1 < lineEnd &&
                    w.origin[size_t(at + 1)] == RawText)
                    fix(at + 1);
                else
                    fix(at);
            }
            if (k == 0) {
                const QStringView trimmed = trim(line);
                if (trimmed == u"$$")
                    fix(lineStart + lead);
                if (!last && line.contains(u'|')) {
                    qsizetype nextEnd = md.indexOf(u'\n', lineEnd + 1);
                    if (nextEnd < 0)
                        nextEnd = md.size();
                    const QStringView next = md.sliced(lineEnd + 1, nextEnd - lineEnd - 1);
                    if (isTableDelimiterRow(next)) {
                        // A backslash anywhere in the row keeps it from being a delimiter
                        // row; escapes on the first line would not help, its bar is enough.
                        qsizetype at = -1;
                        for (qsizetype p = lineEnd + 1; p < nextEnd && at < 0; ++p) {
                            if (w.origin[size_t(p)] == RawText)
                                at = p;
                        }
                        if (at >= 0) {
                            fixes.push_back(at);
                        } else {
                            w.blocked.emplace_back(lineEnd + 1, nextEnd);
                            ok = false;
                        }
                    }
                }
                if (matchImageBlock(line)) {
                    // One image alone on the first line would be an image block: escape its "!"
                    // if that is text, else a space around it or the line feed after it. Alone in
                    // the paragraph, its address ends the line instead (the reader trims the line
                    // feed off the address).
                    qsizetype at = -1;
                    if (w.origin[size_t(lineStart + lead)] == RawText)
                        at = lineStart + lead;
                    for (qsizetype p = lineStart; p < lineEnd && at < 0; ++p) {
                        if (w.origin[size_t(p)] == RawText && isPatternSpace(md[p].unicode()))
                            at = p;
                    }
                    if (at < 0 && last && md.endsWith(u')') && w.origin.back() == Markup)
                        breakBefore = lineEnd - 1;
                    else
                        fix(at >= 0 ? at : lineEnd);
                }
                if (context.firstInText && line == u"+++")
                    fix(lineStart);
                if (context.firstInQuote && opensCallout(line))
                    fix(lineStart + lead);
            }
        }
        if (last)
            break;
        lineStart = lineEnd + 1;
    }
    if (!ok)
        return false;
    w.escapeAt(std::move(fixes));
    if (breakBefore >= 0) {
        // Nothing is escaped after it: it ends the only line.
        w.md.insert(w.md.size() - 1, u'\n');
        w.origin.insert(w.origin.end() - 1, Markup);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Leaf blocks

QStringView firstLineOf(QStringView text) {
    const qsizetype end = text.indexOf(u'\n');
    return end < 0 ? text : text.first(end);
}

QString paragraphMarkdown(const ParagraphBlock& block, const BlockContext& context) {
    const QStringView source = block.source().view();
    if (context.firstInQuote && !source.isNull() && opensCallout(firstLineOf(source))) {
        // Read from a later line of the quote (on the first it would have opened a callout).
        // Where it is still written so, it goes after an empty first line, as it was read.
        BlockContext later = context;
        later.firstInQuote = false;
        later.firstInText = false;
        const QString md = paragraphMarkdown(block, later);
        if (opensCallout(firstLineOf(md)))
            return u'\n' + md;
    }
    Written w = writeInlines(
        block.inlines(), false, [&](Written& w) { return escapeParagraphLines(w, context); },
        source);
    if (context.endsText) {
        // Followed by a line of its own text, the backslash would escape the line feed.
        Written once = w;
        unescapeFinalBackslash(once, block.inlines());
        if (once.md.size() < w.md.size()) {
            const BlockList read = MarkdownParser().parse(once.md).blocks;
            if (read.size() == 1 && read.front()->as<ParagraphBlock>() &&
                sameInlines(read.front()->as<ParagraphBlock>()->inlines(), block.inlines()))
                return once.md;
        }
    }
    return w.md;
}

QString headingMarkdown(const HeadingBlock& block) {
    Written w = writeInlines(
        block.inlines(), false, [](Written& w) { return escapeLeadingSpace(w, patternSpace); },
        block.source().view());
    unescapeFinalBackslash(w, block.inlines());
    return QString(block.level(), u'#') + u' ' + w.md;
}

QString fenced(const QString& info, const QString& content) {
    const QString fence = backtickFence(content);
    QString md = fence;
    // An info string that begins with a backtick would lengthen the fence.
    if (info.startsWith(u'`'))
        md += u' ';
    md += info;
    md += u'\n';
    md += content;
    md += u'\n';
    md += fence;
    return md;
}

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

QString tableMarkdown(const TableBlock& table) {
    const auto& rows = table.rows();
    if (rows.isEmpty())
        return QString();
    auto rowMarkdown = [&](qsizetype r) {
        QStringList cells;
        for (qsizetype c = 0; c < rows[r].size(); ++c)
            cells.append(cellMarkdown(rows[r][c], table.cellSource(r, c), c + 1 == rows[r].size()));
        return QStringLiteral("| ") + cells.join(QStringLiteral(" | ")) + QStringLiteral(" |");
    };
    QString md = rowMarkdown(0);
    md += QStringLiteral("\n| ");
    for (qsizetype i = 0; i < table.aligns().size(); ++i) {
        if (i > 0)
            md += QStringLiteral(" | ");
        switch (table.aligns()[i]) {
        case TableAlign::left:
            md += QStringLiteral(":---");
            break;
        case TableAlign::center:
            md += QStringLiteral(":---:");
            break;
        case TableAlign::right:
            md += QStringLiteral("---:");
            break;
        case TableAlign::none:
            md += QStringLiteral("---");
            break;
        }
    }
    md += QStringLiteral(" |");
    for (qsizetype r = 1; r < rows.size(); ++r) {
        md += u'\n';
        md += rowMarkdown(r);
    }
    return trimEnd(md).toString();
}

Written itemText(const InlineList& inlines, bool firstBullet, const SourceText& source) {
    Written w = writeInlines(
        inlines, false,
        [&](Written& w) {
            if (!escapeLeadingSpace(w, patternSpace))
                return false;
            // "- [ ] x" as the first line would start a task list.
            if (firstBullet && isTaskLine(QStringLiteral("- ") + w.md)) {
                if (w.origin.front() != RawText)
                    return false;
                w.escapeAt({0});
            }
            return true;
        },
        source.view());
    // Each item is read from its own line.
    unescapeFinalBackslash(w, inlines);
    return w;
}

// The text of a list's last line loses its trailing white space; a backslash that escaped the
// first of it would then end the line and read as text, so it goes too.
QString lastItemText(Written w) {
    qsizetype end = w.md.size();
    while (end > 0 && isTrimSpace(w.md[end - 1].unicode()))
        --end;
    if (end < w.md.size() && end > 0 && w.origin[size_t(end - 1)] == EscapeMark)
        --end;
    w.md.truncate(end);
    return std::move(w.md);
}

// The lines of a list or task list: each item at its indent, after its marker. Ordered items
// are numbered per level: the first item has the list's start, a level opened under a new
// parent starts again at 1. An item with nothing to write leaves its marker alone.
template <class Items, class Marker>
QString itemLines(const Items& items, qint64 start, bool firstBullet, Marker marker) {
    QString md;
    const QList<qint64> numbers = itemNumbers(itemLevels(items), qint64(start));
    qsizetype firstLineEnd = -1;
    for (qsizetype k = 0; k < items.size(); ++k) {
        if (k > 0)
            md += u'\n';
        const qsizetype lineStart = md.size();
        md += QString(items[k].indent, u' ');
        const qsizetype markerAt = md.size();
        md += marker(items[k], numbers[k]);
        const QString text =
            k + 1 == items.size()
                ? lastItemText(itemText(items[k].inlines, firstBullet && k == 0, items[k].source))
                : itemText(items[k].inlines, firstBullet && k == 0, items[k].source).md;
        if (!text.isEmpty() || k + 1 < items.size()) {
            md += u' ';
            md += text;
        }
        if (k == 0)
            firstLineEnd = md.size();
        // A first line holding a bar over a second line such as "- " or "- | -" would read
        // as a table; the second item's marker is then "*", which no delimiter row holds.
        if (k == 1 && firstBullet && QStringView(md).first(firstLineEnd).contains(u'|') &&
            isTableDelimiterRow(trimEnd(QStringView(md).sliced(lineStart))))
            md[markerAt] = u'*';
    }
    return md;
}

QString listMarkdown(const ListBlock& list) {
    const bool ordered = list.ordered();
    return itemLines(list.items(), list.start(), !ordered, [&](const ListItem&, qint64 number) {
        return ordered ? QString::number(number) + u'.' : QStringLiteral("-");
    });
}

QString taskListMarkdown(const TaskListBlock& list) {
    return itemLines(list.items(), 1, false, [](const TaskItem& item, qint64) {
        return item.checked ? QStringLiteral("- [x]") : QStringLiteral("- [ ]");
    });
}

QString leafMarkdown(const Block& block, const BlockContext& context) {
    switch (block.kind()) {
    case BlockKind::Paragraph:
        return paragraphMarkdown(*block.as<ParagraphBlock>(), context);
    case BlockKind::Heading:
        return headingMarkdown(*block.as<HeadingBlock>());
    case BlockKind::Code: {
        const auto* code = block.as<CodeBlock>();
        return fenced(code->language(), code->code());
    }
    case BlockKind::Diagram: {
        const auto* diagram = block.as<DiagramBlock>();
        return fenced(valueName(diagram->type()), diagram->source());
    }
    case BlockKind::Math: {
        // Empty TeX is written without the blank line between the fences: in quoted content
        // that line would end the paragraph before it, whose text then takes the opening fence.
        const QString& tex = block.as<MathBlock>()->tex();
        return tex.isEmpty() ? QStringLiteral("$$\n$$")
                             : QStringLiteral("$$\n") + tex + QStringLiteral("\n$$");
    }
    case BlockKind::Image: {
        const auto* image = block.as<ImageBlock>();
        return QStringLiteral("![") + image->alt().value_or(QString()) + QStringLiteral("](") +
               image->url() + u')';
    }
    case BlockKind::HorizontalRule:
        // At line 0, "---" would open front matter if a later line is "---" too.
        return context.firstInText && context.fenceLineFollows ? QStringLiteral("----")
                                                               : QStringLiteral("---");
    case BlockKind::FrontMatter: {
        const auto* front = block.as<FrontMatterBlock>();
        const QString fence = front->format() == FrontMatterFormat::yaml ? QStringLiteral("---")
                                                                         : QStringLiteral("+++");
        return fence + u'\n' + front->raw() + u'\n' + fence;
    }
    case BlockKind::Table:
        return tableMarkdown(*block.as<TableBlock>());
    case BlockKind::List:
        return listMarkdown(*block.as<ListBlock>());
    case BlockKind::TaskList:
        return taskListMarkdown(*block.as<TaskListBlock>());
    case BlockKind::Quote:
    case BlockKind::Callout:
    case BlockKind::Toggle:
        break;
    }
    return QString();
}

// ---------------------------------------------------------------------------------------------
// Documents and quoted content

// Writes lines, prefixing every line of quoted content with "> " per level. A line that ends
// with "\r" gets one more "\r" for every reading that will take "\r\n" as a line end (the
// document's and that of each quote the line feed lies inside), so the "\r" survives.
class Emitter {
public:
    void text(QStringView s) {
        qsizetype start = 0;
        for (;;) {
            const qsizetype nl = s.indexOf(u'\n', start);
            if (nl < 0) {
                _out += s.sliced(start);
                return;
            }
            _out += s.sliced(start, nl - start);
            newline();
            start = nl + 1;
        }
    }

    // Text already written by an emitter of its own at the top level, appended as it is.
    void written(QStringView s) { _out += s; }

    void newline() {
        if (!_out.isEmpty() && _out.back() == u'\r')
            _out += QString(_depth + 1, u'\r');
        _out += u'\n';
        _out += _prefix;
    }

    // Quoted content that begins on the current line (a plain quote).
    void beginQuoteHere() {
        _prefix += QStringLiteral("> ");
        ++_depth;
        _out += QStringLiteral("> ");
    }

    // Quoted content that begins on the next line (after a callout or toggle header).
    void beginQuoteOnNextLine() {
        _prefix += QStringLiteral("> ");
        ++_depth;
        newline();
    }

    void endQuote() {
        _prefix.chop(2);
        --_depth;
    }

    QString take() { return std::move(_out); }

private:
    QString _out;
    QString _prefix;
    int _depth = 0;
};

void writeBlocks(const BlockList& blocks, Emitter& out, bool document, bool asFirstInText,
                 bool settleJoins = true);

// Whether a container holds, at any depth, a container with more than one child: those
// children are joined by one line feed and may read back merged.
bool holdsJoinedChildren(const Block& root) {
    std::vector<const Block*> pending{&root};
    while (!pending.empty()) {
        const BlockList* children = pending.back()->childList();
        pending.pop_back();
        if (!children)
            continue;
        if (children->size() > 1)
            return true;
        for (const BlockPtr& child : *children)
            pending.push_back(child.get());
    }
    return false;
}

// A top-level container whose children are joined: what it reads back as may write
// differently (an empty quote between two others reads as the blank line that parts them,
// and once merged they part differently), so the text is written and read again until it
// stops changing. Saving that text again then gives the same text.
QString settledContainerMarkdown(const Block& block, bool asFirstInText) {
    constexpr int kRounds = 8;
    const BlockList single{std::shared_ptr<const Block>(std::shared_ptr<const Block>(), &block)};
    Emitter first;
    writeBlocks(single, first, true, asFirstInText, false);
    QString text = first.take();
    for (int round = 0; round < kRounds; ++round) {
        const BlockList reread = MarkdownParser().parse(text).blocks;
        Emitter again;
        writeBlocks(reread, again, true, asFirstInText, false);
        QString next = again.take();
        if (next == text)
            break;
        text = std::move(next);
    }
    return text;
}

// Whether a line exactly "---" follows block `index` in the text its list is written to: a rule
// writes one, and so may the content of code, diagrams and math. Quoted lines are prefixed.
bool fenceLineFollows(const BlockList& blocks, qsizetype index) {
    const auto hasFenceLine = [](QStringView text) {
        for (QStringView line : text.tokenize(u'\n')) {
            while (line.endsWith(u'\r'))
                line.chop(1);
            if (line == u"---")
                return true;
        }
        return false;
    };
    for (qsizetype j = index + 1; j < blocks.size(); ++j) {
        const Block& block = *blocks[j];
        switch (block.kind()) {
        case BlockKind::HorizontalRule:
            return true;
        case BlockKind::Code:
            if (hasFenceLine(block.as<CodeBlock>()->code()))
                return true;
            break;
        case BlockKind::Diagram:
            if (hasFenceLine(block.as<DiagramBlock>()->source()))
                return true;
            break;
        case BlockKind::Math:
            if (hasFenceLine(block.as<MathBlock>()->tex()))
                return true;
            break;
        default:
            break;
        }
    }
    return false;
}

bool isEmptyParagraph(const Block& block) {
    const auto* paragraph = block.as<ParagraphBlock>();
    return paragraph && paragraph->inlines().isEmpty();
}

// Whether two neighbours in quoted content, written on consecutive lines, would read back as
// one block (two paragraphs, a paragraph and a table row, two lists of a kind, two quotes):
// then an empty quoted line parts them.
bool mergesWhenJoined(const Block& before, const Block& after) {
    if (isEmptyParagraph(before) || isEmptyParagraph(after))
        return false; // an empty paragraph is written as an empty line already
    switch (before.kind()) {
    case BlockKind::Paragraph:
        return after.kind() == BlockKind::Paragraph || after.kind() == BlockKind::Table ||
               after.kind() == BlockKind::Math || after.kind() == BlockKind::Image;
    case BlockKind::Table:
        return true; // any next line holding a bar would be a row
    case BlockKind::List:
        return (after.kind() == BlockKind::List &&
                after.as<ListBlock>()->ordered() == before.as<ListBlock>()->ordered()) ||
               (after.kind() == BlockKind::TaskList && !before.as<ListBlock>()->ordered());
    case BlockKind::TaskList:
        return after.kind() == BlockKind::TaskList;
    case BlockKind::Quote:
    case BlockKind::Callout:
    case BlockKind::Toggle:
        return after.childList() != nullptr;
    default:
        return false;
    }
}

void writeBlocks(const BlockList& blocks, Emitter& out, bool document, bool asFirstInText,
                 bool settleJoins) {
    struct Frame {
        const BlockList* list;
        qsizetype index;
        bool document;
        bool plainQuote;
    };
    std::vector<Frame> stack;
    stack.push_back({&blocks, 0, document, false});
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.index >= f.list->size()) {
            const bool container = !f.document;
            stack.pop_back();
            if (container)
                out.endQuote();
            continue;
        }
        const qsizetype index = f.index++;
        if (index > 0) {
            out.newline();
            const Block& before = *f.list->at(index - 1);
            if (f.document ? before.kind() != BlockKind::FrontMatter
                           : mergesWhenJoined(before, *f.list->at(index)))
                out.newline();
        }
        const Block& block = *f.list->at(index);
        if (settleJoins && stack.size() == 1 && block.childList() && holdsJoinedChildren(block)) {
            out.written(settledContainerMarkdown(block, index == 0 && asFirstInText));
            continue;
        }
        BlockContext context;
        context.firstInText = index == 0 && (asFirstInText || stack.size() > 1);
        context.firstInQuote = index == 0 && f.plainQuote;
        context.endsText = f.document || index + 1 == f.list->size() ||
                           mergesWhenJoined(block, *f.list->at(index + 1));
        if (context.firstInText && block.kind() == BlockKind::HorizontalRule)
            context.fenceLineFollows = fenceLineFollows(*f.list, index);
        switch (block.kind()) {
        case BlockKind::Quote:
            out.beginQuoteHere();
            stack.push_back({block.childList(), 0, false, true});
            break;
        case BlockKind::Callout: {
            const auto* callout = block.as<CalloutBlock>();
            QString header =
                QStringLiteral("> [!") + QString(valueName(callout->type())).toUpper() + u']';
            if (callout->title())
                header += u' ' + *callout->title();
            out.text(header);
            out.beginQuoteOnNextLine();
            stack.push_back({block.childList(), 0, false, false});
            break;
        }
        case BlockKind::Toggle:
            out.text(QStringLiteral("> [!TOGGLE] ") + block.as<ToggleBlock>()->title());
            out.beginQuoteOnNextLine();
            stack.push_back({block.childList(), 0, false, false});
            break;
        default:
            out.text(leafMarkdown(block, context));
            break;
        }
    }
}

} // namespace

QString backtickFence(QStringView text) {
    qsizetype longest = 0;
    qsizetype run = 0;
    for (QChar c : text) {
        run = c == u'`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return QString(longest < 3 ? 3 : longest + 1, u'`');
}

QString MarkdownSerializer::serialize(const VestrelDocument& document) const {
    return serialize(document.blocks);
}

QString MarkdownSerializer::serialize(const BlockList& blocks) const {
    const SearchAllowanceScope allowance(kSearchAllowance);
    Emitter out;
    writeBlocks(blocks, out, true, true);
    return out.take();
}

namespace {

bool readsBackAsBlocks(const QString& text, const BlockList& blocks) {
    return sameBlocks(MarkdownParser().parse(text).blocks, blocks);
}

QString withLineEnds(QString text, bool crlf) {
    if (crlf)
        text.replace(u'\n', QStringLiteral("\r\n"));
    return text;
}

// Whether the text uses CRLF line ends: its first line end is one.
bool usesCrlf(QStringView text) {
    const qsizetype nl = text.indexOf(u'\n');
    return nl > 0 && text[nl - 1] == u'\r';
}

// The line end the text ends with, if any.
QStringView finalLineEnd(QStringView text) {
    if (text.endsWith(u"\r\n"))
        return text.last(2);
    if (text.endsWith(u'\n'))
        return text.last(1);
    return {};
}

// Which blocks stay where they were read: the longest run of blocks, in document order, whose
// spans also come in the order read. A block read elsewhere and now out of that order was moved.
// `spanOf[i]` is block i's span or -1; the result marks the blocks that stay.
std::vector<bool> blocksInPlace(const std::vector<qsizetype>& spanOf) {
    // Patience sorting: tails[k] is the block ending the best increasing run of length k + 1.
    std::vector<qsizetype> tails;
    std::vector<qsizetype> before(spanOf.size(), -1);
    for (qsizetype i = 0; i < qsizetype(spanOf.size()); ++i) {
        if (spanOf[i] < 0)
            continue;
        const auto at =
            std::lower_bound(tails.begin(), tails.end(), spanOf[i],
                             [&](qsizetype block, qsizetype span) { return spanOf[block] < span; });
        if (at != tails.begin())
            before[i] = *(at - 1);
        if (at == tails.end())
            tails.push_back(i);
        else
            *at = i;
    }
    std::vector<bool> inPlace(spanOf.size(), false);
    for (qsizetype i = tails.empty() ? -1 : tails.back(); i >= 0; i = before[i])
        inPlace[i] = true;
    return inPlace;
}

// A changed paragraph as the user typed it: the text its inlines were read from, when that text
// alone reads back as the paragraph.
std::optional<QStringView> typedForm(const Block& block) {
    if (block.kind() != BlockKind::Paragraph)
        return std::nullopt;
    const QStringView typed = block.as<ParagraphBlock>()->source().view();
    if (typed.isEmpty())
        return std::nullopt;
    const BlockList read =
        MarkdownParser(MarkdownParser::SourceRecording::Dropped).parse(typed.toString()).blocks;
    if (read.size() != 1 || !sameBlock(*read.front(), block))
        return std::nullopt;
    return typed;
}

// One way of composing a save; see serializePreserving.
struct Composition {
    const QString& text;
    const QList<ReadSource::Span>& spans;
    const BlockList& blocks;
    bool crlf = false;
    QStringView bom;
    std::vector<bool> moved; // blocks read, now out of the order read

    // `spanOf[i]`: the span block i is written as, or -1 to write it anew. `standsFor[i]`: the
    // span whose place block i takes, for the text around it, or -1 for canonical separators.
    // `typed`: whether a changed paragraph is written as typed rather than canonically (moved
    // blocks, marked in `moved`, never are).
    QString compose(const std::vector<qsizetype>& spanOf, const std::vector<qsizetype>& standsFor,
                    bool typed) const {
        const auto slice = [&](qsizetype from, qsizetype to) {
            return QStringView(text).sliced(from, to - from);
        };
        QString out;
        out.reserve(text.size() + text.size() / 16);
        qsizetype previous = -1; // the place of the block before
        for (qsizetype i = 0; i < blocks.size(); ++i) {
            const qsizetype span = spanOf[size_t(i)];
            const qsizetype place = standsFor[size_t(i)];
            if (i == 0) {
                out += place == 0 ? slice(0, spans[0].from) : bom;
            } else if (place >= 0 && previous >= 0 && place == previous + 1) {
                out += slice(spans[previous].to, spans[place].from);
            } else {
                out += withLineEnds(blocks[i - 1]->kind() == BlockKind::FrontMatter
                                        ? QStringLiteral("\n")
                                        : QStringLiteral("\n\n"),
                                    crlf);
            }
            if (span >= 0) {
                out += slice(spans[span].from, spans[span].to);
            } else if (const auto asTyped =
                           typed && !moved[size_t(i)] ? typedForm(*blocks[i]) : std::nullopt) {
                out += withLineEnds(asTyped->toString(), crlf);
            } else {
                const BlockList single{blocks[i]};
                Emitter emitter;
                writeBlocks(single, emitter, true, i == 0);
                out += withLineEnds(emitter.take(), crlf);
            }
            previous = place;
        }
        if (blocks.isEmpty())
            out += bom;
        if (previous >= 0 && previous + 1 == spans.size())
            out += QStringView(text).sliced(spans[previous].to);
        else
            out += finalLineEnd(text);
        return out;
    }
};

} // namespace

QString MarkdownSerializer::serializePreserving(const VestrelDocument& document) const {
    const ReadSource* source = document.readSource.get();
    if (!source)
        return serialize(document);
    const SearchAllowanceScope allowance(kSearchAllowance);
    const QString& text = source->text;
    const QList<ReadSource::Span>& spans = source->spans;
    const BlockList& blocks = document.blocks;
    if (blocks.isEmpty() && spans.isEmpty())
        return text; // nothing but blank lines, if anything
    Composition composition{text, spans, blocks};
    composition.crlf = usesCrlf(text);
    // A byte-order mark the text began with stays at the start, whatever else changes.
    if (text.startsWith(QChar(0xFEFF)))
        composition.bom = QStringView(text).first(1);

    const size_t count = size_t(blocks.size());
    std::vector<qsizetype> spanOf(count, -1);
    {
        QHash<const Block*, qsizetype> spanOfBlock;
        spanOfBlock.reserve(spans.size());
        for (qsizetype k = 0; k < spans.size(); ++k)
            spanOfBlock.insert(spans[k].block.get(), k);
        for (size_t i = 0; i < count; ++i)
            spanOf[i] = spanOfBlock.value(blocks[qsizetype(i)].get(), -1);
    }
    // A moved block is written like a new one.
    const std::vector<bool> inPlace = blocksInPlace(spanOf);
    composition.moved.assign(count, false);
    for (size_t i = 0; i < count; ++i) {
        if (!inPlace[i] && spanOf[i] >= 0) {
            composition.moved[i] = true;
            spanOf[i] = -1;
        }
    }
    // Changed blocks between two kept ones (or the ends), as many as the blocks read there,
    // take the places of those, with the blank lines that were around them.
    std::vector<qsizetype> standsFor = spanOf;
    for (size_t i = 0; i < count;) {
        if (spanOf[i] >= 0) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < count && spanOf[end] < 0)
            ++end;
        const qsizetype first = i == 0 ? 0 : spanOf[i - 1] + 1;
        const qsizetype next = end == count ? spans.size() : spanOf[end];
        if (next - first == qsizetype(end - i))
            for (size_t j = i; j < end; ++j)
                standsFor[j] = first + qsizetype(j - i);
        i = end;
    }

    // First the changed blocks as typed in the places of those they replace; then, should that
    // read back differently, changed blocks in canonical form with canonical separators; then
    // the whole text in canonical form. Nothing that reads back differently is ever returned.
    QString out = composition.compose(spanOf, standsFor, true);
    if (readsBackAsBlocks(out, blocks))
        return out;
    if (standsFor != spanOf || std::find(spanOf.begin(), spanOf.end(), -1) != spanOf.end()) {
        out = composition.compose(spanOf, spanOf, false);
        if (readsBackAsBlocks(out, blocks))
            return out;
    }
    QString canonical = serialize(blocks);
    if (composition.crlf || !composition.bom.isEmpty() || !finalLineEnd(text).isEmpty()) {
        QString ended = composition.bom.toString() + withLineEnds(canonical, composition.crlf);
        ended += finalLineEnd(text);
        if (readsBackAsBlocks(ended, blocks))
            return ended;
    }
    return canonical;
}

std::shared_ptr<const ReadSource> readSourceFor(const VestrelDocument& read,
                                                const BlockList& blocks) {
    if (!read.readSource)
        return nullptr;
    const ReadSource& was = *read.readSource;
    auto source = std::make_shared<ReadSource>();
    source->text = was.text;
    const qsizetype count = std::min(was.spans.size(), blocks.size());
    const auto same = [&](qsizetype span, qsizetype block) {
        return blocks[block] == was.spans[span].block ||
               sameBlock(*blocks[block], *was.spans[span].block);
    };
    qsizetype head = 0;
    while (head < count && same(head, head))
        ++head;
    qsizetype tail = 0;
    while (tail < count - head && same(was.spans.size() - 1 - tail, blocks.size() - 1 - tail))
        ++tail;
    // Every span stays, so that the text between two spans is always what parted them; those of
    // blocks not found keep the block read, which no block of the document is.
    source->spans = was.spans;
    for (qsizetype k = 0; k < head; ++k)
        source->spans[k].block = blocks[k];
    for (qsizetype k = 1; k <= tail; ++k)
        source->spans[was.spans.size() - k].block = blocks[blocks.size() - k];
    return source;
}

QString textAsRead(const ReadSource& source, const Block& block) {
    for (const ReadSource::Span& span : source.spans)
        if (span.block.get() == &block)
            return source.text.sliced(span.from, span.to - span.from);
    return QString();
}

QString VestrelDocument::toMarkdown() const {
    return MarkdownSerializer().serialize(blocks);
}

QString Block::toMarkdown() const {
    const SearchAllowanceScope allowance(kSearchAllowance);
    Emitter out;
    // A block on its own: written as the block it is, not as the start of a document.
    const BlockList single{std::shared_ptr<const Block>(std::shared_ptr<const Block>(), this)};
    writeBlocks(single, out, true, false);
    return out.take();
}

QString InlineNode::toMarkdown() const {
    const SearchAllowanceScope allowance(kNodeSearchAllowance);
    const InlineList single{
        std::shared_ptr<const InlineNode>(std::shared_ptr<const InlineNode>(), this)};
    return writeInlines(single, false, [](Written&) { return true; }).md;
}
