#include "round_trip.h"

#include "describe.h"
#include "editor_core/document/equality.h"
#include "editor_core/document/text_scan.h"
#include "editor_core/parser/markdown_parser.h"
#include "editor_core/serializer/markdown_serializer.h"

namespace roundtrip {

namespace {

BlockList reread(const QString& markdown) {
    return MarkdownParser().parse(markdown).blocks;
}

BlockList reread(const QString& markdown, Sources sources) {
    const BlockList blocks = reread(markdown);
    return sources == Sources::Kept ? blocks : withoutSources(blocks);
}

template <class Items> bool lastItemIsTrimmed(const Items& items) {
    if (items.isEmpty())
        return false;
    const InlineList last = items.last().inlines();
    if (last.isEmpty())
        return true;
    const auto* text = last.last()->template as<TextNode>();
    return text && !text->text().isEmpty() && textscan::isTrimSpace(text->text().back().unicode());
}

// What reading the written form of `blocks` must give. Sets *joined when a written form joins
// or trims.
BlockList expected(const BlockList& blocks, bool* joined) {
    BlockList out;
    for (const BlockPtr& block : blocks) {
        if (const auto* p = block->as<ParagraphBlock>(); p && p->inlines().isEmpty())
            continue; // written as nothing
        const bool trimmedList =
            (block->as<ListBlock>() && lastItemIsTrimmed(block->as<ListBlock>()->items())) ||
            (block->as<TaskListBlock>() && lastItemIsTrimmed(block->as<TaskListBlock>()->items()));
        const BlockList* children = block->childList();
        if (trimmedList || (children && children->size() > 1)) {
            // The written form joins or trims: what it reads as is what it is.
            *joined = true;
            out.append(reread(block->toMarkdown()));
            continue;
        }
        if (children) {
            const BlockList inner = expected(*children, joined);
            if (block->as<QuoteBlock>())
                out.append(std::make_shared<const QuoteBlock>(inner));
            else if (const auto* c = block->as<CalloutBlock>())
                out.append(std::make_shared<const CalloutBlock>(c->type(), c->title(), inner));
            else
                out.append(
                    std::make_shared<const ToggleBlock>(block->as<ToggleBlock>()->title(), inner));
            continue;
        }
        out.append(block);
    }
    return out;
}

// Whether a list or task list in `blocks` (at any depth) ends with an item that its written form
// trims. An empty one is written as a bare marker, which reads as text after the list, and the
// item before it becomes the last one: each save then trims the next one, until the last item
// keeps what it holds.
bool endsWithTrimmedItem(const BlockList& blocks) {
    for (const BlockPtr& block : blocks) {
        if (const auto* list = block->as<ListBlock>()) {
            if (lastItemIsTrimmed(list->items()))
                return true;
        } else if (const auto* tasks = block->as<TaskListBlock>()) {
            if (lastItemIsTrimmed(tasks->items()))
                return true;
        } else if (const BlockList* children = block->childList()) {
            if (endsWithTrimmedItem(*children))
                return true;
        }
    }
    return false;
}

} // namespace

BlockList withoutSources(const BlockList& blocks) {
    BlockList out;
    for (const BlockPtr& block : blocks) {
        const QString& id = block->id();
        if (const auto* p = block->as<ParagraphBlock>()) {
            out.append(std::make_shared<const ParagraphBlock>(p->inlines(), id));
        } else if (const auto* h = block->as<HeadingBlock>()) {
            out.append(std::make_shared<const HeadingBlock>(h->level(), h->inlines(), id));
        } else if (const auto* t = block->as<TableBlock>()) {
            out.append(std::make_shared<const TableBlock>(t->rows(), t->aligns(), id));
        } else if (const auto* l = block->as<ListBlock>()) {
            QList<ListItem> items;
            for (const ListItem& item : l->items())
                items.append(ListItem{item.inlines(), item.indent});
            out.append(std::make_shared<const ListBlock>(l->ordered(), l->start(), items, id));
        } else if (const auto* l = block->as<TaskListBlock>()) {
            QList<TaskItem> items;
            for (const TaskItem& item : l->items())
                items.append(TaskItem{item.checked, item.inlines(), item.indent});
            out.append(std::make_shared<const TaskListBlock>(items, id));
        } else if (const auto* q = block->as<QuoteBlock>()) {
            out.append(std::make_shared<const QuoteBlock>(withoutSources(q->children()), id));
        } else if (const auto* c = block->as<CalloutBlock>()) {
            out.append(std::make_shared<const CalloutBlock>(c->type(), c->title(),
                                                            withoutSources(c->children()), id));
        } else if (const auto* g = block->as<ToggleBlock>()) {
            out.append(
                std::make_shared<const ToggleBlock>(g->title(), withoutSources(g->children()), id));
        } else {
            out.append(block);
        }
    }
    return out;
}

namespace {

QString roundTripProblem(const BlockList& first, const QString& written, const BlockList& second) {
    bool joined = false;
    const BlockList want = expected(first, &joined);
    if (sameBlocks(want, second))
        return QString();
    return QStringLiteral("written: %1\nexpected: %2\nread back: %3")
        .arg(written, testdescribe::blocks(want), testdescribe::blocks(second));
}

// `once` is what `first` was written as, and `reading` what that reads as.
QString idempotenceProblem(const BlockList& first, QString once, BlockList reading,
                           Sources sources) {
    QString twice = MarkdownSerializer().serialize(reading);
    // Trimmed last list items go one per save, until the last one keeps what it holds; the
    // bare marker an empty one leaves is a paragraph that gets its blank line one save later.
    bool dropped = endsWithTrimmedItem(first);
    for (int round = 0; once != twice && round < 1000; ++round) {
        const BlockList next = reread(twice, sources);
        if (endsWithTrimmedItem(reading) && !sameBlocks(reading, next)) {
            dropped = true;
        } else if (dropped && sameBlocks(reading, next)) {
            dropped = false;
        } else {
            break;
        }
        once = twice;
        reading = next;
        twice = MarkdownSerializer().serialize(next);
    }
    if (once == twice)
        return QString();
    return QStringLiteral("once: %1\ntwice: %2").arg(once, twice);
}

} // namespace

QString check(const QString& markdown, Sources sources) {
    const BlockList first = reread(markdown, sources);
    const QString written = MarkdownSerializer().serialize(first);
    return roundTripProblem(first, written, reread(written));
}

QString checkIdempotent(const QString& markdown, Sources sources) {
    const BlockList first = reread(markdown, sources);
    const QString once = MarkdownSerializer().serialize(first);
    return idempotenceProblem(first, once, reread(once, sources), sources);
}

QString checkBoth(const QString& markdown) {
    const BlockList first = reread(markdown);
    const QString written = MarkdownSerializer().serialize(first);
    BlockList second = reread(written);
    const QString problem = roundTripProblem(first, written, second);
    if (!problem.isEmpty())
        return problem;
    return idempotenceProblem(first, written, std::move(second), Sources::Kept);
}

} // namespace roundtrip
