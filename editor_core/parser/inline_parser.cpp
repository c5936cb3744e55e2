/*
 * Turns a text into a list of inline nodes. InlineParser::parse makes a Scanner for the call,
 * whose run() loop works on the top frame of a stack: a step adds plain text to the frame, appends
 * a finished leaf node, or pushes a child frame for nested content. When a frame reaches the end
 * of its range, its nodes are wrapped in one node and handed to the frame below. Pending text is
 * flushed before a node is appended or a child pushed, which keeps the nodes in text order.
 */
#include "editor_core/parser/inline_parser.h"

#include "editor_core/document/text_scan.h"

#include <algorithm>
#include <vector>

// One left-to-right scan with a text buffer. At each position a fixed sequence of constructs is
// tried; emphasis-like spans, links and underlines parse their content as a nested range.
// Nesting is kept on an explicit stack so that deeply nested input cannot overflow the call
// stack, and every "next occurrence" search is answered from tables built once per text, so
// that many unclosed openers do not each rescan the rest of the text.

namespace {

using textscan::isTrimSpace;
using textscan::trim;

// Below this size a direct scan is cheaper than building a table.
constexpr qsizetype kTableThreshold = 512;

// Answers "first occurrence of a pattern at or after position p" for one text.
class OccurrenceIndex {
public:
    // Keeps views only, so the text and the pattern must outlive the index; Scanner passes string
    // literals as patterns.
    OccurrenceIndex(QStringView text, QStringView pattern) : _text(text), _pattern(pattern) {}

    // The first occurrence at or after `from`, or -1.
    qsizetype from(qsizetype from) {
        if (from >= _text.size())
            return -1;
        if (_text.size() < kTableThreshold)
            return _text.indexOf(_pattern, from);
        if (!_built)
            build();
        // The positions were recorded from left to right, so they are sorted and can be searched
        // by halving.
        const auto it = std::lower_bound(_positions.begin(), _positions.end(), from);
        return it == _positions.end() ? -1 : *it;
    }

private:
    void build() {
        _built = true;
        qsizetype at = _text.indexOf(_pattern, 0);
        while (at >= 0) {
            _positions.push_back(at);
            // Advancing by one instead of the pattern's length records overlapping occurrences.
            // "]]]" holds "]]" at 0 and 1, and from(1) has to give 1, as the direct search does.
            at = _text.indexOf(_pattern, at + 1);
        }
    }

    QStringView _text;
    QStringView _pattern;
    // Separate from the list being empty, so that a pattern that never occurs is searched for just
    // once.
    bool _built = false;
    std::vector<qsizetype> _positions;
};

// Bracket matching with backslash escapes: for every opening character that a scan could start
// from, the position of its matching closer. A scan that starts at an opener and skips escaped
// characters pairs brackets exactly like one stack pass over the whole text, so the pass is made
// once and looked up; an opener the pass did not see falls back to the direct scan.
class BracketIndex {
public:
    BracketIndex(QStringView text, char16_t open, char16_t close)
        : _text(text), _open(open), _close(close) {}

    // Expects an opener at i and returns its closer if that lies before `to`, else -1.
    qsizetype match(qsizetype i, qsizetype to) {
        if (_text.size() >= kTableThreshold) {
            if (!_built)
                build();
            const auto it = std::lower_bound(
                _entries.begin(), _entries.end(), i,
                [](const std::pair<qsizetype, qsizetype>& e, qsizetype v) { return e.first < v; });
            // The pairing depends only on the characters between an opener and its closer, so the
            // answer for the whole text also holds for a nested range, provided the closer lies
            // inside it. An opener left unclosed has -1 here.
            if (it != _entries.end() && it->first == i)
                return it->second >= 0 && it->second < to ? it->second : -1;
        }
        return scan(i, to);
    }

private:
    qsizetype scan(qsizetype i, qsizetype to) const {
        // The opener at i raises the depth to 1, and the closer met at depth 1 is its partner. In
        // "[a[b]c]" a scan from 0 returns 6 and a scan from 2 returns 4.
        int depth = 0;
        qsizetype k = i;
        while (k < to) {
            const char16_t c = _text[k].unicode();
            if (c == u'\\') {
                k += 2;
                continue;
            }
            if (c == _open) {
                ++depth;
            } else if (c == _close) {
                if (depth == 1)
                    return k;
                --depth;
            }
            ++k;
        }
        return -1;
    }

    void build() {
        _built = true;
        // Holds indexes into _entries, not text positions, so a closer can be written into the
        // entry of the innermost open bracket. "[a[b]c]" first records (0, -1) and (2, -1), then
        // fills in 4 for the second and 6 for the first. A closer with nothing open is ignored.
        std::vector<size_t> open;
        const qsizetype n = _text.size();
        qsizetype k = 0;
        while (k < n) {
            const char16_t c = _text[k].unicode();
            if (c == u'\\') {
                k += 2;
                continue;
            }
            if (c == _open) {
                open.push_back(_entries.size());
                _entries.emplace_back(k, -1);
            } else if (c == _close && !open.empty()) {
                _entries[open.back()].second = k;
                open.pop_back();
            }
            ++k;
        }
    }

    QStringView _text;
    char16_t _open;
    char16_t _close;
    bool _built = false;
    std::vector<std::pair<qsizetype, qsizetype>> _entries;
};

// Whether the character that ends just before `at` (a surrogate pair counting as one) is a
// letter or a digit.
bool letterOrDigitBefore(QStringView s, qsizetype at) {
    if (at <= 0)
        return false;
    const QChar c = s[at - 1];
    if (c.isLowSurrogate() && at >= 2 && s[at - 2].isHighSurrogate())
        return QChar::isLetterOrNumber(QChar::surrogateToUcs4(s[at - 2], c));
    return c.isLetterOrNumber();
}

// Whether the character that starts at `at` is a letter or a digit.
bool letterOrDigitAt(QStringView s, qsizetype at) {
    if (at >= s.size())
        return false;
    const QChar c = s[at];
    if (c.isHighSurrogate() && at + 1 < s.size() && s[at + 1].isLowSurrogate())
        return QChar::isLetterOrNumber(QChar::surrogateToUcs4(c, s[at + 1]));
    return c.isLetterOrNumber();
}

// Underscores inside a word are the word's own ("snake_case_word", "file_name_v2.md"): a run
// of underscores opens emphasis only when no letter or digit comes right before the run, and
// closes it only when none comes right after. Asterisks keep working inside words.
bool underscoreRunMayOpen(QStringView s, qsizetype at) {
    // Goes back to the start of the run so that its underscores are judged alike. In "a__b" the
    // second one would otherwise see only an underscore before it and could open emphasis.
    qsizetype k = at;
    while (k > 0 && s[k - 1] == u'_')
        --k;
    return !letterOrDigitBefore(s, k);
}

bool underscoreRunMayClose(QStringView s, qsizetype at) {
    // In "_a_b_" the underscore at 2 is followed by a letter and cannot close, while the one at 4
    // can, so the emphasised text is "a_b".
    qsizetype k = at;
    while (k < s.size() && s[k] == u'_')
        ++k;
    return !letterOrDigitAt(s, k);
}

// Tells buildNode what to wrap a frame's nodes in. Root belongs to the bottom frame, whose nodes
// run() returns unwrapped.
enum class Build : quint8 {
    Root,
    Bold,
    BoldItalic,
    Italic,
    Strikethrough,
    Superscript,
    Subscript,
    Highlight,
    Underline,
    Link,
};

// openLength can exceed the closing's length, because a colour tag counts as part of the opening:
// "==" with a five-character tag is 7 long, and its closing is 2.
struct Delim {
    qsizetype openLength = 0;
    QStringView closing;
    Build build = Build::Root;
    HighlightColor color = HighlightColor::yellow;
};

// One range being parsed: i is the cursor, `to` the exclusive end, and resume the place where the
// frame below continues afterwards.
struct Frame {
    qsizetype to = 0;
    qsizetype i = 0;
    qsizetype resume = 0;
    Build build = Build::Root;
    HighlightColor color = HighlightColor::yellow;
    QString url;
    std::optional<QString> title;
    InlineList nodes;
    // Pending text: `buffer` followed by the raw run [runStart, runEnd) of the text.
    QString buffer;
    qsizetype runStart = 0;
    qsizetype runEnd = 0;
};

// Serves one run(), which moves the result out. The tables cover the whole text and are shared by
// the frames, so a position found in them must still be checked against the frame's own `to`.
class Scanner {
public:
    explicit Scanner(QStringView s)
        : _s(s), _backticks(s, u"`"), _dollars(s, u"$"), _wikiClose(s, u"]]"),
          _bracketClose(s, u"]"), _underlineClose(s, u"</u>"), _kbdClose(s, u"</kbd>"),
          _brackets(s, u'[', u']'), _parens(s, u'(', u')') {}

    InlineList run() {
        std::vector<Frame> stack;
        stack.emplace_back();
        stack.back().to = _s.size();
        for (;;) {
            // Fetched anew in each round, because a push in step() can reallocate the vector and
            // leave older references dangling.
            Frame& f = stack.back();
            if (f.i >= f.to) {
                flush(f);
                if (stack.size() == 1)
                    break;
                // Moved out before the pop destroys it; the parent can be referenced only once it
                // is on top.
                Frame done = std::move(f);
                stack.pop_back();
                Frame& parent = stack.back();
                parent.nodes.append(buildNode(done));
                // The parent's cursor stayed on the opener while the child ran. In "a**b**c" the
                // root pushes the range [3, 4) from position 1 and continues at 6, behind the
                // closer.
                parent.i = done.resume;
                continue;
            }
            step(stack);
        }
        // Lists grow by doubling while they are built; the document keeps them as they end.
        stack.back().nodes.squeeze();
        return std::move(stack.back().nodes);
    }

private:
    // Adjacent pieces just lengthen the run without copying; a gap moves the old run into the
    // buffer. For "a\*b" the run [0, 1) is followed by a piece at 2, so "a" is buffered, the new
    // run grows to [2, 4), and flush() makes one node "a*b".
    void appendRaw(Frame& f, qsizetype from, qsizetype to) {
        if (f.runEnd != from) {
            if (f.runEnd > f.runStart)
                f.buffer.append(_s.sliced(f.runStart, f.runEnd - f.runStart));
            f.runStart = from;
        }
        f.runEnd = to;
    }

    // Makes at most one text node and none when nothing is pending. Without buffered text the run
    // is copied straight from the source.
    void flush(Frame& f) {
        const qsizetype runLength = f.runEnd - f.runStart;
        if (f.buffer.isEmpty()) {
            if (runLength > 0)
                f.nodes.append(
                    std::make_shared<const TextNode>(_s.sliced(f.runStart, runLength).toString()));
        } else {
            if (runLength > 0)
                f.buffer.append(_s.sliced(f.runStart, runLength));
            // Appending left room to grow; the node keeps the text as long as it lives.
            f.buffer.squeeze();
            f.nodes.append(std::make_shared<const TextNode>(std::move(f.buffer)));
            f.buffer = QString();
        }
        f.runStart = f.runEnd = 0;
    }

    static InlinePtr buildNode(Frame& done) {
        InlineList children = std::move(done.nodes);
        children.squeeze();
        switch (done.build) {
        case Build::Bold:
            return std::make_shared<const BoldNode>(std::move(children));
        case Build::BoldItalic:
            return std::make_shared<const BoldNode>(
                InlineList{std::make_shared<const ItalicNode>(std::move(children))});
        case Build::Italic:
            return std::make_shared<const ItalicNode>(std::move(children));
        case Build::Strikethrough:
            return std::make_shared<const StrikethroughNode>(std::move(children));
        case Build::Superscript:
            return std::make_shared<const SuperscriptNode>(std::move(children));
        case Build::Subscript:
            return std::make_shared<const SubscriptNode>(std::move(children));
        case Build::Highlight:
            return std::make_shared<const HighlightNode>(done.color, std::move(children));
        case Build::Underline:
            return std::make_shared<const UnderlineNode>(std::move(children));
        case Build::Link:
            return std::make_shared<const LinkNode>(std::move(done.url), std::move(done.title),
                                                    std::move(children));
        case Build::Root:
            break;
        }
        return std::make_shared<const TextNode>(QString());
    }

    // The bound is tested first: it keeps the match inside the range and the slice inside the
    // text.
    bool startsWithAt(qsizetype i, QStringView what, qsizetype to) const {
        return i + what.size() <= to && _s.sliced(i, what.size()) == what;
    }

    // Pushes a frame for the nested range [from, to) and resumes the parent at `resume`.
    static void push(std::vector<Frame>& stack, qsizetype from, qsizetype to, qsizetype resume,
                     Build build) {
        // The push can invalidate a Frame reference held by the caller, so fields of the child are
        // set through stack.back() afterwards.
        Frame child;
        child.i = from;
        child.to = to;
        child.resume = resume;
        child.build = build;
        stack.push_back(std::move(child));
    }

    // A handled construct returns after moving the cursor or pushing a child. A `break` means
    // nothing matched, and the character at the cursor is added as plain text. Either way the scan
    // makes progress.
    void step(std::vector<Frame>& stack) {
        Frame& f = stack.back();
        const qsizetype i = f.i;
        const qsizetype to = f.to;
        const char16_t c = _s[i].unicode();

        switch (c) {
        case u'\\':
            // The next character is taken literally whatever it is, and the backslash is dropped.
            // As the last character of the range the backslash stays as text.
            if (i + 1 < to) {
                appendRaw(f, i + 1, i + 2);
                f.i = i + 2;
                return;
            }
            break;
        case u'`': {
            // The very next backtick closes the span, and a backslash inside it has no effect. A
            // closer beyond the range leaves this backtick as text.
            const qsizetype close = _backticks.from(i + 1);
            if (close >= 0 && close < to) {
                flush(f);
                f.nodes.append(std::make_shared<const CodeSpanNode>(
                    _s.sliced(i + 1, close - i - 1).toString()));
                f.i = close + 1;
                return;
            }
            break;
        }
        case u'$':
            if (i + 1 < to && _s[i + 1] != u'$' && _s[i + 1] != u' ') {
                const qsizetype close = _dollars.from(i + 1);
                if (close >= 0 && close < to) {
                    flush(f);
                    f.nodes.append(std::make_shared<const MathSpanNode>(
                        _s.sliced(i + 1, close - i - 1).toString()));
                    f.i = close + 1;
                    return;
                }
            }
            break;
        case u'[':
            // Has to come before the link test, since these forms also begin with a bracket:
            // "[^a](b)" is a footnote reference followed by the text "(b)".
            if (tryWikiOrFootnote(f))
                return;
            if (tryLink(stack, i, false))
                return;
            break;
        case u'!':
            // When no image fits, the "!" becomes text and the bracket gets its own step, so
            // "![[a]]" is "!" and a wiki link.
            if (i + 1 < to && _s[i + 1] == u'[' && tryLink(stack, i + 1, true))
                return;
            break;
        case u'<':
            if (tryUnderlineOrKbd(stack))
                return;
            break;
        case u'*':
        case u'_':
        case u'~':
        case u'=':
        case u'^':
            if (tryDelimiter(stack))
                return;
            break;
        default:
            break;
        }
        Frame& g = stack.back();
        appendRaw(g, g.i, g.i + 1);
        g.i += 1;
    }

    bool tryWikiOrFootnote(Frame& f) {
        const qsizetype i = f.i;
        const qsizetype to = f.to;
        if (i + 1 >= to)
            return false;
        if (_s[i + 1] == u'[') {
            const qsizetype close = _wikiClose.from(i + 2);
            if (close >= 0 && close + 2 <= to) {
                flush(f);
                const QStringView inner = _s.sliced(i + 2, close - i - 2);
                // The first bar splits, so "[[a|b|c]]" gives "a" and "b|c". "[[a|]]" passes an
                // empty second part, which differs from the nullopt of "[[a]]".
                const qsizetype bar = inner.indexOf(u'|');
                if (bar >= 0)
                    f.nodes.append(std::make_shared<const WikiLinkNode>(
                        inner.first(bar).toString(), inner.sliced(bar + 1).toString()));
                else
                    f.nodes.append(
                        std::make_shared<const WikiLinkNode>(inner.toString(), std::nullopt));
                f.i = close + 2;
                return true;
            }
        } else if (_s[i + 1] == u'^') {
            const qsizetype close = _bracketClose.from(i + 2);
            if (close >= 0 && close < to) {
                flush(f);
                f.nodes.append(std::make_shared<const FootnoteRefNode>(
                    _s.sliced(i + 2, close - i - 2).toString()));
                f.i = close + 1;
                return true;
            }
        }
        return false;
    }

    // A link or image whose "[" is at `open`.
    bool tryLink(std::vector<Frame>& stack, qsizetype open, bool image) {
        Frame& f = stack.back();
        const qsizetype to = f.to;
        const qsizetype c = _brackets.match(open, to);
        if (c < 0 || c + 1 >= to || _s[c + 1] != u'(')
            return false;
        const qsizetype d = _parens.match(c + 1, to);
        if (d < 0)
            return false;
        // For [x](u "t") with open = 0, c is 2 and d is 9. The destination is cut at its first
        // space into u and the quoted t, and the link text [1, 2) is parsed as a child that
        // resumes at 10.
        const QStringView destination = trim(_s.sliced(c + 2, d - c - 2));
        QStringView url = destination;
        std::optional<QString> title;
        const qsizetype space = destination.indexOf(u' ');
        if (space >= 0) {
            const QStringView rest = trim(destination.sliced(space + 1));
            // A size of at least 2 keeps a lone quote from serving as both ends. Without a quoted
            // title the whole destination, spaces included, stays the url.
            if (rest.size() >= 2 && rest.front() == u'"' && rest.back() == u'"') {
                title = rest.sliced(1, rest.size() - 2).toString();
                url = trim(destination.first(space));
            }
        }
        // Flushed only once the construct is certain, so a failed attempt does not split the
        // surrounding text into several nodes.
        flush(f);
        if (image) {
            f.nodes.append(std::make_shared<const ImageInlineNode>(
                url.toString(), _s.sliced(open + 1, c - open - 1).toString()));
            f.i = d + 1;
            return true;
        }
        QString urlText = url.toString();
        push(stack, open + 1, c, d + 1, Build::Link);
        stack.back().url = std::move(urlText);
        stack.back().title = std::move(title);
        return true;
    }

    bool tryUnderlineOrKbd(std::vector<Frame>& stack) {
        Frame& f = stack.back();
        const qsizetype i = f.i;
        const qsizetype to = f.to;
        if (startsWithAt(i, u"<u>", to)) {
            // The first closing tag ends the underline, even if another "<u>" lies in between.
            // That inner tag then finds no closer within its range and stays text. Unlike this
            // content, the content of "<kbd>" is not parsed further.
            const qsizetype close = _underlineClose.from(i + 3);
            if (close >= 0 && close + 4 <= to) {
                flush(f);
                push(stack, i + 3, close, close + 4, Build::Underline);
                return true;
            }
        }
        if (startsWithAt(i, u"<kbd>", to)) {
            const qsizetype close = _kbdClose.from(i + 5);
            if (close >= 0 && close + 6 <= to) {
                flush(f);
                f.nodes.append(
                    std::make_shared<const KbdNode>(_s.sliced(i + 5, close - i - 5).toString()));
                f.i = close + 6;
                return true;
            }
        }
        return false;
    }

    // The first delimiter that opens at i, if any; shorter ones at the same place are not tried.
    std::optional<Delim> delimiterAt(qsizetype i, qsizetype to) const {
        if (_s[i] == u'_' && !underscoreRunMayOpen(_s, i))
            return std::nullopt;
        struct Simple {
            QStringView text;
            Build build;
        };
        // Static because Delim::closing still views these characters after the function has
        // returned.
        static constexpr char16_t kStar3[] = u"***", kStar2[] = u"**", kUnder3[] = u"___",
                                  kUnder2[] = u"__", kTilde2[] = u"~~";
        // Longer delimiters come first, or "***" would be taken as "**". If "***" has no closer,
        // its first star becomes text and the next step tries the remaining two: "***a**" is a
        // star followed by bold "a".
        const Simple leading[] = {{kStar3, Build::BoldItalic},
                                  {kStar2, Build::Bold},
                                  {kUnder3, Build::BoldItalic},
                                  {kUnder2, Build::Bold},
                                  {kTilde2, Build::Strikethrough}};
        for (const Simple& d : leading) {
            if (startsWithAt(i, d.text, to))
                return Delim{d.text.size(), d.text, d.build};
        }
        if (startsWithAt(i, u"==", to)) {
            Delim d{2, u"==", Build::Highlight, HighlightColor::yellow};
            // A colour tag "{word}" directly after the opening.
            const qsizetype brace = i + 2;
            if (brace < to && _s[brace] == u'{') {
                qsizetype k = brace + 1;
                while (k < _s.size() && textscan::isWordChar(_s[k].unicode()))
                    ++k;
                // The word scan may run past the range, so the end of the tag is checked here.
                // With an empty or unknown name the opening stays 2 long and the braces remain
                // part of the highlighted text.
                if (k > brace + 1 && k < _s.size() && _s[k] == u'}' && k + 1 <= to) {
                    if (auto color = highlightColorFromName(_s.sliced(brace + 1, k - brace - 1))) {
                        d.openLength = k + 1 - i;
                        d.color = *color;
                    }
                }
            }
            return d;
        }
        const char16_t c = _s[i].unicode();
        switch (c) {
        case u'*':
            return Delim{1, u"*", Build::Italic};
        case u'_':
            return Delim{1, u"_", Build::Italic};
        case u'^':
            return Delim{1, u"^", Build::Superscript};
        case u'~':
            return Delim{1, u"~", Build::Subscript};
        default:
            return std::nullopt;
        }
    }

    // Escaped characters and complete code spans are passed over, so a delimiter inside them
    // cannot close the span. A backtick without a partner in the range counts as an ordinary
    // character.
    qsizetype findClosing(qsizetype start, qsizetype to, QStringView closing) {
        const char16_t first = closing.front().unicode();
        qsizetype k = start;
        while (k < to) {
            const char16_t c = _s[k].unicode();
            if (c == u'\\') {
                k += 2;
                continue;
            }
            if (c == u'`') {
                const qsizetype close = _backticks.from(k + 1);
                if (close >= 0 && close < to) {
                    k = close + 1;
                    continue;
                }
            }
            // k > start rules out empty content. The first match wins even inside a longer run:
            // "*a**b*" becomes italic "a" and italic "b".
            if (c == first && k > start && startsWithAt(k, closing, to) &&
                (first != u'_' || underscoreRunMayClose(_s, k)))
                return k;
            ++k;
        }
        return -1;
    }

    bool tryDelimiter(std::vector<Frame>& stack) {
        Frame& f = stack.back();
        const qsizetype i = f.i;
        const qsizetype to = f.to;
        const std::optional<Delim> d = delimiterAt(i, to);
        if (!d)
            return false;
        const qsizetype close = findClosing(i + d->openLength, to, d->closing);
        if (close < 0)
            return false;
        flush(f);
        // For "==a==" the child covers [2, 3) and the parent resumes at 5.
        push(stack, i + d->openLength, close, close + d->closing.size(), d->build);
        stack.back().color = d->color;
        return true;
    }

    // The text must outlive the scan, but not the result: the nodes get their own copies of the
    // strings.
    QStringView _s;
    OccurrenceIndex _backticks;
    OccurrenceIndex _dollars;
    OccurrenceIndex _wikiClose;
    OccurrenceIndex _bracketClose;
    OccurrenceIndex _underlineClose;
    OccurrenceIndex _kbdClose;
    BracketIndex _brackets;
    BracketIndex _parens;
};

} // namespace

// A new Scanner for each call means that no lookup table is carried over from one text to another.
InlineList InlineParser::parse(QStringView text) const {
    if (text.isEmpty())
        return {};
    return Scanner(text).run();
}
