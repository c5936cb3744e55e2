/*
 * Exercises the editor's key table from three sides: the numbering and names of the actions, the
 * lookup from a pressed key to an action, and the set of actions that have a key at all. The
 * lookup is data-driven: matching_data supplies rows of key, modifiers and expected action, and Qt
 * Test runs matching once per row against a freshly built map. An empty optional in a row means
 * that the key press must find nothing, so near misses are tested alongside hits.
 */
#include "common/test_main.h"
#include "editor/editor_action.h"

#include <QTest>

// Makes the optional known to Qt's meta-type system, through which test data columns store and
// fetch their values.
Q_DECLARE_METATYPE(std::optional<EditorAction>)

// The key table: exact modifiers, the platform's other spellings of shifted keys.
class EditorShortcutsTest : public QObject {
    Q_OBJECT
private slots:
    // Fixed positions are compared as well as names, so adding, removing or moving an action can
    // fail here even if everything still compiles. A deliberate change to the enum has to update
    // these numbers too.
    void actionsKeepTheirOrder() {
        QCOMPARE(kEditorActionCount, 41);
        QCOMPARE(static_cast<int>(EditorAction::insertImage), 18);
        QCOMPARE(static_cast<int>(EditorAction::toggleSourceMode), 28);
        QCOMPARE(editorActionName(EditorAction::deleteSelection),
                 QStringLiteral("deleteSelection"));
        QCOMPARE(editorActionName(EditorAction::heading6), QStringLiteral("heading6"));
    }

    void matching_data() {
        // Each value streamed into a row must have exactly its column's type, hence the int(...)
        // casts on keys and the plain int copies of the modifier flags.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<std::optional<EditorAction>>("expected");
        const int ctrl = Qt::ControlModifier;
        const int shift = Qt::ShiftModifier;
        const int alt = Qt::AltModifier;
        using A = EditorAction;
        // A typed empty optional, because std::nullopt has a type of its own and would not match
        // the column.
        const auto none = std::optional<EditorAction>();
        QTest::newRow("Ctrl+B bold") << int(Qt::Key_B) << ctrl << std::optional(A::bold);
        QTest::newRow("Ctrl+Shift+B nothing") << int(Qt::Key_B) << (ctrl | shift) << none;
        QTest::newRow("Ctrl+Alt+B nothing") << int(Qt::Key_B) << (ctrl | alt) << none;
        QTest::newRow("B alone nothing") << int(Qt::Key_B) << 0 << none;
        QTest::newRow("Ctrl+Shift+S strike")
            << int(Qt::Key_S) << (ctrl | shift) << std::optional(A::strikethrough);
        QTest::newRow("Ctrl+S save") << int(Qt::Key_S) << ctrl << std::optional(A::save);
        QTest::newRow("Ctrl+Tab next") << int(Qt::Key_Tab) << ctrl << std::optional(A::nextTab);
        QTest::newRow("Ctrl+Shift+Tab previous")
            << int(Qt::Key_Tab) << (ctrl | shift) << std::optional(A::prevTab);
        // Qt can report Tab pressed with Shift as Key_Backtab, with the Shift flag still set, so
        // this must reach the same action as the Tab row above.
        QTest::newRow("Ctrl+Backtab previous")
            << int(Qt::Key_Backtab) << (ctrl | shift) << std::optional(A::prevTab);
        QTest::newRow("Ctrl+Shift+` code")
            << int(Qt::Key_QuoteLeft) << (ctrl | shift) << std::optional(A::inlineCode);
        // On a US layout Shift turns the backquote into a tilde, so one physical chord may arrive
        // under either key code. Both have to give inlineCode.
        QTest::newRow("Ctrl+Shift+~ code")
            << int(Qt::Key_AsciiTilde) << (ctrl | shift) << std::optional(A::inlineCode);
        QTest::newRow("Ctrl+` nothing") << int(Qt::Key_QuoteLeft) << ctrl << none;
        QTest::newRow("Ctrl+Shift+_ rule")
            << int(Qt::Key_Underscore) << (ctrl | shift) << std::optional(A::horizontalRule);
        QTest::newRow("Ctrl+2 heading") << int(Qt::Key_2) << ctrl << std::optional(A::heading2);
        QTest::newRow("Ctrl+0 paragraph") << int(Qt::Key_0) << ctrl << std::optional(A::paragraph);
        QTest::newRow("Ctrl+Alt+Q quote")
            << int(Qt::Key_Q) << (ctrl | alt) << std::optional(A::quote);
        QTest::newRow("Ctrl+Z undo") << int(Qt::Key_Z) << ctrl << std::optional(A::undo);
        QTest::newRow("Ctrl+Shift+Z redo")
            << int(Qt::Key_Z) << (ctrl | shift) << std::optional(A::redo);
        QTest::newRow("Ctrl+Y redo") << int(Qt::Key_Y) << ctrl << std::optional(A::redo);
        QTest::newRow("Ctrl+, settings")
            << int(Qt::Key_Comma) << ctrl << std::optional(A::openSettings);
        QTest::newRow("Ctrl+/ source")
            << int(Qt::Key_Slash) << ctrl << std::optional(A::toggleSourceMode);
        QTest::newRow("F1 welcome") << int(Qt::Key_F1) << 0 << std::optional(A::openWelcome);
        QTest::newRow("Shift+F1 nothing") << int(Qt::Key_F1) << shift << none;
        QTest::newRow("Delete") << int(Qt::Key_Delete) << 0 << std::optional(A::deleteSelection);
        // The keypad flag tells where the key sits and is not a held modifier, so it must not
        // spoil the otherwise exact modifier match.
        QTest::newRow("keypad Delete")
            << int(Qt::Key_Delete) << int(Qt::KeypadModifier) << std::optional(A::deleteSelection);
        QTest::newRow("Backspace")
            << int(Qt::Key_Backspace) << 0 << std::optional(A::deleteSelection);
        QTest::newRow("Ctrl+Backspace nothing") << int(Qt::Key_Backspace) << ctrl << none;
        QTest::newRow("Ctrl+Alt+L translit")
            << int(Qt::Key_L) << (ctrl | alt) << std::optional(A::toggleTransliteration);
        QTest::newRow("Ctrl+Shift+L sidebar")
            << int(Qt::Key_L) << (ctrl | shift) << std::optional(A::toggleSidebar);
        // An additional Meta must defeat the match, although Ctrl+B alone is bound to bold.
        QTest::newRow("Meta+Ctrl+B nothing")
            << int(Qt::Key_B) << (ctrl | int(Qt::MetaModifier)) << none;
    }

    void matching() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(std::optional<EditorAction>, expected);
        const EditorShortcutMap map = buildEditorShortcuts();
        const auto found = findEditorShortcut(
            map, QKeyCombination(Qt::KeyboardModifiers(modifiers), Qt::Key(key)));
        // Presence is compared first: a failed QCOMPARE returns from the test, so found is
        // dereferenced below only when it holds a value. Rows expecting nothing end here.
        QCOMPARE(found.has_value(), expected.has_value());
        if (expected)
            QCOMPARE(found->action, *expected);
    }

    void everyBoundActionExceptTwo() {
        const EditorShortcutMap map = buildEditorShortcuts();
        // A set, since several chords can lead to one action, such as Ctrl+Shift+Z and Ctrl+Y for
        // redo. Counting map entries would count those actions twice.
        QSet<int> bound;
        for (const EditorActionIntent& intent : map)
            bound.insert(static_cast<int>(intent.action));
        // With 41 actions this expects 39 distinct bound ones. The two checks after it pin down
        // which are absent, as the count alone would accept any pair.
        QCOMPARE(bound.size(), kEditorActionCount - 2);
        QVERIFY(!bound.contains(int(EditorAction::toggleOutline)));
        QVERIFY(!bound.contains(int(EditorAction::insertImage)));
    }

    void otherSpellingsForWindowActions() {
        const auto sequences =
            keySequencesFor(QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Tab));
        QVERIFY(sequences.contains(
            QKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Backtab)));
        // A key without a second spelling must yield just its own sequence, so no surplus
        // shortcuts are produced for it.
        QCOMPARE(keySequencesFor(QKeyCombination(Qt::ControlModifier, Qt::Key_B)).size(), 1);
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its generated moc code has to be included
// after it.
YORV_TEST(EditorShortcutsTest)
#include "tst_shortcuts.moc"
