/*
 * Sums block heights to place rows, preferring a stored measurement over a rough figure worked out
 * from the block's kind and content. Measurements are keyed by block id alone, so they are found
 * again whatever block object carries that id. An offset costs one lookup, and perhaps one
 * estimate, for each block above the index.
 */
#include "scroll_engine/block_height_cache.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The height a block adds by itself; for quotes and callouts, only their frame (the
// children add theirs).
double ownHeight(const Block& block) {
    switch (block.kind()) {
    case BlockKind::Paragraph: {
        // Eighty characters count as one line: 200 characters give ceil(2.5) = 3 lines, so 3 * 28
        // + 16 = 100. The lower clamp gives an empty paragraph one line, 44.
        const double lines = std::ceil(double(block.plainText().size()) / 80.0);
        return std::clamp(lines, 1.0, 1000.0) * 28 + 16;
    }
    case BlockKind::Heading:
        return 40 - 3 * block.as<HeadingBlock>()->level() + 16;
    case BlockKind::Code:
        return (block.as<CodeBlock>()->code().count(QLatin1Char('\n')) + 1) * 22 + 24 + 16;
    case BlockKind::Table:
        return double(block.as<TableBlock>()->rows().size()) * 40 + 24 + 16;
    case BlockKind::List:
        return double(block.as<ListBlock>()->items().size()) * 28 + 16;
    case BlockKind::TaskList:
        return double(block.as<TaskListBlock>()->items().size()) * 28 + 16;
    case BlockKind::Quote:
        return 16;
    case BlockKind::Callout:
        return 24 + 16;
    case BlockKind::Toggle:
        return 44;
    case BlockKind::Math:
        return 80;
    case BlockKind::Diagram:
        return 216;
    case BlockKind::Image:
        return 256;
    case BlockKind::HorizontalRule:
        return 40;
    case BlockKind::FrontMatter:
        return 56;
    }
    return 0;
}

} // namespace

bool BlockHeightCache::recordMeasured(const QString& blockId, double height) {
    const auto found = _measured.constFind(blockId);
    // The comparison is with the stored height, so small steps still add up: after 100, a report
    // of 100.4 is dropped and 100.6 is stored.
    if (found != _measured.cend() && std::abs(*found - height) < 0.5)
        return false;
    _measured.insert(blockId, height);
    return true;
}

void BlockHeightCache::scaleMeasured(double factor) {
    if (factor <= 0 || factor == 1)
        return;
    for (double& height : _measured)
        height = std::round(height * factor);
}

double BlockHeightCache::estimate(const Block& block) {
    // Quotes and callouts add up their children; walked with a stack of its own because
    // nesting can be arbitrarily deep. A toggle's children do not count: it starts folded.
    double total = 0;
    std::vector<const Block*> pending{&block};
    while (!pending.empty()) {
        const Block* current = pending.back();
        pending.pop_back();
        total += ownHeight(*current);
        // Only these kinds have their child list followed. A quote holding two one-line paragraphs
        // comes to 16 + 44 + 44 = 104.
        if (current->kind() == BlockKind::Quote || current->kind() == BlockKind::Callout)
            for (const BlockPtr& child : *current->childList())
                pending.push_back(child.get());
    }
    return total;
}

double BlockHeightCache::heightOf(const Block& block) const {
    const auto found = _measured.constFind(block.id());
    return found != _measured.cend() ? *found : estimate(block);
}

double BlockHeightCache::offsetOf(const BlockList& blocks, qsizetype index) const {
    double offset = topInset;
    // A negative index skips the loop and gives topInset.
    const qsizetype end = std::min(index, blocks.size());
    for (qsizetype i = 0; i < end; ++i)
        offset += heightOf(*blocks[i]);
    return offset;
}
