/*
 * Checks a command registry through its public calls: registering, listing, searching and
 * grouping. Each test builds its own registry or plain command list, so no state passes between
 * tests. The search and grouping tests take their cases from tables, and Qt Test runs the test
 * once for each row. Results are reduced to lists of strings and compared whole, so a wrong order
 * fails as surely as a missing command.
 */
#include "common/test_main.h"
#include "plugins/command_registry.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Shortcut and action keep their defaults; a test that needs them sets them on the returned
// command.
PaletteCommand command(const QString& id, const QString& title, const QString& category) {
    PaletteCommand c;
    c.id = id;
    c.title = title;
    c.category = category;
    return c;
}

QStringList ids(const QList<PaletteCommand>& commands) {
    QStringList out;
    for (const PaletteCommand& c : commands)
        out << c.id;
    return out;
}

} // namespace

class CommandRegistryTest : public QObject {
    Q_OBJECT

    // A small set like the application's own: plugin commands first, as at start-up.
    static void fill(CommandRegistry& registry) {
        // Other tests depend on this order and on the count of eight. The File commands are
        // deliberately not adjacent, with file.open last, so grouping has something to bring
        // together.
        registry.registerCommand(command("git-sync.sync-now", "Git Sync: Sync now", "Plugin"));
        registry.registerCommand(command("git-sync.settings", "Git Sync: Settings", "Plugin"));
        registry.registerCommand(command("file.export", "Export as…", "File"));
        registry.registerCommand(command("file.save", "Save", "File"));
        registry.registerCommand(command("editor.bold", "Toggle bold", "Editor"));
        registry.registerCommand(command("view.source", "Toggle source mode", "View"));
        registry.registerCommand(command("help.shortcuts", "Keyboard shortcuts", "Help"));
        registry.registerCommand(command("file.open", "Open file…", "File"));
    }

private slots:
    void search_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        const QStringList all = {"git-sync.sync-now", "git-sync.settings", "file.export",
                                 "file.save",         "editor.bold",       "view.source",
                                 "help.shortcuts",    "file.open"};
        QTest::newRow("empty query") << "" << all;
        // The no-break space U+00A0 and the ideographic space U+3000 must count as white space
        // too; otherwise they would be search words that no title contains.
        QTest::newRow("only white space") << " \t\n\u00a0\u3000 " << all;
        QTest::newRow("two words") << "exp as" << QStringList{"file.export"};
        QTest::newRow("two words reversed") << "as exp" << QStringList{"file.export"};
        QTest::newRow("upper case") << "EXPORT AS" << QStringList{"file.export"};
        QTest::newRow("mixed case query")
            << "gIt SYNC" << QStringList{"git-sync.sync-now", "git-sync.settings"};
        QTest::newRow("extra white space") << "  toggle   \t source " << QStringList{"view.source"};
        QTest::newRow("substring anywhere") << "ave" << QStringList{"file.save"};
        // Each word occurs in some title, but no title holds both.
        QTest::newRow("words must all match") << "toggle save" << QStringList{};
        // Three ids start with "file" and three commands are in the File category, yet only "Open
        // file…" has the word in its title.
        QTest::newRow("ids are not searched") << "file" << QStringList{"file.open"};
        QTest::newRow("categories are not searched") << "help" << QStringList{};
        QTest::newRow("no match") << "zebra" << QStringList{};
        // The title ends in "now", so a query taken literally, with its space, would find nothing.
        QTest::newRow("trailing space of title is not matched")
            << "now " << QStringList{"git-sync.sync-now"};
        QTest::newRow("non-ASCII title") << "…" << QStringList{"file.export", "file.open"};
    }

    void search() {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        CommandRegistry registry;
        fill(registry);
        QCOMPARE(ids(registry.search(query)), expected);
    }

    void registeringAnnouncesAndReplacesById() {
        CommandRegistry registry;
        QSignalSpy changed(&registry, &CommandRegistry::changed);
        fill(registry);
        QCOMPARE(changed.count(), 8);

        int ran = 0;
        PaletteCommand replacement = command("file.export", "Export document…", "File");
        replacement.shortcut = QStringLiteral("Ctrl+Shift+E");
        replacement.action = [&ran] { ++ran; };
        registry.registerCommand(replacement);
        // A replacement emits one signal, not one for a removal and another for an insertion.
        QCOMPARE(changed.count(), 9);

        const QList<PaletteCommand> all = registry.all();
        QCOMPARE(all.size(), 8);
        QCOMPARE(ids(all).count("file.export"), 1);
        // The replaced command moves to the end, and so to the end of its category.
        QCOMPARE(all.last().id, QStringLiteral("file.export"));
        QCOMPARE(all.last().title, QStringLiteral("Export document…"));
        QCOMPARE(all.last().shortcut, std::optional<QString>(QStringLiteral("Ctrl+Shift+E")));
        all.last().action();
        QCOMPARE(ran, 1);
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments. Plugin commands were registered first but come out last, and file.export now
        // follows file.open.
        QCOMPARE(
            ids(CommandRegistry::grouped(all)),
            (QStringList{"help.shortcuts", "file.save", "file.open", "file.export", "editor.bold",
                         "view.source", "git-sync.sync-now", "git-sync.settings"}));
        // The new title contains "exp" but not "as", so a hit here would mean the old title is
        // still searched.
        QVERIFY(registry.search("exp as").isEmpty());
        QCOMPARE(ids(registry.search("export doc")), QStringList{"file.export"});
    }

    void allIsACopy() {
        CommandRegistry registry;
        fill(registry);
        QList<PaletteCommand> copy = registry.all();
        copy.clear();
        QCOMPARE(registry.all().size(), 8);
    }

    void grouped_data() {
        QTest::addColumn<QStringList>("categories");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty") << QStringList{} << QStringList{};
        QTest::newRow("help first, plugin last")
            << QStringList{"Plugin", "Plugin", "File", "Editor", "View", "Help", "File"}
            << QStringList{"5:Help", "2:File",   "6:File",  "3:Editor",
                           "4:View", "0:Plugin", "1:Plugin"};
        // View appears at 0 and 2, Editor at 1: the second View joins the first, ahead of Editor.
        QTest::newRow("others keep first appearance")
            << QStringList{"View", "Editor", "View", "File"}
            << QStringList{"0:View", "2:View", "1:Editor", "3:File"};
        QTest::newRow("only plugin and help")
            << QStringList{"Plugin", "Help"} << QStringList{"1:Help", "0:Plugin"};
        // Zebra stays before Alpha, which rules out alphabetical sorting.
        QTest::newRow("unknown categories rank with the others")
            << QStringList{"Plugin", "Zebra", "Help", "Alpha"}
            << QStringList{"2:Help", "1:Zebra", "3:Alpha", "0:Plugin"};
    }

    void grouped() {
        QFETCH(QStringList, categories);
        QFETCH(QStringList, expected);
        QList<PaletteCommand> commands;
        // The id is the input position, so "5:Help" in the expected list means the command that
        // stood at index 5.
        for (qsizetype i = 0; i < categories.size(); ++i)
            commands << command(QString::number(i), "t", categories[i]);
        QStringList got;
        for (const PaletteCommand& c : CommandRegistry::grouped(commands))
            got << c.id + ":" + c.category;
        QCOMPARE(got, expected);
    }
};

YORV_TEST(CommandRegistryTest)
#include "tst_command_registry.moc"
