/*
 * Shows a long list of blocks while building widgets only for those near the viewport; a known or
 * estimated height for each block gives the content its full size. _heights runs parallel to
 * _blocks, _prefix holds its running sums and is brought up to date on demand, and _rows maps
 * block ids to built rows. Changes of blocks, width or offset lead to _layout, which measures,
 * removes, builds and places rows. Around such changes the block at the top of the viewport serves
 * as an anchor, so that new heights above it do not move what is being read. Rows farther out are
 * built in short timed slices between frames.
 */
#include "scroll_engine/virtual_block_list.h"

#include "scroll_engine/measure_size.h"
#include "scroll_engine/scroll_position.h"

#include <QApplication>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Pixels one wheel line and one arrow key move.
constexpr double lineStep = 20;
constexpr double arrowStep = 40;
// How long the scroll bar stays after the last scroll.
constexpr int scrollBarLingerMs = 900;
constexpr int scrollBarWidth = 10;

} // namespace

VirtualBlockList::VirtualBlockList(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);

    // The list owns a cache and a position from the start, so passing null to setHeightCache or
    // setScrollPosition has something to fall back to.
    _ownCache = std::make_unique<BlockHeightCache>();
    _cache = _ownCache.get();
    _ownPosition = std::make_unique<ScrollPosition>();
    // This already runs a layout, before _bar is created, so the scroll bar methods have to check
    // _bar first.
    setScrollPosition(_ownPosition.get());

    // The bar is a plain child lying over the content, with the built-in bars switched off, so
    // showing it takes no width from the rows and causes no new layout.
    _bar = new QScrollBar(Qt::Vertical, this);
    _bar->hide();
    _bar->setCursor(Qt::ArrowCursor);
    connect(_bar, &QScrollBar::valueChanged, this, [this](int value) {
        // A value written by _syncScrollBar must not come back as a user scroll: the bar holds
        // whole pixels, so an offset of 10.4 would become 10, and a running animation would stop.
        if (_syncingBar || !_position)
            return;
        _position->setOffsetFromView(value);
    });
    connect(_bar, &QScrollBar::sliderPressed, this, [this] { _flashScrollBar(); });
    _barHide = new QTimer(this);
    _barHide->setSingleShot(true);
    _barHide->setInterval(scrollBarLingerMs);
    connect(_barHide, &QTimer::timeout, this, [this] {
        // While the slider is held or the pointer is over the bar, the timer starts again and asks
        // the same question after the next interval.
        if (_bar->isSliderDown() || _bar->underMouse())
            _barHide->start();
        else
            _bar->hide();
    });
}

VirtualBlockList::~VirtualBlockList() {
    // The position may live on without this view. Disconnecting first also keeps the destroyed
    // handler from calling setScrollPosition while the members, _ownPosition among them, are being
    // torn down.
    if (_position) {
        disconnect(_position, nullptr, this, nullptr);
        _position->detach();
    }
}

void VirtualBlockList::setRowBuilder(RowBuilder builder) {
    _builder = std::move(builder);
    // Existing rows came from the earlier builder, so they are all replaced. A new updater needs
    // no such step, as it is only asked when a block changes.
    rebuildRows();
}

void VirtualBlockList::setRowUpdater(RowUpdater updater) {
    _updater = std::move(updater);
}

void VirtualBlockList::setScrollPosition(ScrollPosition* position) {
    if (!position)
        position = _ownPosition.get();
    if (_position == position)
        return;
    if (_position) {
        disconnect(_position, nullptr, this, nullptr);
        _position->detach();
    }
    _position = position;
    connect(position, &ScrollPosition::offsetChanged, this,
            [this](double offset) { _onOffsetChanged(offset); });
    // Whoever owns the position may delete it while it is in use; the list then goes back to its
    // own.
    connect(position, &QObject::destroyed, this, [this] {
        if (!_position)
            setScrollPosition(_ownPosition.get());
    });
    position->attach();
    // The position may arrive with an offset and range from other content. Updating the extent
    // first brings the offset into this content's range before the layout picks rows by it.
    _updateExtent();
    _syncScrollBar();
    _layout();
}

ScrollPosition* VirtualBlockList::scrollPosition() const {
    return _position;
}

void VirtualBlockList::setHeightCache(BlockHeightCache* cache) {
    if (!cache)
        cache = _ownCache.get();
    if (_cache == cache)
        return;
    // Only the pointer is kept, so the caller must keep the cache alive for as long as it is set
    // here.
    _cache = cache;
    for (qsizetype i = 0; i < _blocks.size(); ++i) {
        const auto row = _rows.constFind(_blocks[i]->id());
        // A measured row knows its height better than any cache, so only blocks without one take
        // their height from the new cache.
        if (row == _rows.cend() || row->height < 0)
            _heights[i] = _cache->heightOf(*_blocks[i]);
    }
    _invalidateFrom(0);
    _layout();
}

BlockHeightCache* VirtualBlockList::heightCache() const {
    return _cache;
}

void VirtualBlockList::setBlocks(const BlockList& blocks) {
    // The block at the top of the viewport keeps its place on screen when blocks above it come
    // or go; at the very top the content simply grows downwards.
    QString anchorId;
    double anchorY = 0;
    // The anchor must be read now, while _blocks and _heights still describe what is on screen. It
    // is remembered by id because its index may change.
    if (_position && _position->offset() > 0) {
        qsizetype anchorIndex = -1;
        _anchor(anchorIndex, anchorY);
        if (anchorIndex >= 0)
            anchorId = std::as_const(_blocks)[anchorIndex]->id();
    }

    if (_replaceInPlace(blocks)) {
        _settle(anchorId, anchorY);
        return;
    }

    // These three belong together: oldIndex gives a place in oldBlocks, and the same place in
    // oldHeights holds that block's height.
    const BlockList oldBlocks = std::move(_blocks);
    const std::vector<double> oldHeights = std::move(_heights);
    const BlockIdIndex oldIndex = std::move(_indexOfId);

    _blocks = blocks;
    _indexOfId.build(_blocks);
    _heights.assign(size_t(_blocks.size()), 0.0);

    // Rows whose block is gone or changed go (a changed one may be updated in place).
    QStringList gone;
    // Ids to remove are collected first, because _removeRow erases from _rows and would upset this
    // iteration.
    for (auto it = _rows.begin(); it != _rows.end(); ++it) {
        const qsizetype at = indexOfKey(it.key());
        if (at < 0) {
            gone.append(it.key());
            continue;
        }
        const BlockPtr& block = _blocks[at];
        // Blocks are compared by pointer: the same object counts as unchanged, and a new object
        // under the same id counts as an edit.
        if (it->block == block)
            continue;
        QWidget* widget = it->wrapper->child();
        // When the updater returns true the widget stays and takes the new block; the height of -1
        // marks it for measuring in the loop below. Otherwise the row is removed and the layout
        // builds a new one if it is in range.
        if (_updater && widget && _updater(widget, block)) {
            it->block = block;
            it->height = -1;
        } else {
            gone.append(it.key());
        }
    }
    for (const QString& id : gone)
        _removeRow(id);

    for (qsizetype i = 0; i < _blocks.size(); ++i) {
        const BlockPtr& block = _blocks[i];
        const auto row = _rows.find(block->id());
        // When several blocks share an id, the row belongs only to the one the index finds; the
        // others take the height of an unbuilt block.
        if (row != _rows.end() && _rowIndex(block->id()) == i) {
            if (row->height < 0)
                row->height = _measureRow(*row);
            _heights[size_t(i)] = row->height;
            continue;
        }
        // An unchanged block keeps the height it had (cheaper than estimating it again).
        const qsizetype before = oldIndex.indexOf(oldBlocks, block->id());
        if (before >= 0 && oldBlocks[before] == block)
            _heights[size_t(i)] = oldHeights[size_t(before)];
        else
            _heights[size_t(i)] = _cache->heightOf(*block);
    }
    // One entry more than there are blocks: heights 30 and 50 give the sums 0, 30, 80, the last
    // being the bottom of the content.
    _prefix.assign(size_t(_blocks.size()) + 1, 0.0);
    _prefixValid = 0;
    _settle(anchorId, anchorY);
}

void VirtualBlockList::_settle(const QString& anchorId, double anchorY) {
    // The block that was at the top of the viewport stays where it was.
    if (!anchorId.isEmpty()) {
        // If the anchor block itself was deleted, the offset is left as it is and only kept within
        // the new extent.
        const qsizetype at = indexOfKey(anchorId);
        if (at >= 0)
            _restoreAnchor(at, anchorY);
    }
    _updateExtent();
    _layout();
}

bool VirtualBlockList::_replaceInPlace(const BlockList& blocks) {
    // Typing replaces one block by another with the same id and leaves the rest as they were:
    // then only the replaced entries change, and the ids' places and the heights above the
    // first of them stay valid.
    if (blocks.size() != _blocks.size() || _blocks.isEmpty() ||
        _heights.size() != size_t(_blocks.size()))
        return false;
    // Nothing is written until every block has been checked, so a false return leaves the list
    // untouched for the full pass in setBlocks.
    QList<qsizetype> changed;
    const BlockList& shown = _blocks;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        if (blocks[i] == shown[i])
            continue;
        if (blocks[i]->id() != shown[i]->id())
            return false;
        // Only the first of blocks sharing an id is keyed; leave such lists to the full pass.
        if (indexOfKey(blocks[i]->id()) != i)
            return false;
        changed.append(i);
    }
    // Only the replaced entries are written: the list stays this view's own and is never
    // copied whole on a keystroke.
    for (const qsizetype i : std::as_const(changed))
        _blocks[i] = blocks[i];
    for (const qsizetype i : std::as_const(changed)) {
        const BlockPtr& block = std::as_const(_blocks)[i];
        const auto row = _rows.find(block->id());
        if (row != _rows.end() && row->block != block) {
            QWidget* widget = row->wrapper->child();
            if (_updater && widget && _updater(widget, block)) {
                row->block = block;
                row->height = -1;
            } else {
                _removeRow(block->id());
            }
        }
        // The row is looked up again because it may just have been removed; its height then comes
        // from the cache until a layout builds it anew.
        const auto kept = _rows.find(block->id());
        if (kept != _rows.end()) {
            if (kept->height < 0)
                kept->height = _measureRow(*kept);
            _heights[size_t(i)] = kept->height;
        } else {
            _heights[size_t(i)] = _cache->heightOf(*block);
        }
    }
    // Indexes were appended in rising order, so the first is the lowest, and the sums up to the
    // top of that block stay valid.
    if (!changed.isEmpty())
        _invalidateFrom(changed.first());
    return true;
}

void VirtualBlockList::setContentMargins(const QMargins& margins) {
    if (_margins == margins)
        return;
    _margins = margins;
    _layout();
}

void VirtualBlockList::setMaxRowWidth(int width) {
    if (_maxRowWidth == width)
        return;
    _maxRowWidth = width;
    _layout();
}

void VirtualBlockList::setRowAlignment(Qt::Alignment alignment) {
    if (_alignment == alignment)
        return;
    _alignment = alignment;
    _layout();
}

void VirtualBlockList::rebuildRows() {
    // The keys are copied because _removeRow changes _rows. _heights keeps its values, so offsets
    // hold while the rows are replaced.
    const QStringList ids = _rows.keys();
    for (const QString& id : ids)
        _removeRow(id);
    // Every row is new: the frame waits only for those it shows.
    _viewportOnly = true;
    _layout();
    _viewportOnly = false;
}

void VirtualBlockList::scaleUnbuiltHeights(double factor) {
    if (factor <= 0 || factor == 1)
        return;
    // Both the anchor and whether the view is at its end have to be read before any height
    // changes.
    qsizetype anchorIndex = -1;
    double anchorY = 0;
    _anchor(anchorIndex, anchorY);
    _pinnedToEnd = _position && _position->maxExtent() > 0 &&
                   _position->offset() >= _position->maxExtent() - 0.5;
    // _heights holds copies of cached values, so both have to be scaled. Built rows are left out
    // below: their heights come from their widgets.
    _cache->scaleMeasured(factor);
    std::vector<bool> built(size_t(_blocks.size()), false);
    for (auto it = _rows.cbegin(); it != _rows.cend(); ++it) {
        const qsizetype index = indexOfKey(it.key());
        if (index >= 0)
            built[size_t(index)] = true;
    }
    for (size_t i = 0; i < built.size(); ++i) {
        if (!built[i])
            _heights[i] = std::round(_heights[i] * factor);
    }
    _invalidateFrom(0);
    // The offset is corrected before the layout, which would otherwise choose rows around a place
    // the user was not looking at.
    _restoreAnchor(anchorIndex, anchorY);
    _updateExtent();
    _layout();
}

void VirtualBlockList::rebuildRow(const QString& blockId) {
    // A block without a row needs nothing: its row is built from the current block when it comes
    // into range.
    if (!_rows.contains(blockId))
        return;
    _removeRow(blockId);
    _layout();
}

void VirtualBlockList::repaintRows() {
    for (const Row& row : std::as_const(_rows))
        row.wrapper->update();
}

void VirtualBlockList::relayoutRows() {
    // A negative height means "measure again"; the layout pass does so at the current row width.
    for (Row& row : _rows)
        row.height = -1;
    _layout();
}

QWidget* VirtualBlockList::rowFor(const QString& blockId) const {
    const auto row = _rows.constFind(blockId);
    return row == _rows.cend() ? nullptr : row->wrapper->child();
}

QStringList VirtualBlockList::builtRowIds() const {
    QStringList ids = _rows.keys();
    // _rows is a hash without a useful order, so the ids are sorted by their place in the list.
    std::sort(ids.begin(), ids.end(),
              [this](const QString& a, const QString& b) { return _rowIndex(a) < _rowIndex(b); });
    return ids;
}

QList<QWidget*> VirtualBlockList::builtRows() const {
    QList<QWidget*> rows;
    for (const QString& id : builtRowIds())
        rows.append(_rows.value(id).wrapper->child());
    return rows;
}

qsizetype VirtualBlockList::indexOfKey(const QString& blockId) const {
    return _indexOfId.indexOf(_blocks, blockId);
}

qsizetype VirtualBlockList::_rowIndex(const QString& blockId) const {
    // An id that is not in the list gives 0, which looks like a real place. Code that must notice
    // a missing block uses indexOfKey and tests for a negative result.
    return std::max<qsizetype>(0, indexOfKey(blockId));
}

double VirtualBlockList::offsetOfIndex(qsizetype index) const {
    _ensurePrefix();
    // The block count itself is a valid index and gives the bottom of the last block. With a top
    // margin of 10 and heights 30 and 50, index 1 gives 40 and index 2 gives 90.
    const qsizetype at = std::clamp<qsizetype>(index, 0, _blocks.size());
    return _margins.top() + _prefix[size_t(at)];
}

double VirtualBlockList::offsetOfBlock(const QString& blockId) const {
    const qsizetype index = indexOfKey(blockId);
    return index < 0 ? _margins.top() : offsetOfIndex(index);
}

double VirtualBlockList::heightOfIndex(qsizetype index) const {
    return index >= 0 && index < _blocks.size() ? _heights[size_t(index)] : 0.0;
}

double VirtualBlockList::contentHeight() const {
    return offsetOfIndex(_blocks.size()) + _margins.bottom();
}

qsizetype VirtualBlockList::indexAtOffset(double y) const {
    if (_blocks.isEmpty())
        return -1;
    _ensurePrefix();
    // The first block whose bottom lies below y.
    const double inContent = y - _margins.top();
    // Skipping the leading 0 leaves the bottoms of the blocks. For heights 30 and 50 these are 30
    // and 80: y = 29 finds block 0, y = 30 finds block 1, and anything from 80 on is held to the
    // last block. A y above the content gives block 0.
    const auto first = _prefix.cbegin() + 1;
    const auto found = std::upper_bound(first, _prefix.cend(), inContent);
    return std::min<qsizetype>(found - first, _blocks.size() - 1);
}

qsizetype VirtualBlockList::firstVisibleIndex() const {
    return indexAtOffset(_position ? _position->offset() : 0.0);
}

QRect VirtualBlockList::rowRect(const QString& blockId) const {
    const auto row = _rows.constFind(blockId);
    if (row != _rows.cend())
        return row->wrapper->geometry();
    const qsizetype index = indexOfKey(blockId);
    if (index < 0)
        return {};
    const int width = _rowWidth();
    // An unbuilt row is placed by the same rule as in _layoutPass, using the whole-pixel offset
    // last shown, so that it lines up with the rows on screen.
    return QRect(_rowX(width), int(std::lround(offsetOfIndex(index))) - _shownOffset, width,
                 int(std::lround(_heights[size_t(index)])));
}

void VirtualBlockList::scrollToBlock(const QString& blockId, bool animated, double topSpace) {
    const qsizetype index = indexOfKey(blockId);
    if (index < 0 || !_position)
        return;
    // The position clamps targets to its range, so the range must match the present heights first,
    // or a block near the end could be cut short.
    _updateExtent();
    const double target = offsetOfIndex(index) - topSpace;
    if (animated)
        _position->animateTo(target);
    else
        _position->jumpTo(target);
}

void VirtualBlockList::ensureVisible(const QString& blockId, const QRect& rectInRow, int margin) {
    const qsizetype index = indexOfKey(blockId);
    if (index < 0 || !_position)
        return;
    _updateExtent();
    const double rowTop = offsetOfIndex(index);
    const double top = rectInRow.isEmpty() ? rowTop : rowTop + rectInRow.top();
    // QRect::bottom() is the last row of pixels inside the rectangle, hence the + 1 for the edge
    // below it.
    const double bottom =
        rectInRow.isEmpty() ? rowTop + _heights[size_t(index)] : rowTop + rectInRow.bottom() + 1;
    // During an animation the test is made against where it will end, so a block that is about to
    // come into view causes no jump.
    const double offset = _position->targetOffset();
    const double height = viewport()->height();
    if (top - margin < offset)
        _position->jumpTo(top - margin);
    else if (bottom + margin > offset + height)
        _position->jumpTo(std::min(top - margin, bottom + margin - height));
}

// ---- events

bool VirtualBlockList::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest)
        _scheduleLayout();
    if (event->type() != QEvent::Paint)
        return QAbstractScrollArea::viewportEvent(event);
    const bool handled = QAbstractScrollArea::viewportEvent(event);
    // The paint has been handled, so changes made so far no longer hold back the next slice.
    _frameDue = false;
    // The rows still missing from the margin are built once this frame is drawn: a queued call
    // made while painting runs after the frame, before the events that follow it.
    if (_pendingRows && !_slicePosted) {
        // Several paints may come before the queued call runs; the flag keeps them from posting
        // more than one slice.
        _slicePosted = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                _slicePosted = false;
                _buildPendingSlice();
            },
            Qt::QueuedConnection);
    }
    return handled;
}

void VirtualBlockList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    const int barWidth = std::min(scrollBarWidth, width());
    // The bar is not managed by the scroll area, so it is placed by hand along the right edge.
    _bar->setGeometry(width() - barWidth, 0, barWidth, height());
    _layout();
}

void VirtualBlockList::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    // A hidden list builds no rows, so they have to be built when it appears.
    _layout();
}

void VirtualBlockList::wheelEvent(QWheelEvent* event) {
    // With Ctrl held the event is left to the parent widget.
    if (event->modifiers() & Qt::ControlModifier) {
        event->ignore();
        return;
    }
    double delta = 0;
    // Devices that report pixels are followed exactly. Otherwise one notch is an angle of 120, so
    // with three wheel lines it moves 120 / 120 * 3 * 20 = 60 pixels.
    if (!event->pixelDelta().isNull())
        delta = event->pixelDelta().y();
    else
        delta = event->angleDelta().y() / 120.0 * QApplication::wheelScrollLines() * lineStep;
    if (delta == 0) {
        event->ignore();
        return;
    }
    // Turning the wheel up gives a positive delta but must lower the offset, hence the sign.
    _scrollBy(-delta);
    event->accept();
}

void VirtualBlockList::keyPressEvent(QKeyEvent* event) {
    // Shift and the keypad flag are masked out, so these keys scroll the same with or without
    // them.
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    // A page is nine tenths of the viewport, which leaves some of the old content in sight; a tiny
    // viewport still moves by one arrow step.
    const double page = std::max(arrowStep, viewport()->height() * 0.9);
    if (modifiers == Qt::NoModifier || modifiers == Qt::ControlModifier) {
        switch (event->key()) {
        case Qt::Key_PageDown:
            _scrollBy(page);
            return;
        case Qt::Key_PageUp:
            _scrollBy(-page);
            return;
        case Qt::Key_Home:
            if (_position)
                _position->setOffsetFromView(0);
            _flashScrollBar();
            return;
        case Qt::Key_End:
            if (_position)
                _position->setOffsetFromView(_position->maxExtent());
            _flashScrollBar();
            return;
        default:
            break;
        }
    }
    if (modifiers == Qt::NoModifier) {
        switch (event->key()) {
        case Qt::Key_Down:
            _scrollBy(arrowStep);
            return;
        case Qt::Key_Up:
            _scrollBy(-arrowStep);
            return;
        default:
            break;
        }
    }
    // Keys not used here go on to the parent widget.
    event->ignore();
}

void VirtualBlockList::_scrollBy(double delta) {
    if (!_position)
        return;
    _position->setOffsetFromView(_position->offset() + delta);
    _flashScrollBar();
}

// ---- following the scroll position and the rows

void VirtualBlockList::_onOffsetChanged(double) {
    _syncScrollBar();
    // A quiet change comes from restoring the anchor, which happens inside a layout or just before
    // one, so neither another layout nor the bar's appearance is wanted.
    if (_settingOffset)
        return;
    _flashScrollBar();
    _layout();
}

void VirtualBlockList::_onMeasured(const QString& blockId, const MeasureSize* wrapper,
                                   const QSize& size) {
    const auto row = _rows.constFind(blockId);
    if (row == _rows.cend() || row->wrapper != wrapper)
        return;
    // The report only feeds the cache; the height used for placing the row was already set by
    // _measureRow.
    if (_cache->recordMeasured(blockId, size.height()))
        emit rowMeasured(blockId, size.height());
}

void VirtualBlockList::_onRowGeometryChanged(const QString& blockId) {
    const auto row = _rows.find(blockId);
    if (row == _rows.end())
        return;
    row->height = -1;
    _scheduleLayout();
}

void VirtualBlockList::_scheduleLayout() {
    // Rows report content changes as posted events, often many at once; one layout serves
    // them all, and it still runs before the frame (which is a low-priority event).
    if (_layoutScheduled)
        return;
    _layoutScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the layout runs, so that a change reported during it can schedule
            // another.
            _layoutScheduled = false;
            _layout();
        },
        Qt::QueuedConnection);
}

void VirtualBlockList::_layout() {
    // A layout can lead back here, for example when a shrinking extent clamps the offset and
    // _onOffsetChanged asks for a layout. The request is noted and served by another pass rather
    // than a nested one.
    if (_inLayout) {
        _layoutAgain = true;
        return;
    }
    _inLayout = true;
    int passes = 0;
    do {
        _layoutAgain = false;
        // At most eight passes run, so rows that keep changing each other's heights cannot hold
        // the loop forever.
        _layoutPass();
    } while (_layoutAgain && ++passes < 8);
    _inLayout = false;
    _schedulePendingSlice();
    // Emitted after _inLayout is cleared, so a listener that changes the list gets a layout of its
    // own.
    emit rowsLaidOut();
}

void VirtualBlockList::_layoutPass() {
    if (!_position)
        return;
    qsizetype anchorIndex = -1;
    double anchorY = 0;
    _anchor(anchorIndex, anchorY);
    // A view scrolled to the very end stays there while rows change height.
    _pinnedToEnd =
        _position->maxExtent() > 0 && _position->offset() >= _position->maxExtent() - 0.5;
    _heightsChanged = false;

    const int width = _rowWidth();
    // A new width can wrap text differently, so the heights of all built rows are out of date.
    if (width != _laidOutWidth) {
        _laidOutWidth = width;
        for (Row& row : _rows)
            row.height = -1;
    }
    for (auto it = _rows.begin(); it != _rows.end(); ++it) {
        if (it->height >= 0)
            continue;
        it->height = _measureRow(*it);
        _setHeight(_rowIndex(it.key()), it->height);
    }
    if (_heightsChanged)
        _restoreAnchor(anchorIndex, anchorY);

    const double viewHeight = viewport()->height();
    bool pending = false;
    int builtInSlice = 0;
    // Building a row replaces an estimate with a measured height, which can move other blocks into
    // or out of range. The range is worked out again until a round changes no height, four times
    // at most.
    for (int round = 0; round < 4; ++round) {
        _heightsChanged = false;
        _ensurePrefix();
        // These starting values describe empty ranges. Without a builder, without blocks, or while
        // the list is hidden they stay so, and all rows count as outside and are removed.
        qsizetype first = 0, last = -1, eagerFirst = 0, eagerLast = -1;
        if (_builder && !_blocks.isEmpty() && isVisible() && viewHeight > 0) {
            const double offset = _position->offset();
            // The last block that starts above a content y.
            const auto lastStartingAbove = [this](double y) {
                // The search runs over block tops. With tops 0 and 30, y = 30 gives block 0, since
                // a block starting exactly at y does not reach above it. A result of -1, for a y
                // at or above the content's top, is raised by the std::max at the calls.
                const double inContent = y - _margins.top();
                return qsizetype(std::lower_bound(_prefix.cbegin(),
                                                  _prefix.cbegin() + _blocks.size(), inContent) -
                                 _prefix.cbegin() - 1);
            };
            first = indexAtOffset(offset - buildMargin);
            last = std::max(lastStartingAbove(offset + viewHeight + buildMargin), first);
            // Two ranges are used: rows from first to last may stay, while those from eagerFirst
            // to eagerLast are built in this pass.
            const int eager = _viewportOnly ? 0 : eagerMargin;
            eagerFirst = indexAtOffset(offset - eager);
            eagerLast = std::max(lastStartingAbove(offset + viewHeight + eager), eagerFirst);
        }
        QStringList outside;
        for (auto it = _rows.cbegin(); it != _rows.cend(); ++it) {
            const qsizetype index = indexOfKey(it.key());
            if (index < first || index > last)
                outside.append(it.key());
        }
        for (const QString& id : outside)
            _removeRow(id);
        const auto needsRow = [this](qsizetype i) {
            const QString& id = _blocks[i]->id();
            // For a repeated id only the block the index finds gets a row; without this test the
            // others would compete for the same key.
            return !_rows.contains(id) && _rowIndex(id) == i;
        };
        for (qsizetype i = eagerFirst; i <= eagerLast; ++i) {
            if (needsRow(i))
                _buildRow(i);
        }
        // The rest of the margin, nearest first: below the viewport, then above it. Outside a
        // slice they only wait; a slice builds them until its time is up.
        pending = false;
        const auto buildPending = [&](qsizetype i) {
            if (!needsRow(i))
                return true;
            // The count lets a slice build one row even if its time is already used up, so each
            // slice makes progress.
            if (!_slicing || (builtInSlice > 0 && _sliceClock.elapsed() >= idleSliceMs)) {
                pending = true;
                return false;
            }
            _buildRow(i);
            ++builtInSlice;
            return true;
        };
        if (last >= first) {
            for (qsizetype i = eagerLast + 1; i <= last && buildPending(i); ++i) {
            }
            for (qsizetype i = eagerFirst - 1; i >= first && !pending && buildPending(i); --i) {
            }
        }
        if (!_heightsChanged)
            break;
        // The new heights may have moved the anchor, so the offset follows it before the next
        // round picks its range.
        _restoreAnchor(anchorIndex, anchorY);
    }
    _pendingRows = pending;
    _updateExtent();

    // Position the rows; a pure scroll moves the pixels already drawn.
    const int shown = int(std::lround(_position->offset()));
    if (shown != _shownOffset) {
        // Going from offset 100 to 130 gives -30, which moves the drawn content up. A jump of a
        // whole viewport or more leaves no pixels to reuse, so everything is repainted.
        const int delta = _shownOffset - shown;
        _shownOffset = shown;
        _frameDue = true;
        if (std::abs(delta) < viewport()->height())
            viewport()->scroll(0, delta);
        else
            viewport()->update();
    }
    const int x = _rowX(width);
    for (auto it = _rows.cbegin(); it != _rows.cend(); ++it) {
        const qsizetype index = _rowIndex(it.key());
        // _updateExtent above brought _prefix up to date through contentHeight, so it can be read
        // directly here.
        const int y = int(std::lround(_margins.top() + _prefix[size_t(index)])) - _shownOffset;
        const QRect target(x, y, width, it->height);
        // QWidget::scroll has already moved the child widgets, so after a plain scroll most rows
        // are in place and need no new geometry.
        if (it->wrapper->geometry() != target) {
            it->wrapper->setGeometry(target);
            _frameDue = true;
        }
    }
}

void VirtualBlockList::_buildPendingSlice() {
    if (!_pendingRows)
        return;
    // A change waiting to be drawn goes first: the frame that shows it posts the next slice.
    if (_frameDue) {
        _schedulePendingSlice();
        return;
    }
    // The flag lets _layoutPass build margin rows until the clock runs out. If some still wait,
    // _layout asks for another frame, whose paint posts the next slice; the chain ends when none
    // are left.
    _slicing = true;
    _sliceClock.start();
    _layout();
    _slicing = false;
}

void VirtualBlockList::_schedulePendingSlice() {
    // The next slice follows the next frame, which this asks for: one pixel of the viewport is
    // enough.
    if (_pendingRows && isVisible())
        viewport()->update(QRect(0, 0, 1, 1));
}

void VirtualBlockList::_buildRow(qsizetype index) {
    const BlockPtr& block = _blocks[index];
    const QString id = block->id();
    QWidget* widget = _builder(block);
    // An empty widget stands in, so the block still has a row and is not offered to the builder
    // again on each pass.
    if (!widget)
        widget = new QWidget;
    // The callback checks that the report comes from the row's current wrapper: a rebuilt
    // row's old wrapper may still have one queued.
    auto self = std::make_shared<const MeasureSize*>(nullptr);
    // The callback has to exist before the wrapper it refers to, so it holds a shared cell that is
    // filled in once the wrapper is made.
    auto* wrapper = new MeasureSize(
        [this, id, self](const QSize& size) { _onMeasured(id, *self, size); }, nullptr, viewport());
    *self = wrapper;
    Row row;
    row.block = block;
    row.wrapper = wrapper;
    // At the row's width before the child shows (and lays itself out): text is laid out once,
    // at the width it keeps, rather than first at a wrapper's default size. Placed below the
    // viewport until the layout positions it.
    const int width = std::max(0, _rowWidth());
    const double estimate = _heights[size_t(index)];
    wrapper->setGeometry(_rowX(width), viewport()->height(), width,
                         std::max(1, int(std::lround(estimate))));
    wrapper->setChild(widget);
    row.height = _measureRow(row);
    connect(wrapper, &MeasureSize::childGeometryChanged, this,
            [this, id] { _onRowGeometryChanged(id); });
    wrapper->resize(width, row.height);
    _rows.insert(id, row);
    // If the measured height differs from the estimate, this sets _heightsChanged, which makes
    // _layoutPass run another round.
    _setHeight(index, row.height);
    wrapper->show();
    _frameDue = true;
    emit rowBuilt(id, widget);
}

void VirtualBlockList::_removeRow(const QString& blockId) {
    const auto found = _rows.find(blockId);
    if (found == _rows.end())
        return;
    MeasureSize* wrapper = found->wrapper;
    // The entry goes before the signal is sent, so a listener asking rowFor gets null while the
    // widget it was handed is still alive.
    _rows.erase(found);
    emit rowRemoved(blockId, wrapper->child());
    // Focus inside a row that goes away comes back to the list rather than wandering to the
    // next widget in the chain.
    QWidget* focused = QApplication::focusWidget();
    if (focused && wrapper->isAncestorOf(focused))
        setFocus(Qt::OtherFocusReason);
    wrapper->hide();
    // Deletion waits for the event loop, because the row may itself be handling the event that led
    // to its removal.
    wrapper->deleteLater();
}

int VirtualBlockList::_measureRow(Row& row) const {
    return row.wrapper->childHeightForWidth(std::max(0, _rowWidth()));
}

// ---- heights and offsets

void VirtualBlockList::_ensurePrefix() const {
    const size_t count = size_t(_blocks.size());
    // A changed number of blocks makes the stored sums useless, so they start again from zero.
    if (_prefix.size() != count + 1) {
        _prefix.assign(count + 1, 0.0);
        _prefixValid = 0;
    }
    for (size_t i = size_t(_prefixValid); i < count; ++i)
        _prefix[i + 1] = _prefix[i] + _heights[i];
    _prefixValid = qsizetype(count);
}

void VirtualBlockList::_invalidateFrom(qsizetype index) {
    // The entry at index is the block's top and stays valid; only later sums change. With heights
    // 30, 50, 20 the sums are 0, 30, 80, 100; if block 1 grows to 60, then 0 and 30 are kept and
    // the rest become 90 and 110.
    _prefixValid = std::min(_prefixValid, std::max<qsizetype>(0, index));
}

void VirtualBlockList::_setHeight(qsizetype index, double height) {
    if (index < 0 || index >= _blocks.size() || _heights[size_t(index)] == height)
        return;
    _heights[size_t(index)] = height;
    _invalidateFrom(index);
    _heightsChanged = true;
}

double VirtualBlockList::_baseHeight(qsizetype index) const {
    return _cache->heightOf(*_blocks[index]);
}

void VirtualBlockList::_updateExtent() {
    if (!_position)
        return;
    // Content of 1000 in a viewport of 400 can scroll by 600; content that fits gives 0.
    const double extent = std::max(0.0, contentHeight() - viewport()->height());
    if (extent != _position->maxExtent()) {
        _position->setMaxExtent(extent);
        _syncScrollBar();
    }
}

void VirtualBlockList::_setOffsetQuietly(double offset) {
    if (!_position || _position->offset() == offset)
        return;
    // The flag is read in _onOffsetChanged, which then updates the bar but starts no layout. Other
    // listeners of the position still get the signal.
    _settingOffset = true;
    _position->setOffsetFromView(offset);
    _settingOffset = false;
}

void VirtualBlockList::_anchor(qsizetype& index, double& screenY) const {
    index = -1;
    screenY = 0;
    if (_blocks.isEmpty() || !_position)
        return;
    const double offset = _position->offset();
    index = indexAtOffset(offset);
    // The block's top relative to the viewport, usually zero or negative: at offset 100 a block
    // starting at 80 gives -20.
    screenY = offsetOfIndex(index) - offset;
}

void VirtualBlockList::_restoreAnchor(qsizetype index, double screenY) {
    // A running animation is left alone, since setting the offset would stop it.
    if (index < 0 || index >= _blocks.size() || !_position || _position->isAnimating())
        return;
    _updateExtent();
    // At the end of the content the bottom edge is held instead of the anchor, so growing rows do
    // not leave the view short of the end.
    if (_pinnedToEnd) {
        _setOffsetQuietly(_position->maxExtent());
        return;
    }
    // If a block remembered at -20 now starts at 130, the offset becomes 150 and the block looks
    // unmoved.
    const double target = offsetOfIndex(index) - screenY;
    if (std::abs(target - _position->offset()) > 1e-6)
        _setOffsetQuietly(target);
}

int VirtualBlockList::_rowWidth() const {
    const int available = std::max(0, viewport()->width() - _margins.left() - _margins.right());
    // A maximum of zero or less means no limit.
    return _maxRowWidth > 0 ? std::min(available, _maxRowWidth) : available;
}

int VirtualBlockList::_rowX(int rowWidth) const {
    const int available = std::max(0, viewport()->width() - _margins.left() - _margins.right());
    int x = _margins.left();
    // The space left over is shared out inside the margins: 900 available, a row of 700 and a left
    // margin of 50 put a centred row at 50 + 100 = 150.
    if (_alignment & Qt::AlignHCenter)
        x += (available - rowWidth) / 2;
    else if (_alignment & Qt::AlignRight)
        x += available - rowWidth;
    return x;
}

// ---- the overlay scroll bar

void VirtualBlockList::_syncScrollBar() {
    if (!_bar || !_position)
        return;
    _syncingBar = true;
    // Rounding up lets the bar reach the last part of a pixel: an extent of 600.2 gives 601, and
    // the position clamps that back to 600.2.
    _bar->setRange(0, int(std::ceil(_position->maxExtent())));
    _bar->setPageStep(std::max(1, viewport()->height()));
    _bar->setSingleStep(int(arrowStep));
    _bar->setValue(int(std::lround(_position->offset())));
    _syncingBar = false;
}

void VirtualBlockList::_flashScrollBar() {
    // Content that fits the viewport has nothing to scroll, so the bar stays hidden.
    if (!_bar || !_position || _position->maxExtent() <= 0)
        return;
    _syncScrollBar();
    _bar->raise();
    _bar->show();
    // Starting a running timer restarts it, so the wait counts from the latest scroll.
    _barHide->start();
}
