/*
 * Turns a block into the Markdown a user edits, and edited Markdown back into one block with a
 * chosen id. parseSingleBlock parses the text and hands the front block to cloneWithId, which
 * rebuilds it through the constructor of its kind. Blocks are held by pointers to const, so
 * another id means another object.
 */
#include "editor_core/editing/block_edit.h"

#include "editor_core/parser/markdown_parser.h"

QString editableText(const Block& block) {
    return block.toMarkdown();
}

// A null pointer gives a null string instead of being dereferenced.
QString editableText(const BlockPtr& block) {
    return block ? block->toMarkdown() : QString();
}

BlockPtr parseSingleBlock(const QString& markdown, const QString& id) {
    const VestrelDocument document = MarkdownParser().parse(markdown);
    // Text that yields no blocks still gives a paragraph with the id, so clearing a block's text
    // keeps a block in its place.
    if (document.blocks.isEmpty())
        return std::make_shared<const ParagraphBlock>(InlineList(), id);
    return cloneWithId(document.blocks.front(), id);
}

BlockPtr cloneWithId(const BlockPtr& block, const QString& id) {
    if (!block)
        return nullptr;
    const Block& b = *block;
    // A kind without a case reaches the last return and keeps its old id, so a new BlockKind needs
    // a case here.
    switch (b.kind()) {
    case BlockKind::Paragraph:
        return std::make_shared<const ParagraphBlock>(b.as<ParagraphBlock>()->content(), id);
    case BlockKind::Heading: {
        const auto* h = b.as<HeadingBlock>();
        return std::make_shared<const HeadingBlock>(h->level(), h->content(), id);
    }
    case BlockKind::Code: {
        const auto* c = b.as<CodeBlock>();
        return std::make_shared<const CodeBlock>(c->language(), c->code(), id);
    }
    case BlockKind::Table: {
        const auto* t = b.as<TableBlock>();
        // A read-on-use table is rebuilt from its cell sources and aligns; rows() is not called on
        // this path.
        if (t->isReadOnUse())
            return TableBlock::readOnUse(t->cellSources(), t->aligns(), id);
        // The cell sources go along with the rows, so the clone has both.
        return std::make_shared<const TableBlock>(t->rows(), t->aligns(), id, t->cellSources());
    }
    case BlockKind::Image: {
        const auto* i = b.as<ImageBlock>();
        return std::make_shared<const ImageBlock>(i->url(), i->alt(), id);
    }
    case BlockKind::Math:
        return std::make_shared<const MathBlock>(b.as<MathBlock>()->tex(), id);
    case BlockKind::Diagram: {
        const auto* d = b.as<DiagramBlock>();
        return std::make_shared<const DiagramBlock>(d->type(), d->source(), id);
    }
    case BlockKind::List: {
        const auto* l = b.as<ListBlock>();
        return std::make_shared<const ListBlock>(l->ordered(), l->start(), l->items(), id);
    }
    case BlockKind::TaskList:
        return std::make_shared<const TaskListBlock>(b.as<TaskListBlock>()->items(), id);
    case BlockKind::Quote:
        return std::make_shared<const QuoteBlock>(b.as<QuoteBlock>()->children(), id);
    case BlockKind::Callout: {
        const auto* c = b.as<CalloutBlock>();
        return std::make_shared<const CalloutBlock>(c->type(), c->title(), c->children(), id);
    }
    case BlockKind::Toggle: {
        const auto* t = b.as<ToggleBlock>();
        return std::make_shared<const ToggleBlock>(t->title(), t->children(), id);
    }
    case BlockKind::HorizontalRule:
        return std::make_shared<const HorizontalRuleBlock>(id);
    case BlockKind::FrontMatter: {
        const auto* f = b.as<FrontMatterBlock>();
        return std::make_shared<const FrontMatterBlock>(f->format(), f->raw(), id);
    }
    }
    return block;
}
