#pragma once

#include "editor_core/document/block_id_index.h"
#include "editor_core/document/blocks.h"
#include "scroll_engine/block_height_cache.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QHash>
#include <QMargins>
#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>
#include <vector>

class MeasureSize;
class QScrollBar;
class QTimer;
class ScrollPosition;

// A vertically scrolling list of block rows that builds only the rows near the visible part:
// those within `buildMargin` pixels above or below the viewport. Every other block takes its
// measured height from the height cache, else the cache's estimate, so the scroll offset of any
// block is known without building the blocks above it.
//
// Rows within `eagerMargin` of the viewport are built before the frame that shows them; the
// rest of the margin is built after frames, a slice of at most `idleSliceMs` at a time, nearest
// to the viewport first, so that a frame builds little more than what it shows.
//
// Rows are keyed by block id: a row keeps its widget (and whatever state it holds) when blocks
// before it are inserted or removed, and is built again only when its block object changes or
// rebuildRows() is called. Each row is at most maxRowWidth wide, aligned inside the content
// margins, and wrapped in a MeasureSize that records its laid-out height in the cache after the
// frame is drawn. When heights change, the block at the top of the viewport keeps its place on
// screen and the rows below move.
//
// The list follows a ScrollPosition (the tab's, which outlives the list): it reports the scroll
// range and user scrolling to it and moves when it changes. A scroll bar overlays the right edge
// while scrolling.
class VirtualBlockList : public QAbstractScrollArea {
    Q_OBJECT
public:
    using RowBuilder = std::function<QWidget*(const BlockPtr& block)>;
    // Brings a built row up to date with a changed block in place; false when it cannot, and the
    // row is then built again.
    using RowUpdater = std::function<bool(QWidget* row, const BlockPtr& block)>;

    // Rows are built this far beyond the viewport, in logical pixels.
    static constexpr int buildMargin = 2000;
    // Rows this near the viewport are built at once; the others within buildMargin after the
    // frame.
    static constexpr int eagerMargin = 300;
    // The longest stretch of building rows after a frame, in milliseconds (at least one row).
    static constexpr int idleSliceMs = 10;

    // Whether rows within buildMargin still wait to be built after the next frame.
    bool hasPendingRows() const { return _pendingRows; }

    explicit VirtualBlockList(QWidget* parent = nullptr);
    ~VirtualBlockList() override;

    // Makes the rows; the list owns every widget it returns. Call before setBlocks.
    void setRowBuilder(RowBuilder builder);
    // Optional: lets a row whose block object changed keep its widget (an edit field being typed
    // in). Without it such a row is built again.
    void setRowUpdater(RowUpdater updater);

    // Binds the list to a scroll position (attaching it) and a height cache, both owned by the
    // caller and living longer than the binding. Without them the list uses its own.
    void setScrollPosition(ScrollPosition* position);
    ScrollPosition* scrollPosition() const;
    void setHeightCache(BlockHeightCache* cache);
    BlockHeightCache* heightCache() const;

    void setBlocks(const BlockList& blocks);
    const BlockList& blocks() const { return _blocks; }

    // The space around the rows (left, top, right, bottom); the top is the space above the
    // first row.
    void setContentMargins(const QMargins& margins);
    QMargins contentMargins() const { return _margins; }
    // The widest a row may be; 0 or less means the whole width inside the margins.
    void setMaxRowWidth(int width);
    int maxRowWidth() const { return _maxRowWidth; }
    // Qt::AlignLeft (the default) or Qt::AlignHCenter: where a narrower row sits.
    void setRowAlignment(Qt::Alignment alignment);
    Qt::Alignment rowAlignment() const { return _alignment; }

    // Builds every built row again (settings, theme or font changes): those the viewport shows
    // at once, the rest of the margin after the frame.
    void rebuildRows();
    // Scales the heights of the blocks without a built row, and the cache's measured heights,
    // by factor (the text grew or shrank by it): until each row is built again and measured,
    // the scroll range and offsets stay close. The block at the top of the viewport keeps its
    // place on screen.
    void scaleUnbuiltHeights(double factor);
    // Builds one row again, if it is built (its block now shows differently).
    void rebuildRow(const QString& blockId);
    // Repaints every built row without rebuilding it (focus changes).
    void repaintRows();
    // Lays the built rows out again after their content changed size.
    void relayoutRows();

    // The row widget of a block, or nullptr when it is not built.
    QWidget* rowFor(const QString& blockId) const;
    // The built row widgets, in block order.
    QList<QWidget*> builtRows() const;
    // The ids of the built rows, in block order.
    QStringList builtRowIds() const;
    // Where a key went: the index of the block with that id, or -1 when it is gone.
    qsizetype indexOfKey(const QString& blockId) const;

    // The top of block `index` in the scrolled content: the top margin plus the heights of the
    // blocks before it (a row's laid-out height where built, else the cache's). An index past
    // the end gives the bottom of the last block.
    double offsetOfIndex(qsizetype index) const;
    double offsetOfBlock(const QString& blockId) const;
    // The height the list uses for block `index`.
    double heightOfIndex(qsizetype index) const;
    // The full height of the content, margins included.
    double contentHeight() const;
    // The index of the block at a content y, clamped to the list; -1 when empty.
    qsizetype indexAtOffset(double y) const;
    // The index of the first block whose row reaches into the viewport; -1 when empty.
    qsizetype firstVisibleIndex() const;

    // The rectangle a row occupies in viewport coordinates (empty when the block is gone).
    QRect rowRect(const QString& blockId) const;

    // Scrolls so that the block's top sits `topSpace` pixels below the viewport's top.
    void scrollToBlock(const QString& blockId, bool animated = false, double topSpace = 0);
    // Scrolls as little as possible so that rect (in the row's coordinates; the whole row when
    // empty) is visible with `margin` pixels to spare.
    void ensureVisible(const QString& blockId, const QRect& rectInRow = {}, int margin = 24);

    // The overlay scroll bar (shown only while scrolling).
    QScrollBar* overlayScrollBar() const { return _bar; }

signals:
    // Rows were built, removed or moved.
    void rowsLaidOut();
    // A row widget was built for a block (also when rebuilt).
    void rowBuilt(const QString& blockId, QWidget* row);
    // A row widget is about to be deleted.
    void rowRemoved(const QString& blockId, QWidget* row);
    // A row's size was reported after a frame and stored in the height cache.
    void rowMeasured(const QString& blockId, double height);

protected:
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Row {
        BlockPtr block;
        MeasureSize* wrapper = nullptr;
        int height = -1; // laid-out height at _rowWidth, -1 when stale
    };

    void _onOffsetChanged(double offset);
    void _onMeasured(const QString& blockId, const MeasureSize* wrapper, const QSize& size);
    void _onRowGeometryChanged(const QString& blockId);
    void _layout();
    void _scheduleLayout();
    void _layoutPass();
    // Builds the rows the margin still lacks, for at most idleSliceMs.
    void _buildPendingSlice();
    void _schedulePendingSlice();
    // setBlocks' fast path when only blocks keeping their ids and places changed; false (and
    // nothing done) otherwise.
    bool _replaceInPlace(const BlockList& blocks);
    void _buildRow(qsizetype index);
    void _removeRow(const QString& blockId);
    int _measureRow(Row& row) const;
    void _ensurePrefix() const;
    void _invalidateFrom(qsizetype index);
    void _setHeight(qsizetype index, double height);
    double _baseHeight(qsizetype index) const;
    void _updateExtent();
    void _setOffsetQuietly(double offset);
    void _anchor(qsizetype& index, double& screenY) const;
    void _restoreAnchor(qsizetype index, double screenY);
    // After new blocks: the anchor block back at screenY, the extent and the rows laid out.
    void _settle(const QString& anchorId, double screenY);
    int _rowWidth() const;
    int _rowX(int rowWidth) const;
    void _syncScrollBar();
    void _flashScrollBar();
    void _scrollBy(double delta);

    RowBuilder _builder;
    RowUpdater _updater;
    QPointer<ScrollPosition> _position;
    std::unique_ptr<ScrollPosition> _ownPosition;
    BlockHeightCache* _cache = nullptr;
    std::unique_ptr<BlockHeightCache> _ownCache;

    BlockList _blocks;
    BlockIdIndex _indexOfId; // the first block of each id
    // The index of a built row's block (0 for an id no block has).
    qsizetype _rowIndex(const QString& blockId) const;
    QHash<QString, Row> _rows;
    std::vector<double> _heights;
    mutable std::vector<double> _prefix; // _prefix[i]: sum of the heights before block i
    mutable qsizetype _prefixValid = 0;  // _prefix is right for indices up to this one

    QMargins _margins{0, 24, 0, 24};
    int _maxRowWidth = 0;
    Qt::Alignment _alignment = Qt::AlignLeft;
    int _laidOutWidth = -1;
    int _shownOffset = 0; // the offset the rows are positioned for, rounded
    bool _inLayout = false;
    bool _layoutAgain = false;
    bool _settingOffset = false;
    bool _layoutScheduled = false;
    // Rows within buildMargin wait to be built; a slice is queued for after the frame.
    bool _pendingRows = false;
    bool _slicePosted = false;
    // Rows were built, moved or scrolled since the viewport was last drawn: a slice waits for
    // the frame that shows them.
    bool _frameDue = false;
    // The next layout builds only the rows the viewport shows before its frame.
    bool _viewportOnly = false;
    // While a slice builds: how long it has run.
    bool _slicing = false;
    QElapsedTimer _sliceClock;
    bool _heightsChanged = false;
    bool _pinnedToEnd = false;

    QScrollBar* _bar = nullptr;
    QTimer* _barHide = nullptr;
    bool _syncingBar = false;
};
