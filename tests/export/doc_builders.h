/*
 * Builds document trees as nested expressions: inline helpers wrap strings or other inlines in
 * shared nodes, block helpers wrap those in blocks, and a VestrelDocument is made from the
 * finished blocks or parsed from Markdown. Child lists are taken by value and moved into their
 * parent, so temporaries can be nested directly, as in doc({para({bold({text("x")})})}).
 */
#pragma once

#include "editor_core/document/document.h"

#include <memory>

// Small constructors for test documents, so that each case shows its blocks at a glance.
namespace build {

inline InlinePtr text(const QString& s) {
    return std::make_shared<TextNode>(s);
}
inline InlinePtr bold(InlineList c) {
    return std::make_shared<BoldNode>(std::move(c));
}
inline InlinePtr italic(InlineList c) {
    return std::make_shared<ItalicNode>(std::move(c));
}
inline InlinePtr strike(InlineList c) {
    return std::make_shared<StrikethroughNode>(std::move(c));
}
inline InlinePtr sup(InlineList c) {
    return std::make_shared<SuperscriptNode>(std::move(c));
}
inline InlinePtr sub(InlineList c) {
    return std::make_shared<SubscriptNode>(std::move(c));
}
inline InlinePtr underline(InlineList c) {
    return std::make_shared<UnderlineNode>(std::move(c));
}
// The colour is fixed to yellow; a case that needs another one has to build the node itself.
inline InlinePtr highlight(InlineList c) {
    return std::make_shared<HighlightNode>(HighlightColor::yellow, std::move(c));
}
// Takes a string rather than an InlineList, so no other inline can be nested inside it.
inline InlinePtr code(const QString& s) {
    return std::make_shared<CodeSpanNode>(s);
}
inline InlinePtr math(const QString& s) {
    return std::make_shared<MathSpanNode>(s);
}
inline InlinePtr kbd(const QString& s) {
    return std::make_shared<KbdNode>(s);
}
inline InlinePtr footnote(const QString& s) {
    return std::make_shared<FootnoteRefNode>(s);
}
inline InlinePtr link(const QString& url, InlineList c) {
    return std::make_shared<LinkNode>(url, std::nullopt, std::move(c));
}
inline InlinePtr wiki(const QString& target, std::optional<QString> alias = std::nullopt) {
    return std::make_shared<WikiLinkNode>(target, std::move(alias));
}
inline InlinePtr inlineImage(const QString& url, const QString& alt) {
    return std::make_shared<ImageInlineNode>(url, alt);
}

inline BlockPtr para(InlineList nodes) {
    return std::make_shared<ParagraphBlock>(std::move(nodes));
}
// Shorthand for a paragraph holding one text node; the string is not parsed, so Markdown marks in
// it stay literal characters.
inline BlockPtr para(const QString& s) {
    return para({text(s)});
}
inline BlockPtr heading(int level, const QString& s) {
    return std::make_shared<HeadingBlock>(level, InlineList{text(s)});
}
inline BlockPtr codeBlock(const QString& language, const QString& code) {
    return std::make_shared<CodeBlock>(language, code);
}
// Each cell becomes a single text node. Rows may differ in length and are not padded here.
inline BlockPtr table(const QList<QStringList>& rows) {
    QList<TableRow> built;
    int columns = 0;
    for (const QStringList& row : rows) {
        TableRow cells;
        for (const QString& cell : row)
            cells.append(InlineList{text(cell)});
        built.append(cells);
        // The widest row sets the column count: rows of 2 and 3 cells give 3, and an empty table
        // gives 0.
        columns = std::max(columns, int(row.size()));
    }
    // The parentheses matter: they select the count-and-value constructor, giving one "none"
    // alignment per column.
    return std::make_shared<TableBlock>(built, QList<TableAlign>(columns, TableAlign::none));
}
inline BlockPtr image(const QString& url, std::optional<QString> alt = std::nullopt) {
    return std::make_shared<ImageBlock>(url, std::move(alt));
}
inline BlockPtr mathBlock(const QString& tex) {
    return std::make_shared<MathBlock>(tex);
}
inline BlockPtr diagram(const QString& source) {
    return std::make_shared<DiagramBlock>(DiagramType::mermaid, source);
}
// Builds flat items of one text node each. The start number is passed on even when the list is not
// ordered.
inline BlockPtr list(bool ordered, qint64 start, const QStringList& items) {
    QList<ListItem> built;
    for (const QString& item : items)
        built.append(ListItem{InlineList{text(item)}});
    return std::make_shared<ListBlock>(ordered, start, built);
}
// The bool of each pair is the checked state, so {true, "a"} is a ticked task.
inline BlockPtr tasks(const QList<std::pair<bool, QString>>& items) {
    QList<TaskItem> built;
    for (const auto& [checked, item] : items)
        built.append(TaskItem{checked, InlineList{text(item)}});
    return std::make_shared<TaskListBlock>(built);
}
inline BlockPtr quote(BlockList children) {
    return std::make_shared<QuoteBlock>(std::move(children));
}
// Passing std::nullopt as the title hands the block no title at all, which is distinct from an
// empty string.
inline BlockPtr callout(CalloutType type, std::optional<QString> title, BlockList children) {
    return std::make_shared<CalloutBlock>(type, std::move(title), std::move(children));
}
inline BlockPtr toggle(const QString& title, BlockList children) {
    return std::make_shared<ToggleBlock>(title, std::move(children));
}
inline BlockPtr rule() {
    return std::make_shared<HorizontalRuleBlock>();
}
inline BlockPtr frontMatter(const QString& raw) {
    return std::make_shared<FrontMatterBlock>(FrontMatterFormat::yaml, raw);
}

inline VestrelDocument doc(BlockList blocks) {
    return VestrelDocument(std::move(blocks));
}

// A document read from Markdown, for cases whose blocks the reader builds best (nested lists).
inline VestrelDocument markdown(const char* text) {
    // Decoding as UTF-8 lets the literals in test cases hold non-ASCII text.
    return VestrelDocument::fromMarkdown(QString::fromUtf8(text));
}

} // namespace build

// Lets these types be stored in a QVariant, for instance as QTest data columns. The macro has to
// stand outside any namespace, hence its place after build is closed.
Q_DECLARE_METATYPE(VestrelDocument)
Q_DECLARE_METATYPE(BlockPtr)
