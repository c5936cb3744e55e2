/*
 * Compares inline and block trees by structure. For each pair the kinds are compared first, then
 * the fields that kind owns, and child lists are queued as further pairs, so nesting costs heap
 * space rather than call depth. Equal kinds are the precondition of the field helpers, which
 * dereference the as<T>() results directly. Tables and text content try a comparison of their
 * source text before they compare nodes. The first difference found ends the comparison.
 */
#include "editor_core/document/equality.h"

#include <vector>

namespace {

// Compares the fields of two nodes of the same kind, not their children.
bool sameInlineFields(const InlineNode& a, const InlineNode& b) {
    switch (a.kind()) {
    case InlineKind::Text:
        return a.as<TextNode>()->text() == b.as<TextNode>()->text();
    case InlineKind::Highlight:
        return a.as<HighlightNode>()->color() == b.as<HighlightNode>()->color();
    case InlineKind::CodeSpan:
        return a.as<CodeSpanNode>()->code() == b.as<CodeSpanNode>()->code();
    case InlineKind::MathSpan:
        return a.as<MathSpanNode>()->tex() == b.as<MathSpanNode>()->tex();
    // The title is optional: an absent one differs from one that is present but empty. The alias
    // of a wiki link follows the same rule.
    case InlineKind::Link:
        return a.as<LinkNode>()->url() == b.as<LinkNode>()->url() &&
               a.as<LinkNode>()->title() == b.as<LinkNode>()->title();
    case InlineKind::ImageInline:
        return a.as<ImageInlineNode>()->url() == b.as<ImageInlineNode>()->url() &&
               a.as<ImageInlineNode>()->alt() == b.as<ImageInlineNode>()->alt();
    case InlineKind::WikiLink:
        return a.as<WikiLinkNode>()->target() == b.as<WikiLinkNode>()->target() &&
               a.as<WikiLinkNode>()->alias() == b.as<WikiLinkNode>()->alias();
    case InlineKind::FootnoteRef:
        return a.as<FootnoteRefNode>()->label() == b.as<FootnoteRefNode>()->label();
    case InlineKind::Kbd:
        return a.as<KbdNode>()->text() == b.as<KbdNode>()->text();
    // Bold, italic, strike-through, superscript, subscript and underline own nothing but children,
    // which sameInlines() compares. A new kind with fields needs its own case, or nodes differing
    // in them would count as equal.
    default:
        return true;
    }
}

// Content read on use from equal texts has equal nodes without reading them.
bool sameContent(const InlineContent& a, const InlineContent& b) {
    // Unequal sources are not taken as a difference: they, and pairs where only one side is read
    // on use, go on to the comparison of nodes.
    if (a.isReadOnUse() && b.isReadOnUse() && a.source().utf8() == b.source().utf8())
        return true;
    return sameInlines(a.nodes(), b.nodes());
}

// True only when both tables have the same shape and every cell's source matches. False is no
// verdict on the tables: the caller then compares the cells' nodes.
bool sameCellSources(const TableBlock& a, const TableBlock& b) {
    const auto& sa = a.cellSources();
    const auto& sb = b.cellSources();
    if (sa.size() != sb.size())
        return false;
    for (qsizetype r = 0; r < sa.size(); ++r) {
        if (sa[r].size() != sb[r].size())
            return false;
        for (qsizetype c = 0; c < sa[r].size(); ++c) {
            if (sa[r][c].utf8() != sb[r][c].utf8())
                return false;
        }
    }
    return true;
}

// Serves list items and task items alike, so it looks only at fields both have; the checked state
// is left to the TaskList case.
template <class Items> bool sameItems(const Items& a, const Items& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].indent != b[i].indent || !sameContent(a[i].content, b[i].content))
            return false;
    }
    return true;
}

// Compares two blocks of the same kind, except the children of containers.
bool sameBlockFields(const Block& a, const Block& b) {
    switch (a.kind()) {
    case BlockKind::Paragraph:
        return sameContent(a.as<ParagraphBlock>()->content(), b.as<ParagraphBlock>()->content());
    case BlockKind::Heading:
        return a.as<HeadingBlock>()->level() == b.as<HeadingBlock>()->level() &&
               sameContent(a.as<HeadingBlock>()->content(), b.as<HeadingBlock>()->content());
    case BlockKind::Code:
        return a.as<CodeBlock>()->language() == b.as<CodeBlock>()->language() &&
               a.as<CodeBlock>()->code() == b.as<CodeBlock>()->code();
    case BlockKind::Table: {
        const auto* ta = a.as<TableBlock>();
        const auto* tb = b.as<TableBlock>();
        // The row counts must match before the loop below, which indexes rowsB with positions
        // taken from rowsA.
        if (ta->aligns() != tb->aligns() || ta->rowCount() != tb->rowCount())
            return false;
        if (ta->isReadOnUse() && tb->isReadOnUse() && sameCellSources(*ta, *tb))
            return true;
        const QList<TableRow> rowsA = ta->rows();
        const QList<TableRow> rowsB = tb->rows();
        for (qsizetype r = 0; r < rowsA.size(); ++r) {
            const TableRow& ra = rowsA[r];
            const TableRow& rb = rowsB[r];
            if (ra.size() != rb.size())
                return false;
            for (qsizetype c = 0; c < ra.size(); ++c) {
                if (!sameInlines(ra[c], rb[c]))
                    return false;
            }
        }
        return true;
    }
    case BlockKind::Image:
        return a.as<ImageBlock>()->url() == b.as<ImageBlock>()->url() &&
               a.as<ImageBlock>()->alt() == b.as<ImageBlock>()->alt();
    case BlockKind::Math:
        return a.as<MathBlock>()->tex() == b.as<MathBlock>()->tex();
    case BlockKind::Diagram:
        return a.as<DiagramBlock>()->type() == b.as<DiagramBlock>()->type() &&
               a.as<DiagramBlock>()->source() == b.as<DiagramBlock>()->source();
    case BlockKind::List:
        return a.as<ListBlock>()->ordered() == b.as<ListBlock>()->ordered() &&
               a.as<ListBlock>()->start() == b.as<ListBlock>()->start() &&
               sameItems(a.as<ListBlock>()->items(), b.as<ListBlock>()->items());
    case BlockKind::TaskList: {
        const auto& ia = a.as<TaskListBlock>()->items();
        const auto& ib = b.as<TaskListBlock>()->items();
        // Also establishes that both lists have the same length, which the loop over the checked
        // states relies on.
        if (!sameItems(ia, ib))
            return false;
        for (qsizetype i = 0; i < ia.size(); ++i) {
            if (ia[i].checked != ib[i].checked)
                return false;
        }
        return true;
    }
    case BlockKind::Callout:
        return a.as<CalloutBlock>()->type() == b.as<CalloutBlock>()->type() &&
               a.as<CalloutBlock>()->title() == b.as<CalloutBlock>()->title();
    case BlockKind::Toggle:
        return a.as<ToggleBlock>()->title() == b.as<ToggleBlock>()->title();
    case BlockKind::FrontMatter:
        return a.as<FrontMatterBlock>()->format() == b.as<FrontMatterBlock>()->format() &&
               a.as<FrontMatterBlock>()->raw() == b.as<FrontMatterBlock>()->raw();
    // Nothing to compare beyond the kind; child blocks, if any, are walked by the callers.
    case BlockKind::Quote:
    case BlockKind::HorizontalRule:
        return true;
    }
    return true;
}

} // namespace

// Walks both trees in step with an explicit stack. Lists that are split differently are unequal
// even when their text agrees: one Text "ab" against Text "a" and Text "b" fails on sizes 1 and 2.
// Entries must not be null, as they are dereferenced without a test.
bool sameInlines(const InlineList& a, const InlineList& b) {
    std::vector<std::pair<const InlineList*, const InlineList*>> pending{{&a, &b}};
    while (!pending.empty()) {
        // Taken by value, because pop_back() destroys the pair it was read from.
        const auto [la, lb] = pending.back();
        pending.pop_back();
        if (la->size() != lb->size())
            return false;
        for (qsizetype i = 0; i < la->size(); ++i) {
            const InlineNode& na = *la->at(i);
            const InlineNode& nb = *lb->at(i);
            if (na.kind() != nb.kind() || !sameInlineFields(na, nb))
                return false;
            // The kinds are equal here and childList() depends on the kind alone, so nb has a list
            // whenever na has one.
            if (const InlineList* ca = na.childList())
                pending.emplace_back(ca, nb.childList());
        }
    }
    return true;
}

// The same walk for blocks. Inline content is finished inside sameBlockFields(), so only block
// lists are queued. Two empty lists are equal: the sizes match and nothing is pushed.
bool sameBlocks(const BlockList& a, const BlockList& b) {
    std::vector<std::pair<const BlockList*, const BlockList*>> pending{{&a, &b}};
    while (!pending.empty()) {
        const auto [la, lb] = pending.back();
        pending.pop_back();
        if (la->size() != lb->size())
            return false;
        for (qsizetype i = 0; i < la->size(); ++i) {
            const Block& ba = *la->at(i);
            const Block& bb = *lb->at(i);
            if (ba.kind() != bb.kind() || !sameBlockFields(ba, bb))
                return false;
            if (const BlockList* ca = ba.childList())
                pending.emplace_back(ca, bb.childList());
        }
    }
    return true;
}

// Decides the two roots itself and leaves their descendants to sameBlocks(); for blocks without a
// child list, kind and fields settle the result.
bool sameBlock(const Block& a, const Block& b) {
    if (a.kind() != b.kind() || !sameBlockFields(a, b))
        return false;
    const BlockList* ca = a.childList();
    return !ca || sameBlocks(*ca, *b.childList());
}
