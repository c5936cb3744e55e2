/*
 * Tests the find panel through a complete shell: opening and closing, stepping through matches,
 * search options, replacing, and what happens on a tab change. The helper Window loads the
 * Markdown, optionally switches to source mode, and shows the shell in a plain main window; its
 * accessors reach the panel, the controller and the document. Searches run asynchronously, so a
 * test types a pattern, waits until the controller is no longer searching, and only then reads the
 * counter, whose text is "current/total". Controllers come and go with each opening of the panel
 * and each tab change, so they are looked up anew and not kept.
 */
#include "common/test_main.h"
#include "editor/controllers/find_controller.h"
#include "editor/find_panel.h"
#include "editor/source_mode_view.h"
#include "shell/app_shell.h"
#include "shell/find_host.h"
#include "shell_fixture.h"
#include "state/open_document.h"
#include "theme/glass_icon_button.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>

namespace {

// A shown window around the shell over one tab of the given Markdown.
struct Window {
    // The text and the mode are set before the shell is built, so the shell starts out with them.
    // The result of waiting for the window is kept in ok, which each test verifies before it does
    // anything else.
    explicit Window(const QString& markdown, bool sourceMode = false) {
        f.init();
        f.state->activeTab()->controller().loadMarkdown(markdown);
        if (sourceMode)
            f.state->toggleSourceMode();
        window = std::make_unique<QMainWindow>();
        shell = new AppShell(*f.state, f.commands, *f.settings, *f.files, nullptr, nullptr);
        window->setCentralWidget(shell);
        window->resize(1100, 700);
        window->show();
        window->activateWindow();
        ok = QTest::qWaitForWindowExposed(window.get());
    }
    // The shell uses the fixture's objects, so the window that owns it must go first. The order of
    // the members below gives the same result, because f is declared before the window.
    ~Window() { window.reset(); }

    FindPanel* panel() const { return shell->findHost()->panel(); }
    // Can be null, which is why search tests it before asking whether a search is running. Fetch
    // it again after toggling the panel or changing tabs.
    FindController* find() const { return shell->findHost()->controller(); }
    DocumentController& document() { return f.state->activeTab()->controller(); }
    QLineEdit* field() const { return panel()->findField(); }
    // Types the pattern and waits until the counter has the search's result.
    bool search(const QString& pattern) {
        // Keys are typed at the cursor and the field is not cleared first, so a second call would
        // add to the pattern already there.
        field()->setFocus();
        QTest::keyClicks(field(), pattern);
        return QTest::qWaitFor([this] { return find() && !find()->searching(); },
                               yorvtest::budgetMs(10000));
    }

    ShellFixture f;
    std::unique_ptr<QMainWindow> window;
    AppShell* shell = nullptr;
    bool ok = false;
};

} // namespace

class FindPanelTest : public QObject {
    Q_OBJECT

private slots:
    void ctrlFOpensWithFocusInTheField() {
        Window w("alpha beta alpha");
        QVERIFY(w.ok);
        QVERIFY(!w.shell->findPanelVisible());
        QTest::keyClick(w.window.get(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(w.shell->findPanelVisible());
        QVERIFY(w.panel()->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.field()));
        QCOMPARE(w.panel()->counterText(), QStringLiteral("0/0"));
        // Over the editor's top right corner.
        const QRect area(w.shell->editorArea()->mapTo(w.shell, QPoint(0, 0)),
                         w.shell->editorArea()->size());
        // boxRect is relative to the panel, and the panel's position is relative to the shell.
        // Moving one by the other puts the box in the same coordinates as the area above.
        const QRect box = w.panel()->boxRect().translated(w.panel()->pos());
        QCOMPARE(box.top(), area.top() + 8);
        QCOMPARE(box.right(), area.right() - 16);
        QCOMPARE(box.width(), FindPanel::kWidth);
        // Ctrl+F again closes it.
        QTest::keyClick(w.field(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(!w.shell->findPanelVisible());
    }

    void buttonAndPaletteToggle() {
        Window w("text");
        QVERIFY(w.ok);
        GlassIconButton* button = w.shell->topBarButton(QStringLiteral("findButton"));
        QVERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(w.shell->findPanelVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!w.shell->findPanelVisible());
        // The command is found by its id and run as the palette would run it. The panel was closed
        // by the second click, so this third toggle opens it.
        QTRY_VERIFY(w.shell->commandsRegistered());
        for (const PaletteCommand& command : w.f.commands.all())
            if (command.id == QLatin1String("editor.find"))
                command.action();
        QVERIFY(w.shell->findPanelVisible());
    }

    void enterStepsAndKeepsFocus_data() {
        QTest::addColumn<bool>("sourceMode");
        QTest::newRow("rendered") << false;
        QTest::newRow("source") << true;
    }

    void enterStepsAndKeepsFocus() {
        QFETCH(bool, sourceMode);
        Window w("one a\n\ntwo a\n\nthree a", sourceMode);
        QVERIFY(w.ok);
        w.shell->toggleFind();
        QVERIFY(w.search(QStringLiteral("a")));
        // Each of the three paragraphs holds one "a". Return moves from 1 to 2; Shift+Return twice
        // goes back to 1 and then wraps round to 3. The next button wraps forward from 3 to 1.
        QCOMPARE(w.panel()->counterText(), QStringLiteral("1/3"));
        QTest::keyClick(w.field(), Qt::Key_Return);
        QCOMPARE(w.panel()->counterText(), QStringLiteral("2/3"));
        QTest::keyClick(w.field(), Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClick(w.field(), Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(w.panel()->counterText(), QStringLiteral("3/3"));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.field()));
        // The arrow buttons give the focus back to the field.
        QTest::mouseClick(w.panel()->button(QStringLiteral("findNext")), Qt::LeftButton);
        QCOMPARE(w.panel()->counterText(), QStringLiteral("1/3"));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.field()));
        // Escape closes, and the keyboard goes back to the editor.
        QTest::keyClick(w.field(), Qt::Key_Escape);
        QVERIFY(!w.shell->findPanelVisible());
        QTRY_VERIFY(QApplication::focusWidget() != nullptr);
    }

    void togglesAndErrorLine() {
        Window w("a(b) ab");
        QVERIFY(w.ok);
        w.shell->toggleFind();
        // As plain text "(b" occurs once in "a(b) ab". As a regular expression its bracket is
        // never closed, so after the toggle the same pattern gives an error line and no matches.
        QVERIFY(w.search(QStringLiteral("(b")));
        QCOMPARE(w.panel()->counterText(), QStringLiteral("1/1"));
        QTest::mouseClick(w.panel()->button(QStringLiteral("regexToggle")), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !w.find()->searching(); }));
        QVERIFY(w.find()->useRegex());
        QCOMPARE(w.panel()->counterText(), QStringLiteral("0/0"));
        QVERIFY2(w.panel()->errorText().startsWith(QStringLiteral("Invalid pattern: ")),
                 qPrintable(w.panel()->errorText()));
        // Two backspaces empty the field, and the pattern "b" is valid again. It matches twice, so
        // the error has to disappear and the counter to show 1/2.
        QTest::keyClick(w.field(), Qt::Key_Backspace);
        QTest::keyClick(w.field(), Qt::Key_Backspace);
        QTest::keyClicks(w.field(), QStringLiteral("b"));
        QVERIFY(QTest::qWaitFor([&] { return !w.find()->searching(); }));
        QVERIFY(w.panel()->errorText().isEmpty());
        QCOMPARE(w.panel()->counterText(), QStringLiteral("1/2"));
        QCOMPARE(w.find()->matchCount(), 2);
    }

    void eachOpeningStartsFresh() {
        Window w("a a");
        QVERIFY(w.ok);
        w.shell->toggleFind();
        QVERIFY(w.search(QStringLiteral("a")));
        // Switches an option on, so that the check after reopening can tell a reset from a default
        // that was never touched.
        QTest::mouseClick(w.panel()->button(QStringLiteral("caseToggle")), Qt::LeftButton);
        // A QPointer turns null when its object is deleted. The last check uses that to prove that
        // the first controller was really destroyed and not just replaced.
        QPointer<FindController> first = w.find();
        w.shell->toggleFind();
        w.shell->toggleFind();
        QVERIFY(w.find() != nullptr);
        QVERIFY(w.field()->text().isEmpty());
        QCOMPARE(w.panel()->counterText(), QStringLiteral("0/0"));
        QVERIFY(!w.find()->caseSensitive());
        QTRY_VERIFY(!first);
    }

    void closingLeavesNoSearchRunning() {
        QStringList blocks;
        // With 20000 paragraphs the search has enough work that closing the panel right after the
        // key is likely to catch it still running.
        for (int i = 0; i < 20000; ++i)
            blocks << QStringLiteral("paragraph %1 with words").arg(i);
        Window w(blocks.join(QStringLiteral("\n\n")));
        QVERIFY(w.ok);
        w.shell->toggleFind();
        QTest::keyClicks(w.field(), QStringLiteral("w"));
        w.shell->toggleFind();
        // The count is static and covers all controllers, so it can still be read after the panel
        // has let go of its own.
        QTRY_COMPARE(FindController::runningSearches(), 0);
        QVERIFY(!w.shell->findPanelVisible());
    }

    void replaceAllThenUndo() {
        Window w("cat\n\nthe cat\n\ndog");
        QVERIFY(w.ok);
        w.shell->toggleFind();
        QVERIFY(w.search(QStringLiteral("cat")));
        QTest::mouseClick(w.panel()->button(QStringLiteral("replaceChevron")), Qt::LeftButton);
        QVERIFY(w.panel()->replaceRowShown());
        QVERIFY(w.panel()->replaceField()->isVisible());
        // In a plain-text search "$1" has no special meaning and must be inserted as it stands,
        // not expanded as a captured group.
        w.panel()->replaceField()->setText(QStringLiteral("$1"));
        QTest::mouseClick(w.panel()->button(QStringLiteral("replaceAllButton")), Qt::LeftButton);
        QTRY_COMPARE(w.document().blocks().at(1)->toMarkdown(), QStringLiteral("the $1"));
        QCOMPARE(w.document().blocks().at(0)->toMarkdown(), QStringLiteral("$1"));
        // No "cat" is left, so the counter falls to 0/0 without a new pattern being typed: the
        // search follows changes to the document.
        QTRY_COMPARE(w.panel()->counterText(), QStringLiteral("0/0"));
        // One undo must bring back both blocks, so replacing all counts as a single step. The
        // search then finds its two matches again.
        w.document().undo();
        QCOMPARE(w.document().blocks().at(0)->toMarkdown(), QStringLiteral("cat"));
        QCOMPARE(w.document().blocks().at(1)->toMarkdown(), QStringLiteral("the cat"));
        QTRY_COMPARE(w.panel()->counterText(), QStringLiteral("1/2"));
    }

    void sourceModeRevealSelectsTheHit() {
        Window w("# Title\n\nSome words here\n\nThe target is here", true);
        QVERIFY(w.ok);
        QVERIFY(w.shell->sourceView());
        w.shell->toggleFind();
        // The search ignores case unless told otherwise, so "HERE" finds both occurrences of
        // "here". Return then moves from the first to the second, which is the one lastIndexOf
        // finds.
        QVERIFY(w.search(QStringLiteral("HERE")));
        QCOMPARE(w.panel()->counterText(), QStringLiteral("1/2"));
        QTest::keyClick(w.field(), Qt::Key_Return);
        QPlainTextEdit* source = w.shell->sourceView()->field();
        const QString text = source->toPlainText();
        const QTextCursor cursor = source->textCursor();
        QCOMPARE(cursor.selectedText(), QStringLiteral("here"));
        // Both matches have the same text, so only the position shows that the second one was
        // selected.
        QCOMPARE(cursor.selectionStart(), int(text.lastIndexOf(QStringLiteral("here"))));
        // The find field keeps the keyboard.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.field()));
    }

    void replaceWhileTypingIsPendingKeepsBoth() {
        Window w("first line\n\nold text", true);
        QVERIFY(w.ok);
        SourceModeView* view = w.shell->sourceView();
        QVERIFY(view);
        view->field()->setFocus();
        view->field()->moveCursor(QTextCursor::Start);
        QTest::keyClicks(view->field(), QStringLiteral("typed "));
        // Makes sure that the typed text has not yet been committed to the document. Without this
        // precondition the test would not cover a replacement meeting pending input.
        QVERIFY(view->commitPending());
        w.shell->toggleFind();
        QVERIFY(w.search(QStringLiteral("old")));
        QTest::mouseClick(w.panel()->button(QStringLiteral("replaceChevron")), Qt::LeftButton);
        w.panel()->replaceField()->setText(QStringLiteral("new"));
        QTest::mouseClick(w.panel()->button(QStringLiteral("replaceButton")), Qt::LeftButton);
        // The replacement and the typing touch different blocks, and both must survive: neither
        // may write an older copy of the text over the other.
        QTRY_COMPARE(w.document().blocks().at(1)->toMarkdown(), QStringLiteral("new text"));
        QCOMPARE(w.document().blocks().at(0)->toMarkdown(), QStringLiteral("typed first line"));
        // The source field has to take up the changed document too, again without losing what was
        // typed into it.
        QTRY_VERIFY(view->field()->toPlainText().contains(QStringLiteral("new text")));
        QVERIFY(view->field()->toPlainText().contains(QStringLiteral("typed first line")));
    }

    void tabSwitchPushesTheText() {
        Window w("apple");
        QVERIFY(w.ok);
        // The new document becomes the active tab and gets two matches, against one in the first
        // tab, so the counter tells which tab was searched.
        w.f.state->newDocument();
        w.f.state->activeTab()->controller().loadMarkdown(QStringLiteral("apple apple"));
        w.shell->toggleFind();
        QVERIFY(w.search(QStringLiteral("apple")));
        QCOMPARE(w.panel()->counterText(), QStringLiteral("1/2"));
        FindController* before = w.find();
        w.f.state->prevTab();
        // The old pointer is only compared and not dereferenced, since its controller may be gone
        // by now. The new tab's controller takes over the pattern and searches again, which
        // changes the counter from 1/2 to 1/1.
        QVERIFY(w.find() != before);
        QCOMPARE(w.find()->pattern(), QStringLiteral("apple"));
        QVERIFY(QTest::qWaitFor([&] { return !w.find()->searching(); }));
        QCOMPARE(w.panel()->counterText(), QStringLiteral("1/1"));
        QCOMPARE(w.field()->text(), QStringLiteral("apple"));
    }
};

YORV_TEST(FindPanelTest)
#include "tst_find_panel.moc"
