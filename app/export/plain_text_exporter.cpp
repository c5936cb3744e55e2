/*
 * Builds the text in a single growing string that each block appends its lines to, so nothing is
 * held between calls. Blocks whose plain form needs marks (headings, lists, tables, code, quotes)
 * are laid out by a switch over the block kind; the remaining kinds use the block's own plain
 * text. The lines of a block end in a line feed, which lets the closing trim deal with the tail in
 * one place.
 */
#include "export/plain_text_exporter.h"

#include "editor_core/document/text_scan.h"

namespace {

void writeLine(QString& out, QStringView line) {
    out += line;
    out += u'\n';
}

// Nested list items are indented by three spaces per level.
QString levelIndent(int level) {
    return QString(3 * level, u' ');
}

void writeBlock(QString& out, const Block& block) {
    switch (block.kind()) {
    case BlockKind::Heading: {
        const auto& heading = *block.as<HeadingBlock>();
        const QString text = plainText(heading.inlines());
        writeLine(out, text);
        // The underline has one mark per UTF-16 unit of the text: a level 1 heading "Notes" is
        // followed by "=====". Levels 3 and deeper get their text line alone.
        if (heading.level() == 1)
            writeLine(out, QString(text.size(), u'='));
        else if (heading.level() == 2)
            writeLine(out, QString(text.size(), u'-'));
        break;
    }
    case BlockKind::List: {
        const auto& list = *block.as<ListBlock>();
        // Both lists run parallel to the items and are read by the same index below. The numbers
        // depend on the levels, so the levels are worked out first.
        const QList<int> levels = itemLevels(list.items());
        const QList<qint64> numbers = itemNumbers(levels, list.start());
        for (qsizetype k = 0; k < list.items().size(); ++k) {
            // Top-level items keep their numbers and a plain bullet; deeper ones are indented
            // and marked as their level is drawn.
            const QString marker = levels[k] == 0
                                       ? (list.ordered() ? QString::number(numbers[k]) + u'.'
                                                         : QStringLiteral("\u2022"))
                                       : levelMarker(list.ordered(), levels[k], numbers[k]);
            writeLine(out, levelIndent(levels[k]) + marker + u' ' +
                               plainText(list.items()[k].inlines()));
        }
        break;
    }
    case BlockKind::TaskList: {
        const auto& items = block.as<TaskListBlock>()->items();
        const QList<int> levels = itemLevels(items);
        for (qsizetype k = 0; k < items.size(); ++k)
            writeLine(out,
                      levelIndent(levels[k]) +
                          (items[k].checked ? QStringLiteral("[x] ") : QStringLiteral("[ ] ")) +
                          plainText(items[k].inlines()));
        break;
    }
    case BlockKind::Table:
        for (const TableRow& row : block.as<TableBlock>()->rows()) {
            QString line;
            for (qsizetype i = 0; i < row.size(); ++i) {
                // The separator goes before each cell but the first, so cells a, b, c give "a | b
                // | c" with nothing at the edges.
                if (i > 0)
                    line += QStringLiteral(" | ");
                line += plainText(row[i]);
            }
            writeLine(out, line);
        }
        break;
    case BlockKind::Code: {
        const auto& code = *block.as<CodeBlock>();
        writeLine(out, QStringLiteral("```") + code.language());
        writeLine(out, code.code());
        writeLine(out, QStringLiteral("```"));
        break;
    }
    case BlockKind::Quote: {
        QStringList texts;
        for (const BlockPtr& child : block.as<QuoteBlock>()->children())
            texts << child->plainText();
        // A child may itself hold several lines. Joining and splitting again puts the mark on each
        // of them: children "a\nb" and "c" give "> a", "> b", "> c". The views of the loop point
        // into this string, so it has to stay a named variable.
        const QString joined = texts.join(u'\n');
        for (QStringView line : QStringView(joined).split(u'\n'))
            writeLine(out, QStringLiteral("> ") + line.toString());
        break;
    }
    case BlockKind::HorizontalRule:
        writeLine(out, QStringLiteral("---"));
        break;
    case BlockKind::FrontMatter:
        break;
    case BlockKind::Paragraph:
    case BlockKind::Math:
    case BlockKind::Image:
    case BlockKind::Diagram:
    case BlockKind::Callout:
    case BlockKind::Toggle:
        writeLine(out, block.plainText());
        break;
    }
}

} // namespace

QString PlainTextExporter::exportDocument(const VestrelDocument& document) {
    QString out;
    for (const BlockPtr& block : document.blocks) {
        writeBlock(out, *block);
        out += u'\n';
    }
    out.truncate(textscan::trimEnd(out).size());
    return out;
}
