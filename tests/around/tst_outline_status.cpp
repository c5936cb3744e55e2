/*
 * Checks two views that follow the shared application state: the outline of the active document
 * and the status bar. A test opens documents through the Fixture, builds the view on f.state,
 * changes the document, the tabs or the settings, and reads the view back. Those reads mostly
 * follow the change directly, so the views have to update synchronously. The offset and the
 * statistics text are also tested through static functions that need no view. Only the
 * transliteration test shows a window, because it waits for a menu to become visible.
 */
#include "around_fixture.h"
#include "common/test_main.h"
#include "editor_core/input/transliteration.h"
#include "shell/outline_view.h"
#include "shell/status_bar.h"

#include <QMenu>
#include <QTest>
#include <QVBoxLayout>

using namespace aroundtest;

class OutlineTest : public QObject {
    Q_OBJECT
private slots:
    void noHeadings() {
        Fixture f;
        f.open(QStringLiteral("/docs/a.md"), QStringLiteral("Just a paragraph."));
        OutlineView outline(f.state);
        QCOMPARE(outline.message(), QStringLiteral("No headings yet."));
        // The message and the lines exclude each other: the message is shown when there are no
        // headings, and it is empty as soon as there is one.
        QVERIFY(outline.lines().isEmpty());

        // Without any tab there is nothing to outline either.
        f.state.closeTab(0);
        QCOMPARE(outline.message(), QStringLiteral("No headings yet."));
    }

    // One line per heading in document order, indented 14 pixels per level.
    void headingsIndentedByLevel() {
        Fixture f;
        f.open(QStringLiteral("/docs/a.md"),
               QStringLiteral("# Title\n\ntext\n\n## Part *one*\n\n#### Deep `detail`\n\n"
                              "###### Six\n"));
        OutlineView outline(f.state);
        QCOMPARE(outline.message(), QString());
        QCOMPARE(outline.entries().size(), 4);
        const QStringList texts{outline.entries().at(0).text, outline.entries().at(1).text,
                                outline.entries().at(2).text, outline.entries().at(3).text};
        // Inline markup is stripped, so "Part *one*" appears as "Part one".
        QCOMPARE(texts, (QStringList{"Title", "Part one", "Deep detail", "Six"}));
        // The position counts all blocks, not just headings. The blocks are Title 0, text 1, Part
        // one 2, Deep detail 3 and Six 4, so the third entry has position 3.
        QCOMPARE(outline.entries().at(2).position, 3);
        // The levels are 1, 2, 4 and 6, times 14 pixels. The level itself counts and not the
        // nesting: the level 4 heading directly below a level 2 one gets 56, not 42.
        const QList<int> expected{14, 28, 56, 84};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(outline.lines().at(i)->contentsMargins().left(), expected.at(i));
        QCOMPARE(outline.lines().at(2)->contentsMargins().right(), 8);
    }

    // The outline follows edits of the document.
    void followsEdits() {
        Fixture f;
        OpenDocument& tab = f.open(QStringLiteral("/docs/a.md"), QStringLiteral("text"));
        OutlineView outline(f.state);
        // The document starts without a heading, so the entry found below can only come from the
        // edit.
        QVERIFY(outline.entries().isEmpty());
        f.makeDirty(tab, QStringLiteral("### Now a heading"));
        QCOMPARE(outline.entries().size(), 1);
        // A level 3 heading gives 3 × 14 = 42.
        QCOMPARE(outline.lines().first()->contentsMargins().left(), 42);
    }

    // The jump offset: 24 plus each earlier block's measured height, or its estimate.
    void offsetUsesMeasuredHeights() {
        Fixture f;
        OpenDocument& tab =
            f.open(QStringLiteral("/docs/a.md"), QStringLiteral("one\n\ntwo\n\n## Target\n"));
        const BlockList blocks = tab.controller().blocks();
        // The blocks are "one", "two" and the heading, so the target of the jump has index 2. The
        // check guards the at() calls that follow.
        QVERIFY(blocks.size() >= 3);
        // Only the first block gets a measured height, stored under its id. The second has none,
        // so the expected sum mixes a measured 40 with an estimate.
        tab.heights().recordMeasured(blocks.at(0)->id(), 40);
        const double expected = 24 + 40 + BlockHeightCache::estimate(*blocks.at(1));
        // The heights of the blocks before index 2 are added, while the target's own height is
        // left out.
        QCOMPARE(OutlineView::offsetOf(&tab, blocks, 2), expected);
        // Nothing precedes the first block, so just the leading 24 remains.
        QCOMPARE(OutlineView::offsetOf(&tab, blocks, 0), 24.0);
        // Without a tab every height is estimated.
        QCOMPARE(OutlineView::offsetOf(nullptr, blocks, 2),
                 24 + BlockHeightCache::estimate(*blocks.at(0)) +
                     BlockHeightCache::estimate(*blocks.at(1)));
    }
};

class StatusBarTest : public QObject {
    Q_OBJECT
private slots:
    void statisticsText_data() {
        QTest::addColumn<bool>("words");
        QTest::addColumn<bool>("reading");
        QTest::addColumn<int>("wordCount");
        QTest::addColumn<QString>("text");
        QTest::newRow("all") << true << true << 250
                             << "250 words   ·   1400 chars   ·   2 min read";
        // No switch hides the character count, and separators stand only between parts that are
        // shown.
        QTest::newRow("word count off, reading time on")
            << false << true << 250 << "1400 chars   ·   2 min read";
        QTest::newRow("reading time off") << true << false << 250 << "250 words   ·   1400 chars";
        QTest::newRow("both off") << false << false << 250 << "1400 chars";
        // Without words the reading time is dropped even though its switch is on and the call
        // passes 2 minutes.
        QTest::newRow("no words: no reading time")
            << true << true << 0 << "0 words   ·   1400 chars";
    }
    void statisticsText() {
        QFETCH(bool, words);
        QFETCH(bool, reading);
        QFETCH(int, wordCount);
        QFETCH(QString, text);
        // The 1400 characters and 2 minutes are fixed here, so the rows vary only the word count
        // and the two switches.
        QCOMPARE(StatusBar::statisticsText(wordCount, 1400, 2, words, reading), text);
    }

    // The live bar with word count off and reading time on, and for an empty document.
    void liveStatistics() {
        Fixture f;
        // Both switches are set before the bar exists, so the first comparison covers its initial
        // text. The later update covers a bar that is already live.
        f.settings.update([&] {
            f.settings.showWordCount = false;
            f.settings.showReadingTime = true;
        });
        OpenDocument& tab =
            f.open(QStringLiteral("/docs/a.md"), QStringLiteral("Hello brave world"));
        StatusBar bar(f.state, f.settings);
        const BlockList& blocks = tab.controller().blocks();
        // The expected text uses the same counting functions as its source of numbers, so this
        // checks the choice and the layout of the parts, not the counts themselves.
        QCOMPARE(bar.statistics(),
                 QString::number(characterCount(blocks)) + QStringLiteral(" chars   ·   ") +
                     QString::number(readingTimeMinutes(blocks)) + QStringLiteral(" min read"));
        QVERIFY(!bar.showsUnsaved());

        f.open(QStringLiteral("/docs/empty.md"), QString());
        // The newly opened document becomes the one the bar describes. Its reading time is missing
        // although the switch is on, because it has no words.
        QCOMPARE(bar.statistics(), QStringLiteral("0 chars"));
        f.settings.update([&] { f.settings.showWordCount = true; });
        QCOMPARE(bar.statistics(), QStringLiteral("0 words   ·   0 chars"));

        // Without any tab all counts are 0.
        while (!f.state.tabs().isEmpty())
            f.state.closeTab(0);
        // The word count was switched on above and stays on, hence "0 words" even without a tab.
        QCOMPARE(bar.statistics(), QStringLiteral("0 words   ·   0 chars"));
    }

    void unsavedMarker() {
        Fixture f;
        OpenDocument& tab = f.open(QStringLiteral("/docs/a.md"), QStringLiteral("text"));
        StatusBar bar(f.state, f.settings);
        QVERIFY(!bar.showsUnsaved());
        // The bar was built while the document was clean, so the marker has to appear through a
        // change it is told about.
        f.makeDirty(tab);
        QVERIFY(bar.showsUnsaved());
    }

    // "ABC" while off; the menu offers "Off" and the nineteen schemes; choosing "Off" sets -1.
    void transliterationSelector() {
        Fixture f;
        // Declared after the fixture so that the window, and the bar it owns, are destroyed before
        // the state and settings the bar refers to.
        QWidget window;
        auto* bar = new StatusBar(f.state, f.settings, &window);
        (new QVBoxLayout(&window))->addWidget(bar);
        window.show();
        TransliterationSelector* selector = bar->selector();
        QCOMPARE(selector->label(), QStringLiteral("ABC"));
        QCOMPARE(selector->toolTip(), QStringLiteral("Transliteration (Ctrl+Alt+L)"));

        // The scheme is set through the state and not through the menu, which shows that the label
        // follows changes made elsewhere.
        f.state.setTransliteration(2);
        QCOMPARE(selector->label(), transliterationSchemes().at(2).name());

        selector->click();
        QMenu* menu = selector->menu();
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        const QList<QAction*> actions = menu->actions();
        QCOMPARE(actions.size(), 1 + transliterationSchemes().size());
        // The line before ties the menu to the list of schemes; this one pins the number itself,
        // 19 schemes and "Off".
        QCOMPARE(actions.size(), 20);
        QCOMPARE(actions.first()->text(), QStringLiteral("Off"));
        for (int i = 0; i < transliterationSchemes().size(); ++i)
            QCOMPARE(actions.at(i + 1)->text(), transliterationSchemes().at(i).name());
        // "Off" takes the first place, so scheme 2 sits at action 3 and must carry the check mark.
        QVERIFY(actions.at(3)->isChecked());

        actions.first()->trigger();
        QCOMPARE(f.state.transliterationIndex(), -1);
        QCOMPARE(selector->label(), QStringLiteral("ABC"));

        // Choosing a scheme selects it by its position.
        selector->click();
        selector->menu()->actions().at(5)->trigger();
        // The fifth place after "Off" is not meant: action 5 minus the one place of "Off" is
        // scheme 4.
        QCOMPARE(f.state.transliterationIndex(), 4);
        menu->close();
    }
};

YORV_TEST(OutlineTest)
YORV_TEST(StatusBarTest)
#include "tst_outline_status.moc"
