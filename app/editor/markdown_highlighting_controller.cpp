#include "editor/markdown_highlighting_controller.h"

#include "theme/application_fonts.h"

#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <optional>

// How the highlighter works, in order:
//  1. scanMarkdownSource turns a piece of source into style ranges (pure, tested by itself).
//  2. Each block of the QTextDocument belongs to a chunk: the whole document in Field scope, a
//     paragraph (lines up to a blank line, heading or fence) in Document scope. A chunk is
//     scanned once per change of the text and cached while its lines are coloured.
//  3. A block's state carries the fence it is in (Document scope) and a hash of its chunk's
//     ranges, so QSyntaxHighlighter goes on colouring the lines below while their chunk changed;
//     lines above the change in the same chunk are coloured again right after.
//  4. Document scope colours only the lines the view shows (highlightVisible).

namespace {

// Block state bits: the fence the line leaves open, the chunk hash, and "not coloured yet".
constexpr int kInFence = 1;
constexpr int kTildeFence = 2;
constexpr int kFenceLengthShift = 2; // six bits of fence length
constexpr int kHashShift = 8;
constexpr int kHashMask = 0x3FFFFF; // 22 bits
constexpr int kUncoloured = 1 << 30;

bool isMarkerChar(QChar c) {
    switch (c.unicode()) {
    case '*':
    case '_':
    case '~':
    case '=':
    case '`':
    case '[':
    case ']':
    case '(':
    case ')':
    case '<':
    case '>':
        return true;
    default:
        return false;
    }
}

bool stopsPlainRun(QChar c) {
    switch (c.unicode()) {
    case '*':
    case '_':
    case '`':
    case '~':
    case '=':
    case '[':
        return true;
    default:
        return false;
    }
}

qsizetype indexOf(QStringView text, QChar c, qsizetype from) {
    return from >= text.size() ? -1 : text.indexOf(c, from);
}

bool startsWith(QStringView text, qsizetype at, const char* literal) {
    for (qsizetype i = 0; literal[i]; ++i) {
        if (at + i >= text.size() || text[at + i] != QLatin1Char(literal[i]))
            return false;
    }
    return true;
}

// Each matcher tries its pattern anchored at `at` and returns the match's end, or -1.

// `[^`]+`
qsizetype matchCode(QStringView t, qsizetype at) {
    if (t[at] != u'`')
        return -1;
    const qsizetype close = indexOf(t, u'`', at + 1);
    return close > at + 1 ? close + 1 : -1;
}

// open [^c]+ open, where open is `count` times c.
qsizetype matchDelimited(QStringView t, qsizetype at, QChar c, int count) {
    for (int i = 0; i < count; ++i) {
        if (at + i >= t.size() || t[at + i] != c)
            return -1;
    }
    const qsizetype next = indexOf(t, c, at + count);
    if (next <= at + count)
        return -1;
    for (int i = 0; i < count; ++i) {
        if (next + i >= t.size() || t[next + i] != c)
            return -1;
    }
    return next + count;
}

// (?<!\*)\*(?!\*)[^*]+\*(?!\*)
qsizetype matchItalic(QStringView t, qsizetype at) {
    if (t[at] != u'*' || (at > 0 && t[at - 1] == u'*') || at + 1 >= t.size() || t[at + 1] == u'*')
        return -1;
    const qsizetype close = indexOf(t, u'*', at + 1);
    if (close < 0 || (close + 1 < t.size() && t[close + 1] == u'*'))
        return -1;
    return close + 1;
}

// \[\[[^\]]+\]\]
qsizetype matchWikiLink(QStringView t, qsizetype at) {
    if (!startsWith(t, at, "[["))
        return -1;
    const qsizetype close = indexOf(t, u']', at + 2);
    if (close <= at + 2 || !startsWith(t, close, "]]"))
        return -1;
    return close + 2;
}

// \[[^\]]*\]\([^)]*\)
qsizetype matchLink(QStringView t, qsizetype at) {
    if (t[at] != u'[')
        return -1;
    const qsizetype close = indexOf(t, u']', at + 1);
    if (close < 0 || close + 1 >= t.size() || t[close + 1] != u'(')
        return -1;
    const qsizetype end = indexOf(t, u')', close + 2);
    return end < 0 ? -1 : end + 1;
}

struct Rule {
    qsizetype (*match)(QStringView, qsizetype);
    // The middle's style; none keeps the base style (links only let their brackets recede).
    std::optional<MarkdownStyle> style;
};

const std::array<Rule, 8> kRules = {{
    {.match = matchCode, .style = MarkdownStyle::Code},
    {.match = [](QStringView t, qsizetype at) { return matchDelimited(t, at, u'*', 3); },
     .style = MarkdownStyle::BoldItalic},
    {.match = [](QStringView t, qsizetype at) { return matchDelimited(t, at, u'*', 2); },
     .style = MarkdownStyle::Bold},
    {.match = matchItalic, .style = MarkdownStyle::Italic},
    {.match = [](QStringView t, qsizetype at) { return matchDelimited(t, at, u'~', 2); },
     .style = MarkdownStyle::Strikethrough},
    {.match = [](QStringView t, qsizetype at) { return matchDelimited(t, at, u'=', 2); },
     .style = MarkdownStyle::Highlight},
    {.match = matchWikiLink, .style = std::nullopt},
    {.match = matchLink, .style = std::nullopt},
}};

void addRange(std::vector<MarkdownStyleRange>& out, qsizetype start, qsizetype length,
              MarkdownStyle style) {
    if (length > 0)
        out.push_back({static_cast<int>(start), static_cast<int>(length), style});
}

// ^([markers]+)(.*?)([markers]+)$ over the matched piece: both marker runs recede, the middle
// takes the rule's style. The leading run is as long as it can be while one character is left
// for the trailing run.
void addPiece(std::vector<MarkdownStyleRange>& out, QStringView t, qsizetype start, qsizetype end,
              std::optional<MarkdownStyle> style) {
    qsizetype lead = start;
    while (lead < end && isMarkerChar(t[lead]))
        ++lead;
    qsizetype trail = end;
    while (trail > start && isMarkerChar(t[trail - 1]))
        --trail;
    if (lead == start || trail == end) {
        // No split: the whole piece takes the rule's style.
        if (style)
            addRange(out, start, end - start, *style);
        return;
    }
    if (lead == end) {
        // All markers: the leading run leaves the last one to the trailing run.
        lead = end - 1;
        trail = end - 1;
    } else if (trail < lead) {
        trail = lead;
    }
    addRange(out, start, lead - start, MarkdownStyle::Marker);
    if (style)
        addRange(out, lead, trail - lead, *style);
    addRange(out, trail, end - trail, MarkdownStyle::Marker);
}

qsizetype headingMarkerEnd(QStringView t) {
    qsizetype hashes = 0;
    while (hashes < t.size() && hashes < 7 && t[hashes] == u'#')
        ++hashes;
    if (hashes == 0 || hashes > 6 || hashes >= t.size() || !t[hashes].isSpace())
        return 0;
    return hashes + 1;
}

struct Fence {
    QChar marker;
    int length = 0;
};

// A line opening fenced code: up to three spaces, then three or more backquotes (and no
// backquote after them) or tildes.
std::optional<Fence> openingFence(QStringView line) {
    qsizetype at = 0;
    while (at < line.size() && at < 3 && line[at] == u' ')
        ++at;
    if (at >= line.size() || (line[at] != u'`' && line[at] != u'~'))
        return std::nullopt;
    const QChar marker = line[at];
    qsizetype end = at;
    while (end < line.size() && line[end] == marker)
        ++end;
    if (end - at < 3)
        return std::nullopt;
    if (marker == u'`' && line.sliced(end).contains(u'`'))
        return std::nullopt;
    return Fence{marker, static_cast<int>(std::min<qsizetype>(end - at, 63))};
}

bool closesFence(QStringView line, const Fence& fence) {
    const auto open = openingFence(line);
    return open && open->marker == fence.marker && open->length >= fence.length &&
           line.trimmed().size() == line.trimmed().count(fence.marker);
}

int fenceState(const Fence& fence) {
    return kInFence | (fence.marker == u'~' ? kTildeFence : 0) |
           (fence.length << kFenceLengthShift);
}

std::optional<Fence> fenceOf(int state) {
    if (state < 0 || !(state & kInFence))
        return std::nullopt;
    return Fence{(state & kTildeFence) ? QChar(u'~') : QChar(u'`'),
                 (state >> kFenceLengthShift) & 0x3F};
}

bool isBlank(QStringView line) {
    return line.trimmed().isEmpty();
}

// In Document scope, lines that stand alone: headings and fence lines end a paragraph.
bool standsAlone(QStringView line) {
    return headingMarkerEnd(line) > 0 || openingFence(line).has_value();
}

int hashRanges(const std::vector<MarkdownStyleRange>& ranges) {
    quint32 h = 2166136261u;
    auto mix = [&h](quint32 v) {
        h ^= v;
        h *= 16777619u;
    };
    for (const auto& r : ranges) {
        mix(static_cast<quint32>(r.start));
        mix(static_cast<quint32>(r.length));
        mix(static_cast<quint32>(r.style));
    }
    mix(static_cast<quint32>(ranges.size()));
    return static_cast<int>(h & kHashMask);
}

} // namespace

std::vector<MarkdownStyleRange> scanMarkdownSource(QStringView text, bool headingAtStart) {
    std::vector<MarkdownStyleRange> out;
    qsizetype at = 0;
    if (headingAtStart) {
        at = headingMarkerEnd(text);
        addRange(out, 0, at, MarkdownStyle::Marker);
    }
    while (at < text.size()) {
        bool matched = false;
        if (stopsPlainRun(text[at])) {
            for (const Rule& rule : kRules) {
                const qsizetype end = rule.match(text, at);
                if (end > at) {
                    addPiece(out, text, at, end, rule.style);
                    at = end;
                    matched = true;
                    break;
                }
            }
        }
        if (matched)
            continue;
        // Plain text up to the next character that may open a piece.
        qsizetype next = at + 1;
        while (next < text.size() && !stopsPlainRun(text[next]))
            ++next;
        at = next;
    }
    return out;
}

MarkdownHighlightingController::MarkdownHighlightingController(QTextDocument* document,
                                                               const VestrelColors& colors,
                                                               Scope scope)
    : QSyntaxHighlighter(static_cast<QObject*>(document)), _scope(scope), _colors(colors),
      _monoFamilies(monoFontFamilies()) {
    rebuildFormats();
    // A document tells of changes only once it has a layout (a text widget's always has one).
    document->documentLayout();
    // Connected before the highlighter's own handler, so a change is known before any line is
    // coloured; the second handler runs after it and mends the lines above the change.
    connect(document, &QTextDocument::contentsChange, this,
            &MarkdownHighlightingController::contentsAboutToBeColoured);
    setDocument(document);
    connect(document, &QTextDocument::contentsChange, this,
            &MarkdownHighlightingController::contentsColoured);
    // QSyntaxHighlighter colours a new document on the next turn of the event loop and ignores
    // changes until then; colour it now, so text set right away is coloured as it is set.
    QMetaObject::invokeMethod(this, "_q_delayedRehighlight", Qt::DirectConnection);
}

void MarkdownHighlightingController::rebuildFormats() {
    QTextCharFormat marker;
    marker.setForeground(VestrelColors::withOpacity(_colors.foreground(), 0.68));
    QTextCharFormat code;
    code.setFontFamilies(_monoFamilies);
    QTextCharFormat boldItalic;
    boldItalic.setFontWeight(700);
    boldItalic.setFontItalic(true);
    QTextCharFormat bold;
    bold.setFontWeight(700);
    QTextCharFormat italic;
    italic.setFontItalic(true);
    QTextCharFormat strike;
    strike.setFontStrikeOut(true);
    QTextCharFormat highlight;
    highlight.setBackground(QColor::fromRgba(0x66FFE066));
    _formats = {marker, code, boldItalic, bold, italic, strike, highlight};
}

void MarkdownHighlightingController::setColors(const VestrelColors& colors) {
    if (colors == _colors)
        return;
    _colors = colors;
    rebuildFormats();
    rehighlight();
}

void MarkdownHighlightingController::setMonospace(bool monospace) {
    if (monospace == _monospace)
        return;
    _monospace = monospace;
    rehighlight();
}

void MarkdownHighlightingController::setMonoFamilies(const QStringList& families) {
    if (families == _monoFamilies)
        return;
    _monoFamilies = families;
    rebuildFormats();
    rehighlight();
}

void MarkdownHighlightingController::contentsAboutToBeColoured(int, int, int) {
    ++_generation;
}

void MarkdownHighlightingController::contentsColoured(int position, int, int) {
    // Lines above the change that share its piece ("**bold" above a newly typed "text**") were
    // not coloured again by the highlighter, which walks downwards only.
    if (_monospace || !document())
        return;
    const QTextBlock changed = document()->findBlock(position);
    if (!changed.isValid() || _chunk.generation != _generation ||
        changed.blockNumber() < _chunk.firstBlock || changed.blockNumber() > _chunk.lastBlock)
        return;
    const int expected = _chunk.hash;
    for (QTextBlock block = document()->findBlockByNumber(_chunk.firstBlock);
         block.isValid() && block.blockNumber() < changed.blockNumber(); block = block.next()) {
        const int state = block.userState();
        if (state >= 0 && !(state & kUncoloured) && ((state >> kHashShift) & kHashMask) != expected)
            rehighlightBlock(block);
    }
}

bool MarkdownHighlightingController::isShown(int blockNumber) const {
    return _scope == Scope::Field || (blockNumber >= _shownFirst && blockNumber <= _shownLast);
}

void MarkdownHighlightingController::highlightVisible(int firstBlock, int lastBlock) {
    if (_scope != Scope::Document || !document())
        return;
    _shownFirst = std::max(0, firstBlock);
    _shownLast = std::max(_shownFirst, lastBlock);
    if (_monospace)
        return;
    QTextBlock block = document()->findBlockByNumber(_shownFirst);
    while (block.isValid() && block.blockNumber() <= _shownLast) {
        const int state = block.userState();
        if (state < 0 || (state & kUncoloured))
            rehighlightBlock(block);
        block = block.next();
    }
}

const MarkdownHighlightingController::Chunk&
MarkdownHighlightingController::chunkOf(const QTextBlock& block) {
    const int number = block.blockNumber();
    if (_chunk.generation == _generation && number >= _chunk.firstBlock &&
        number <= _chunk.lastBlock)
        return _chunk;
    QTextBlock first = block;
    QTextBlock last = block;
    if (_scope == Scope::Field) {
        first = document()->firstBlock();
        last = document()->lastBlock();
    } else {
        // A paragraph: the lines around this one up to a blank line, a heading or a fence.
        for (QTextBlock b = first.previous(); b.isValid(); b = b.previous()) {
            const QString line = b.text();
            if (isBlank(line) || standsAlone(line))
                break;
            first = b;
        }
        for (QTextBlock b = last.next(); b.isValid(); b = b.next()) {
            const QString line = b.text();
            if (isBlank(line) || standsAlone(line))
                break;
            last = b;
        }
    }
    _chunk.generation = _generation;
    _chunk.firstBlock = first.blockNumber();
    _chunk.lastBlock = last.blockNumber();
    _chunk.blockStarts.clear();
    QString joined;
    for (QTextBlock b = first;; b = b.next()) {
        if (!joined.isEmpty() || b != first)
            joined += u'\n';
        _chunk.blockStarts.push_back(static_cast<int>(joined.size()));
        joined += b.text();
        if (b == last)
            break;
    }
    _chunk.ranges = scanMarkdownSource(joined, _scope == Scope::Field);
    _chunk.hash = hashRanges(_chunk.ranges);
    return _chunk;
}

void MarkdownHighlightingController::applyRanges(const std::vector<MarkdownStyleRange>& ranges,
                                                 int from, int length) {
    // The first range that ends after this line starts.
    auto it = std::lower_bound(
        ranges.begin(), ranges.end(), from,
        [](const MarkdownStyleRange& r, int offset) { return r.start + r.length <= offset; });
    for (; it != ranges.end() && it->start < from + length; ++it) {
        const int start = std::max(it->start, from);
        const int end = std::min(it->start + it->length, from + length);
        if (end > start)
            setFormat(start - from, end - start, formatFor(it->style));
    }
}

void MarkdownHighlightingController::applyChunk(const Chunk& chunk, int blockNumber,
                                                int blockLength) {
    const int from = chunk.blockStarts[blockNumber - chunk.firstBlock];
    applyRanges(chunk.ranges, from, blockLength);
}

void MarkdownHighlightingController::highlightBlock(const QString& text) {
    if (_monospace) {
        setCurrentBlockState(0);
        return;
    }
    if (_scope == Scope::Document) {
        highlightDocumentLine(text);
        return;
    }
    const QTextBlock block = currentBlock();
    const Chunk& chunk = chunkOf(block);
    applyChunk(chunk, block.blockNumber(), static_cast<int>(text.size()));
    setCurrentBlockState(chunk.hash << kHashShift);
}

void MarkdownHighlightingController::highlightDocumentLine(const QString& text) {
    const auto fence = fenceOf(previousBlockState());
    const int length = static_cast<int>(text.size());
    if (fence) {
        // Inside fenced code: the text stays as typed, the closing fence recedes.
        if (closesFence(text, *fence)) {
            setFormat(0, length, formatFor(MarkdownStyle::Marker));
            setCurrentBlockState(0);
        } else {
            setCurrentBlockState(fenceState(*fence));
        }
        return;
    }
    if (const auto open = openingFence(text)) {
        setFormat(0, length, formatFor(MarkdownStyle::Marker));
        setCurrentBlockState(fenceState(*open));
        return;
    }
    if (isBlank(text)) {
        setCurrentBlockState(0);
        return;
    }
    const QTextBlock block = currentBlock();
    if (!isShown(block.blockNumber())) {
        setCurrentBlockState(kUncoloured);
        return;
    }
    if (headingMarkerEnd(text) > 0) {
        const auto ranges = scanMarkdownSource(text, true);
        applyRanges(ranges, 0, length);
        setCurrentBlockState(hashRanges(ranges) << kHashShift);
        return;
    }
    const Chunk& chunk = chunkOf(block);
    applyChunk(chunk, block.blockNumber(), length);
    setCurrentBlockState(chunk.hash << kHashShift);
}
