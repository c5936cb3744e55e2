/*
 * Turns document trees into compact text that tests can compare and print. The functions recurse
 * through each other: blocks() joins what block() gives, block() hands inline content to inlines()
 * and nested blocks back to blocks(), and node() calls inlines() again for its children. Text
 * taken from the document is quoted and escaped, so it can't be mistaken for the notation around
 * it.
 */
#include "describe.h"

#include <QStringList>

namespace testdescribe {

namespace {
// Backslashes are doubled first; done last, that step would also double the ones added for quotes
// and newlines. The text a"b comes out as "a\"b".
QString quoted(const QString& s) {
    QString escaped = s;
    escaped.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    escaped.replace(QLatin1String("\""), QLatin1String("\\\""));
    escaped.replace(QLatin1String("\n"), QLatin1String("\\n"));
    return u'"' + escaped + u'"';
}

// An absent value is a bare -, an empty one is "" and a real dash is "-", so the three stay
// distinct.
QString optional(const std::optional<QString>& s) {
    return s ? quoted(*s) : QStringLiteral("-");
}

// Kinds without children return from the switch at once; the others only set head and share the
// last line, so bold text a becomes B("a").
QString node(const InlineNode& n) {
    const InlineList* children = n.childList();
    QString head;
    switch (n.kind()) {
    case InlineKind::Text:
        return quoted(n.as<TextNode>()->text());
    case InlineKind::Bold:
        head = QStringLiteral("B");
        break;
    case InlineKind::Italic:
        head = QStringLiteral("I");
        break;
    case InlineKind::Strikethrough:
        head = QStringLiteral("S");
        break;
    case InlineKind::Superscript:
        head = QStringLiteral("Sup");
        break;
    case InlineKind::Subscript:
        head = QStringLiteral("Sub");
        break;
    case InlineKind::Highlight:
        head = QStringLiteral("H:") + QString(valueName(n.as<HighlightNode>()->color()));
        break;
    case InlineKind::Underline:
        head = QStringLiteral("U");
        break;
    case InlineKind::CodeSpan:
        return QStringLiteral("Code(") + quoted(n.as<CodeSpanNode>()->code()) + u')';
    case InlineKind::MathSpan:
        return QStringLiteral("Math(") + quoted(n.as<MathSpanNode>()->tex()) + u')';
    case InlineKind::Link:
        // A link to u around the text x, with no title, gives Link("u",-)("x").
        head = QStringLiteral("Link(") + quoted(n.as<LinkNode>()->url()) + u',' +
               optional(n.as<LinkNode>()->title()) + u')';
        break;
    case InlineKind::ImageInline:
        return QStringLiteral("Img(") + quoted(n.as<ImageInlineNode>()->url()) + u',' +
               quoted(n.as<ImageInlineNode>()->alt()) + u')';
    case InlineKind::WikiLink:
        return QStringLiteral("Wiki(") + quoted(n.as<WikiLinkNode>()->target()) + u',' +
               optional(n.as<WikiLinkNode>()->alias()) + u')';
    case InlineKind::FootnoteRef:
        return QStringLiteral("Fn(") + quoted(n.as<FootnoteRefNode>()->label()) + u')';
    case InlineKind::Kbd:
        return QStringLiteral("Kbd(") + quoted(n.as<KbdNode>()->text()) + u')';
    }
    // The child list is dereferenced unchecked here, so a new kind without children has to return
    // inside the switch.
    return head + u'(' + inlines(*children) + u')';
}

// An item's indent, when it has one, as "2:" before its inlines.
QString indentOf(int indent) {
    return indent == 0 ? QString() : QString::number(indent) + u':';
}

// Items form a flat row, with depth shown by the number alone: a at indent 0 and b at indent 1
// give ["a"] [1:"b"].
template <class Items> QString items(const Items& list) {
    QStringList parts;
    for (const auto& item : list)
        parts << u'[' + indentOf(item.indent) + inlines(item.inlines()) + u']';
    return parts.join(u' ');
}
} // namespace

// Neighbouring text nodes are not merged: "a" "b" differs from "ab", so a test notices split text.
// An empty list gives an empty string.
QString inlines(const InlineList& nodes) {
    QStringList parts;
    for (const InlinePtr& n : nodes)
        parts << node(*n);
    return parts.join(u' ');
}

// Block ids are not shown, so blocks that differ only in their id read the same.
QString block(const Block& b) {
    switch (b.kind()) {
    case BlockKind::Paragraph:
        return QStringLiteral("Para(") + inlines(b.as<ParagraphBlock>()->inlines()) + u')';
    case BlockKind::Heading:
        // arg() fills in the level before the heading's text is appended, so a "%1" in that text
        // is left alone. Level 2 with the text x gives H2("x").
        return QStringLiteral("H%1(").arg(b.as<HeadingBlock>()->level()) +
               inlines(b.as<HeadingBlock>()->inlines()) + u')';
    case BlockKind::Code:
        return QStringLiteral("Code(") + quoted(b.as<CodeBlock>()->language()) + u',' +
               quoted(b.as<CodeBlock>()->code()) + u')';
    case BlockKind::Table: {
        const auto* t = b.as<TableBlock>();
        // Two rows of two cells read ["a" | "b"] ["c" | "d"], followed by a semicolon and the
        // column alignments.
        QStringList rows;
        for (const TableRow& row : t->rows()) {
            QStringList cells;
            for (const InlineList& cell : row)
                cells << inlines(cell);
            rows << u'[' + cells.join(QStringLiteral(" | ")) + u']';
        }
        QStringList aligns;
        for (TableAlign a : t->aligns())
            aligns << QString(valueName(a));
        return QStringLiteral("Table(") + rows.join(u' ') + QStringLiteral("; ") +
               aligns.join(u',') + u')';
    }
    case BlockKind::Image:
        return QStringLiteral("Image(") + quoted(b.as<ImageBlock>()->url()) + u',' +
               optional(b.as<ImageBlock>()->alt()) + u')';
    case BlockKind::Math:
        return QStringLiteral("Math(") + quoted(b.as<MathBlock>()->tex()) + u')';
    case BlockKind::Diagram:
        return QStringLiteral("Diagram(") + QString(valueName(b.as<DiagramBlock>()->type())) +
               u',' + quoted(b.as<DiagramBlock>()->source()) + u')';
    case BlockKind::List: {
        const auto* l = b.as<ListBlock>();
        // An ordered list starting at 3 opens with OL3(. The start of an unordered list is not
        // shown.
        return (l->ordered() ? QStringLiteral("OL%1(").arg(l->start()) : QStringLiteral("UL(")) +
               items(l->items()) + u')';
    }
    case BlockKind::TaskList: {
        QStringList parts;
        // Written here rather than by items(), because the check mark goes inside the bracket: a
        // checked a at indent 1 is [x 1:"a"], an unchecked b at indent 0 is [ "b"].
        for (const TaskItem& item : b.as<TaskListBlock>()->items())
            parts << (item.checked ? QStringLiteral("[x ") : QStringLiteral("[ ")) +
                         indentOf(item.indent) + inlines(item.inlines()) + u']';
        return QStringLiteral("Tasks(") + parts.join(u' ') + u')';
    }
    case BlockKind::Quote:
        return QStringLiteral("Quote(") + blocks(b.as<QuoteBlock>()->children()) + u')';
    case BlockKind::Callout:
        // Both pairs of parentheses are written even when there is nothing to show: no title and
        // no children end in (-)().
        return QStringLiteral("Callout:") + QString(valueName(b.as<CalloutBlock>()->type())) +
               u'(' + optional(b.as<CalloutBlock>()->title()) + QStringLiteral(")(") +
               blocks(b.as<CalloutBlock>()->children()) + u')';
    case BlockKind::Toggle:
        return QStringLiteral("Toggle(") + quoted(b.as<ToggleBlock>()->title()) +
               QStringLiteral(")(") + blocks(b.as<ToggleBlock>()->children()) + u')';
    case BlockKind::HorizontalRule:
        return QStringLiteral("HR");
    case BlockKind::FrontMatter:
        return QStringLiteral("FM:") + QString(valueName(b.as<FrontMatterBlock>()->format())) +
               u'(' + quoted(b.as<FrontMatterBlock>()->raw()) + u')';
    }
    // Each case above returns, so only a kind the switch does not list gets here, and it shows as
    // empty text.
    return QString();
}

// Blocks are separated by a comma and a space, inline nodes by a space alone: Para("a" "b"), HR is
// two blocks.
QString blocks(const BlockList& list) {
    QStringList parts;
    for (const BlockPtr& b : list)
        parts << block(*b);
    return parts.join(QStringLiteral(", "));
}

} // namespace testdescribe
