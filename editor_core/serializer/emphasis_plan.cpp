#include "editor_core/serializer/emphasis_plan.h"

#include <array>
#include <vector>

// The rules become bounds: how long a run of "*" and of "_" the written text under a span may
// hold (0 inside an italic of that mark, 1 inside a bold, 2 inside "***", 3 for no limit). For
// every node and every pair of bounds the feasible marks are found bottom-up; a list of
// siblings is a chain whose only coupling is the run formed where two spans of the same mark
// touch, walked with the last span's mark as state. The plan is then read top-down, taking the
// preferred mark wherever the rest of the chain can still be completed.

namespace {

constexpr int kUnbounded = 3;
constexpr int kStates = 7; // nothing, or the trailing mark (2) and length (1 to 3) of a span

struct Bounds {
    int run[2] = {kUnbounded, kUnbounded}; // "*", "_"
    int index() const { return run[0] * 4 + run[1]; }
    bool allows(int mark, int length) const {
        return run[mark] == kUnbounded || length <= run[mark];
    }
};

enum class Shape : quint8 { Leaf, Container, Emphasis };

struct Node {
    const InlineNode* node = nullptr;
    Shape shape = Shape::Leaf;
    bool italic = false;
    bool tripleable = false; // a bold whose only child is an italic
    quint8 refused = 0;      // EmphasisMark values not to use
    bool apart = false;      // may not use the mark of the sibling before it
    bool marks = false;      // the subtree holds spans or raw marks
    int raw[2] = {0, 0};     // longest run of "*" and "_" in the node's own raw fields
    std::vector<int> kids;
    std::array<quint8, 16> feasible{}; // per bounds: bit set of EmphasisMark values
};

// Longest runs of "*" and "_" (at most 3) that a scan skipping escaped characters sees.
void rawRuns(QStringView s, int runs[2]) {
    int current[2] = {0, 0};
    for (qsizetype k = 0; k < s.size(); ++k) {
        const char16_t c = s[k].unicode();
        if (c == u'\\') {
            current[0] = current[1] = 0;
            ++k;
            continue;
        }
        const int mark = c == u'*' ? 0 : c == u'_' ? 1 : -1;
        for (int m = 0; m < 2; ++m) {
            current[m] = m == mark ? std::min(current[m] + 1, kUnbounded) : 0;
            runs[m] = std::max(runs[m], current[m]);
        }
    }
}

// Whether a text node beside a span ends (or begins) with a letter or digit: "_" and "__" next
// to one are part of the word and neither open nor close.
bool textTouchesWord(const InlinePtr& node, bool atEnd) {
    if (!node || node->kind() != InlineKind::Text)
        return false;
    const QString& text = node->as<TextNode>()->text();
    if (text.isEmpty())
        return false;
    char32_t c = atEnd ? text.back().unicode() : text.front().unicode();
    if (atEnd && text.size() >= 2 && text.back().isLowSurrogate() &&
        text[text.size() - 2].isHighSurrogate())
        c = QChar::surrogateToUcs4(text[text.size() - 2], text.back());
    else if (!atEnd && text.size() >= 2 && text.front().isHighSurrogate() &&
             text[1].isLowSurrogate())
        c = QChar::surrogateToUcs4(text[0], text[1]);
    return QChar::isLetterOrNumber(c);
}

QString rawText(const InlineNode& node) {
    switch (node.kind()) {
    case InlineKind::MathSpan:
        return node.as<MathSpanNode>()->tex();
    case InlineKind::Kbd:
        return node.as<KbdNode>()->text();
    case InlineKind::ImageInline:
        return node.as<ImageInlineNode>()->alt() + QStringLiteral("](") +
               node.as<ImageInlineNode>()->url();
    case InlineKind::WikiLink: {
        const auto* wiki = node.as<WikiLinkNode>();
        return wiki->target() + u'|' + wiki->alias().value_or(QString());
    }
    case InlineKind::FootnoteRef:
        return node.as<FootnoteRefNode>()->label();
    case InlineKind::Link: {
        const auto* link = node.as<LinkNode>();
        return link->url() + QStringLiteral(" \"") + link->title().value_or(QString());
    }
    default:
        return QString();
    }
}

// The marks the first and the last of a list of siblings may not use (-1: none): an italic or a
// bold may neither begin nor end with its own mark. The combined "***" may begin with it (the
// reader takes the first three and looks for the closing only after that).
struct Edges {
    int first = -1;
    int last = -1;
    int at(size_t k, size_t count) const {
        if (k == 0 && first >= 0)
            return first;
        return k + 1 == count ? last : -1;
    }
};

Edges edgesFor(int mark, int length) {
    return {length == 3 ? -1 : mark, mark};
}

struct Choice {
    int mark;   // 0 "*", 1 "_"
    int length; // 1 italic, 2 bold, 3 combined
};

Choice choiceOf(const Node& n, EmphasisMark m) {
    switch (m) {
    case EmphasisMark::Star:
        return {0, n.italic ? 1 : 2};
    case EmphasisMark::Underscore:
        return {1, n.italic ? 1 : 2};
    case EmphasisMark::TripleStar:
        return {0, 3};
    case EmphasisMark::TripleUnder:
        return {1, 3};
    }
    return {0, 1};
}

int stateOf(Choice c) {
    return 1 + c.mark * 3 + (c.length - 1);
}

class Planner {
public:
    Planner(const InlineList& roots, const PlanLimits& limits) {
        // Pre-order numbering: children come after their parent, so walking the table
        // backwards visits every child before its parent.
        std::vector<std::pair<const InlineList*, int>> pending{{&roots, -1}};
        while (!pending.empty()) {
            auto [list, parent] = pending.back();
            pending.pop_back();
            const InlineNode* previous = nullptr;
            for (qsizetype at = 0; at < list->size(); ++at) {
                const InlinePtr& child = list->at(at);
                const int index = int(_nodes.size());
                (parent < 0 ? _roots : _nodes[size_t(parent)].kids).push_back(index);
                Node n;
                n.node = child.get();
                const InlineKind kind = child->kind();
                if (kind == InlineKind::Bold || kind == InlineKind::Italic) {
                    n.shape = Shape::Emphasis;
                    if (const auto it = limits.refused.find(child.get());
                        it != limits.refused.end())
                        n.refused = it->second;
                    if (textTouchesWord(at > 0 ? list->at(at - 1) : nullptr, true) ||
                        textTouchesWord(at + 1 < list->size() ? list->at(at + 1) : nullptr, false))
                        n.refused |= quint8(1u << int(EmphasisMark::Underscore) |
                                            1u << int(EmphasisMark::TripleUnder));
                    n.apart = previous && limits.apart.contains({previous, child.get()});
                    n.italic = kind == InlineKind::Italic;
                    const InlineList& c = *child->childList();
                    n.tripleable =
                        !n.italic && c.size() == 1 && c.front()->kind() == InlineKind::Italic;
                } else if (child->childList()) {
                    n.shape = Shape::Container;
                }
                if (kind != InlineKind::Text && kind != InlineKind::CodeSpan && !limits.rawHidden)
                    rawRuns(rawText(*child), n.raw);
                _nodes.push_back(std::move(n));
                if (const InlineList* c = child->childList())
                    pending.push_back({c, index});
                previous = child.get();
            }
        }
    }

    std::optional<EmphasisPlan> plan() {
        for (size_t i = _nodes.size(); i-- > 0;)
            computeFeasible(int(i));
        const Bounds top;
        if (!chainFeasible(_roots, top, Edges()))
            return std::nullopt;
        EmphasisPlan out;
        struct Task {
            const std::vector<int>* kids;
            Bounds bounds;
            Edges edges;
        };
        std::vector<Task> tasks{{&_roots, top, Edges()}};
        while (!tasks.empty()) {
            const Task task = tasks.back();
            tasks.pop_back();
            const std::vector<int>& kids = *task.kids;
            const auto suffix = suffixTable(kids, task.bounds, task.edges);
            int state = 0;
            for (size_t k = 0; k < kids.size(); ++k) {
                Node& n = _nodes[size_t(kids[k])];
                int chosen = -1;
                int next = 0;
                forEachStep(n, state, task.bounds, task.edges.at(k, kids.size()),
                            [&](int mark, int nextState) {
                                if (chosen < 0 && suffix[k + 1][size_t(nextState)]) {
                                    chosen = mark;
                                    next = nextState;
                                }
                            });
                if (chosen < 0)
                    return std::nullopt; // cannot happen: the chain was feasible
                state = next;
                if (n.shape == Shape::Emphasis) {
                    const auto mark = EmphasisMark(chosen);
                    out[n.node] = mark;
                    const Choice c = choiceOf(n, mark);
                    Bounds inner = task.bounds;
                    inner.run[c.mark] = std::min(inner.run[c.mark], c.length - 1);
                    const std::vector<int>& content =
                        c.length == 3 ? _nodes[size_t(n.kids.front())].kids : n.kids;
                    tasks.push_back({&content, inner, edgesFor(c.mark, c.length)});
                } else if (n.shape == Shape::Container && n.marks) {
                    tasks.push_back({&n.kids, task.bounds, Edges()});
                }
            }
        }
        return out;
    }

private:
    // Calls f(mark, next state) for every way node n can follow `state`, preferred marks first.
    // `edge` is the mark the node may not use because it opens or closes its parent (-1: none).
    template <class F> void forEachStep(const Node& n, int state, Bounds b, int edge, F f) const {
        if (n.shape != Shape::Emphasis) {
            if (n.feasible[size_t(b.index())])
                f(0, 0);
            return;
        }
        static constexpr EmphasisMark kItalicOrder[] = {EmphasisMark::Star,
                                                        EmphasisMark::Underscore};
        static constexpr EmphasisMark kBoldOrder[] = {EmphasisMark::TripleStar, EmphasisMark::Star,
                                                      EmphasisMark::Underscore,
                                                      EmphasisMark::TripleUnder};
        const quint8 feasible = n.feasible[size_t(b.index())];
        const auto visit = [&](EmphasisMark m) {
            if (!(feasible & (1u << int(m))))
                return;
            const Choice c = choiceOf(n, m);
            if (c.mark == edge)
                return;
            if (state > 0) {
                const int prevMark = (state - 1) / 3;
                const int prevLength = (state - 1) % 3 + 1;
                if (prevMark == c.mark && (n.apart || !b.allows(c.mark, prevLength + c.length)))
                    return;
            }
            f(int(m), stateOf(c));
        };
        if (n.italic) {
            for (EmphasisMark m : kItalicOrder)
                visit(m);
        } else {
            for (EmphasisMark m : kBoldOrder)
                visit(m);
        }
    }

    // suffix[k][s]: the siblings from k on can be written after state s.
    std::vector<std::array<bool, kStates>> suffixTable(const std::vector<int>& kids, Bounds b,
                                                       Edges edges) const {
        std::vector<std::array<bool, kStates>> suffix(kids.size() + 1);
        suffix.back().fill(true);
        for (size_t k = kids.size(); k-- > 0;) {
            const Node& n = _nodes[size_t(kids[k])];
            for (int s = 0; s < kStates; ++s) {
                bool ok = false;
                forEachStep(n, s, b, edges.at(k, kids.size()),
                            [&](int, int next) { ok = ok || suffix[k + 1][size_t(next)]; });
                suffix[k][size_t(s)] = ok;
            }
        }
        return suffix;
    }

    bool chainFeasible(const std::vector<int>& kids, Bounds b, Edges edges) const {
        std::array<bool, kStates> reachable{};
        reachable[0] = true;
        for (size_t k = 0; k < kids.size(); ++k) {
            const Node& n = _nodes[size_t(kids[k])];
            std::array<bool, kStates> next{};
            bool any = false;
            for (int s = 0; s < kStates; ++s) {
                if (!reachable[size_t(s)])
                    continue;
                forEachStep(n, s, b, edges.at(k, kids.size()), [&](int, int to) {
                    next[size_t(to)] = true;
                    any = true;
                });
            }
            if (!any)
                return false;
            reachable = next;
        }
        return true;
    }

    void computeFeasible(int index) {
        Node& n = _nodes[size_t(index)];
        n.marks = n.shape == Shape::Emphasis || n.raw[0] > 0 || n.raw[1] > 0;
        for (int kid : n.kids)
            n.marks = n.marks || _nodes[size_t(kid)].marks;
        if (!n.marks) {
            n.feasible.fill(1);
            return;
        }
        for (int bs = 0; bs <= kUnbounded; ++bs) {
            for (int bu = 0; bu <= kUnbounded; ++bu) {
                Bounds b;
                b.run[0] = bs;
                b.run[1] = bu;
                quint8 bits = 0;
                if (n.shape != Shape::Emphasis) {
                    if (b.allows(0, n.raw[0]) && b.allows(1, n.raw[1]) &&
                        chainFeasible(n.kids, b, Edges()))
                        bits = 1;
                } else {
                    for (int m = 0; m < 4; ++m) {
                        const auto mark = EmphasisMark(m);
                        const bool triple =
                            mark == EmphasisMark::TripleStar || mark == EmphasisMark::TripleUnder;
                        if ((triple && !n.tripleable) || (n.italic && m > 1) ||
                            (n.refused & (1u << m)))
                            continue;
                        const Choice c = choiceOf(n, mark);
                        if (!b.allows(c.mark, c.length))
                            continue;
                        Bounds inner = b;
                        inner.run[c.mark] = std::min(inner.run[c.mark], c.length - 1);
                        const std::vector<int>& content =
                            triple ? _nodes[size_t(n.kids.front())].kids : n.kids;
                        if (chainFeasible(content, inner, edgesFor(c.mark, c.length)))
                            bits |= quint8(1u << m);
                    }
                }
                n.feasible[size_t(b.index())] = bits;
            }
        }
    }

    std::vector<Node> _nodes;
    std::vector<int> _roots;
};

} // namespace

std::optional<EmphasisPlan> planEmphasis(const InlineList& nodes, const PlanLimits& limits) {
    return Planner(nodes, limits).plan();
}

bool forEveryPlan(const InlineList& nodes, int limit,
                  const std::function<bool(const EmphasisPlan&)>& visit) {
    struct Span {
        const InlineNode* node;
        int choices;
    };
    std::vector<Span> spans;
    std::vector<const InlineList*> pending{&nodes};
    while (!pending.empty()) {
        const InlineList* list = pending.back();
        pending.pop_back();
        for (const InlinePtr& child : *list) {
            if (child->kind() == InlineKind::Italic) {
                spans.push_back({child.get(), 2});
            } else if (child->kind() == InlineKind::Bold) {
                const InlineList& c = *child->childList();
                const bool tripleable = c.size() == 1 && c.front()->kind() == InlineKind::Italic;
                spans.push_back({child.get(), tripleable ? 4 : 2});
            }
            if (int(spans.size()) > limit)
                return false;
            if (const InlineList* c = child->childList())
                pending.push_back(c);
        }
    }
    std::vector<int> digits(spans.size(), 0);
    for (;;) {
        EmphasisPlan plan;
        for (size_t i = 0; i < spans.size(); ++i)
            plan[spans[i].node] = EmphasisMark(digits[i]);
        if (visit(plan))
            return true;
        size_t i = 0;
        while (i < spans.size() && ++digits[i] == spans[i].choices)
            digits[i++] = 0;
        if (i == spans.size())
            return false;
    }
}
