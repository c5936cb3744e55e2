/*
 * Checks who gets a key press while a text field has focus: a window-wide action or the field's
 * own editing binding. The data-driven case puts a field and one action in a window, installs the
 * filter if the row asks for it, clicks one Ctrl+key, then compares the action's trigger count and
 * the text left in the field. The other case queries the shortcut lookup directly with hand-made
 * key events, so it needs neither a shown window nor focus.
 */
#include "common/test_main.h"
#include "editor/window_shortcuts_first.h"

#include <QAction>
#include <QApplication>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A plain text field with the binding the text widget has under the X11 key scheme: Ctrl+K
// deletes to the end of the line. (The offscreen platform used by the tests has no such
// binding, so it is given here exactly as the widget takes it: in ShortcutOverride, then on the
// key press.)
class X11BindingsField : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    // The modifiers are compared for equality, so Ctrl+Shift+K does not count as this binding.
    static bool isDeleteToEnd(const QKeyEvent* key) {
        return key->key() == Qt::Key_K && key->modifiers() == Qt::ControlModifier;
    }
    bool event(QEvent* event) override {
        if (event->type() == QEvent::ShortcutOverride &&
            isDeleteToEnd(static_cast<QKeyEvent*>(event))) {
            // Accepting the override tells Qt that the widget wants the key itself, so it comes
            // back as a key press instead of firing a shortcut. Without this, the action would run
            // even in the row that has no filter.
            event->accept();
            return true;
        }
        return QPlainTextEdit::event(event);
    }
    void keyPressEvent(QKeyEvent* key) override {
        if (!isDeleteToEnd(key))
            return QPlainTextEdit::keyPressEvent(key);
        QTextCursor cursor = textCursor();
        // EndOfBlock stops before the line break, so from the start of "one two\nthree" only "one
        // two" is removed and "\nthree" remains.
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
};

} // namespace

// A window's shortcuts against a text field's built-in bindings: which one a key runs.
class WindowShortcutsFirstTest : public QObject {
    Q_OBJECT
private slots:
    void keyGoesTo_data() {
        QTest::addColumn<bool>("filter");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("claimed");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("actionRuns");
        QTest::addColumn<QString>("text");
        // Must equal the text that keyGoesTo() puts into the field, since it stands for "nothing
        // was edited".
        const QString kept = QStringLiteral("one two\nthree");
        // Ctrl+K is the field's "delete to the end of the line" on this platform.
        QTest::newRow("without the filter the field's binding wins")
            << false << true << false << int(Qt::Key_K) << false << QStringLiteral("\nthree");
        QTest::newRow("the window's action wins")
            << true << true << false << int(Qt::Key_K) << true << kept;
        QTest::newRow("a disabled action lets the key through")
            << true << false << false << int(Qt::Key_K) << false << QStringLiteral("\nthree");
        QTest::newRow("a key the field claims stays with it")
            << true << true << true << int(Qt::Key_K) << false << QStringLiteral("\nthree");
        // Selecting all leaves the text unchanged, so only the trigger count can tell here whether
        // the field or the action got the key.
        QTest::newRow("select all edits text: the field keeps it")
            << true << true << false << int(Qt::Key_A) << false << kept;
        QTest::newRow("a key the field has no binding for runs the action")
            << true << true << false << int(Qt::Key_B) << true << kept;
    }
    void keyGoesTo() {
        QFETCH(bool, filter);
        QFETCH(bool, enabled);
        QFETCH(bool, claimed);
        QFETCH(int, key);
        QFETCH(bool, actionRuns);
        QFETCH(QString, text);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* field = new X11BindingsField(QStringLiteral("one two\nthree"), &window);
        layout->addWidget(field);
        auto* action = new QAction(&window);
        action->setShortcut(QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key(key))));
        action->setShortcutContext(Qt::WindowShortcut);
        action->setEnabled(enabled);
        window.addAction(action);
        if (filter) {
            // The claim compares the key alone, which is enough because each row sends a single
            // Ctrl combination. Rows without a claim pass an empty Claims.
            WindowShortcutsFirst::install(
                field, claimed ? WindowShortcutsFirst::Claims(
                                     [key](const QKeyEvent* e) { return e->key() == key; })
                               : WindowShortcutsFirst::Claims());
        }
        window.show();
        QApplication::setActiveWindow(&window);
        // A window shortcut fires only in the active window, so the click has to wait for
        // activation.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        field->moveCursor(QTextCursor::Start);
        // QTest offers the click as a ShortcutOverride before delivering a key press, so both the
        // filter and the field's event() see it as they would a real key.
        QSignalSpy triggered(action, &QAction::triggered);
        QTest::keyClick(field, Qt::Key(key), Qt::ControlModifier);
        QCOMPARE(triggered.size(), actionRuns ? 1 : 0);
        QCOMPARE(field->toPlainText(), text);
    }

    void windowShortcutsAreTheEnabledWindowActions() {
        QWidget window;
        auto* field = new QPlainTextEdit(&window);
        auto* own = new QAction(field);
        own->setShortcut(QKeySequence(QStringLiteral("Ctrl+J")));
        // This context limits Ctrl+J to the field itself, so the lookup must not report it as a
        // window shortcut.
        own->setShortcutContext(Qt::WidgetShortcut);
        field->addAction(own);
        // Keeps the default context, which is Qt::WindowShortcut.
        auto* windowWide = new QAction(&window);
        windowWide->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+E")));
        window.addAction(windowWide);
        const QKeyEvent ctrlJ(QEvent::ShortcutOverride, Qt::Key_J, Qt::ControlModifier);
        const QKeyEvent export_(QEvent::ShortcutOverride, Qt::Key_E,
                                Qt::ControlModifier | Qt::ShiftModifier);
        // Same key without Shift: a partial match of the modifiers must not count.
        const QKeyEvent plainE(QEvent::ShortcutOverride, Qt::Key_E, Qt::ControlModifier);
        QVERIFY(!WindowShortcutsFirst::isWindowShortcut(field, &ctrlJ));
        QVERIFY(WindowShortcutsFirst::isWindowShortcut(field, &export_));
        QVERIFY(!WindowShortcutsFirst::isWindowShortcut(field, &plainE));
        // The same event that matched above must stop matching once its action is disabled.
        windowWide->setEnabled(false);
        QVERIFY(!WindowShortcutsFirst::isWindowShortcut(field, &export_));
    }
};

YORV_TEST(WindowShortcutsFirstTest)
#include "tst_window_shortcuts_first.moc"
