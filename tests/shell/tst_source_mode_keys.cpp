/*
 * Drives a real application window with simulated key presses to check who handles a key while the
 * source field has focus. A shared helper builds fixture, window and shell, switches to source
 * mode and returns the focused field; the tests then press keys or read the highlighting. Window,
 * shell and fixture live in members, so the cleanup slot must take them down after every test.
 */
#include "common/test_main.h"
#include "editor/markdown_highlighting_controller.h"
#include "editor/source_mode_view.h"
#include "shell/app_shell.h"
#include "shell/modal_overlay.h"
#include "shell/vestrel_window.h"
#include "shell_fixture.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

// Keys in the source field: the window's shortcuts run, the keys that edit text stay with it.
class SourceModeKeysTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ShellFixture> _f;
    std::unique_ptr<VestrelWindow> _window;
    AppShell* _shell = nullptr;

    // Returns null on failure because QVERIFY contains a plain return and cannot be used in a
    // function with a result; callers must check the pointer. The caret ends up at the start of
    // the text.
    QPlainTextEdit* openSourceField(const QString& markdown) {
        _f = std::make_unique<ShellFixture>();
        _f->init();
        _f->state->activeTab()->controller().loadMarkdown(markdown);
        _window = std::make_unique<VestrelWindow>();
        _shell =
            new AppShell(*_f->state, _f->commands, *_f->settings, *_f->files, nullptr, nullptr);
        // The window takes ownership of the shell here, so _shell is only a borrowed pointer that
        // dangles once cleanup has destroyed the window.
        _window->setCentralWidget(_shell);
        _window->resize(1000, 700);
        _window->show();
        QApplication::setActiveWindow(_window.get());
        if (!QTest::qWaitForWindowActive(_window.get()))
            return nullptr;
        _f->state->toggleSourceMode();
        if (!_shell->sourceView())
            return nullptr;
        QPlainTextEdit* field = _shell->sourceView()->field();
        field->setFocus();
        field->moveCursor(QTextCursor::Start);
        return field;
    }

private slots:
    void cleanup() {
        // The window goes first because its shell was built on references to the fixture's state,
        // settings and files.
        _window.reset();
        _f.reset();
    }

    void controlKOpensThePaletteAndKeepsTheText() {
        QPlainTextEdit* field = openSourceField(QStringLiteral("First line\n\nSecond line\n"));
        QVERIFY(field);
        QTRY_VERIFY(field->hasFocus());
        // On some platforms Qt's text fields delete to the end of the line on Ctrl+K. With the
        // caret at the start that would remove "First line", which this copy would reveal.
        const QString before = field->toPlainText();
        QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY(ModalOverlay::isOpen(_shell));
        QCOMPARE(field->toPlainText(), before);
    }

    // The source field colours the Markdown of the lines it shows, the whole document's way:
    // heading markers on any line, fenced code left as typed.
    void theFieldColoursItsMarkdown() {
        QPlainTextEdit* field =
            openSourceField(QStringLiteral("# Title\n\nSome **bold** text\n\n```\n**x**\n```\n"));
        QVERIFY(field);
        MarkdownHighlightingController* highlighter = _shell->sourceView()->highlighter();
        QVERIFY(highlighter);
        QCOMPARE(highlighter->scope(), MarkdownHighlightingController::Scope::Document);
        QTextDocument* document = field->document();
        // Highlighting may arrive after the field is shown, so the test polls for it.
        QTRY_VERIFY(!document->findBlockByNumber(0).layout()->formats().isEmpty());
        const auto heading = document->findBlockByNumber(0).layout()->formats();
        QCOMPARE(heading.first().start, 0);
        QCOMPARE(heading.first().length, 2);
        QCOMPARE(heading.first().format, highlighter->formatFor(MarkdownStyle::Marker));
        const auto paragraph = document->findBlockByNumber(2).layout()->formats();
        // The three ranges are the opening asterisks, the bold word and the closing asterisks, so
        // index 1 is the word itself.
        QCOMPARE(paragraph.size(), 3);
        QCOMPARE(paragraph[1].format, highlighter->formatFor(MarkdownStyle::Bold));
        QCOMPARE(document->findBlockByNumber(5).text(), QStringLiteral("**x**"));
        QVERIFY(document->findBlockByNumber(5).layout()->formats().isEmpty());
    }

    void keysThatEditTextStayWithTheField_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("selected");
        QTest::newRow("Ctrl+Z undoes the typing") << int(Qt::Key_Z) << "First line"
                                                  << "";
        QTest::newRow("Ctrl+A selects the field's text") << int(Qt::Key_A) << "xFirst line"
                                                         << "xFirst line";
    }
    void keysThatEditTextStayWithTheField() {
        QFETCH(int, key);
        QFETCH(QString, text);
        QFETCH(QString, selected);
        QPlainTextEdit* field = openSourceField(QStringLiteral("First line\n"));
        QVERIFY(field);
        QTRY_VERIFY(field->hasFocus());
        // The typed x gives Ctrl+Z something to undo.
        QTest::keyClick(field, Qt::Key_X);
        QCOMPARE(field->toPlainText(), QStringLiteral("xFirst line"));
        QTest::keyClick(field, Qt::Key(key), Qt::ControlModifier);
        QVERIFY(!ModalOverlay::isOpen(_shell));
        QCOMPARE(field->toPlainText(), text);
        QCOMPARE(field->textCursor().selectedText(), selected);
    }
};

YORV_TEST(SourceModeKeysTest)
#include "tst_source_mode_keys.moc"
