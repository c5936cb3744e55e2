/*
 * Flattens a rendered block into plain text with numbered positions, so that part of it can be
 * selected and copied. blockTextRuns walks the block, recursing into quotes and most callouts, and
 * yields styled runs in reading order. RunText turns one run into its laid-out characters and
 * keeps a side list of what its embeds copy as. BlockText strings those pieces together with one
 * separator position between neighbours, and its copyText maps a range over the whole block back
 * to ranges in the pieces.
 */
#include "editor/block_text.h"

#include "editor/block_renderer.h"

#include <algorithm>

// The pair must go first: replaced singly, "\r\n" would become two separators and shift later
// positions. "a\r\nb" ends up three characters long. The remaining replacements swap one character
// for one, so they leave the length alone.
QString layoutRunText(QString text) {
    text.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    text.replace(QLatin1Char('\r'), QChar::LineSeparator);
    text.replace(QChar::ParagraphSeparator, QChar::LineSeparator);
    text.replace(QChar::ObjectReplacementCharacter, QChar::ReplacementCharacter);
    return text;
}

RunText::RunText(const StyledRun& run) {
    _collect(run);
}

void RunText::_collect(const StyledRun& run) {
    switch (run.kind) {
    case StyledRun::Kind::span:
        for (const StyledRun& child : run.children)
            _collect(child);
        break;
    case StyledRun::Kind::text:
        _layout += layoutRunText(run.text);
        break;
    case StyledRun::Kind::embed:
        // The size before the placeholder is appended is the placeholder's own position. Since
        // _layout only grows, the list comes out sorted, which the binary search in copyText
        // needs.
        _embeds.append({int(_layout.size()), run.copyText()});
        _layout += QChar(QChar::ObjectReplacementCharacter);
        break;
    }
}

QString RunText::copyText(int start, int end) const {
    const int length = int(_layout.size());
    start = std::clamp(start, 0, length);
    end = std::clamp(end, 0, length);
    if (start > end)
        std::swap(start, end);
    QString out;
    // Starts at the first embed at or after start, then moves forward with i, so one pass is
    // enough. With "ab", an embed copying as "x^2" and "c", the layout has four positions and
    // copyText(1, 4) gives "bx^2c".
    auto embed =
        std::lower_bound(_embeds.begin(), _embeds.end(), start,
                         [](const QPair<int, QString>& e, int at) { return e.first < at; });
    for (int i = start; i < end; ++i) {
        const QChar c = _layout.at(i);
        if (c == QChar::ObjectReplacementCharacter) {
            while (embed != _embeds.end() && embed->first < i)
                ++embed;
            if (embed != _embeds.end() && embed->first == i)
                out += embed->second;
        } else if (c == QChar::LineSeparator) {
            out += QLatin1Char('\n');
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

// Code is shown in slices of VestrelBlockRenderer::kCodeSliceLines lines, each its own view.
void appendCodeSlices(QList<StyledRun>& out, const QString& code) {
    int start = 0;
    int lines = 0;
    for (int i = 0; i < code.size(); ++i) {
        // The count goes up at line breaks only, because the first test short-circuits. The break
        // that closes a full slice belongs to neither slice; joining the pieces with "\n" on copy
        // puts it back. Sixty lines give slices of 25, 25 and 10.
        if (code[i] != u'\n' || ++lines < VestrelBlockRenderer::kCodeSliceLines)
            continue;
        out.append(StyledRun::textRun(code.mid(start, i - start)));
        start = i + 1;
        lines = 0;
    }
    // Appended even when nothing is left, so empty code still has one run.
    out.append(StyledRun::textRun(code.mid(start)));
}

void appendRuns(QList<StyledRun>& out, const VestrelBlockRenderer& renderer, const Block& block) {
    switch (block.kind()) {
    case BlockKind::Paragraph:
        out.append(renderer.inlineRun(block.as<ParagraphBlock>()->inlines(), {}));
        return;
    case BlockKind::Heading:
        out.append(renderer.inlineRun(block.as<HeadingBlock>()->inlines(), {}));
        return;
    case BlockKind::Code:
        appendCodeSlices(out, block.as<CodeBlock>()->code());
        return;
    case BlockKind::List:
        for (const ListItem& item : block.as<ListBlock>()->items())
            out.append(renderer.inlineRun(item.inlines(), {}));
        return;
    case BlockKind::TaskList:
        for (const TaskItem& item : block.as<TaskListBlock>()->items())
            out.append(renderer.inlineRun(item.inlines(), {}));
        return;
    case BlockKind::Table: {
        const QList<TableRow> rows = block.as<TableBlock>()->rows();
        // The widest row sets the width for the whole table, so a cell's run is at row * columns +
        // column within the table's runs. Rows of three cells and one cell give six runs, the last
        // two empty.
        qsizetype columns = 0;
        for (const TableRow& row : rows)
            columns = std::max(columns, row.size());
        // A short row ends in empty cells.
        for (const TableRow& row : rows) {
            for (qsizetype c = 0; c < columns; ++c)
                out.append(renderer.inlineRun(c < row.size() ? row[c] : InlineList{}, {}));
        }
        return;
    }
    case BlockKind::Quote:
        for (const BlockPtr& child : block.as<QuoteBlock>()->children())
            appendRuns(out, renderer, *child);
        return;
    case BlockKind::Callout: {
        const auto* callout = block.as<CalloutBlock>();
        // A pull quote is one run holding its children's plain text, without a title. Other
        // callouts give a title run first, then the runs of their children.
        if (callout->type() == CalloutType::pullquote) {
            QStringList lines;
            for (const BlockPtr& child : callout->children())
                lines << child->plainText();
            out.append(StyledRun::textRun(lines.join(u'\n')));
            return;
        }
        out.append(StyledRun::textRun(callout->title() && !callout->title()->isEmpty()
                                          ? *callout->title()
                                          : QString(valueName(callout->type())).toUpper()));
        for (const BlockPtr& child : callout->children())
            appendRuns(out, renderer, *child);
        return;
    }
    case BlockKind::Toggle:
        out.append(StyledRun::textRun(block.as<ToggleBlock>()->title()));
        return;
    case BlockKind::Math:
    case BlockKind::Diagram:
    case BlockKind::FrontMatter:
    case BlockKind::HorizontalRule:
    case BlockKind::Image:
        return;
    }
}

} // namespace

QList<StyledRun> blockTextRuns(const VestrelBlockRenderer& renderer, const Block& block) {
    QList<StyledRun> runs;
    appendRuns(runs, renderer, block);
    return runs;
}

BlockText::BlockText(const VestrelBlockRenderer& renderer, const Block& block) {
    for (const StyledRun& run : blockTextRuns(renderer, block)) {
        // Tests for an earlier piece, not for a length above zero, so an empty first piece is
        // still followed by a separator. Pieces "ab" and "cd" start at 0 and 3, and the length is
        // 5.
        if (!_pieces.isEmpty())
            ++_length; // the separator after the piece before
        _starts.append(_length);
        _pieces.append(RunText(run));
        _length += _pieces.last().length();
    }
}

QString BlockText::copyText(int start, int end) const {
    start = std::clamp(start, 0, _length);
    end = std::clamp(end, 0, _length);
    if (start > end)
        std::swap(start, end);
    QStringList parts;
    for (qsizetype i = 0; i < _pieces.size(); ++i) {
        const int from = _starts[i];
        const int to = from + _pieces[i].length();
        // Only pieces with some of their own text selected, as their views show it.
        if (std::max(start, from) >= std::min(end, to))
            continue;
        // The offsets may lie outside the piece, and RunText::copyText clamps them. For "ab" and
        // "cd", copyText(1, 4) asks the first for (1, 4) and the second for (-2, 1), giving
        // "b\nc".
        parts << _pieces[i].copyText(start - from, end - from);
    }
    return parts.join(u'\n');
}
