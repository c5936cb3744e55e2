/*
 * Tests a block list that creates row widgets just around the viewport and works with estimated or
 * remembered heights elsewhere. ListWindow wires the list to a scroll position, a height cache and
 * a builder of plain rows with known heights, so offsets can be computed by hand. Rows close to
 * the view are built during the call that needs them, rows further out on later frames, and
 * measured heights are reported after a frame. Tests therefore check immediate results directly
 * and wait with QTRY macros for the rest. The recurring rule is that visible rows must not move
 * when heights elsewhere change.
 */
#include "common/test_main.h"
#include "editor_core/document/blocks.h"
#include "scroll_engine/block_height_cache.h"
#include "scroll_engine/measure_size.h"
#include "scroll_engine/scroll_position.h"
#include "scroll_engine/virtual_block_list.h"

#include <QApplication>
#include <QPointer>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <memory>

namespace {

BlockPtr paragraph(const QString& id, const QString& text = QStringLiteral("text")) {
    // The id is what ties a block to its row. A new object with an old id counts as the same block
    // with changed content.
    return std::make_shared<ParagraphBlock>(InlineList{std::make_shared<TextNode>(text)}, id);
}

// Number and index agree as long as nothing is inserted or removed before the block. Tests that
// turn firstVisibleIndex() into an id rely on this.
QString idOf(int i) {
    return QStringLiteral("b%1").arg(i);
}

BlockList paragraphs(int count, int firstId = 0) {
    BlockList blocks;
    blocks.reserve(count);
    for (int i = 0; i < count; ++i)
        blocks.append(paragraph(idOf(firstId + i)));
    return blocks;
}

// Counts the frames of a window: each starts with an update request to the top-level widget.
class FrameCounter : public QObject {
public:
    // Needs the top-level window, since that is where the update requests arrive.
    explicit FrameCounter(QWidget* window) { window->installEventFilter(this); }
    int frames = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::UpdateRequest)
            ++frames;
        // Returning false passes the event on; swallowing it would stop the window from painting.
        return false;
    }
};

// The estimate of the short paragraphs the tests use: rows of that height make the estimates
// right, so offsets are exact whether a row was built or not.
constexpr int h = 44;

// A window holding a list whose rows are plain widgets of a chosen height (rowHeight, unless
// heights names the block).
struct ListWindow {
    ScrollPosition position;
    BlockHeightCache cache;
    QHash<QString, int> heights;
    // Read when a row is built, so a new value affects rows built from then on and leaves existing
    // ones alone.
    int rowHeight = h;
    // Counts every call of the builder, so building a row twice shows up here, while everBuilt
    // keeps each id once, even after its row is gone.
    int builds = 0;
    QSet<QString> everBuilt;
    // Last, so that it goes first: the list outlives nothing it refers to.
    QWidget window;
    // Owned by the window through its layout, and so destroyed together with it.
    VirtualBlockList* list = nullptr;

    ListWindow() {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        list = new VirtualBlockList;
        layout->addWidget(list);
        list->setScrollPosition(&position);
        list->setHeightCache(&cache);
        // Left 40, top 24, right 24, bottom 24. These numbers return in the expected positions:
        // row 0 starts at (40, 24), and the content ends 24 below the last row.
        list->setContentMargins(QMargins(40, 24, 24, 24));
        // The builder captures this object by address, so a ListWindow must not be copied or
        // moved. The row is returned without a parent; the list takes it in.
        list->setRowBuilder([this](const BlockPtr& block) {
            ++builds;
            everBuilt.insert(block->id());
            auto* row = new QWidget;
            row->setObjectName(block->id());
            row->setFixedHeight(heights.value(block->id(), rowHeight));
            return row;
        });
        window.resize(800, 600);
    }

    bool show() {
        window.show();
        // View height and frames are dependable once the window is exposed, so tests call this
        // before they measure or wait.
        return QTest::qWaitForWindowExposed(&window);
    }

    double viewHeight() const { return list->viewport()->height(); }

    // The indices of the built rows.
    QList<qsizetype> builtIndices() const {
        // Indices are looked up now, so they follow the current block order. The tests take
        // first() and last() as the topmost and bottommost built row.
        QList<qsizetype> indices;
        for (const QString& id : list->builtRowIds())
            indices.append(list->indexOfKey(id));
        return indices;
    }
};

} // namespace

class TestVirtualBlockList : public QObject {
    Q_OBJECT

private slots:
    void buildsOnlyRowsNearTheViewport() {
        ListWindow w;
        QVERIFY(w.show());
        w.list->setBlocks(paragraphs(10000));
        // The other numbers rest on this: if the estimate of a short paragraph changes, h has to
        // change with it.
        QCOMPARE(BlockHeightCache::estimate(*paragraph(QStringLiteral("x"))), double(h));
        // Rows from the top: the visible ones and 2000 pixels below them, once the frames have
        // had time to build those beyond the eager margin.
        const double reach = w.viewHeight() + VirtualBlockList::buildMargin;
        // Row i starts at 24 + 44 × i and is built if that lies above the reach. With a view of
        // 600 and a margin of 2000, (2600 − 24) / 44 = 58.5, so rows 0 to 58 are built, 59 in all.
        const int expected = int(std::ceil((reach - 24) / h));
        QTRY_VERIFY(!w.list->hasPendingRows());
        QCOMPARE(w.list->builtRows().size(), expected);
        // As many builder calls as rows: none was built twice on the way.
        QCOMPARE(w.builds, expected);

        // In the middle, rows within 2000 pixels above and below exist, none further.
        w.position.jumpTo(200000);
        QTRY_VERIFY(!w.list->hasPendingRows());
        const double offset = w.position.offset();
        // The rows are as tall as their estimates, so building them gives no reason to correct the
        // offset.
        QCOMPARE(offset, 200000.0);
        const QList<qsizetype> built = w.builtIndices();
        QVERIFY(!built.isEmpty());
        for (qsizetype index : built) {
            const double top = w.list->offsetOfIndex(index);
            QVERIFY2(top + h > offset - VirtualBlockList::buildMargin, qPrintable(idOf(index)));
            QVERIFY2(top < offset + w.viewHeight() + VirtualBlockList::buildMargin,
                     qPrintable(idOf(index)));
        }
        // With a view of 600 the range is 4600 high: 4600 / 44 = 104.5, rounded up to 105. How the
        // rows line up with its edges can shift the count by one.
        const int span = int(std::ceil((w.viewHeight() + 2 * VirtualBlockList::buildMargin) / h));
        QVERIFY(built.size() >= span - 1 && built.size() <= span + 1);
        // Contiguous: every block between the first and last built row is built.
        QCOMPARE(built.last() - built.first() + 1, built.size());
    }

    void rowsNearTheViewportAreBuiltBeforeTheRest() {
        ListWindow w;
        QVERIFY(w.show());
        w.list->setBlocks(paragraphs(10000));
        w.position.jumpTo(200000);
        // Before any frame: the rows within the eager margin, covering the viewport, and no more.
        const double offset = w.position.offset();
        const QList<qsizetype> eager = w.builtIndices();
        QVERIFY(!eager.isEmpty());
        // Shows that the outer rows are still to come; otherwise this would not be the state
        // before the frames.
        QVERIFY(w.list->hasPendingRows());
        for (qsizetype index : eager) {
            const double top = w.list->offsetOfIndex(index);
            QVERIFY2(top + h > offset - VirtualBlockList::eagerMargin, qPrintable(idOf(index)));
            QVERIFY2(top < offset + w.viewHeight() + VirtualBlockList::eagerMargin,
                     qPrintable(idOf(index)));
        }
        // Together these two lines say that the view has no gap: the first row starts at or above
        // its top, and the row after the last starts at or below its bottom.
        QVERIFY(w.list->offsetOfIndex(eager.first()) <= offset);
        QVERIFY(w.list->offsetOfIndex(eager.last() + 1) >= offset + w.viewHeight());
        QCOMPARE(eager.last() - eager.first() + 1, eager.size());

        // After frames, the whole build margin, around the same rows.
        QTRY_VERIFY(!w.list->hasPendingRows());
        const QList<qsizetype> all = w.builtIndices();
        const int span = int(std::ceil((w.viewHeight() + 2 * VirtualBlockList::buildMargin) / h));
        QVERIFY(all.size() >= span - 1 && all.size() <= span + 1);
        // The later rows have to be added at both ends, not just in one direction.
        QVERIFY(all.first() < eager.first() && all.last() > eager.last());
        QCOMPARE(all.last() - all.first() + 1, all.size());
        QCOMPARE(w.position.offset(), offset);
    }

    void rowsBuiltAfterTheFrameKeepTheVisibleRowStill() {
        ListWindow w;
        // Every row comes out taller than its estimate.
        w.rowHeight = 70;
        QVERIFY(w.show());
        w.list->setBlocks(paragraphs(400));
        w.position.jumpTo(5010);
        // The test needs rows that are still unbuilt above the view, because it is their measuring
        // that would push the visible row away.
        QVERIFY(w.list->hasPendingRows());
        const QString topId = idOf(int(w.list->firstVisibleIndex()));
        const qsizetype topIndex = w.list->indexOfKey(topId);
        const int topY = w.list->rowRect(topId).top();
        const double offsetBefore = w.position.offset();
        // Rows built once keep their laid-out height when they go again.
        const auto builtAbove = [&] {
            // Counts rows above the top one that have ever been built. Those built at the start of
            // the list before the jump are in both counts and cancel out in the difference.
            qsizetype count = 0;
            for (const QString& id : std::as_const(w.everBuilt))
                count += w.list->indexOfKey(id) < topIndex ? 1 : 0;
            return count;
        };
        const qsizetype aboveBefore = builtAbove();

        // The rows above are measured as they are built: the view follows them.
        QTRY_VERIFY(!w.list->hasPendingRows());
        QVERIFY(builtAbove() > aboveBefore);
        QCOMPARE(w.list->rowRect(topId).top(), topY);
        QCOMPARE(idOf(int(w.list->firstVisibleIndex())), topId);
        // Each newly built row above is 70 − 44 = 26 taller than assumed, so ten of them move the
        // offset by 260. The offset has to change for the visible row to stay.
        QCOMPARE(w.position.offset(), offsetBefore + (builtAbove() - aboveBefore) * (70 - h));
    }

    void rebuildingRendersTheRowsNearTheViewportFirst() {
        ListWindow w;
        QVERIFY(w.show());
        w.list->setBlocks(paragraphs(2000));
        w.position.jumpTo(20000);
        QTRY_VERIFY(!w.list->hasPendingRows());
        // Kept as addresses to compare with; the old widgets themselves are not used after the
        // rebuild.
        const QList<QWidget*> old = w.list->builtRows();
        const QString topId = idOf(int(w.list->firstVisibleIndex()));
        const int topY = w.list->rowRect(topId).top();

        // A new look (a larger font) makes taller rows.
        w.rowHeight = 60;
        w.list->rebuildRows();
        const QList<qsizetype> now = w.builtIndices();
        QVERIFY(!now.isEmpty());
        // Fewer than before, since the rebuild creates just the rows near the view at once and
        // leaves the others for later frames.
        QVERIFY(now.size() < old.size());
        for (QWidget* row : w.list->builtRows()) {
            QVERIFY(!old.contains(row));
            QCOMPARE(row->height(), 60);
        }
        // The rows above went from 44 to 60 each, yet the top visible row has not moved.
        QCOMPARE(w.list->rowRect(topId).top(), topY);

        // The rows further out are built later, with the new look too.
        QTRY_VERIFY(!w.list->hasPendingRows());
        QVERIFY(w.builtIndices().size() > now.size());
        for (QWidget* row : w.list->builtRows())
            QCOMPARE(row->height(), 60);
        QCOMPARE(w.list->rowRect(topId).top(), topY);
    }

    void scalingKeepsTheVisibleRowStill() {
        ListWindow w;
        QVERIFY(w.show());
        w.list->setBlocks(paragraphs(2000));
        w.position.jumpTo(40000);
        QTRY_VERIFY(!w.list->hasPendingRows());
        const QString topId = idOf(int(w.list->firstVisibleIndex()));
        const int topY = w.list->rowRect(topId).top();
        // Both ends of the list have to be without rows, as their heights are checked as scaled
        // ones below.
        QVERIFY(!w.list->rowFor(idOf(0)));
        QVERIFY(!w.list->rowFor(idOf(1999)));
        const QStringList built = w.list->builtRowIds();
        const auto allMeasured = [&] {
            for (const QString& id : built) {
                if (!w.cache.measured().contains(id))
                    return false;
            }
            return true;
        };
        // Heights reach the cache after a frame. Scaling earlier would find no entries there, and
        // the last check would have nothing to look at.
        QTRY_VERIFY(allMeasured());

        // The text grows by half: rows not built take half as much again; built rows keep the
        // height they were laid out at, and so does the visible text its place.
        w.list->scaleUnbuiltHeights(1.5);
        // 1.5 × 44 = 66.
        QCOMPARE(w.list->heightOfIndex(0), 1.5 * h);
        QCOMPARE(w.list->heightOfIndex(1999), 1.5 * h);
        for (const QString& id : built)
            QCOMPARE(w.list->heightOfIndex(w.list->indexOfKey(id)), double(h));
        QCOMPARE(w.list->rowRect(topId).top(), topY);
        // Top margin, unbuilt rows at 66, built rows at 44 and bottom margin, less the view. With
        // 105 built rows and a view of 600: 24 + 1895 × 66 + 105 × 44 + 24 − 600 = 129138.
        QCOMPARE(w.position.maxExtent(),
                 24 + (2000 - built.size()) * 1.5 * h + built.size() * h + 24 - w.viewHeight());
        // The measured heights in the cache are estimates now, scaled the same way.
        for (const QString& id : built)
            QCOMPARE(w.cache.measured().value(id), 1.5 * h);
    }

    void rowKeepsItsWidgetWhenBlocksComeAndGoAbove() {
        ListWindow w;
        QVERIFY(w.show());
        BlockList blocks = paragraphs(20);
        w.list->setBlocks(blocks);
        // A QPointer turns null when its widget is destroyed, so it tells a kept row from a
        // deleted one.
        QPointer<QWidget> row = w.list->rowFor(idOf(5));
        QPointer<QWidget> removedRow = w.list->rowFor(idOf(2));
        QVERIFY(row && removedRow);
        const int buildsBefore = w.builds;

        blocks.insert(0, paragraph(QStringLiteral("new")));
        // The insertion shifted b2 from index 2 to 3. For b5, one block added and one removed
        // above it cancel out, so it is found at index 5 again.
        blocks.removeAt(3); // b2
        w.list->setBlocks(blocks);

        QCOMPARE(w.list->rowFor(idOf(5)), row.data());
        QCOMPARE(w.list->indexOfKey(idOf(5)), 5);
        QCOMPARE(w.list->indexOfKey(idOf(2)), -1);
        QCOMPARE(w.list->indexOfKey(QStringLiteral("new")), 0);
        QVERIFY(w.list->rowFor(QStringLiteral("new")));
        QVERIFY(!w.list->rowFor(idOf(2)));
        QCOMPARE(w.builds, buildsBefore + 1); // only the new block's row
        // The removed row need not be gone when setBlocks returns; its deletion may wait for the
        // event loop.
        QTRY_VERIFY(removedRow.isNull());
        // The surviving row moved down by the new row's height.
        QCOMPARE(w.list->rowRect(idOf(5)).top(), 24 + 5 * h);
        // The list puts each row into a wrapper of its own and positions that, so the place in the
        // list is read from the parent.
        QCOMPARE(row->parentWidget()->geometry().top(), 24 + 5 * h);
    }

    void rowOfAChangedBlockIsBuiltAgain() {
        ListWindow w;
        QVERIFY(w.show());
        BlockList blocks = paragraphs(10);
        w.list->setBlocks(blocks);
        QPointer<QWidget> before = w.list->rowFor(idOf(3));
        QPointer<QWidget> neighbour = w.list->rowFor(idOf(4));
        QVERIFY(before);

        // Same id, new content: the row has to be replaced although the key is still known.
        blocks[3] = paragraph(idOf(3), QStringLiteral("changed"));
        // Attached after the first setBlocks, so it sees just the row that is built again.
        QSignalSpy built(w.list, &VirtualBlockList::rowBuilt);
        w.list->setBlocks(blocks);

        QCOMPARE(built.size(), 1);
        QCOMPARE(built.at(0).at(0).toString(), idOf(3));
        QVERIFY(w.list->rowFor(idOf(3)));
        QVERIFY(w.list->rowFor(idOf(3)) != before.data());
        QCOMPARE(w.list->rowFor(idOf(4)), neighbour.data());
        QTRY_VERIFY(before.isNull());
    }

    void rowUpdaterKeepsAChangedRow() {
        ListWindow w;
        int updates = 0;
        // Returning true tells the list that the row has taken over the new content, so it keeps
        // the widget instead of building another.
        w.list->setRowUpdater([&](QWidget* row, const BlockPtr& block) {
            ++updates;
            row->setProperty("text", block->plainText());
            return true;
        });
        QVERIFY(w.show());
        BlockList blocks = paragraphs(10);
        w.list->setBlocks(blocks);
        QWidget* before = w.list->rowFor(idOf(3));
        blocks[3] = paragraph(idOf(3), QStringLiteral("changed"));
        w.list->setBlocks(blocks);
        // One call in total: neither the first build nor the nine unchanged blocks go through the
        // updater.
        QCOMPARE(updates, 1);
        QCOMPARE(w.list->rowFor(idOf(3)), before);
        QCOMPARE(before->property("text").toString(), QStringLiteral("changed"));
    }

    void rebuildAndRepaintRows() {
        ListWindow w;
        QVERIFY(w.show());
        w.list->setBlocks(paragraphs(10));
        const QList<QWidget*> before = w.list->builtRows();
        // Ten rows end at 24 + 440 = 464, inside the view, so the rebuild below can finish at once
        // with nothing pending.
        QCOMPARE(before.size(), 10);
        const int buildsBefore = w.builds;

        w.list->repaintRows();
        QCOMPARE(w.builds, buildsBefore);
        QCOMPARE(w.list->builtRows(), before);

        w.list->rebuildRows();
        QCOMPARE(w.builds, buildsBefore + 10);
        const QList<QWidget*> after = w.list->builtRows();
        QCOMPARE(after.size(), 10);
        for (QWidget* row : after)
            QVERIFY(!before.contains(row));
    }

    void measuredHeightsAreRecordedAfterTheFrameOnce() {
        ListWindow w;
        w.heights.insert(idOf(1), 80);
        QVERIFY(w.show());
        FrameCounter frames(&w.window);
        QSignalSpy measured(w.list, &VirtualBlockList::rowMeasured);
        w.list->setBlocks(paragraphs(5));

        // Laid out, but not reported yet: that waits for the frame.
        QCOMPARE(w.list->builtRows().size(), 5);
        // No event has been processed since setBlocks, so a report made during layout would show
        // up here.
        QVERIFY(w.cache.measured().isEmpty());
        QCOMPARE(measured.size(), 0);

        QTRY_COMPARE(measured.size(), 5);
        QVERIFY(frames.frames > 0);
        QCOMPARE(w.cache.measured().value(idOf(0)), double(h));
        QCOMPARE(w.cache.measured().value(idOf(1)), 80.0);

        // Laying out and drawing again at the same sizes reports nothing.
        const int framesBefore = frames.frames;
        w.list->relayoutRows();
        w.list->viewport()->update();
        QTRY_VERIFY(frames.frames > framesBefore);
        // Reports follow the frame, so one more turn of the event loop gives an unwanted one the
        // chance to arrive before the count is checked.
        QCoreApplication::processEvents();
        QCOMPARE(measured.size(), 5);

        // A row that grows is reported once more, with its new height.
        w.list->rowFor(idOf(1))->setFixedHeight(120);
        // Five first reports and one for the row that changed; its neighbours merely moved and are
        // not reported again.
        QTRY_COMPARE(measured.size(), 6);
        QCOMPARE(measured.last().at(0).toString(), idOf(1));
        QCOMPARE(measured.last().at(1).toDouble(), 120.0);
        QCOMPARE(w.cache.measured().value(idOf(1)), 120.0);
    }

    void aChangeBelowHalfAPixelIsNotStored() {
        ListWindow w;
        w.heights.insert(idOf(0), 120);
        w.cache.recordMeasured(idOf(0), 120.2);
        // The differences are 120.2 − 120 = 0.2 and 44 − 43.6 = 0.4, both under half a pixel.
        w.cache.recordMeasured(idOf(1), h - 0.4);
        QVERIFY(w.show());
        FrameCounter frames(&w.window);
        QSignalSpy measured(w.list, &VirtualBlockList::rowMeasured);
        w.list->setBlocks(paragraphs(3));
        // Block 2 is new to the cache; 0 and 1 differ from their rows by less than half a pixel.
        QTRY_COMPARE(measured.size(), 1);
        QTRY_VERIFY(frames.frames > 0);
        QCoreApplication::processEvents();
        // Counted again after a full frame, since the wait above ends with the first report and
        // would miss a late second one.
        QCOMPARE(measured.size(), 1);
        QCOMPARE(measured.at(0).at(0).toString(), idOf(2));
        // The cache keeps the old fraction instead of taking the laid-out whole number.
        QCOMPARE(w.cache.measured().value(idOf(0)), 120.2);
        QCOMPARE(w.cache.measured().value(idOf(1)), h - 0.4);
    }

    void measureSizeReportsOnlyChangesAfterTheFrame() {
        QWidget window;
        window.resize(300, 300);
        QList<QSize> reports;
        auto* wrapper =
            new MeasureSize([&](const QSize& size) { reports.append(size); }, nullptr, &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(reports.size(), 1);
        QCOMPARE(reports.at(0), QSize(0, 0)); // no child measures as zero

        auto* child = new QWidget;
        wrapper->setChild(child);
        wrapper->setGeometry(0, 0, 100, 40);
        QCOMPARE(reports.size(), 1); // never during layout
        // The new size is known but held back; the report follows with the next frame.
        QVERIFY(wrapper->hasPendingReport());
        QTRY_COMPARE(reports.size(), 2);
        QCOMPARE(reports.at(1), QSize(100, 40));
        QCOMPARE(child->geometry(), QRect(0, 0, 100, 40));

        // A size that goes and comes back before the frame is no change.
        wrapper->resize(100, 60);
        wrapper->resize(100, 40);
        // Created after the two resizes, so the count starts at zero and the wait below needs a
        // new frame.
        FrameCounter frames(&window);
        window.update();
        QTRY_VERIFY(frames.frames > 0);
        QCoreApplication::processEvents();
        QCOMPARE(reports.size(), 2);
    }

    void scrollPositionMovesTheRows() {
        ListWindow w;
        QVERIFY(w.show());
        w.list->setBlocks(paragraphs(1000));
        // 24 + 1000 × 44 + 24 = 44048 of content; with a view of 600 that leaves 43448 to scroll.
        QCOMPARE(w.position.maxExtent(), 24 + 1000 * h + 24 - w.viewHeight());

        w.position.jumpTo(10010);
        // Block 226 spans 9968 … 10012 (24 + 226 × 44 …); block 227 starts 2 pixels into the view.
        const qsizetype first = w.list->firstVisibleIndex();
        // A row that is partly cut off at the top still counts as the first visible one.
        QCOMPARE(first, 226);
        QCOMPARE(w.list->rowRect(idOf(227)).top(), 2);
        QWidget* row = w.list->rowFor(idOf(227));
        QVERIFY(row);
        // Checks the real widget, not just the computed rectangle: 40 is the left margin, and 2 is
        // 10012 − 10010.
        QCOMPARE(row->mapTo(w.list->viewport(), QPoint(0, 0)), QPoint(40, 2));
        QCOMPARE(w.list->rowRect(idOf(226)).top(), 2 - h);
        QVERIFY(!w.list->rowFor(idOf(0)));

        w.position.jumpTo(0);
        // Row 0 was dropped while the view was far away; the jump has to build it again before it
        // returns.
        QVERIFY(w.list->rowFor(idOf(0)));
        QCOMPARE(w.list->rowFor(idOf(0))->mapTo(w.list->viewport(), QPoint(0, 0)), QPoint(40, 24));
    }

    void unbuiltRowsUseTheEstimates() {
        ListWindow w;
        w.rowHeight = 50;
        QVERIFY(w.show());
        BlockList blocks = paragraphs(200);
        // A long paragraph and a heading far below the built rows.
        blocks[150] = paragraph(idOf(150), QString(100, QLatin1Char('x')));
        blocks[151] = std::make_shared<HeadingBlock>(
            1, InlineList{std::make_shared<TextNode>(QStringLiteral("Title"))}, idOf(151));
        w.list->setBlocks(blocks);
        // By the estimates, row 150 starts at 24 + 150 × 44 = 6624, well beyond the rows built
        // from the top.
        QVERIFY(!w.list->rowFor(idOf(150)));

        // Starts with the top margin and adds each height, so the sum is the offset of the row
        // after the last one added.
        double expected = 24;
        for (qsizetype i = 0; i < 152; ++i) {
            // A row that was built keeps its laid-out height when it goes.
            const bool built = w.everBuilt.contains(idOf(i));
            QCOMPARE(w.list->heightOfIndex(i),
                     built ? 50.0 : BlockHeightCache::estimate(*blocks[i]));
            expected += w.list->heightOfIndex(i);
        }
        QCOMPARE(BlockHeightCache::estimate(*blocks[150]), 72.0);
        QCOMPARE(BlockHeightCache::estimate(*blocks[151]), 53.0);
        QCOMPARE(w.list->offsetOfIndex(152), expected);

        // A measured height in the cache wins over the estimate.
        BlockHeightCache cache;
        cache.recordMeasured(idOf(160), 333);
        // Exchanging the cache has to take effect at once for rows that are not built. Block 160
        // has an entry in the new one; block 161 has none and falls back to the estimate.
        w.list->setHeightCache(&cache);
        QCOMPARE(w.list->heightOfIndex(160), 333.0);
        QCOMPARE(w.list->heightOfIndex(161), BlockHeightCache::estimate(*blocks[161]));
    }

    void wheelScrollsTheScrollPosition() {
        ListWindow w;
        QVERIFY(w.show());
        w.list->setBlocks(paragraphs(200));
        const QPointF at(100, 100);
        // An angle of −120 is one notch of a common mouse wheel, turned towards the user.
        QWheelEvent down(at, w.list->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120),
                         Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w.list->viewport(), &down);
        // 20 pixels for each line of the system setting; with three lines a notch scrolls 60.
        const double step = QApplication::wheelScrollLines() * 20.0;
        QCOMPARE(w.position.offset(), step);
        QVERIFY(w.list->overlayScrollBar()->isVisible());

        // Carries both a pixel and an angle delta. The pixel value wins, so the offset grows by 35
        // and not by another notch.
        QWheelEvent pixels(at, w.list->viewport()->mapToGlobal(at), QPoint(0, -35), QPoint(0, -120),
                           Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w.list->viewport(), &pixels);
        QCOMPARE(w.position.offset(), step + 35);
        // With three wheel lines the offset is 60 + 35 = 95, which puts row 0 at 24 − 95 = −71.
        QCOMPARE(w.list->rowRect(idOf(0)).top(), int(24 - (step + 35)));
        // The scroll bar goes once scrolling stops.
        QTRY_VERIFY(!w.list->overlayScrollBar()->isVisible());
    }

    void keysScroll_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("expected"); // "page", "-page", "end" or a number

        QTest::newRow("page down") << 1000 << int(Qt::Key_PageDown) << "page";
        QTest::newRow("page up") << 1000 << int(Qt::Key_PageUp) << "-page";
        // Already at the top: the offset stays at 0 and does not go negative.
        QTest::newRow("page up at the top") << 0 << int(Qt::Key_PageUp) << "0";
        QTest::newRow("home") << 1000 << int(Qt::Key_Home) << "0";
        QTest::newRow("end") << 1000 << int(Qt::Key_End) << "end";
        QTest::newRow("down") << 1000 << int(Qt::Key_Down) << "1040";
        // With a view of 600 the end is 24 + 8800 + 24 − 600 = 8248. A page from 8000 would reach
        // 8540 and is cut there.
        QTest::newRow("page down near the end") << 8000 << int(Qt::Key_PageDown) << "end";
        QTest::newRow("up") << 1000 << int(Qt::Key_Up) << "960";
    }

    void keysScroll() {
        QFETCH(int, start);
        QFETCH(int, key);
        QFETCH(QString, expected);
        ListWindow w;
        QVERIFY(w.show());
        w.list->setBlocks(paragraphs(200));
        w.list->setFocus();
        w.position.jumpTo(start);
        QTest::keyClick(w.list, Qt::Key(key));
        // A page is nine tenths of the view, so a tenth of the old content stays in sight: 540 of
        // 600.
        const double page = w.viewHeight() * 0.9;
        const double wanted = expected == QLatin1String("page")    ? start + page
                              : expected == QLatin1String("-page") ? start - page
                              : expected == QLatin1String("end")   ? w.position.maxExtent()
                                                                   : expected.toDouble();
        // Compared right after the key press, so the key has to move the offset at once, without
        // an animation.
        QCOMPARE(w.position.offset(), wanted);
    }

    void endStaysAtTheEndWhenRowsOutgrowTheirEstimates() {
        ListWindow w;
        w.rowHeight = 70;
        QVERIFY(w.show());
        w.list->setBlocks(paragraphs(500));
        w.list->setFocus();
        QTest::keyClick(w.list, Qt::Key_End);
        // The rows near the end came out taller than estimated; the view still ends there.
        QCOMPARE(w.position.offset(), w.position.maxExtent());
        // QRect::bottom() is one less than top plus height, hence the + 1. The 24 is the bottom
        // margin below the last row.
        QCOMPARE(w.list->rowRect(idOf(499)).bottom() + 1, int(w.viewHeight()) - 24);
    }

    void growingRowKeepsTheTopVisibleBlockInPlace() {
        ListWindow w;
        QVERIFY(w.show());
        w.list->setBlocks(paragraphs(400));
        w.position.jumpTo(5010);
        const qsizetype top = w.list->firstVisibleIndex();
        const QString topId = idOf(int(top));
        const int topY = w.list->rowRect(topId).top();
        // With an offset of 5010 the top row is 113, at 24 + 113 × 44 − 5010 = −14, and this one
        // is 116, at 118.
        const QString belowId = idOf(int(top) + 3);
        const int belowY = w.list->rowRect(belowId).top();

        // A row above the viewport grows by 70: the view follows so nothing visible moves.
        QTRY_VERIFY(!w.list->hasPendingRows());
        // Row 108 is above the view and is certain to exist once nothing is pending.
        QWidget* above = w.list->rowFor(idOf(int(top) - 5));
        QVERIFY(above);
        above->setFixedHeight(120);
        // The row goes from 44 to 120, so the offset grows by 76 to 5086.
        QTRY_COMPARE(w.position.offset(), 5010.0 + 120 - h);
        QCOMPARE(w.list->rowRect(topId).top(), topY);
        QCOMPARE(w.list->rowRect(belowId).top(), belowY);
        QCOMPARE(w.position.maxExtent(), 24 + 399 * h + 120 + 24 - w.viewHeight());

        // The top visible row grows: the rows below it move down, the view stays.
        w.list->rowFor(topId)->setFixedHeight(90);
        // The row at the top edge is the anchor: its top stays at −14, and its growth of 90 − 44 =
        // 46 shows below it, moving row 116 from 118 to 164.
        QTRY_COMPARE(w.list->rowRect(belowId).top(), belowY + 90 - h);
        QCOMPARE(w.position.offset(), 5010.0 + 120 - h);
        QCOMPARE(w.list->rowRect(topId).top(), topY);
    }

    void insertingAboveKeepsTheViewOnItsBlock() {
        ListWindow w;
        QVERIFY(w.show());
        BlockList blocks = paragraphs(400);
        w.list->setBlocks(blocks);
        w.position.jumpTo(5010);
        // The id is taken before the insertion; afterwards numbers and indices differ by two.
        const QString topId = idOf(int(w.list->firstVisibleIndex()));
        const int topY = w.list->rowRect(topId).top();
        blocks.insert(0, paragraph(QStringLiteral("first")));
        blocks.insert(0, paragraph(QStringLiteral("second")));
        w.list->setBlocks(blocks);
        QCOMPARE(w.list->rowRect(topId).top(), topY);
        // The new blocks are far above the built rows and count with their estimates: 5010 + 2 ×
        // 44 = 5098.
        QCOMPARE(w.position.offset(), 5010.0 + 2 * BlockHeightCache::estimate(*blocks[0]));
    }

    void widthAndMarginsShapeTheRows_data() {
        QTest::addColumn<int>("maxWidth");
        QTest::addColumn<int>("alignment");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("width");
        // The viewport is 800 wide; margins 40 and 24 leave 736.
        QTest::newRow("no limit") << 0 << int(Qt::AlignLeft) << 40 << 736;
        QTest::newRow("limit, left") << 500 << int(Qt::AlignLeft) << 40 << 500;
        // The room left over is 736 − 500 = 236; half of it, 118, goes to the left of the row.
        QTest::newRow("limit, centred") << 500 << int(Qt::AlignHCenter) << 40 + 118 << 500;
        QTest::newRow("limit wider than the room") << 2000 << int(Qt::AlignHCenter) << 40 << 736;
    }

    void widthAndMarginsShapeTheRows() {
        QFETCH(int, maxWidth);
        QFETCH(int, alignment);
        QFETCH(int, x);
        QFETCH(int, width);
        ListWindow w;
        QVERIFY(w.show());
        // The widths in the table hold for this viewport width, so it is checked first.
        QCOMPARE(w.list->viewport()->width(), 800);
        w.list->setMaxRowWidth(maxWidth);
        w.list->setRowAlignment(Qt::Alignment(alignment));
        w.list->setBlocks(paragraphs(3));
        // Row 1 starts one row below the top margin, at 24 + 44 = 68.
        QCOMPARE(w.list->rowRect(idOf(1)), QRect(x, 24 + h, width, h));
        QCOMPARE(w.list->rowFor(idOf(1))->width(), width);
    }

    void scrollToAndEnsureVisible() {
        ListWindow w;
        QVERIFY(w.show());
        w.list->setBlocks(paragraphs(400));
        w.list->scrollToBlock(idOf(100));
        // The block's top is put at the top edge of the view: 24 + 4400 = 4424.
        QCOMPARE(w.position.offset(), 24.0 + 100 * h);
        QCOMPARE(w.list->rowRect(idOf(100)).top(), 0);

        // Already visible: no move. Below the view: just enough to show it with the margin.
        w.list->ensureVisible(idOf(102));
        QCOMPARE(w.position.offset(), 24.0 + 100 * h);
        w.list->ensureVisible(idOf(130));
        // Row 130 ends at 24 + 131 × 44 = 5788. With 24 of margin below it and a view of 600 the
        // offset becomes 5212.
        QCOMPARE(w.position.offset(), 24.0 + 131 * h + 24 - w.viewHeight());
        QCOMPARE(w.list->rowRect(idOf(130)).bottom() + 1, int(w.viewHeight()) - 24);
    }
};

YORV_TEST(TestVirtualBlockList)
#include "tst_virtual_block_list.moc"
