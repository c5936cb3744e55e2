#include "around_fixture.h"
#include "common/test_main.h"
#include "editor/controllers/document_controller.h"
#include "editor_core/document/block_id.h"
#include "editor_core/editing/block_edit.h"
#include "shell/document_statistics.h"
#include "shell/outline_view.h"
#include "shell/status_bar.h"
#include "shell/tab_bar.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QVBoxLayout>

#include <utility>

using namespace aroundtest;

namespace {

// Runs one step of a script on the document: "raw I TEXT" sets block I's source, "split I AT"
// splits block I's source, "merge I" joins block I to the one before, "insert I TEXT" adds a
// paragraph after block I, "twin I" adds a copy of block I with the same id after it, "both I J
// TEXT" sets blocks I and J to TEXT in one transaction, "undo", "redo", "load TEXT" replaces
// the whole content. "\n" in TEXT is a line break.
bool runStep(DocumentController& document, const QString& step) {
    const QString verb = step.section(' ', 0, 0);
    const QString rest = step.section(' ', 1);
    const auto id = [&](int i) { return document.blocks().at(i)->id(); };
    const auto text = [](QString t) { return t.replace(QLatin1String("\\n"), "\n"); };
    if (verb == QLatin1String("raw")) {
        document.setBlockRaw(id(rest.section(' ', 0, 0).toInt()), text(rest.section(' ', 1)));
    } else if (verb == QLatin1String("split")) {
        const int i = rest.section(' ', 0, 0).toInt();
        const int at = rest.section(' ', 1, 1).toInt();
        const QString source = document.blocks().at(i)->toMarkdown();
        document.splitRaw(id(i), source.left(at), source.mid(at));
    } else if (verb == QLatin1String("merge")) {
        document.mergeWithPrevious(id(rest.toInt()));
    } else if (verb == QLatin1String("insert")) {
        document.insertBlock(parseSingleBlock(text(rest.section(' ', 1)), newBlockId()),
                             id(rest.section(' ', 0, 0).toInt()));
    } else if (verb == QLatin1String("twin")) {
        const int i = rest.toInt();
        document.insertBlock(document.blocks().at(i), id(i));
    } else if (verb == QLatin1String("both")) {
        const QString a = id(rest.section(' ', 0, 0).toInt());
        const QString b = id(rest.section(' ', 1, 1).toInt());
        const QString t = text(rest.section(' ', 2));
        document.transaction([&] {
            document.replaceWithParsed(a, t);
            document.replaceWithParsed(b, t + QStringLiteral(" more"));
        });
    } else if (verb == QLatin1String("undo")) {
        document.undo();
    } else if (verb == QLatin1String("redo")) {
        document.redo();
    } else if (verb == QLatin1String("load")) {
        document.loadMarkdown(text(rest));
    } else {
        return false;
    }
    return true;
}

// The first place of each id, as a search from the top finds it.
qsizetype firstPlace(const BlockList& blocks, const QString& id) {
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        if (blocks.at(i)->id() == id)
            return i;
    }
    return -1;
}

// Holds the counting threads' only thread until released, so that work started meanwhile
// (a count on the worker) waits for the test to let it run. Restores the pool when destroyed.
class PoolGate {
public:
    PoolGate() : _threads(DocumentStatistics::workers()->maxThreadCount()) {
        DocumentStatistics::workers()->waitForDone();
        DocumentStatistics::workers()->setMaxThreadCount(1);
        DocumentStatistics::workers()->start([this] { _gate.acquire(); });
    }
    ~PoolGate() {
        release();
        DocumentStatistics::workers()->waitForDone();
        DocumentStatistics::workers()->setMaxThreadCount(_threads);
    }
    void release() {
        if (!std::exchange(_released, true))
            _gate.release();
    }

private:
    int _threads;
    QSemaphore _gate;
    bool _released = false;
};

} // namespace

// The status bar's counts follow the document block by block; after any edit they must equal
// the counts taken afresh over the whole document.
class DocumentStatisticsTest : public QObject {
    Q_OBJECT
private slots:
    void totalsEqualFreshCounts_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("typing") << "one two\n\nthree"
                                << QStringList{"raw 0 one two x", "raw 0 one two xy",
                                               "raw 1 three four", "raw 1 "};
        QTest::newRow("typing then undo and redo")
            << "alpha\n\nbeta gamma"
            << QStringList{"raw 1 beta gamma delta", "undo", "redo", "undo"};
        QTest::newRow("a line break typed makes blocks")
            << "a b" << QStringList{"raw 0 a b\\n\\nc d e", "undo", "redo"};
        QTest::newRow("split and merge")
            << "left right\n\nnext" << QStringList{"split 0 4", "merge 1", "undo", "redo"};
        QTest::newRow("inserted blocks")
            << "a\n\nb"
            << QStringList{"insert 0 new words here", "insert 2 x", "undo", "raw 1 other", "undo"};
        QTest::newRow("a paragraph becomes a list and a heading")
            << "a\n\nb" << QStringList{"raw 0 - a\\n- b c", "raw 1 # b", "undo", "undo"};
        QTest::newRow("two blocks in one transaction")
            << "a\n\nb\n\nc" << QStringList{"both 0 2 x y", "undo", "redo"};
        QTest::newRow("the whole content")
            << "a b\n\na" << QStringList{"load x y\\n\\nz", "undo", "load ", "undo"};
        QTest::newRow("wide, combining and Indic characters")
            << QString("\u6f22\u5b57 word\n\ne\u0301")
            << QStringList{QString("raw 1 e\u0301\u0928 w"), "raw 0 \U0001F468\u200D\U0001F469",
                           "raw 1 plain", "undo", "undo"};
        // Past 200 words the Indic reading speed shows in the minutes.
        QTest::newRow("reading time follows an Indic block in and out")
            << QString("w ").repeated(400)
            << QStringList{QString("insert 0 \u0928"), "raw 1 latin", "undo", "undo"};
        QTest::newRow("two blocks with one id")
            << "a b\n\nc" << QStringList{"twin 0", "raw 1 x", "raw 0 y z w", "undo", "undo"};
    }

    void totalsEqualFreshCounts() {
        QFETCH(QString, markdown);
        QFETCH(QStringList, steps);
        DocumentController document(VestrelDocument::fromMarkdown(markdown), {});
        DocumentStatistics statistics;
        statistics.follow(&document);
        const auto check = [&](const QString& after) {
            const BlockList& blocks = document.blocks();
            const BlockStatsCache::Totals totals = statistics.totals();
            QVERIFY2(totals.words == wordCount(blocks), qPrintable(after));
            QVERIFY2(totals.characters == characterCount(blocks), qPrintable(after));
            QVERIFY2(totals.readingMinutes == readingTimeMinutes(blocks), qPrintable(after));
        };
        check(QStringLiteral("start"));
        for (const QString& step : steps) {
            if (QTest::currentTestFailed())
                return;
            const qint64 revision = document.revision();
            QVERIFY2(runStep(document, step), qPrintable(step));
            QVERIFY2(document.revision() != revision, qPrintable(step));
            check(step);
        }
    }

    // A large document is counted on a worker thread: meanwhile the counts say so and are
    // those of an empty document; edits made meanwhile are counted when the count lands, and
    // the totals then equal fresh counts.
    void largeDocumentsAreCountedOnAWorker_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QStringList>("meanwhile");
        QTest::addColumn<bool>("sharedIds");
        QTest::newRow("nothing meanwhile") << "one two\n\nthree" << QStringList{} << false;
        QTest::newRow("typing meanwhile")
            << "one two\n\nthree" << QStringList{"raw 0 one two x", "raw 1 three four five"}
            << false;
        QTest::newRow("split, merge and undo meanwhile")
            << "left right\n\nnext" << QStringList{"split 0 4", "merge 1", "undo"} << false;
        QTest::newRow("blocks inserted meanwhile")
            << "a\n\nb" << QStringList{"insert 0 new words here", "insert 2 x"} << false;
        QTest::newRow("the whole content meanwhile")
            << "a b\n\nc" << QStringList{"raw 0 d", "load x y\\n\\nz", "raw 1 w v"} << false;
        QTest::newRow("two blocks with one id meanwhile")
            << "a b\n\nc" << QStringList{"twin 0", "raw 1 x"} << true;
    }

    void largeDocumentsAreCountedOnAWorker() {
        QFETCH(QString, markdown);
        QFETCH(QStringList, meanwhile);
        QFETCH(bool, sharedIds);
        DocumentController document(VestrelDocument::fromMarkdown(markdown), {});
        DocumentStatistics statistics;
        statistics.setBackgroundCountFrom(1);
        QSignalSpy landed(&statistics, &DocumentStatistics::counted);
        PoolGate gate;
        statistics.follow(&document);
        QVERIFY(statistics.counting());
        QCOMPARE(statistics.totals().words, 0);
        QCOMPARE(statistics.totals().characters, 0);
        for (const QString& step : meanwhile)
            QVERIFY2(runStep(document, step), qPrintable(step));
        QVERIFY(statistics.counting());
        gate.release();
        QTRY_VERIFY(!statistics.counting());
        QCOMPARE(landed.count(), 1);
        // The pool's one thread counted at idle priority, leaving the processor to typing.
        QThread::Priority priority = QThread::InheritPriority;
        DocumentStatistics::workers()->start(
            [&priority] { priority = QThread::currentThread()->priority(); });
        DocumentStatistics::workers()->waitForDone();
        QCOMPARE(priority, QThread::IdlePriority);
        const BlockList& blocks = document.blocks();
        QCOMPARE(statistics.totals().words, wordCount(blocks));
        QCOMPARE(statistics.totals().characters, characterCount(blocks));
        QCOMPARE(statistics.totals().readingMinutes, readingTimeMinutes(blocks));
        // And it goes on block by block, unless an id names two blocks (then it counts afresh).
        const qint64 counted = statistics.blocksCounted();
        QVERIFY(runStep(document, QStringLiteral("raw 0 seven words")));
        QTRY_VERIFY(!statistics.counting());
        QCOMPARE(statistics.totals().words, wordCount(document.blocks()));
        if (!sharedIds)
            QCOMPARE(statistics.blocksCounted(), counted + 1);
    }

    // A count under way for one document never lands on the next one followed.
    void aCountForAnotherDocumentIsDropped() {
        DocumentController first(VestrelDocument::fromMarkdown(QStringLiteral("a b c")), {});
        DocumentController second(VestrelDocument::fromMarkdown(QStringLiteral("d")), {});
        DocumentStatistics statistics;
        QSignalSpy landed(&statistics, &DocumentStatistics::counted);
        {
            PoolGate gate;
            statistics.setBackgroundCountFrom(1);
            statistics.follow(&first);
            QVERIFY(statistics.counting());
            statistics.setBackgroundCountFrom(DocumentStatistics::kBackgroundCountFrom);
            statistics.follow(&second);
            QVERIFY(!statistics.counting());
            QCOMPARE(statistics.totals().words, 1);
        }
        QCoreApplication::processEvents();
        QCOMPARE(landed.count(), 0);
        QCOMPARE(statistics.totals().words, 1);
    }

    // A keystroke in a long document counts the one block it changed.
    void keystrokeCountsOneBlock() {
        QStringList paragraphs;
        for (int i = 0; i < 500; ++i)
            paragraphs << QStringLiteral("paragraph %1 with some words").arg(i);
        DocumentController document(VestrelDocument::fromMarkdown(paragraphs.join("\n\n")), {});
        DocumentStatistics statistics;
        statistics.follow(&document);
        QCOMPARE(statistics.blocksCounted(), qint64(500));
        const int before = statistics.totals().words;
        document.setBlockRaw(document.blocks().at(250)->id(), QStringLiteral("two words"));
        QCOMPARE(statistics.totals().words, before - 5 + 2);
        QCOMPARE(statistics.blocksCounted(), qint64(501));
    }

    // Another document, or none.
    void followsAnotherDocument() {
        DocumentController first(VestrelDocument::fromMarkdown(QStringLiteral("a b c")), {});
        DocumentController second(VestrelDocument::fromMarkdown(QStringLiteral("d")), {});
        DocumentStatistics statistics;
        statistics.follow(&first);
        QCOMPARE(statistics.totals().words, 3);
        statistics.follow(&second);
        QCOMPARE(statistics.totals().words, 1);
        // The first document's changes are no longer heard.
        first.setBlockRaw(first.blocks().first()->id(), QStringLiteral("a"));
        QCOMPARE(statistics.totals().words, 1);
        statistics.follow(nullptr);
        QCOMPARE(statistics.totals().words, 0);
        QCOMPARE(statistics.totals().readingMinutes, 1);
    }

    // The places of the ids follow every kind of change, as a search from the top finds them.
    void placesOfIdsFollowChanges_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("typing") << QStringList{"raw 1 x", "raw 1 xy"};
        QTest::newRow("split, merge, undo")
            << QStringList{"split 0 2", "split 2 1", "merge 1", "undo", "undo", "redo"};
        QTest::newRow("insert and undo") << QStringList{"insert 0 n", "insert 3 m", "undo"};
        QTest::newRow("two blocks with one id") << QStringList{"twin 1", "raw 2 x", "undo"};
        QTest::newRow("the whole content") << QStringList{"load p\\n\\nq", "undo"};
        QTest::newRow("a paragraph becomes two") << QStringList{"raw 0 a\\n\\nb", "undo"};
    }

    void placesOfIdsFollowChanges() {
        QFETCH(QStringList, steps);
        DocumentController document(
            VestrelDocument::fromMarkdown(QStringLiteral("one two\n\nthree\n\nfour five")), {});
        for (const QString& step : steps) {
            QVERIFY2(runStep(document, step), qPrintable(step));
            const BlockList& blocks = document.blocks();
            for (const BlockPtr& block : blocks) {
                QCOMPARE(document.indexOf(block->id()), firstPlace(blocks, block->id()));
                QCOMPARE(document.byId(block->id()), blocks.at(firstPlace(blocks, block->id())));
            }
            QCOMPARE(document.indexOf(QStringLiteral("no such id")), -1);
            QVERIFY(!document.byId(QStringLiteral("no such id")));
        }
    }
};

// The views around the editor hear of a document's changes without rebuilding on every key.
class AroundViewsTypingTest : public QObject {
    Q_OBJECT
private slots:
    // The bar shows the active document's counts and unsaved marker; another tab's edits
    // change neither.
    void statusBarFollowsTheActiveTab() {
        Fixture f;
        OpenDocument& first = f.open(QStringLiteral("/docs/a.md"), QStringLiteral("one two"));
        OpenDocument& second =
            f.open(QStringLiteral("/docs/b.md"), QStringLiteral("three four five"));
        StatusBar bar(f.state, f.settings);
        const auto expected = [&](const OpenDocument& tab) {
            const BlockList& blocks = tab.controller().blocks();
            return StatusBar::statisticsText(wordCount(blocks), characterCount(blocks),
                                             readingTimeMinutes(blocks), f.settings.showWordCount,
                                             f.settings.showReadingTime);
        };
        QCOMPARE(bar.statistics(), expected(second));
        f.makeDirty(first, QStringLiteral("a b c d e f"));
        QCOMPARE(bar.statistics(), expected(second));
        QVERIFY(!bar.showsUnsaved());
        f.makeDirty(second, QStringLiteral("six"));
        QCOMPARE(bar.statistics(), expected(second));
        QVERIFY(bar.showsUnsaved());
        f.state.selectTab(0);
        QCOMPARE(bar.statistics(), expected(first));
        first.controller().markClean();
        QVERIFY(!bar.showsUnsaved());
    }

    // A document of thousands of blocks shows "Counting…" until its count lands from the
    // worker thread, then its counts.
    void statusBarSaysWhileALargeDocumentIsCounted() {
        Fixture f;
        const QString text =
            QStringLiteral("word\n\n").repeated(DocumentStatistics::kBackgroundCountFrom);
        PoolGate gate;
        OpenDocument& tab = f.open(QStringLiteral("/docs/long.md"), text);
        StatusBar bar(f.state, f.settings);
        QCOMPARE(bar.statistics(), QStringLiteral("Counting…"));
        gate.release();
        const BlockList& blocks = tab.controller().blocks();
        QTRY_COMPARE(bar.statistics(),
                     StatusBar::statisticsText(wordCount(blocks), characterCount(blocks),
                                               readingTimeMinutes(blocks), f.settings.showWordCount,
                                               f.settings.showReadingTime));
    }

    // The tab bar's unsaved dot follows each tab's own document.
    void tabDotsFollowTheirDocuments() {
        Fixture f;
        OpenDocument& first = f.open(QStringLiteral("/docs/a.md"), QStringLiteral("one"));
        f.open(QStringLiteral("/docs/b.md"), QStringLiteral("two"));
        DocumentTabBar bar(f.state);
        QVERIFY(!bar.tabShowsDirtyDot(0));
        f.makeDirty(first);
        QVERIFY(bar.tabShowsDirtyDot(0));
        QVERIFY(!bar.tabShowsDirtyDot(1));
        QVERIFY(bar.tabIsActive(1));
        first.controller().markClean();
        QVERIFY(!bar.tabShowsDirtyDot(0));
    }

    // A shown outline catches up with an edit once the frame is done; a hidden one when read.
    void shownOutlineCatchesUpAfterTheFrame() {
        Fixture f;
        OpenDocument& tab =
            f.open(QStringLiteral("/docs/a.md"), QStringLiteral("# One\n\ntext\n\n## Two"));
        auto* outline = new OutlineView(f.state, &f.window);
        (new QVBoxLayout(&f.window))->addWidget(outline);
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        QCOMPARE(outline->entries().size(), 2);
        tab.controller().setBlockRaw(tab.controller().blocks().at(1)->id(),
                                     QStringLiteral("### Three"));
        // Rebuilt on its own, without being asked: a line for the new heading appears.
        const auto lineFor = [outline](const QString& text) {
            for (QWidget* child : outline->findChildren<QWidget*>()) {
                if (child->toolTip() == text)
                    return true;
            }
            return false;
        };
        QVERIFY(!lineFor(QStringLiteral("Three")));
        QTRY_VERIFY(lineFor(QStringLiteral("Three")));
        QCOMPARE(outline->entries().size(), 3);
        QCOMPARE(outline->entries().at(1).text, QStringLiteral("Three"));
        QCOMPARE(outline->entries().at(1).level, 3);

        outline->hide();
        tab.controller().setBlockRaw(tab.controller().blocks().at(0)->id(),
                                     QStringLiteral("plain"));
        QCOMPARE(outline->entries().size(), 2);
        QCOMPARE(outline->entries().first().text, QStringLiteral("Three"));
    }
};

YORV_TEST(DocumentStatisticsTest)
YORV_TEST(AroundViewsTypingTest)
#include "tst_document_statistics.moc"
