#pragma once

#include "editor_core/document/blocks.h"

#include <QHash>
#include <QString>

// Row heights of one tab's blocks, in logical pixels: measured where a row has been laid out,
// estimated from the block where it has not. Together they give the scroll offset of any
// block without building the rows above it. Entries outlive deleted blocks, and a changed
// block keeps its old height until its row is measured again.
class BlockHeightCache {
public:
    // The space above the first row in normal mode.
    static constexpr double topInset = 24.0;

    // Stores a row's laid-out height; false (and nothing stored) when a height is known and
    // the new one differs by less than half a pixel, so that reports cannot feed back.
    bool recordMeasured(const QString& blockId, double height);

    // An estimate for a block whose row was never laid out.
    static double estimate(const Block& block);

    // The measured height of the block, else its estimate.
    double heightOf(const Block& block) const;

    // The top of block `index` in the scrolled content: topInset plus the heights of the
    // blocks before it. An index past the end gives the bottom of the last block.
    double offsetOf(const BlockList& blocks, qsizetype index) const;

    // Scales every measured height (a larger or smaller font): they serve as estimates until
    // their rows are measured again.
    void scaleMeasured(double factor);

    const QHash<QString, double>& measured() const { return _measured; }

private:
    QHash<QString, double> _measured;
};
