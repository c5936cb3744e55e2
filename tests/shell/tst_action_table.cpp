/*
 * Checks the table of editor actions against what is derived from it: the lookup by id, the
 * shortcut map and the texts that show a key to the user. Three of the tests walk actionTable()
 * row by row; a row may lack an action or an id, so each loop first settles which rows its rule
 * covers. The remaining test is data-driven and asks the text functions directly. No window is
 * built, and the tests share no state, so they can run in any order.
 */
#include "common/test_main.h"
#include "editor/action_table.h"

#include <QKeySequence>
#include <QSet>
#include <QTest>

// The one table of commands: the shortcut map, the palette entries and the tooltips are read
// from it and agree with it.
class ActionTableTest : public QObject {
    Q_OBJECT
private slots:
    void everyEditorActionHasOneRow() {
        QSet<int> seen;
        for (const ActionRow& row : actionTable()) {
            if (!row.action)
                continue;
            // A second row for the same action fails here and names the action, which the bare
            // count below could not do.
            QVERIFY2(!seen.contains(int(*row.action)), qPrintable(editorActionName(*row.action)));
            seen.insert(int(*row.action));
        }
        // Duplicates are ruled out by now, so equal numbers mean that no action was left without a
        // row.
        QCOMPARE(seen.size(), kEditorActionCount);
    }

    void idsAreUniqueAndCommandsHaveTitles() {
        QSet<QString> ids;
        for (const ActionRow& row : actionTable()) {
            QVERIFY(!row.title.isEmpty());
            if (row.id.isEmpty())
                continue;
            QVERIFY2(!ids.contains(row.id), qPrintable(row.id));
            ids.insert(row.id);
            QVERIFY(!row.category.isEmpty());
            // Compares addresses, not contents: the lookup by id must hand back the table's own
            // row and not a copy.
            QCOMPARE(actionRow(QStringView(row.id)), &row);
        }
    }

    // Each key of the table runs its row's action, and nothing else is bound.
    void shortcutMapIsTheTable() {
        const EditorShortcutMap map = buildEditorShortcuts();
        int keys = 0;
        for (const ActionRow& row : actionTable()) {
            // Only rows with an action may have keys. The dereference of row.action in the inner
            // loop relies on this.
            QVERIFY2(row.action || row.keys.empty(), qPrintable(row.id));
            for (const QKeyCombination& combination : row.keys) {
                ++keys;
                const auto found = findEditorShortcut(map, combination);
                QVERIFY2(found, qPrintable(QKeySequence(combination).toString()));
                QCOMPARE(found->action, *row.action);
            }
        }
        // The loop proves that each key of the table is in the map; the equal size proves the
        // reverse, that the map holds no further binding.
        QCOMPARE(map.size(), keys);
    }

    void shownKeys_data() {
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tooltip");
        using A = EditorAction;
        QTest::newRow("palette") << int(A::commandPalette) << "Ctrl+K"
                                 << "Label (Ctrl+K)";
        QTest::newRow("redo shows its first key") << int(A::redo) << "Ctrl+Y"
                                                  << "Label (Ctrl+Y)";
        QTest::newRow("comma") << int(A::openSettings) << "Ctrl+,"
                               << "Label (Ctrl+,)";
        QTest::newRow("shift tab") << int(A::prevTab) << "Ctrl+Shift+Tab"
                                   << "Label (Ctrl+Shift+Tab)";
        QTest::newRow("function key") << int(A::toggleFocusMode) << "F8"
                                      << "Label (F8)";
        // Without a key the text is empty, and the tooltip is the bare label with no empty
        // brackets after it.
        QTest::newRow("no key") << int(A::insertImage) << ""
                                << "Label";
    }
    void shownKeys() {
        // The enum travels through the test data as an int, so it needs no meta-type of its own;
        // it is cast back at the calls.
        QFETCH(int, action);
        QFETCH(QString, text);
        QFETCH(QString, tooltip);
        QCOMPARE(shortcutText(EditorAction(action)), text);
        QCOMPARE(tooltipWithShortcut(QStringLiteral("Label"), EditorAction(action)), tooltip);
    }
};

YORV_TEST(ActionTableTest)
#include "tst_action_table.moc"
