/*
 * Reads Markdown into a VestrelDocument of blocks, leaving inline text to be read when it is used.
 * MarkdownParser::parse() runs one BlockReader over the text; read() splits it into lines and
 * calls step() on the topmost Frame until no lines are left. A quote pushes a Frame with its own
 * lines, and once that is used up its blocks are wrapped in a container and appended to the frame
 * below. Offsets are UTF-16 units while reading; Utf8Copy turns them into byte offsets for the
 * slices and the recorded spans. The reader holds views, so the source string must outlive it.
 */
#include "editor_core/parser/markdown_parser.h"

#include "editor_core/document/text_scan.h"
#include "editor_core/parser/block_rules.h"

#include <optional>
#include <vector>

// The reader works on views of the lines of the original text. A quote's content is the list
// of its lines with the quote marker removed, parsed as a text of its own; nested quotes are
// kept on an explicit stack, so neither deep nesting nor long quoted lines cost more than one
// pass over the text.

using namespace textscan;
using namespace blockrules;

namespace {

using Lines = std::vector<QStringView>;

// A quote's content is parsed as a text of its own; what it becomes once parsed.
enum class ContainerKind : quint8 { Document, Quote, Callout, Toggle };

// One text being read: the whole document at the bottom of the stack, the content of a quote above
// it. The last three fields are set by readBlockquote() and used by buildContainer().
struct Frame {
    Lines lines;
    // The next unread line. Each step() must move it forward, or read() would never finish; at
    // lines.size() the frame is done.
    size_t index = 0;
    BlockList blocks;
    ContainerKind container = ContainerKind::Document;
    CalloutType calloutType = CalloutType::info;
    // Unset for a callout without a title of its own; a toggle gets "Toggle" instead.
    std::optional<QString> title;
};

// Splitting rules: "\r\n" ends a line like "\n"; a lone "\r" stays in its line. Joining lines
// with "\n" and splitting again is therefore the identity except that every line but the last
// loses one trailing "\r" (the "\r" and the joining "\n" form a line end).
void dropJoinedCarriageReturns(Lines& lines) {
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].isEmpty() && lines[i].back() == u'\r')
            lines[i].chop(1);
    }
}

// Yields at least one line: an empty text gives one empty line, and "a\n" gives "a" and "". The
// lines are views into `text`.
Lines splitLines(QStringView text) {
    Lines lines;
    qsizetype start = 0;
    for (;;) {
        const qsizetype nl = text.indexOf(u'\n', start);
        if (nl < 0) {
            lines.push_back(text.sliced(start));
            break;
        }
        lines.push_back(text.sliced(start, nl - start));
        start = nl + 1;
    }
    dropJoinedCarriageReturns(lines);
    return lines;
}

// The text being read as UTF-8, which blocks keep slices of, and where each UTF-16 offset of the
// text falls in it. A valid surrogate pair counts all four bytes at its first unit; a lone
// surrogate becomes U+FFFD.
class Utf8Copy {
public:
    // The first pass adds up the byte size and sets the marks, the second writes. Both go by
    // unitBytes(), so the output fills the buffer exactly. For "a", "é", a surrogate pair and "b"
    // the units count 1, 2, 4, 0 and 1: 8 bytes in all, with "b" at byte 7.
    explicit Utf8Copy(QStringView text) : _text(text) {
        qsizetype size = 0;
        _marks.reserve(size_t(text.size() / kStride + 1));
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (i % kStride == 0)
                _marks.push_back(size);
            size += unitBytes(i);
        }
        // Exactly this size: resize() would round the capacity up to a power of two.
        _bytes = QByteArray(size, Qt::Uninitialized);
        char* out = _bytes.data();
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t u = text[i].unicode();
            char32_t c = u;
            switch (unitBytes(i)) {
            // The second unit of a pair, whose bytes were written with the first.
            case 0:
                continue;
            case 1:
                *out++ = char(u);
                continue;
            case 2:
                *out++ = char(0xC0 | (u >> 6));
                *out++ = char(0x80 | (u & 0x3F));
                continue;
            // Besides ordinary units from U+0800 up, only unpaired surrogates get here, since a
            // pair counts 4 and 0.
            case 3:
                if (QChar::isSurrogate(u))
                    c = QChar::ReplacementCharacter;
                *out++ = char(0xE0 | (c >> 12));
                *out++ = char(0x80 | ((c >> 6) & 0x3F));
                *out++ = char(0x80 | (c & 0x3F));
                continue;
            // Four bytes: unitBytes() has checked that unit i + 1 exists and is the low half.
            default:
                c = QChar::surrogateToUcs4(u, text[i + 1].unicode());
                *out++ = char(0xF0 | (c >> 18));
                *out++ = char(0x80 | ((c >> 12) & 0x3F));
                *out++ = char(0x80 | ((c >> 6) & 0x3F));
                *out++ = char(0x80 | (c & 0x3F));
            }
        }
    }

    const QByteArray& bytes() const { return _bytes; }

    // An offset at or past the end gives the total size, so an empty text, which has no marks,
    // never looks one up. For 130 the walk starts at mark 2, unit 128, and adds two units. An
    // offset between the halves of a pair gives the byte after the pair.
    qsizetype offsetOf(qsizetype utf16) const {
        if (utf16 >= _text.size())
            return _bytes.size();
        const qsizetype mark = utf16 / kStride;
        qsizetype offset = _marks[size_t(mark)];
        for (qsizetype i = mark * kStride; i < utf16; ++i)
            offset += unitBytes(i);
        return offset;
    }

private:
    static constexpr qsizetype kStride = 64;

    // Looks at the neighbour so that both halves of a pair are judged alike: in high, high, low
    // the first unit is alone and counts 3, the other two count 4 and 0.
    int unitBytes(qsizetype i) const {
        const char16_t u = _text[i].unicode();
        if (u < 0x80)
            return 1;
        if (u < 0x800)
            return 2;
        if (QChar::isHighSurrogate(u))
            return i + 1 < _text.size() && QChar::isLowSurrogate(_text[i + 1].unicode()) ? 4 : 3;
        if (QChar::isLowSurrogate(u))
            return i > 0 && QChar::isHighSurrogate(_text[i - 1].unicode()) ? 0 : 3;
        return 3;
    }

    // Read again by offsetOf() after construction, so the text must stay alive and unchanged.
    QStringView _text;
    QByteArray _bytes;
    std::vector<qsizetype> _marks; // the byte offset of every kStride-th unit
};

class BlockReader {
public:
    // `owner` is the whole text. read() may be given a part of it, as parse() does after a
    // byte-order mark, but sourceOf() measures from the start of `owner`.
    explicit BlockReader(QStringView owner) : _owner(owner) {}

    // The text being read as UTF-8 (made on first use).
    const Utf8Copy& utf8() const {
        if (!_utf8)
            _utf8.emplace(_owner);
        return *_utf8;
    }

    // `spans`, when given, receives the lines each top-level block was read from, as offsets
    // into `text`.
    BlockList read(QStringView text, QList<ReadSource::Span>* spans = nullptr) {
        // `spans` must come in empty: record() tells a new block by comparing its size with the
        // number of top-level blocks.
        std::vector<Frame> stack;
        stack.emplace_back();
        stack.back().lines = splitLines(text);
        // The top-level lines [from, to) of the block being read.
        size_t from = 0;
        size_t to = 0;
        const auto record = [&] {
            // Blank lines add no block, and an open quote has not added its block yet, so neither
            // is recorded. One span per call is enough because a step adds at most one top-level
            // block.
            if (!spans || stack.size() != 1 || stack.front().blocks.size() <= spans->size() ||
                to <= from)
                return;
            const Lines& top = stack.front().lines;
            // The span stops before the line end. In "# A\n\nb" the heading spans 0 to 3 and the
            // paragraph 5 to 6.
            const QStringView last = top[to - 1];
            spans->append({stack.front().blocks.back(), top[from].data() - text.data(),
                           last.data() + last.size() - text.data()});
        };
        // Front matter is read before the loop, so it needs a record() of its own, with `from`
        // still 0.
        startFrame(stack.back());
        to = stack.front().index;
        record();
        for (;;) {
            Frame& f = stack.back();
            if (f.index >= f.lines.size()) {
                if (stack.size() == 1)
                    break;
                // Moved out first, since pop_back() destroys the frame.
                Frame done = std::move(f);
                stack.pop_back();
                stack.back().blocks.append(buildContainer(done));
                // Only steps taken with the top-level frame alone set `from`, so when the
                // outermost quote closes, `from` and `to` still cover all of its lines.
                record();
                continue;
            }
            if (stack.size() == 1)
                from = f.index;
            // `f` may dangle after this call: a quote pushes a frame, and the vector may then move
            // its elements.
            step(stack);
            // Quoted content is read from lines the top-level frame has already passed.
            to = stack.front().index;
            record();
        }
        return std::move(stack.back().blocks);
    }

private:
    // Front matter is only recognised at line 0 of a text being parsed.
    void startFrame(Frame& f) {
        if (f.lines.empty())
            return;
        const QStringView first = f.lines[0];
        if (first != u"---" && first != u"+++")
            return;
        // The closing line must equal the first exactly, so "+++" does not close "---". The lines
        // "---", "a: 1", "---" give the text "a: 1" and index 3. With no closing line the index
        // stays 0 and step() reads the first line like any other.
        for (size_t k = 1; k < f.lines.size(); ++k) {
            if (f.lines[k] == first) {
                QString raw;
                for (size_t j = 1; j < k; ++j) {
                    if (j > 1)
                        raw += u'\n';
                    raw += f.lines[j];
                }
                f.blocks.append(std::make_shared<const FrontMatterBlock>(
                    first == u"---" ? FrontMatterFormat::yaml : FrontMatterFormat::toml,
                    std::move(raw)));
                f.index = k + 1;
                return;
            }
        }
    }

    // Moves the contents out of `done`. The document's own frame is never popped, so
    // ContainerKind::Document does not reach this.
    static BlockPtr buildContainer(Frame& done) {
        switch (done.container) {
        case ContainerKind::Callout:
            return std::make_shared<const CalloutBlock>(done.calloutType, std::move(done.title),
                                                        std::move(done.blocks));
        case ContainerKind::Toggle:
            return std::make_shared<const ToggleBlock>(done.title.value_or(QString()),
                                                       std::move(done.blocks));
        case ContainerKind::Quote:
        case ContainerKind::Document:
            break;
        }
        return std::make_shared<const QuoteBlock>(std::move(done.blocks));
    }

    // Reads one block of the topmost frame or skips one blank line. The first rule that matches
    // wins, so the order of the tests decides for lines that fit several; a paragraph takes what
    // is left.
    void step(std::vector<Frame>& stack) {
        Frame& f = stack.back();
        const Lines& lines = f.lines;
        const size_t i = f.index;
        const QStringView line = lines[i];
        const qsizetype lead = firstNonTrimSpace(line);
        // Past this test the line has a character after its leading space, which
        // leftTrimmed.front() relies on.
        if (lead == line.size()) {
            f.index = i + 1;
            return;
        }
        if (auto heading = matchHeading(line)) {
            const QStringView text = trimEnd(heading->text);
            f.blocks.append(std::make_shared<const HeadingBlock>(heading->level, contentOf(text)));
            f.index = i + 1;
            return;
        }
        if (auto fence = matchFence(line)) {
            readFence(f, *fence);
            return;
        }
        const QStringView leftTrimmed = line.sliced(lead);
        if (leftTrimmed.startsWith(u"$$") && isBlank(leftTrimmed.sliced(2))) {
            readMath(f);
            return;
        }
        if (isHorizontalRule(leftTrimmed)) {
            f.blocks.append(std::make_shared<const HorizontalRuleBlock>());
            f.index = i + 1;
            return;
        }
        if (leftTrimmed.front() == u'>') {
            readBlockquote(stack);
            return;
        }
        // Only the line below tells a table header from plain text, so the last line of a frame
        // cannot open a table.
        if (i + 1 < lines.size() && line.contains(u'|') && isTableDelimiterRow(lines[i + 1])) {
            readTable(f);
            return;
        }
        // Tested before the list rule, so that a line fitting both becomes a task.
        if (isTaskLine(line)) {
            readTaskList(f);
            return;
        }
        if (auto marker = matchListLine(line)) {
            readList(f, *marker);
            return;
        }
        if (auto image = matchImageBlock(line)) {
            f.blocks.append(std::make_shared<const ImageBlock>(
                image->url.toString(), image->alt.isEmpty()
                                           ? std::nullopt
                                           : std::optional<QString>(image->alt.toString())));
            f.index = i + 1;
            return;
        }
        readParagraph(f);
    }

    void readFence(Frame& f, const FenceOpening& fence) {
        const char16_t c = fence.run.front().unicode();
        const qsizetype n = fence.run.size();
        size_t k = f.index + 1;
        size_t end = f.lines.size();
        size_t next = end;
        for (; k < f.lines.size(); ++k) {
            if (closesFence(f.lines[k], c, n)) {
                end = k;
                next = k + 1;
                break;
            }
        }
        QString content = joinLines(f.lines, f.index + 1, end);
        const QString info = fence.info.toString();
        if (auto type = diagramTypeForInfo(info))
            f.blocks.append(std::make_shared<const DiagramBlock>(*type, std::move(content)));
        else
            f.blocks.append(std::make_shared<const CodeBlock>(info, std::move(content)));
        f.index = next;
    }

    // step() has checked that the opening line holds nothing but "$$". An unclosed block takes the
    // rest of the frame, as a fence does.
    void readMath(Frame& f) {
        size_t end = f.lines.size();
        size_t next = end;
        for (size_t k = f.index + 1; k < f.lines.size(); ++k) {
            if (trim(f.lines[k]) == u"$$") {
                end = k;
                next = k + 1;
                break;
            }
        }
        f.blocks.append(std::make_shared<const MathBlock>(joinLines(f.lines, f.index + 1, end)));
        f.index = next;
    }

    // A line without the marker ends the quote, even in the middle of a quoted paragraph. The
    // content is not parsed here: read() goes on with the pushed frame.
    void readBlockquote(std::vector<Frame>& stack) {
        Frame& f = stack.back();
        Lines content;
        size_t k = f.index;
        for (; k < f.lines.size(); ++k) {
            QStringView line = trimStart(f.lines[k]);
            if (line.isEmpty() || line.front() != u'>')
                break;
            // At most one space belongs to the marker, so further indentation survives: ">   x"
            // leaves "  x". "> > a" leaves "> a", which the inner frame reads as a quote again.
            line = line.sliced(1);
            if (!line.isEmpty() && line.front() == u' ')
                line = line.sliced(1);
            content.push_back(line);
        }
        // Must be stored before the push below, which may move the frames and leave `f` dangling.
        f.index = k;

        Frame inner;
        inner.container = ContainerKind::Quote;
        // A word that is neither TOGGLE nor a callout type leaves a plain quote, with the marker
        // line kept as its first line of content.
        if (auto callout = matchCalloutMarker(content.front())) {
            const QString word = callout->word.toString().toUpper();
            if (word == u"TOGGLE") {
                inner.container = ContainerKind::Toggle;
                inner.title =
                    callout->title.isEmpty() ? QStringLiteral("Toggle") : callout->title.toString();
            } else if (auto type = calloutTypeForWord(word)) {
                inner.container = ContainerKind::Callout;
                inner.calloutType = *type;
                if (!callout->title.isEmpty())
                    inner.title = callout->title.toString();
            }
        }
        if (inner.container != ContainerKind::Quote)
            content.erase(content.begin());
        // A marker line alone leaves one empty line, as an empty text does in splitLines(); step()
        // skips it and the container has no blocks.
        if (content.empty())
            content.push_back(QStringView());
        dropJoinedCarriageReturns(content);
        inner.lines = std::move(content);
        startFrame(inner);
        stack.push_back(std::move(inner));
    }

    void readTable(Frame& f) {
        const size_t i = f.index;
        QList<QList<SourceText>> sources;
        readRow(f.lines[i], sources);
        QList<TableAlign> aligns;
        for (QStringView cell : splitTableRow(f.lines[i + 1]))
            aligns.append(parseAlign(cell));
        size_t k = i + 2;
        // A line with '|' counts as a row even if another block rule would match it; the first
        // line without one ends the table.
        for (; k < f.lines.size(); ++k) {
            const QStringView line = f.lines[k];
            if (!line.contains(u'|') || isBlank(line))
                break;
            readRow(line, sources);
        }
        // Each header column needs an alignment: with three header cells and two delimiter cells,
        // the third column gets none.
        while (aligns.size() < sources.front().size())
            aligns.append(TableAlign::none);
        f.blocks.append(TableBlock::readOnUse(std::move(sources), std::move(aligns)));
        f.index = k;
    }

    void readRow(QStringView line, QList<QList<SourceText>>& sources) const {
        QList<SourceText> rowSources;
        for (QStringView cell : splitTableRow(line))
            rowSources.append(sourceOf(cell));
        rowSources.squeeze();
        sources.append(std::move(rowSources));
    }

    // The items form one flat list; nesting is kept only as the indent of each item.
    void readTaskList(Frame& f) {
        QList<TaskItem> items;
        size_t k = f.index;
        for (; k < f.lines.size(); ++k) {
            auto item = matchTaskItem(f.lines[k]);
            // The first line is exempt from the terminator test, because refusing it would leave
            // the index in place and read() looping. For the same reason isTaskLine() and
            // matchTaskItem() must agree on that line.
            if (!item || (item->restHasLineTerminator && k != f.index))
                break;
            items.append(TaskItem{item->checked, contentOf(item->text), item->indent});
        }
        items.squeeze();
        f.blocks.append(std::make_shared<const TaskListBlock>(std::move(items)));
        f.index = k;
    }

    // A change between ordered and unordered starts a new list. Only the first number counts:
    // items numbered 3, 7, 7 make a list starting at 3.
    void readList(Frame& f, const ListMarker& first) {
        QList<ListItem> items;
        size_t k = f.index;
        for (; k < f.lines.size(); ++k) {
            auto marker = matchListLine(f.lines[k]);
            if (!marker || marker->ordered != first.ordered ||
                (marker->restHasLineTerminator && k != f.index))
                break;
            items.append(ListItem{contentOf(marker->text), marker->indent});
        }
        qint64 start = 1;
        if (first.ordered) {
            bool ok = false;
            const qint64 number = first.number.toLongLong(&ok);
            // A number too large for qint64 fails to convert and gives 1.
            start = ok ? number : 1;
        }
        items.squeeze();
        f.blocks.append(std::make_shared<const ListBlock>(first.ordered, start, std::move(items)));
        f.index = k;
    }

    // The first line is taken without asking endsParagraph(), so the index moves on by at least
    // one line whatever that line holds.
    void readParagraph(Frame& f) {
        size_t k = f.index + 1;
        for (; k < f.lines.size(); ++k) {
            if (endsParagraph(f.lines[k]))
                break;
        }
        // Lines of the original text that follow each other directly are parsed in place.
        const QStringView firstLine = f.lines[f.index];
        const QStringView lastLine = f.lines[k - 1];
        bool contiguous = true;
        // Exactly one "\n" may lie between two lines. A dropped "\r" or a removed quote marker
        // widens the gap, so "a\r\nb" is joined as "a\nb" into a string of its own. A single line
        // is always parsed in place.
        for (size_t j = f.index; j + 1 < k; ++j) {
            if (f.lines[j].data() + f.lines[j].size() + 1 != f.lines[j + 1].data() ||
                f.lines[j].data()[f.lines[j].size()] != u'\n') {
                contiguous = false;
                break;
            }
        }
        InlineContent content =
            contiguous ? contentOf(QStringView(firstLine.data(), lastLine.data() + lastLine.size()))
                       : InlineContent::readOnUse(SourceText(joinLines(f.lines, f.index, k)));
        f.blocks.append(std::make_shared<const ParagraphBlock>(std::move(content)));
        f.index = k;
    }

    // `to` is exclusive, and from == to gives an empty string, as for a fence closed on the very
    // next line.
    static QString joinLines(const Lines& lines, size_t from, size_t to) {
        qsizetype total = 0;
        for (size_t j = from; j < to; ++j)
            total += lines[j].size() + 1;
        QString text;
        text.reserve(total);
        for (size_t j = from; j < to; ++j) {
            if (j > from)
                text += u'\n';
            text += lines[j];
        }
        return text;
    }

    // Content read on use from the text, which the document keeps anyway.
    InlineContent contentOf(QStringView text) const {
        return InlineContent::readOnUse(sourceOf(text));
    }

    // A slice of the text being read shares the UTF-8 copy of it; other text is copied.
    SourceText sourceOf(QStringView text) const {
        // The test compares addresses, not content. In the text "é|b" the cell "b" is unit 2,
        // which becomes byte 3 with length 1.
        const QChar* begin = _owner.data();
        if (text.data() < begin || text.data() + text.size() > begin + _owner.size())
            return SourceText(text);
        const Utf8Copy& copy = utf8();
        const qsizetype from = copy.offsetOf(text.data() - begin);
        return SourceText(copy.bytes(), from,
                          copy.offsetOf(text.data() + text.size() - begin) - from);
    }

    QStringView _owner;
    // Mutable so that the const methods can build it on demand; a text that needs neither slices
    // nor spans never does.
    mutable std::optional<Utf8Copy> _utf8;
};

} // namespace

VestrelDocument MarkdownParser::parse(const QString& markdown,
                                      std::optional<QString> filePath) const {
    // Gets the whole string, byte-order mark included, so that its byte offsets fit the full UTF-8
    // text stored in the source.
    BlockReader reader(markdown);
    // A byte-order mark opening the text is no part of its first line; a save keeps it.
    const qsizetype bom = markdown.startsWith(QChar(0xFEFF)) ? 1 : 0;
    const QStringView content = QStringView(markdown).sliced(bom);
    if (_recording == SourceRecording::Dropped) {
        VestrelDocument document(reader.read(content), std::move(filePath));
        return document;
    }
    auto source = std::make_shared<ReadSource>();
    VestrelDocument document(reader.read(content, &source->spans), std::move(filePath));
    // Both lists grew by doubling while the text was read; they are kept as long as the tab.
    document.blocks.squeeze();
    source->spans.squeeze();
    // The spans count bytes of the UTF-8 copy the blocks share.
    const Utf8Copy& utf8 = reader.utf8();
    source->text = utf8.bytes();
    for (ReadSource::Span& span : source->spans) {
        // Spans count from `content`, so `bom` is added before converting. With a byte-order mark
        // before "# A", the span 0 to 3 becomes units 1 to 4 and then bytes 3 to 6.
        span.from = utf8.offsetOf(span.from + bom);
        span.to = utf8.offsetOf(span.to + bom);
    }
    document.readSource = std::move(source);
    return document;
}
