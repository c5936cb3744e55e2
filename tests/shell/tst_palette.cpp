/*
 * Drives the command palette through its search field and list with key and mouse events, over a
 * registry filled afresh for each test. Typing filters the registry's commands, arrows and pointer
 * move the selection, and Return or a click closes the overlay and runs the selected action, which
 * can leave a mark in a shared list. Expected positions follow from the 17 commands set up in
 * init(), ordered by group rather than by registration.
 */
#include "common/test_main.h"
#include "plugins/command_registry.h"
#include "shell/command_palette.h"
#include "shell/modal_overlay.h"
#include "theme/glass_scrim.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace {

// Decodes its texts as UTF-8, since titles such as "Export as…" go beyond ASCII. A command given
// no action carries an empty std::function and serves only to fill the list.
PaletteCommand command(const char* id, const char* title, const char* category,
                       std::function<void()> action = {}) {
    return PaletteCommand{QString::fromUtf8(id), QString::fromUtf8(title), std::nullopt,
                          QString::fromUtf8(category), std::move(action)};
}

QStringList titles(const QList<PaletteCommand>& commands) {
    QStringList out;
    for (const PaletteCommand& c : commands)
        out << c.title;
    return out;
}

} // namespace

// The palette over a registry: grouping, search, keys, running after closing.
class CommandPaletteTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<QWidget> _window;
    std::unique_ptr<CommandRegistry> _registry;
    QStringList _ran;

    CommandPalette* open() {
        CommandPalette* palette = showCommandPalette(_window.get(), _registry.get());
        return palette;
    }

private slots:
    void init() {
        _ran.clear();
        _window = std::make_unique<QWidget>();
        _window->resize(900, 700);
        _window->show();
        QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
        _registry = std::make_unique<CommandRegistry>();
        // Plugin commands come first, as when plugins load before the shell registers.
        _registry->registerCommand(
            command("git.sync", "Git: Commit now", "Plugin", [this] { _ran << "git"; }));
        _registry->registerCommand(
            command("file.new", "New document", "File", [this] { _ran << "new"; }));
        _registry->registerCommand(
            command("file.export", "Export as…", "File", [this] { _ran << "export"; }));
        _registry->registerCommand(command("view.source", "Toggle source mode", "View"));
        _registry->registerCommand(command("help.welcome", "Welcome guide", "Help"));
        // Twelve more commands bring the total to 17 and make the list long enough to scroll. The
        // qPrintable() buffers live until the end of the whole statement, by which time command()
        // has copied them into strings.
        for (int i = 0; i < 12; ++i)
            _registry->registerCommand(command(qPrintable(QStringLiteral("editor.%1").arg(i)),
                                               qPrintable(QStringLiteral("Editor step %1").arg(i)),
                                               "Editor"));
    }

    void cleanup() {
        // The window goes first, taking any palette still open with it, because the palette was
        // given a raw pointer to the registry. Left to the member order, the registry would be
        // destroyed before the window.
        _window.reset();
        _registry.reset();
    }

    // Grouped, the commands stand as Help at 0, File at 1 and 2, View at 3, Editor from 4 to 15
    // and Plugin at 16, although the Plugin command was registered first.
    void groupsHelpFirstAndPluginLast() {
        CommandPalette* palette = open();
        const QList<PaletteCommand>& results = palette->results();
        QCOMPARE(results.size(), 17);
        QCOMPARE(results.first().category, QStringLiteral("Help"));
        QCOMPARE(results.last().category, QStringLiteral("Plugin"));
        QCOMPARE(results[1].title, QStringLiteral("New document"));
        QCOMPARE(results[3].category, QStringLiteral("View"));
        QCOMPARE(results[4].category, QStringLiteral("Editor"));
        QCOMPARE(palette->selectedIndex(), 0);
        QCOMPARE(palette->queryField()->placeholderText(), QStringLiteral("Type a command…"));
        QVERIFY(palette->queryField()->hasFocus());
        QVERIFY(palette->width() <= CommandPalette::kWidth);
        // The surrounding widget may take at most 70% of the window height; the added 1 allows for
        // rounding, so a height of 700 gives a limit of 491.
        QVERIFY(palette->window()->height() * 0.7 + 1 >= palette->parentWidget()->height());
    }

    // The "w" row also fixes the order of matches: the Git command was registered first, yet it
    // comes last because its group does. The row for "plugin" finds nothing although that
    // command's category is Plugin.
    void searchMatchesWordsInAnyOrder_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("exp as") << "exp as" << QStringList{"Export as…"};
        QTest::newRow("as exp") << "as exp" << QStringList{"Export as…"};
        QTest::newRow("case") << "EXPORT" << QStringList{"Export as…"};
        QTest::newRow("category not searched") << "plugin" << QStringList{};
        QTest::newRow("three groups")
            << "w" << QStringList{"Welcome guide", "New document", "Git: Commit now"};
    }

    void searchMatchesWordsInAnyOrder() {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        CommandPalette* palette = open();
        QTest::keyClicks(palette->queryField(), query);
        QCOMPARE(titles(palette->results()), expected);
        QCOMPARE(palette->showsNoMatches(), expected.isEmpty());
        // The index is 0 even when nothing matches, so on its own it does not tell whether a
        // command is selected.
        QCOMPARE(palette->selectedIndex(), 0);
    }

    void arrowKeysStopAtBothEnds() {
        CommandPalette* palette = open();
        QLineEdit* field = palette->queryField();
        QTest::keyClick(field, Qt::Key_Up);
        QCOMPARE(palette->selectedIndex(), 0);
        QTest::keyClick(field, Qt::Key_Down);
        QTest::keyClick(field, Qt::Key_Down);
        QCOMPARE(palette->selectedIndex(), 2);
        for (int i = 0; i < 30; ++i)
            QTest::keyClick(field, Qt::Key_Down);
        QCOMPARE(palette->selectedIndex(), 16);
        QTest::keyClick(field, Qt::Key_Up);
        QCOMPARE(palette->selectedIndex(), 15);
        // The list scrolls toward the selection (52 per tile, 26 per header), clamped.
        QScrollBar* bar = palette->resultScroller()->verticalScrollBar();
        QCOMPARE(palette->targetScrollOffset(), std::min(15 * 52 + 5 * 26, bar->maximum()));
        QTRY_COMPARE(bar->value(), palette->targetScrollOffset());
    }

    // An offset is the index times 52 plus 26 for each group header down to the entry's own. Index
    // 2 is the second File command, under two headers, giving 104 + 52 = 156; index 16 lies under
    // all five, giving 832 + 130 = 962.
    void scrollOffsetRule() {
        const QList<PaletteCommand> results = CommandRegistry::grouped(_registry->all());
        QCOMPARE(CommandPalette::scrollOffsetFor(results, 0), 26);
        QCOMPARE(CommandPalette::scrollOffsetFor(results, 1), 52 + 2 * 26);
        QCOMPARE(CommandPalette::scrollOffsetFor(results, 2), 2 * 52 + 2 * 26);
        QCOMPARE(CommandPalette::scrollOffsetFor(results, 16), 16 * 52 + 5 * 26);
    }

    void enterRunsAfterClosing() {
        CommandPalette* palette = open();
        QPointer<CommandPalette> guard(palette);
        // Starts as true so that the test also fails if the action never runs.
        bool openWhileRunning = true;
        _registry->registerCommand(command("zzz", "Zebra", "File", [&] {
            openWhileRunning = ModalOverlay::isOpen(_window.get());
        }));
        QTest::keyClicks(palette->queryField(), "zebra");
        QCOMPARE(palette->results().size(), 1);
        QTest::keyClick(palette->queryField(), Qt::Key_Return);
        QVERIFY(!openWhileRunning);
        QVERIFY(!ModalOverlay::isOpen(_window.get()));
        // The overlay can count as closed before the palette object is destroyed, so the guard is
        // polled.
        QTRY_VERIFY(guard.isNull());
    }

    void enterWithoutResultsKeepsPaletteOpen() {
        CommandPalette* palette = open();
        QTest::keyClicks(palette->queryField(), "no such thing");
        QVERIFY(palette->showsNoMatches());
        QTest::keyClick(palette->queryField(), Qt::Key_Return);
        QVERIFY(ModalOverlay::isOpen(_window.get()));
        QVERIFY(_ran.isEmpty());
    }

    void escapeCloses() {
        CommandPalette* palette = open();
        QTest::keyClick(palette->queryField(), Qt::Key_Escape);
        QVERIFY(!ModalOverlay::isOpen(_window.get()));
        QVERIFY(_ran.isEmpty());
    }

    void clickOutsideCloses() {
        open();
        ModalOverlay* overlay = ModalOverlay::top(_window.get());
        QVERIFY(overlay);
        QTest::mouseClick(overlay->scrim(), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!ModalOverlay::isOpen(_window.get()));
    }

    void pointerSelectsAndClickRuns() {
        CommandPalette* palette = open();
        QTest::keyClicks(palette->queryField(), "o");
        QScrollArea* scroller = palette->resultScroller();
        QWidget* list = scroller->widget();
        // Second tile: below the first header (26) and first tile (52), within the File group.
        const QPoint second(40, 6 + 26 + 52 + 26 + 20);
        // The y of 130 lies 20 into the second tile, which begins at 110. The query "o" occurs in
        // every title, so that tile is still "New document".
        QTest::mouseMove(list, second);
        QCOMPARE(palette->selectedIndex(), 1);
        QTest::mouseClick(list, Qt::LeftButton, {}, second);
        QCOMPARE(_ran, QStringList{"new"});
        QVERIFY(!ModalOverlay::isOpen(_window.get()));
    }

    void registeringWhileOpenShowsAfterQueryChange() {
        CommandPalette* palette = open();
        _registry->registerCommand(command("late", "Late arrival", "File"));
        // The open palette keeps the results of its last search, so the new command is not counted
        // until typing searches again.
        QCOMPARE(palette->results().size(), 17);
        QTest::keyClicks(palette->queryField(), "late");
        QCOMPARE(titles(palette->results()), QStringList{"Late arrival"});
    }
};

YORV_TEST(CommandPaletteTest)
#include "tst_palette.moc"
