#pragma once

#include "editor_core/document/enums.h"
#include "editor_core/document/inline_nodes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

// Blocks: the top-level units of a document, immutable values shared by pointer. An edit
// replaces a whole block (see editing/operations.h). Every block has a stable text id; a block
// built without one gets a fresh id from newBlockId().

enum class BlockKind {
    Paragraph,
    Heading,
    Code,
    Table,
    Image,
    Math,
    Diagram,
    List,
    TaskList,
    Quote,
    Callout,
    Toggle,
    HorizontalRule,
    FrontMatter,
};

class Block;
using BlockPtr = std::shared_ptr<const Block>;
using BlockList = QList<BlockPtr>;

// The kind's name as used in JSON, e.g. "HeadingBlock".
QLatin1StringView kindName(BlockKind kind);

class Block {
public:
    BlockKind kind() const { return _kind; }
    const QString& id() const { return _id; }

    // The block's text without Markdown syntax.
    QString plainText() const;
    // The block's canonical Markdown.
    QString toMarkdown() const;

    // The child blocks of quotes, callouts and toggles, or nullptr for the other kinds.
    const BlockList* childList() const;

    template <class T> const T* as() const {
        return _kind == T::staticKind ? static_cast<const T*>(this) : nullptr;
    }

    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

protected:
    // An empty id means "give me a fresh one".
    Block(BlockKind kind, QString id);
    ~Block() = default;

private:
    friend class FootnoteCache;
    enum FootnoteState : quint8 { kFootnotesUnknown, kNoFootnotes, kHasFootnotes };

    const BlockKind _kind;
    // Whether the block defines footnotes, found once by a footnote cache: blocks never change,
    // and a cache entry for each of a large document's blocks would take megabytes.
    mutable std::atomic<quint8> _footnotes{kFootnotesUnknown};
    const QString _id;
};

// The Markdown text a block's inlines were read from. The writer saves inlines in its own
// canonical form; for the rare content whose canonical form it cannot find (marks hidden by
// backticks in math pairing with later ones, say), the text they were read from reads back
// as them by construction. A slice shares the buffer it was read from instead of copying it.
// Not part of the block's value: two blocks with the same inlines are equal whatever it holds.
// UTF-8 text as a string, a leading U+FEFF included: QString::fromUtf8 would drop it as a
// byte-order mark, but in a slice of a text it is a character like any other.
inline QString fromUtf8Text(QByteArrayView utf8) {
    if (utf8.startsWith("\xEF\xBB\xBF"))
        return QChar(0xFEFF) + QString::fromUtf8(utf8.sliced(3));
    return QString::fromUtf8(utf8);
}

class SourceText {
public:
    SourceText() = default;
    explicit SourceText(QStringView text) : _buffer(text.toUtf8()), _length(_buffer.size()) {
        _buffer.squeeze(); // the encoder leaves room for three bytes a character
    }
    // A slice of UTF-8 text, in bytes: the file's text is kept as UTF-8, half the size of UTF-16
    // for most writing.
    SourceText(QByteArray utf8, qsizetype from, qsizetype length)
        : _buffer(std::move(utf8)), _from(from), _length(length) {}
    bool isNull() const { return _length < 0; }
    QByteArrayView utf8() const {
        return isNull() ? QByteArrayView() : QByteArrayView(_buffer).sliced(_from, _length);
    }
    // The text, decoded; null when there is none.
    QString text() const { return isNull() ? QString() : fromUtf8Text(utf8()); }

private:
    QByteArray _buffer;
    qsizetype _from = 0;
    qsizetype _length = -1;
};

// The inline nodes of a paragraph, heading or list item. Content read from Markdown keeps only
// the text it was read from and reads its nodes again on each use: nodes take several times the
// memory of their text, and only the few blocks on screen or being written out need them at
// once. Reading is deterministic, so the nodes are the same on every use. Content built by an
// edit keeps its nodes.
class InlineContent {
public:
    InlineContent() = default;
    // Nodes built by an edit, and the text they were read from if they were.
    InlineContent(InlineList nodes, SourceText source = {}) // NOLINT: nodes are content
        : _nodes(std::move(nodes)), _source(std::move(source)) {}
    // Content whose nodes are read from `source` on each use.
    static InlineContent readOnUse(SourceText source);

    InlineList nodes() const;
    // What the nodes were read from, when they were read from Markdown.
    const SourceText& source() const { return _source; }
    // Whether the nodes are read from the source on each use rather than kept.
    bool isReadOnUse() const { return _readOnUse; }

private:
    InlineList _nodes;
    SourceText _source;
    bool _readOnUse = false;
};

class ParagraphBlock final : public Block {
public:
    static constexpr BlockKind staticKind = BlockKind::Paragraph;
    explicit ParagraphBlock(InlineList inlines, QString id = {}, SourceText source = {})
        : ParagraphBlock(InlineContent(std::move(inlines), std::move(source)), std::move(id)) {}
    explicit ParagraphBlock(InlineContent content, QString id = {})
        : Block(staticKind, std::move(id)), _content(std::move(content)) {}
    InlineList inlines() const { return _content.nodes(); }
    // What the inlines were read from, when they were read from Markdown.
    const SourceText& source() const { return _content.source(); }
    const InlineContent& content() const { return _content; }

private:
    const InlineContent _content;
};

class HeadingBlock final : public Block {
public:
    static constexpr BlockKind staticKind = BlockKind::Heading;
    HeadingBlock(int level, InlineList inlines, QString id = {}, SourceText source = {})
        : HeadingBlock(level, InlineContent(std::move(inlines), std::move(source)), std::move(id)) {
    }
    HeadingBlock(int level, InlineContent content, QString id = {})
        : Block(staticKind, std::move(id)), _level(level), _content(std::move(content)) {}
    // 1 to 6.
    int level() const { return _level; }
    InlineList inlines() const { return _content.nodes(); }
    // What the inlines were read from, when they were read from Markdown.
    const SourceText& source() const { return _content.source(); }
    const InlineContent& content() const { return _content; }

private:
    const int _level;
    const InlineContent _content;
};

class CodeBlock final : public Block {
public:
    static constexpr BlockKind staticKind = BlockKind::Code;
    CodeBlock(QString language, QString code, QString id = {})
        : Block(staticKind, std::move(id)), _language(std::move(language)), _code(std::move(code)) {
    }
    // The fence's info string as written; may be empty or hold several words.
    const QString& language() const { return _language; }
    const QString& code() const { return _code; }

private:
    const QString _language;
    const QString _code;
};

// One table row: a list of cells, each a list of inline nodes.
using TableRow = QList<InlineList>;

class TableBlock final : public Block {
public:
    static constexpr BlockKind staticKind = BlockKind::Table;
    TableBlock(QList<TableRow> rows, QList<TableAlign> aligns, QString id = {},
               QList<QList<SourceText>> cellSources = {})
        : Block(staticKind, std::move(id)), _rows(std::move(rows)), _aligns(std::move(aligns)),
          _cellSources(std::move(cellSources)) {}
    // A table whose cells are read from their sources on each use, as InlineContent is.
    static std::shared_ptr<const TableBlock> readOnUse(QList<QList<SourceText>> cellSources,
                                                       QList<TableAlign> aligns, QString id = {});
    // Row 0 is the header. Rows need not have equal numbers of cells. Read afresh on each call
    // for a table read on use: take one copy rather than calling this in a loop.
    QList<TableRow> rows() const;
    qsizetype rowCount() const { return _readOnUse ? _cellSources.size() : _rows.size(); }
    // Whether the cells are read from cellSources() on each use rather than kept.
    bool isReadOnUse() const { return _readOnUse; }
    // One per column, at least as many as the header has cells.
    const QList<TableAlign>& aligns() const { return _aligns; }
    // What each cell was read from, row by row, when the table was read from Markdown.
    const QList<QList<SourceText>>& cellSources() const { return _cellSources; }
    // The source of one cell, null when it has none.
    QString cellSource(qsizetype row, qsizetype cell) const {
        if (row >= _cellSources.size() || cell >= _cellSources[row].size())
            return QString();
        return _cellSources[row][cell].text();
    }

private:
    QList<TableRow> _rows;
    QList<TableAlign> _aligns;
    QList<QList<SourceText>> _cellSources;
    bool _readOnUse = false;
};

class ImageBlock final : public Block {
public:
    static constexpr BlockKind staticKind = BlockKind::Image;
    ImageBlock(QString url, std::optional<QString> alt, QString id = {})
        : Block(staticKind, std::move(id)), _url(std::move(url)), _alt(std::move(alt)) {}
    const QString& url() const { return _url; }
    // Absent when the alt text is empty.
    const std::optional<QString>& alt() const { return _alt; }

private:
    const QString _url;
    const std::optional<QString> _alt;
};

class MathBlock final : public Block {
public:
    static constexpr BlockKind staticKind = BlockKind::Math;
    explicit MathBlock(QString tex, QString id = {})
        : Block(staticKind, std::move(id)), _tex(std::move(tex)) {}
    const QString& tex() const { return _tex; }

private:
    const QString _tex;
};

class DiagramBlock final : public Block {
public:
    static constexpr BlockKind staticKind = BlockKind::Diagram;
    DiagramBlock(DiagramType type, QString source, QString id = {})
        : Block(staticKind, std::move(id)), _type(type), _source(std::move(source)) {}
    DiagramType type() const { return _type; }
    const QString& source() const { return _source; }

private:
    const DiagramType _type;
    const QString _source;
};

// An item's level is kept as the white space before its marker, in columns (a tab advances to
// the next multiple of 4). The list stays one flat list of items; views and exporters nest them
// by `itemLevels`. Part of the item's value.
struct ListItem {
    InlineContent content;
    int indent = 0; // columns of white space before the marker
    InlineList inlines() const { return content.nodes(); }
    // What the inlines were read from, if they were.
    const SourceText& source() const { return content.source(); }
};

class ListBlock final : public Block {
public:
    static constexpr BlockKind staticKind = BlockKind::List;
    ListBlock(bool ordered, qint64 start, QList<ListItem> items, QString id = {})
        : Block(staticKind, std::move(id)), _ordered(ordered), _start(start),
          _items(std::move(items)) {}
    bool ordered() const { return _ordered; }
    // The number of the first item; 1 for bullet lists.
    qint64 start() const { return _start; }
    const QList<ListItem>& items() const { return _items; }

private:
    const bool _ordered;
    const qint64 _start;
    const QList<ListItem> _items;
};

struct TaskItem {
    bool checked = false;
    InlineContent content;
    int indent = 0; // columns of white space before the marker, as for ListItem
    InlineList inlines() const { return content.nodes(); }
    // What the inlines were read from, if they were.
    const SourceText& source() const { return content.source(); }
};

// The nesting level of each item: 0 for items at the list's smallest indent, one more for each
// deeper indent among the items above it that are still open (an item at indent 2 under one at
// 0 is level 1, whether the step is 2, 3 or 4 columns). An item indented less than the item
// before it returns to the level of the nearest earlier item at or below its indent.
QList<int> itemLevels(const QList<int>& indents);
template <class Items> QList<int> itemLevels(const Items& items) {
    QList<int> indents;
    indents.reserve(items.size());
    for (const auto& item : items)
        indents.append(item.indent);
    return itemLevels(indents);
}

// The number of each item of an ordered list with these levels: the first item has `start`,
// the next item of a level one more, and a level opened under a new parent starts at 1.
// Numbers past the largest 64-bit number wrap around.
QList<qint64> itemNumbers(const QList<int>& levels, qint64 start);

// The marker an item is shown with at a level, as common editors draw nested lists: bullets
// cycle through a disc, a circle and a square; numbers through decimal ("1."), lower-case
// letters ("a.") and lower-case Roman numerals ("i.").
QString levelMarker(bool ordered, int level, qint64 number);

class TaskListBlock final : public Block {
public:
    static constexpr BlockKind staticKind = BlockKind::TaskList;
    explicit TaskListBlock(QList<TaskItem> items, QString id = {})
        : Block(staticKind, std::move(id)), _items(std::move(items)) {}
    const QList<TaskItem>& items() const { return _items; }

private:
    const QList<TaskItem> _items;
};

// Quotes, callouts and toggles: blocks holding blocks. Releases deep trees without deep
// recursion.
class ContainerBlock : public Block {
public:
    const BlockList& children() const { return _children; }

protected:
    ContainerBlock(BlockKind kind, BlockList children, QString id)
        : Block(kind, std::move(id)), _children(std::move(children)) {}
    ~ContainerBlock();

private:
    BlockList _children;
};

class QuoteBlock final : public ContainerBlock {
public:
    static constexpr BlockKind staticKind = BlockKind::Quote;
    explicit QuoteBlock(BlockList children, QString id = {})
        : ContainerBlock(staticKind, std::move(children), std::move(id)) {}
};

class CalloutBlock final : public ContainerBlock {
public:
    static constexpr BlockKind staticKind = BlockKind::Callout;
    CalloutBlock(CalloutType type, std::optional<QString> title, BlockList children,
                 QString id = {})
        : ContainerBlock(staticKind, std::move(children), std::move(id)), _type(type),
          _title(std::move(title)) {}
    CalloutType type() const { return _type; }
    const std::optional<QString>& title() const { return _title; }

private:
    const CalloutType _type;
    const std::optional<QString> _title;
};

class ToggleBlock final : public ContainerBlock {
public:
    static constexpr BlockKind staticKind = BlockKind::Toggle;
    // A toggle is always built collapsed so that its view starts folded.
    ToggleBlock(QString title, BlockList children, QString id = {})
        : ContainerBlock(staticKind, std::move(children), std::move(id)), _title(std::move(title)) {
    }
    // Never empty; "Toggle" when none was written.
    const QString& title() const { return _title; }
    bool collapsed() const { return true; }

private:
    const QString _title;
};

class HorizontalRuleBlock final : public Block {
public:
    static constexpr BlockKind staticKind = BlockKind::HorizontalRule;
    explicit HorizontalRuleBlock(QString id = {}) : Block(staticKind, std::move(id)) {}
};

class FrontMatterBlock final : public Block {
public:
    static constexpr BlockKind staticKind = BlockKind::FrontMatter;
    FrontMatterBlock(FrontMatterFormat format, QString raw, QString id = {})
        : Block(staticKind, std::move(id)), _format(format), _raw(std::move(raw)) {}
    FrontMatterFormat format() const { return _format; }
    // The lines between the two fence lines joined by "\n", unparsed.
    const QString& raw() const { return _raw; }

private:
    const FrontMatterFormat _format;
    const QString _raw;
};
