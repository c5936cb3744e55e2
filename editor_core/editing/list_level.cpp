#include "editor_core/editing/list_level.h"

#include "editor_core/parser/block_rules.h"

namespace {

// Columns taken by `text` from the start of a line: a tab reaches the next multiple of 4.
int columnsOf(QStringView text) {
    int column = 0;
    for (QChar c : text)
        column = c == u'\t' ? (column / 4 + 1) * 4 : column + 1;
    return column;
}

struct Item {
    int indent = 0;       // columns before the marker
    int textColumn = 0;   // the column where the item's text begins
    QStringView fromMark; // the line from its marker on
};

std::optional<Item> itemOf(QStringView line) {
    const auto marker = blockrules::matchListLine(line);
    if (!marker)
        return std::nullopt;
    Item item;
    item.indent = marker->indent;
    qsizetype mark = 0;
    while (mark < line.size() && line[mark].isSpace())
        ++mark;
    item.fromMark = line.sliced(mark);
    const qsizetype textAt =
        marker->text.isNull() ? line.size() : marker->text.data() - line.data();
    item.textColumn = columnsOf(line.first(textAt));
    // An item written as a bare marker and a space: its text would begin after that space.
    if (item.textColumn <= item.indent)
        item.textColumn = item.indent + int(item.fromMark.size());
    return item;
}

} // namespace

std::optional<QString> itemAtNextLevel(QStringView line, LevelStep step,
                                       const QList<QStringView>& above) {
    const auto item = itemOf(line);
    if (!item)
        return std::nullopt;
    int indent = 0;
    if (step == LevelStep::In) {
        if (above.isEmpty())
            return std::nullopt;
        const auto previous = itemOf(above.back());
        if (!previous || item->indent >= previous->textColumn)
            return std::nullopt;
        indent = previous->textColumn;
    } else {
        if (item->indent == 0)
            return std::nullopt;
        for (qsizetype k = above.size() - 1; k >= 0; --k) {
            const auto parent = itemOf(above[k]);
            if (parent && parent->indent < item->indent) {
                indent = parent->indent;
                break;
            }
        }
    }
    QString moved(indent, u' ');
    moved += item->fromMark;
    return moved;
}
