/*
 * Supplies the parts of the block types that need more than a getter. Inline content and table
 * cells read on use are parsed from their source text at each call, with nothing cached. For
 * lists, itemLevels turns indents into levels, itemNumbers turns levels into numbers, and
 * levelMarker formats a number for its level. Plain text is gathered by walking the tree with an
 * explicit stack, where childList decides whether a block is a container or a leaf.
 */
#include "editor_core/document/blocks.h"

#include "editor_core/document/block_id.h"
#include "editor_core/document/deferred_release.h"
#include "editor_core/parser/inline_parser.h"

#include <algorithm>
#include <vector>

Block::Block(BlockKind kind, QString id)
    : _kind(kind), _id(id.isEmpty() ? newBlockId() : std::move(id)) {}

InlineContent InlineContent::readOnUse(SourceText source) {
    InlineContent content;
    content._source = std::move(source);
    content._readOnUse = true;
    return content;
}

// For content read on use _nodes stays empty, so code in this class must come through here to see
// the nodes.
InlineList InlineContent::nodes() const {
    return _readOnUse ? InlineParser().parse(_source.text()) : _nodes;
}

std::shared_ptr<const TableBlock> TableBlock::readOnUse(QList<QList<SourceText>> cellSources,
                                                        QList<TableAlign> aligns, QString id) {
    // Built as a non-const object so that the flag can still be set; callers receive it as const.
    auto table = std::make_shared<TableBlock>(QList<TableRow>(), std::move(aligns), std::move(id),
                                              std::move(cellSources));
    table->_readOnUse = true;
    return table;
}

QList<TableRow> TableBlock::rows() const {
    if (!_readOnUse)
        return _rows;
    const InlineParser parser;
    QList<TableRow> rows;
    rows.reserve(_cellSources.size());
    for (const QList<SourceText>& sources : _cellSources) {
        TableRow row;
        row.reserve(sources.size());
        for (const SourceText& cell : sources)
            row.append(parser.parse(cell.text()));
        rows.append(std::move(row));
    }
    return rows;
}

ContainerBlock::~ContainerBlock() {
    // Runs before _children is destroyed, since plain destruction of a deep tree would nest
    // destructor calls for each level.
    deferredrelease::releaseChildren(_children);
}

QLatin1StringView kindName(BlockKind kind) {
    static const QLatin1StringView names[] = {
        QLatin1StringView("ParagraphBlock"),      QLatin1StringView("HeadingBlock"),
        QLatin1StringView("CodeBlock"),           QLatin1StringView("TableBlock"),
        QLatin1StringView("ImageBlock"),          QLatin1StringView("MathBlock"),
        QLatin1StringView("DiagramBlock"),        QLatin1StringView("ListBlock"),
        QLatin1StringView("TaskListBlock"),       QLatin1StringView("QuoteBlock"),
        QLatin1StringView("CalloutBlock"),        QLatin1StringView("ToggleBlock"),
        QLatin1StringView("HorizontalRuleBlock"), QLatin1StringView("FrontMatterBlock")};
    // Indexed by the enum's value: the names must stay in the order of BlockKind, and a new kind
    // needs its name at the same place.
    return names[int(kind)];
}

QList<int> itemLevels(const QList<int>& indents) {
    QList<int> levels;
    levels.reserve(indents.size());
    std::vector<int> open; // the indents of the enclosing items, outermost first
    for (int indent : indents) {
        // open stays strictly increasing, so its size gives the level. Indents 0, 4, 2, 0 give
        // levels 0, 1, 1, 0: the 2 closes the 4, then opens under the 0.
        while (!open.empty() && open.back() > indent)
            open.pop_back();
        if (open.empty() || open.back() < indent)
            open.push_back(indent);
        levels.append(int(open.size()) - 1);
    }
    return levels;
}

QList<qint64> itemNumbers(const QList<int>& levels, qint64 start) {
    QList<qint64> numbers;
    numbers.reserve(levels.size());
    // Unsigned, because overflow of a signed number would be undefined where this wraps.
    std::vector<quint64> next; // the next number of each open level
    for (qsizetype k = 0; k < levels.size(); ++k) {
        const auto level = size_t(std::max(levels[k], 0));
        // Shrinking forgets the counters of deeper levels, so they start again at 1 when reopened.
        // Levels 0, 1, 1, 0, 1 with start 3 give 3, 1, 2, 4, 1.
        next.resize(level + 1, 1);
        // itemLevels puts the first item at level 0, so start becomes its number.
        if (k == 0)
            next[0] = quint64(start);
        numbers.append(qint64(next[level]++));
    }
    return numbers;
}

namespace {
QString letters(qint64 number) {
    QString out;
    // There is no digit for zero, hence the 1 taken off before each division: 26 gives "z", 27
    // "aa" and 28 "ab".
    for (qint64 n = number; n > 0; n = (n - 1) / 26)
        out.prepend(QChar(u'a' + char16_t((n - 1) % 26)));
    return out;
}

QString roman(qint64 number) {
    static const std::pair<int, const char*> parts[] = {
        {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
        {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
    QString out;
    qint64 n = number;
    // Values descend and include the subtractive pairs, so taking the largest that fits is enough:
    // 14 takes 10, then 4, giving "xiv".
    for (const auto& [value, text] : parts) {
        for (; n >= value; n -= value)
            out += QLatin1StringView(text);
    }
    return out;
}
} // namespace

QString levelMarker(bool ordered, int level, qint64 number) {
    // Level 3 starts the cycle again; a negative level counts as 0.
    const int style = std::max(level, 0) % 3;
    if (!ordered) {
        static const char16_t bullets[] = {u'\u2022', u'\u25E6', u'\u25AA'};
        return QString(QChar(bullets[style]));
    }
    if (style == 1 && number > 0)
        return letters(number) + u'.';
    if (style == 2 && number > 0 && number < 4000)
        return roman(number) + u'.';
    // Also the fallback for what the other styles cannot write: zero and negative numbers, and
    // Roman numerals from 4000 up.
    return QString::number(number) + u'.';
}

const BlockList* Block::childList() const {
    // The cast holds only for kinds whose class derives from ContainerBlock. A new container kind
    // must be listed here, or plainText treats it as a leaf.
    switch (_kind) {
    case BlockKind::Quote:
    case BlockKind::Callout:
    case BlockKind::Toggle:
        return &static_cast<const ContainerBlock*>(this)->children();
    default:
        return nullptr;
    }
}

namespace {
// Serves both list types; markers, indents and checked states are left out.
template <class Items> void appendItems(QString& out, const Items& items) {
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += u'\n';
        out += plainText(items[i].inlines());
    }
}

// The plain text of a block that holds no blocks.
void appendLeafText(QString& out, const Block& block) {
    switch (block.kind()) {
    case BlockKind::Paragraph:
        out += plainText(block.as<ParagraphBlock>()->inlines());
        break;
    case BlockKind::Heading:
        out += plainText(block.as<HeadingBlock>()->inlines());
        break;
    case BlockKind::Code:
        out += block.as<CodeBlock>()->code();
        break;
    case BlockKind::Table: {
        // Called once and held, since each call may parse every cell again.
        const auto& rows = block.as<TableBlock>()->rows();
        for (qsizetype r = 0; r < rows.size(); ++r) {
            if (r > 0)
                out += u'\n';
            for (qsizetype c = 0; c < rows[r].size(); ++c) {
                if (c > 0)
                    out += u' ';
                out += plainText(rows[r][c]);
            }
        }
        break;
    }
    case BlockKind::Image:
        out += block.as<ImageBlock>()->alt().value_or(QString());
        break;
    case BlockKind::Math:
        out += block.as<MathBlock>()->tex();
        break;
    case BlockKind::Diagram:
        out += block.as<DiagramBlock>()->source();
        break;
    case BlockKind::List:
        appendItems(out, block.as<ListBlock>()->items());
        break;
    case BlockKind::TaskList:
        appendItems(out, block.as<TaskListBlock>()->items());
        break;
    // Horizontal rules and front matter add no text.
    default:
        break;
    }
}
} // namespace

QString Block::plainText() const {
    QString out;
    // Quotes join their children with "\n"; callouts and toggles put their title and "\n" first.
    std::vector<std::pair<const BlockList*, qsizetype>> stack;
    // Writes a leaf whole; for a container writes only what precedes its children and pushes them
    // for the loop below.
    auto enter = [&](const Block& block) {
        const BlockList* children = block.childList();
        if (!children) {
            appendLeafText(out, block);
            return;
        }
        if (const auto* callout = block.as<CalloutBlock>()) {
            out += callout->title().value_or(QString());
            out += u'\n';
        } else if (const auto* toggle = block.as<ToggleBlock>()) {
            out += toggle->title();
            out += u'\n';
        }
        stack.emplace_back(children, 0);
    };
    enter(*this);
    while (!stack.empty()) {
        // These refer into stack, and enter may push and move its elements, so index is advanced
        // before that call and neither is used after it.
        auto& [list, index] = stack.back();
        if (index >= list->size()) {
            stack.pop_back();
            continue;
        }
        // A quote holding "a" and a toggle "T" around "b" gives the lines a, T and b.
        if (index > 0)
            out += u'\n';
        const Block& child = *list->at(index++);
        enter(child);
    }
    return out;
}
