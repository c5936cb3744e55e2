/*
 * Checks three editor state classes: which block has the focus and when its pending text is
 * committed, how tall blocks are estimated or measured to be, and where the scroll offset lands.
 * Each test builds its own object, drives it through public calls and compares state and signal
 * counts, so tests share nothing. Block fixtures come from parsed markdown, which makes the
 * expected heights depend on how the parser sorts the text into block types. The test classes are
 * declared in a source file, so the moc output has to be included after them.
 */
#include "common/test_main.h"
#include "editor/controllers/block_focus_controller.h"
#include "scroll_engine/scroll_position.h"
#include "editor_core/document/document.h"
#include "scroll_engine/block_height_cache.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// An edit field that counts how often its pending text was committed.
struct RecordingTarget : BlockEditTarget {
    int commits = 0;
    void commitPending() override { ++commits; }
};

// Needs markdown that yields at least one block, since first() must not be called on an empty
// list.
BlockPtr firstBlockOf(const QString& markdown) {
    return VestrelDocument::fromMarkdown(markdown).blocks.first();
}

} // namespace

class BlockFocusControllerTest : public QObject {
    Q_OBJECT

private slots:
    void refocusWithoutCaretChangesNothing() {
        BlockFocusController focus;
        focus.focus("a", 3);
        // Taking the request consumes it. Without this step the later check for no pending block
        // could not show that the repeated focus() made no new request.
        QCOMPARE(focus.takePendingFocus("a"), std::optional<int>(3));
        QSignalSpy changed(&focus, &BlockFocusController::changed);
        focus.focus("a");
        QCOMPARE(changed.count(), 0);
        QVERIFY(!focus.pendingBlockId());
        focus.focus("a", 1); // with a caret it moves the caret
        QCOMPARE(changed.count(), 1);
        QCOMPARE(focus.takePendingFocus("a"), std::optional<int>(1));
    }

    void focusElsewhereCommitsTheFieldFirst() {
        BlockFocusController focus;
        RecordingTarget list;
        focus.focus("list");
        // Registration comes after focus() because a target is accepted for the focused block
        // only.
        focus.registerTarget("list", &list);
        focus.focus("list", 0); // same block: nothing to commit
        QCOMPARE(list.commits, 0);
        focus.focus("next");
        QCOMPARE(list.commits, 1);
        QVERIFY(focus.isFocused("next"));
        QVERIFY(!focus.isFocused("list"));
    }

    void takePendingFocusForAnotherBlockLeavesItInPlace() {
        BlockFocusController focus;
        // No caret is given, so the request carries -1. Asking as "b" must not use it up; the
        // first take as "a" does, and the second finds nothing.
        focus.focus("a");
        QVERIFY(!focus.takePendingFocus("b").has_value());
        QCOMPARE(focus.pendingBlockId(), std::optional<QString>("a"));
        QCOMPARE(focus.takePendingFocus("a"), std::optional<int>(-1)); // end of source
        QVERIFY(!focus.takePendingFocus("a").has_value());
    }

    void registerTargetOnlyForTheFocusedBlock() {
        BlockFocusController focus;
        RecordingTarget stale, current;
        focus.focus("b");
        focus.registerTarget("a", &stale);
        QCOMPARE(focus.activeTarget(), nullptr);
        focus.registerTarget("b", &current);
        QCOMPARE(focus.activeTarget(), &current);
        // Dropping a target that is not the active one must leave the active one in place.
        focus.unregisterTarget(&stale);
        QCOMPARE(focus.activeTarget(), &current);
        focus.unregisterTarget(&current);
        QCOMPARE(focus.activeTarget(), nullptr);
    }

    void unfocusAll() {
        BlockFocusController focus;
        // The spy watches the whole test. The first unfocusAll() has nothing to do and stays
        // silent, so the two signals counted at the end come from focus() and the second
        // unfocusAll().
        QSignalSpy changed(&focus, &BlockFocusController::changed);
        focus.unfocusAll();
        QCOMPARE(changed.count(), 0);
        RecordingTarget field;
        focus.focus("a");
        focus.registerTarget("a", &field);
        focus.unfocusAll();
        QCOMPARE(field.commits, 1);
        QVERIFY(!focus.focusedBlockId());
        QCOMPARE(focus.activeTarget(), nullptr);
        QCOMPARE(changed.count(), 2);
    }

    void wholeDocumentSelection() {
        BlockFocusController focus;
        RecordingTarget field;
        focus.focus("a");
        focus.registerTarget("a", &field);
        QSignalSpy changed(&focus, &BlockFocusController::changed);
        focus.selectAllDocument();
        QCOMPARE(field.commits, 0); // selecting all does not commit
        QVERIFY(focus.wholeDocumentSelected());
        QVERIFY(!focus.focusedBlockId());
        QCOMPARE(focus.activeTarget(), nullptr);
        focus.clearDocumentSelection();
        // Repeating the call must be silent: the two signals are one for selecting and one for the
        // first clearing.
        focus.clearDocumentSelection();
        QCOMPARE(changed.count(), 2);
        focus.selectAllDocument();
        focus.focus("b");
        QVERIFY(!focus.wholeDocumentSelected());
        focus.selectAllDocument();
        focus.unfocusAll(); // the selection alone is enough to act
        QVERIFY(!focus.wholeDocumentSelected());
    }
};

class BlockHeightCacheTest : public QObject {
    Q_OBJECT

private slots:
    // Text rows fit 28 per line of 80 characters plus 16: 80 characters give 28 + 16 = 44, and 81
    // wrap to 56 + 16 = 72. A million characters would be 12500 lines, but the expected 28016 is
    // 1000 * 28 + 16, so the line count is capped at 1000. Lists count one line per item here, so
    // three bullets give 84 + 16 = 100.
    void estimates_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<double>("height");
        QTest::newRow("80 characters") << QString(80, 'a') << 44.0;
        QTest::newRow("81 characters") << QString(81, 'a') << 72.0;
        QTest::newRow("a million characters") << QString(1000000, 'a') << 28016.0;
        QTest::newRow("heading 1") << "# H" << 53.0;
        QTest::newRow("heading 6") << "###### H" << 38.0;
        QTest::newRow("code of three lines") << "```\na\nb\nc\n```" << 106.0;
        QTest::newRow("table") << "| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |" << 160.0;
        QTest::newRow("bullets") << "- a\n- b\n- c" << 100.0;
        QTest::newRow("numbers") << "1. a\n2. b" << 72.0;
        QTest::newRow("tasks") << "- [ ] a\n- [x] b" << 72.0;
        // A container adds 16 to the sum of its children, once per nesting level, as the three
        // nested quotes below show.
        QTest::newRow("quote") << "> # H\n>\n> text" << 53.0 + 44.0 + 16.0;
        QTest::newRow("callout of 100 characters")
            << "> [!NOTE]\n> " + QString(100, 'a') << 24.0 + 72.0 + 16.0;
        QTest::newRow("nested quotes") << "> > > a" << 44.0 + 3 * 16.0;
        // The two inner paragraphs add nothing; the estimate is that of a single line.
        QTest::newRow("toggle") << "> [!TOGGLE] More\n> a\n>\n> b" << 44.0;
        QTest::newRow("math") << "$$\nx\n$$" << 80.0;
        QTest::newRow("diagram") << "```mermaid\ngraph TD\n```" << 216.0;
        QTest::newRow("image") << "![a](b.png)" << 256.0;
        QTest::newRow("rule") << "***" << 40.0;
        QTest::newRow("front matter") << "---\na: 1\n---" << 56.0;
    }
    void estimates() {
        QFETCH(QString, markdown);
        QFETCH(double, height);
        QCOMPARE(BlockHeightCache::estimate(*firstBlockOf(markdown)), height);
    }

    void emptyParagraphEstimate() {
        ParagraphBlock empty(InlineList{});
        QCOMPARE(BlockHeightCache::estimate(empty), 44.0);
    }

    void recordIgnoresChangesBelowHalfAPixel() {
        BlockHeightCache cache;
        QVERIFY(cache.recordMeasured("a", 120.0));
        QVERIFY(!cache.recordMeasured("a", 120.2));
        QCOMPARE(cache.measured().value("a"), 120.0);
        // The comparison is with the stored 120.0, a change of 0.6. Against the ignored 120.2 it
        // would be 0.4 and be dropped, so small steps in one direction cannot go unnoticed for
        // good.
        QVERIFY(cache.recordMeasured("a", 120.6));
        QCOMPARE(cache.measured().value("a"), 120.6);
        QVERIFY(cache.recordMeasured("b", 0.1)); // the first height is always stored
    }

    void offsetIsTopInsetPlusHeightsBefore() {
        const BlockList blocks = VestrelDocument::fromMarkdown("# A\n\ntext\n\n***").blocks;
        BlockHeightCache cache;
        QCOMPARE(cache.offsetOf(blocks, 0), 24.0);
        QCOMPARE(cache.offsetOf(blocks, 2), 24.0 + 53.0 + 44.0);
        // A measured height replaces the estimate of that block, here 100 for 44, while its
        // neighbours keep their estimates.
        cache.recordMeasured(blocks[1]->id(), 100.0);
        QCOMPARE(cache.offsetOf(blocks, 2), 24.0 + 53.0 + 100.0);
        // An index equal to the block count is allowed and gives the bottom of the last block,
        // here 217.
        QCOMPARE(cache.offsetOf(blocks, 3), 24.0 + 53.0 + 100.0 + 40.0);
    }
};

class ScrollPositionTest : public QObject {
    Q_OBJECT

private slots:
    void jumpsAreClampedToTheRange() {
        ScrollPosition scroll;
        // The extent is set first because jumps are clamped against it.
        scroll.setMaxExtent(500);
        scroll.jumpTo(800);
        QCOMPARE(scroll.offset(), 500.0);
        scroll.jumpTo(-20);
        QCOMPARE(scroll.offset(), 0.0);
        scroll.jumpTo(300);
        scroll.setMaxExtent(200); // content got shorter
        QCOMPARE(scroll.offset(), 200.0);
    }

    void animationEndsAtTheClampedTarget() {
        ScrollPosition scroll;
        scroll.setMaxExtent(1000);
        QSignalSpy moved(&scroll, &ScrollPosition::offsetChanged);
        scroll.animateTo(5000, 60);
        QVERIFY(scroll.isAnimating());
        QCOMPARE(scroll.targetOffset(), 1000.0);
        // The animation advances in the event loop, which this macro keeps running until the
        // condition holds or its timeout passes.
        QTRY_VERIFY(!scroll.isAnimating());
        QCOMPARE(scroll.offset(), 1000.0);
        QVERIFY(moved.count() >= 1);
        // Offsets only grow on the way there.
        for (int i = 1; i < moved.count(); ++i)
            QVERIFY(moved[i][0].toDouble() >= moved[i - 1][0].toDouble());
    }

    void userScrollingStopsTheAnimation() {
        ScrollPosition scroll;
        scroll.setMaxExtent(1000);
        // Ten seconds is long enough that the animation is still running when the view reports its
        // own offset.
        scroll.animateTo(900, 10000);
        scroll.setOffsetFromView(10);
        QVERIFY(!scroll.isAnimating());
        QCOMPARE(scroll.offset(), 10.0);
    }

    void attachment() {
        ScrollPosition scroll;
        QSignalSpy attached(&scroll, &ScrollPosition::attachedChanged);
        QVERIFY(!scroll.isAttached());
        scroll.attach();
        // The second attach() changes nothing, so the two signals are one for attaching and one
        // for detaching.
        scroll.attach();
        QVERIFY(scroll.isAttached());
        scroll.detach();
        QCOMPARE(attached.count(), 2);
    }
};

YORV_TEST(BlockFocusControllerTest)
YORV_TEST(BlockHeightCacheTest)
YORV_TEST(ScrollPositionTest)
#include "tst_tab_controllers.moc"
