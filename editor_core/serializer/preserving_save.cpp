// Saves that keep the text as read: untouched blocks are written as they were read, with the
// text that parted them; the result is read back before it is returned.

#include "editor_core/serializer/markdown_serializer.h"
#include "editor_core/serializer/serializer_internal.h"

#include "editor_core/document/equality.h"
#include "editor_core/parser/markdown_parser.h"

#include <QHash>

#include <algorithm>
#include <optional>
#include <vector>

using namespace mdwrite;

namespace {

bool readsBackAsBlocks(const QString& text, const BlockList& blocks) {
    return sameBlocks(MarkdownParser().parse(text).blocks, blocks);
}

QString withLineEnds(QString text, bool crlf) {
    if (crlf)
        text.replace(u'\n', QStringLiteral("\r\n"));
    return text;
}

// Whether the text (UTF-8) uses CRLF line ends: its first line end is one.
bool usesCrlf(QByteArrayView text) {
    const qsizetype nl = text.indexOf('\n');
    return nl > 0 && text[nl - 1] == '\r';
}

// The line end the text (UTF-8) ends with, if any.
QString finalLineEnd(QByteArrayView text) {
    if (text.endsWith("\r\n"))
        return QStringLiteral("\r\n");
    if (text.endsWith('\n'))
        return QStringLiteral("\n");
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
std::optional<QString> typedForm(const Block& block) {
    if (block.kind() != BlockKind::Paragraph)
        return std::nullopt;
    const QString typed = block.as<ParagraphBlock>()->source().text();
    if (typed.isEmpty())
        return std::nullopt;
    const BlockList read =
        MarkdownParser(MarkdownParser::SourceRecording::Dropped).parse(typed).blocks;
    if (read.size() != 1 || !sameBlock(*read.front(), block))
        return std::nullopt;
    return typed;
}

// One way of composing a save; see serializePreserving.
struct Composition {
    const QByteArray& text; // UTF-8; the spans count bytes
    const QList<ReadSource::Span>& spans;
    const BlockList& blocks;
    bool crlf = false;
    QString bom;
    std::vector<bool> moved; // blocks read, now out of the order read

    // `spanOf[i]`: the span block i is written as, or -1 to write it anew. `standsFor[i]`: the
    // span whose place block i takes, for the text around it, or -1 for canonical separators.
    // `typed`: whether a changed paragraph is written as typed rather than canonically (moved
    // blocks, marked in `moved`, never are).
    QString compose(const std::vector<qsizetype>& spanOf, const std::vector<qsizetype>& standsFor,
                    bool typed) const {
        const auto slice = [&](qsizetype from, qsizetype to) {
            return fromUtf8Text(QByteArrayView(text).sliced(from, to - from));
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
                out += withLineEnds(*asTyped, crlf);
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
            out += fromUtf8Text(QByteArrayView(text).sliced(spans[previous].to));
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
    const QByteArray& text = source->text;
    const QList<ReadSource::Span>& spans = source->spans;
    const BlockList& blocks = document.blocks;
    if (blocks.isEmpty() && spans.isEmpty())
        return fromUtf8Text(text); // nothing but blank lines, if anything
    Composition composition{text, spans, blocks};
    composition.crlf = usesCrlf(text);
    // A byte-order mark the text began with stays at the start, whatever else changes.
    if (text.startsWith("\xEF\xBB\xBF"))
        composition.bom = QString(QChar(0xFEFF));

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
        QString ended = composition.bom + withLineEnds(canonical, composition.crlf);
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
            return fromUtf8Text(QByteArrayView(source.text).sliced(span.from, span.to - span.from));
    return QString();
}
