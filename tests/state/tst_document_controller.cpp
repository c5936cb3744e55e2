/*
 * Checks how a document controller turns edits on Markdown blocks into new blocks, undo steps,
 * change notifications, a dirty state and an autosave countdown. Each test builds its own
 * controller from a short Markdown text, edits blocks through their ids, and compares the blocks
 * written back as Markdown. A signal spy counts notifications, and a hand-moved clock decides
 * whether edits lie close enough in time to merge. The revision and the undo depth are checked
 * apart, since one undo step can cover several revisions. Everything works in memory, and only the
 * autosave countdown test waits on the event loop.
 */
#include "common/test_main.h"
#include "editor/controllers/document_controller.h"
#include "editor_core/document/block_id.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Compares content by the Markdown each block writes, not by the source typed: a block entered as
// "_c_" comes back as "*c*". Ids are not part of the result, so tests that care about them check
// them separately.
QStringList markdownOf(const DocumentController& controller) {
    QStringList out;
    for (const BlockPtr& block : controller.blocks())
        out << block->toMarkdown();
    return out;
}

// A clock the test moves by hand, so that undo merging does not depend on the time a test
// takes.
struct ManualClock {
    // Shared, because the controller keeps the function from clock() while the test moves the
    // time: both must see the same number.
    std::shared_ptr<qint64> now = std::make_shared<qint64>(1000);
    UndoStack::Clock clock() const {
        // Captures a copy of the pointer rather than this, so the function stays valid wherever it
        // is copied.
        return [now = now] { return *now; };
    }
};

struct Fixture {
    explicit Fixture(const QString& markdown)
        : controller(
              VestrelDocument::fromMarkdown(markdown), [this](DocumentController&) { ++autosaves; },
              clock.clock()),
          notified(&controller, &DocumentController::changed) {}
    // The order of these members matters, as they are built from top to bottom: the controller
    // takes the clock and a callback that counts into autosaves, and the spy needs a finished
    // controller to connect to.
    ManualClock clock;
    int autosaves = 0;
    DocumentController controller;
    QSignalSpy notified;
    // Looks the id up afresh on each call, so after a split, merge or insert the same index may
    // name another block. The index must be in range.
    QString id(int i) const { return controller.blocks().at(i)->id(); }
};

} // namespace

class DocumentControllerTest : public QObject {
    Q_OBJECT

private slots:
    void emptyDocumentHoldsOneEmptyParagraph() {
        DocumentController controller(VestrelDocument(), {});
        QCOMPARE(controller.blocks().size(), 1);
        QCOMPARE(controller.blocks().first()->kind(), BlockKind::Paragraph);
        QVERIFY(controller.blocks().first()->plainText().isEmpty());
        QVERIFY(!controller.dirty());
        QCOMPARE(controller.revision(), 0);
    }

    void keepsFilePathAndSnapshots() {
        DocumentController controller(VestrelDocument::fromMarkdown("a", QString("/x/a.md")), {});
        QCOMPARE(controller.filePath(), std::optional<QString>("/x/a.md"));
        // Taken before the edit, the snapshot must go on reading "a" once the live document says
        // "b", so that a caller can hold it across later edits.
        const VestrelDocument snapshot = controller.document();
        controller.setBlockRaw(controller.blocks().first()->id(), "b");
        QCOMPARE(snapshot.blocks.first()->toMarkdown(), QStringLiteral("a"));
        QCOMPARE(snapshot.filePath, std::optional<QString>("/x/a.md"));
    }

    void setBlockRawWithSameMarkdownChangesNothing() {
        Fixture f("Hello *world*");
        // The source differs but both spellings write "*world*", and that comparison decides: no
        // revision, no undo step, no notification.
        f.controller.setBlockRaw(f.id(0), "Hello _world_");
        QCOMPARE(f.notified.count(), 0);
        QVERIFY(!f.controller.dirty());
        QCOMPARE(f.controller.revision(), 0);
        QVERIFY(!f.controller.history().canUndo());
    }

    void setBlockRawSplitsIntoTwoAndOneUndoRestores() {
        Fixture f("one");
        const QString id = f.id(0);
        // The blank line makes two paragraphs out of one block. The first keeps the old id, so
        // whoever holds that id still finds a block, and the whole split is one notification.
        f.controller.setBlockRaw(id, "first\n\nsecond");
        QCOMPARE(markdownOf(f.controller), (QStringList{"first", "second"}));
        QCOMPARE(f.id(0), id);
        QCOMPARE(f.notified.count(), 1);
        QVERIFY(f.controller.dirty());
        f.controller.undo();
        QCOMPARE(markdownOf(f.controller), QStringList{"one"});
        QCOMPARE(f.id(0), id);
    }

    void typingInOneBlockMergesIntoOneUndoStep() {
        Fixture f("a");
        f.controller.setBlockRaw(f.id(0), "ab");
        *f.clock.now += 100;
        // Typed 100 ms after the first edit of the same block, so it joins that undo step: two
        // revisions, but a depth of 1, and one undo goes from "abc" straight back to "a".
        f.controller.setBlockRaw(f.id(0), "abc");
        QCOMPARE(f.controller.history().undoDepth(), 1);
        QCOMPARE(f.controller.revision(), 2);
        f.controller.undo();
        QCOMPARE(markdownOf(f.controller), QStringList{"a"});
    }

    void emptySourceGivesEmptyParagraphWithSameId() {
        Fixture f("# Title");
        const QString id = f.id(0);
        // Emptying a block does not remove it: the heading gives way to an empty paragraph under
        // the same id.
        f.controller.setBlockRaw(id, "");
        QCOMPARE(f.controller.blocks().size(), 1);
        QCOMPARE(f.controller.blocks().first()->kind(), BlockKind::Paragraph);
        QCOMPARE(f.id(0), id);
    }

    void replaceWithParsedNeverMergesWithTyping() {
        Fixture f("a");
        f.controller.setBlockRaw(f.id(0), "ab");
        // The clock has not moved since the typing, so time alone would allow a merge. The depth
        // of 2 shows that this call starts a step of its own.
        f.controller.replaceWithParsed(f.id(0), "**ab**");
        QCOMPARE(f.controller.history().undoDepth(), 2);
        f.controller.replaceWithParsed(f.id(0), "__ab__"); // same Markdown
        QCOMPARE(f.controller.history().undoDepth(), 2);
        f.controller.replaceWithParsed(f.id(0), "x\n\ny");
        QCOMPARE(markdownOf(f.controller), (QStringList{"x", "y"}));
        f.controller.undo();
        QCOMPARE(markdownOf(f.controller), QStringList{"**ab**"});
    }

    void splitWithEmptyAfterInsertsEmptyParagraph() {
        Fixture f("hello");
        const QString id = f.id(0);
        // Returns the id of the new second block. An empty second half still gives a block, here
        // an empty paragraph.
        const auto next = f.controller.splitRaw(id, "hello", "");
        QVERIFY(next.has_value());
        QCOMPARE(f.controller.blocks().size(), 2);
        QCOMPARE(f.id(0), id);
        QCOMPARE(f.id(1), *next);
        QCOMPARE(f.controller.blocks().at(1)->kind(), BlockKind::Paragraph);
        QVERIFY(f.controller.blocks().at(1)->plainText().isEmpty());
        QCOMPARE(f.notified.count(), 1);
    }

    void splitInTheMiddle() {
        Fixture f("hello world");
        // Each half is parsed as Markdown of its own, so the second one becomes a heading.
        const auto next = f.controller.splitRaw(f.id(0), "hello", "## world");
        QCOMPARE(markdownOf(f.controller), (QStringList{"hello", "## world"}));
        QCOMPARE(f.id(1), *next);
        f.controller.undo();
        QCOMPARE(markdownOf(f.controller), QStringList{"hello world"});
    }

    void mergeWithPrevious() {
        Fixture f("ab\n\ncd");
        // The first block has nothing before it to merge into: no result and no notification.
        QVERIFY(!f.controller.mergeWithPrevious(f.id(0)).has_value());
        QCOMPARE(f.notified.count(), 0);
        const QString first = f.id(0);
        const auto merged = f.controller.mergeWithPrevious(f.id(1));
        QVERIFY(merged.has_value());
        QCOMPARE(merged->id, first);
        // The place where the two texts meet: "ab" is two characters long, so "cd" starts at
        // offset 2 of "abcd".
        QCOMPARE(merged->offset, 2);
        QCOMPARE(markdownOf(f.controller), QStringList{"abcd"});
        QCOMPARE(f.id(0), first);
        f.controller.undo();
        QCOMPARE(markdownOf(f.controller), (QStringList{"ab", "cd"}));
    }

    void insertBlockPlaces() {
        Fixture f("a\n\nb");
        // Makes a new block for every insert, so the same object never sits in the document twice.
        const auto block = [] {
            return std::make_shared<ParagraphBlock>(InlineList{std::make_shared<TextNode>("n")});
        };
        f.controller.insertBlock(block(), f.id(0));
        QCOMPARE(markdownOf(f.controller), (QStringList{"a", "n", "b"}));
        // An id that is not in the document places the block at the end, just as giving no id
        // does.
        f.controller.insertBlock(block(), QString("gone"));
        f.controller.insertBlock(block());
        QCOMPARE(markdownOf(f.controller), (QStringList{"a", "n", "b", "n", "n"}));
        QCOMPARE(f.notified.count(), 3);
    }

    void insertDivider() {
        Fixture f("a\n\nb");
        QVERIFY(!f.controller.insertDivider("gone").has_value());
        // Adds the rule and an empty paragraph after it, returning the paragraph's id: two blocks
        // become four, and one undo takes both away.
        const auto paragraph = f.controller.insertDivider(f.id(0));
        QVERIFY(paragraph.has_value());
        QCOMPARE(f.controller.blocks().size(), 4);
        QCOMPARE(f.controller.blocks().at(1)->kind(), BlockKind::HorizontalRule);
        QCOMPARE(f.id(2), *paragraph);
        QVERIFY(f.controller.blocks().at(2)->plainText().isEmpty());
        f.controller.undo();
        QCOMPARE(markdownOf(f.controller), (QStringList{"a", "b"}));
    }

    void ensureTrailingParagraphAddsOnce() {
        Fixture f("# Heading");
        const BlockPtr added = f.controller.ensureTrailingParagraph();
        QCOMPARE(f.controller.blocks().size(), 2);
        QCOMPARE(f.controller.blocks().last(), added);
        // The last block is already an empty paragraph, so it is returned as it is, without a
        // second notification.
        QCOMPARE(f.controller.ensureTrailingParagraph(), added);
        QCOMPARE(f.controller.blocks().size(), 2);
        QCOMPARE(f.notified.count(), 1);
    }

    void goneIdsDoNothing() {
        Fixture f("a");
        f.controller.setBlockRaw("gone", "x");
        f.controller.replaceWithParsed("gone", "x");
        QVERIFY(!f.controller.splitRaw("gone", "x", "y"));
        QVERIFY(!f.controller.mergeWithPrevious("gone"));
        QCOMPARE(f.controller.indexOf("gone"), -1);
        QVERIFY(!f.controller.byId("gone"));
        QCOMPARE(f.notified.count(), 0);
        QCOMPARE(f.controller.revision(), 0);
    }

    void transactionIsOneStepAndOneNotification() {
        Fixture f("a\n\nb\n\nc");
        f.controller.transaction([&] {
            f.controller.replaceWithParsed(f.id(0), "A");
            // The inner transaction joins the outer one. Its end neither notifies nor closes the
            // undo step, as the count of 0 below shows.
            f.controller.transaction([&] { f.controller.replaceWithParsed(f.id(1), "B"); });
            f.controller.replaceWithParsed(f.id(2), "C");
            QCOMPARE(f.notified.count(), 0);
        });
        QCOMPARE(f.notified.count(), 1);
        QCOMPARE(f.controller.history().undoDepth(), 1);
        QCOMPARE(f.controller.revision(), 3);
        f.controller.undo();
        QCOMPARE(markdownOf(f.controller), (QStringList{"a", "b", "c"}));
    }

    void emptyTransactionIsSilent() {
        Fixture f("a");
        f.controller.transaction([&] { f.controller.setBlockRaw(f.id(0), "a"); });
        QCOMPARE(f.notified.count(), 0);
        QVERIFY(!f.controller.history().canUndo());
    }

    void failingTransactionKeepsChangesUnrecorded() {
        Fixture f("a\n\nb");
        bool thrown = false;
        try {
            f.controller.transaction([&] {
                f.controller.replaceWithParsed(f.id(0), "A");
                // The exception passes through to the caller. The edit to "A" stays in the
                // document but gets no undo step.
                throw std::runtime_error("stop");
            });
        } catch (const std::runtime_error&) {
            thrown = true;
        }
        QVERIFY(thrown);
        QCOMPARE(markdownOf(f.controller), (QStringList{"A", "b"}));
        QVERIFY(!f.controller.history().canUndo());
        // The next change is recorded and notified normally again.
        f.controller.replaceWithParsed(f.id(1), "B");
        // One notification in all, the one for "B": the failed transaction sent none.
        QCOMPARE(f.notified.count(), 1);
        QCOMPARE(f.controller.history().undoDepth(), 1);
    }

    void undoRedoMarkDirtyAndNotify() {
        Fixture f("a");
        f.controller.undo();
        QCOMPARE(f.notified.count(), 0);
        f.controller.setBlockRaw(f.id(0), "b");
        f.controller.markClean();
        // Drops the edit's notification so that the count below is the undo's alone.
        f.notified.clear();
        f.controller.undo();
        QVERIFY(f.controller.dirty());
        QCOMPARE(f.notified.count(), 1);
        f.controller.redo();
        QCOMPARE(markdownOf(f.controller), QStringList{"b"});
        // The edit, the undo and the redo each add one; the undo on an empty history added
        // nothing.
        QCOMPARE(f.controller.revision(), 3);
    }

    void markCleanIfUnchanged() {
        Fixture f("a");
        f.controller.setBlockRaw(f.id(0), "b");
        const qint64 saved = f.controller.revision();
        *f.clock.now += 10000;
        f.controller.setBlockRaw(f.id(0), "c"); // edited while the save was writing
        // The save wrote revision 1 but the document is at 2, so it stays dirty and its countdown
        // keeps running. Otherwise "c" would count as saved.
        QVERIFY(!f.controller.markCleanIfUnchanged(saved));
        QVERIFY(f.controller.dirty());
        QVERIFY(f.controller.autosavePending());
        QVERIFY(f.controller.markCleanIfUnchanged(f.controller.revision()));
        QVERIFY(!f.controller.dirty());
        QVERIFY(!f.controller.autosavePending());
    }

    void loadMarkdownOfSameSubstanceChangesNothing() {
        Fixture f("# Title\n\nSome *text*");
        // Extra blank lines and "_text_" for "*text*" give the same blocks, so nothing is
        // recorded.
        f.controller.loadMarkdown("# Title\n\n\n\nSome _text_\n");
        QCOMPARE(f.notified.count(), 0);
        QVERIFY(!f.controller.history().canUndo());
        f.controller.loadMarkdown("# Other");
        QCOMPARE(markdownOf(f.controller), QStringList{"# Other"});
        QVERIFY(f.controller.dirty());
        f.controller.undo();
        QCOMPARE(markdownOf(f.controller), (QStringList{"# Title", "Some *text*"}));
        f.controller.loadMarkdown("");
        QCOMPARE(f.controller.blocks().size(), 1);
    }

    void autosaveCountdownRestartsWithEveryChange() {
        Fixture f("a");
        int delayMs = 7000;
        f.controller.setAutosaveDelay([&] { return std::chrono::milliseconds(delayMs); });
        f.controller.setBlockRaw(f.id(0), "b");
        QVERIFY(f.controller.autosavePending());
        QCOMPARE(f.controller.autosaveInterval(), std::chrono::milliseconds(7000));
        delayMs = 0; // read afresh at every change
        f.controller.setBlockRaw(f.id(0), "c");
        QCOMPARE(f.controller.autosaveInterval(), std::chrono::milliseconds(0));
        // Even a zero delay fires only from the event loop, which this macro runs while it waits.
        // Two edits lead to one autosave.
        QTRY_COMPARE(f.autosaves, 1);
        QVERIFY(!f.controller.autosavePending());
    }

    void defaultAutosaveDelayIsTwoSeconds() {
        Fixture f("a");
        f.controller.setBlockRaw(f.id(0), "b");
        QCOMPARE(f.controller.autosaveInterval(), std::chrono::milliseconds(2000));
    }

    void disposeStopsEverything() {
        Fixture f("a");
        f.controller.setAutosaveDelay([] { return std::chrono::milliseconds(0); });
        f.controller.setBlockRaw(f.id(0), "b");
        // Comes before the event loop can run, so the autosave due at once is still waiting and
        // gets cancelled.
        f.controller.dispose();
        QVERIFY(!f.controller.autosavePending());
        f.controller.setBlockRaw(f.id(0), "c");
        QCOMPARE(f.notified.count(), 1); // only the change before dispose
        QVERIFY(!f.controller.autosavePending());
        QCOMPARE(f.autosaves, 0);
    }
};

// The class is declared in a .cpp file, so its moc output has to be included after it.
YORV_TEST(DocumentControllerTest)
#include "tst_document_controller.moc"
