/*
 * Drives an AppShell inside a shown VestrelWindow and checks that its top bar, sidebar, editor
 * area, toolbar, shortcuts and dialogs agree with the application state. Each test builds a fresh
 * fixture, window and shell through makeShell, acts by mouse, key or direct call, and reads the
 * outcome back from the widgets or the state. The window must be destroyed before the fixture,
 * because the shell is built on the fixture's objects. Results that may need the event loop are
 * awaited with the QTRY macros; the others must hold as soon as the triggering call returns.
 */
#include "common/test_main.h"
#include "editor/editor_view.h"
#include "editor/empty_editor.h"
#include "editor/markdown_toolbar.h"
#include "editor/source_mode_view.h"
#include "export/export_dialog.h"
#include "shell/app_shell.h"
#include "shell/command_palette.h"
#include "shell/modal_overlay.h"
#include "shell/mode_switch.h"
#include "shell/tab_bar.h"
#include "shell/vestrel_window.h"
#include "shell_fixture.h"

using yorvtest::await;
#include "theme/glass_icon_button.h"
#include "theme/theme_def.h"
#include "theme/vestrel_colors.h"
#include "theme/vestrel_theme.h"

#include "theme/glass_scrim.h"
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

// The window content around the editor: layout rules, top bar, shortcuts and commands.
class AppShellTest : public QObject {
    Q_OBJECT
private:
    // Declared before the window, so that plain member destruction, which runs in reverse, also
    // takes the window down first.
    std::unique_ptr<ShellFixture> _f;
    std::unique_ptr<VestrelWindow> _window;
    // Owned by the window once it is the central widget. The pointer dangles after the window is
    // reset, until makeShell sets it again.
    AppShell* _shell = nullptr;

    // Expects any earlier window to be gone already: the first assignment destroys the old
    // fixture, which an old shell would still be using. A failed check in here leaves only this
    // helper, not the test that called it.
    void makeShell(int width = 1000) {
        _f = std::make_unique<ShellFixture>();
        _f->init();
        _window = std::make_unique<VestrelWindow>();
        _shell =
            new AppShell(*_f->state, _f->commands, *_f->settings, *_f->files, nullptr, nullptr);
        _window->setCentralWidget(_shell);
        _window->resize(width, 700);
        _window->show();
        // Key events reach the window's shortcuts and focus widget only while the window is
        // active, so the tests that send keys depend on this step and on the wait after it.
        QApplication::setActiveWindow(_window.get());
        QVERIFY(QTest::qWaitForWindowActive(_window.get()));
    }

private slots:
    // Qt Test runs this after each test and after each row of a data-driven test, also when the
    // test failed early. The order matters: the shell must not outlive the state, settings and
    // commands it was given.
    void cleanup() {
        _window.reset();
        _f.reset();
    }

    void layoutSwitchesBelow600_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("compact");
        QTest::newRow("1000") << 1000 << false;
        // The two sides of the limit: at 600 the layout is still wide, at 599 it is compact, so
        // the rule is "less than 600".
        QTest::newRow("600") << 600 << false;
        QTest::newRow("599") << 599 << true;
        QTest::newRow("400") << 400 << true;
    }

    void layoutSwitchesBelow600() {
        QFETCH(int, width);
        QFETCH(bool, compact);
        makeShell(1000);
        // The shell starts at 1000 and is then resized, so the narrow rows test the switch in a
        // live window and not just the layout it was first built with.
        _window->resize(width, 700);
        QTRY_COMPARE(_shell->width(), width);
        QCOMPARE(_shell->isCompact(), compact);
        // The static rule and the state of the live shell must give the same answer for a width.
        QCOMPARE(AppShell::isCompactWidth(width), compact);
        QCOMPARE(_shell->topBarButton("readEditButton")->isVisible(), compact);
        // Wide: the sidebar sits beside the editor (shown by default); compact: in the drawer.
        QCOMPARE(_shell->sidebar()->isVisible(), !compact);
        // The sidebar is one widget that changes parents: a direct child of the shell when wide,
        // placed under another parent when compact.
        QCOMPARE(_shell->sidebar()->parentWidget() == _shell, !compact);
        if (compact) {
            // The same button has two meanings. Here it opens the drawer; in the wide branch below
            // it flips the showSidebar flag, and the sidebar disappears with it.
            QTest::mouseClick(_shell->topBarButton("sidebarButton"), Qt::LeftButton);
            QVERIFY(_shell->drawerOpen());
            QVERIFY(_f->state->showSidebar()); // the drawer leaves the flag alone
        } else {
            QTest::mouseClick(_shell->topBarButton("sidebarButton"), Qt::LeftButton);
            QVERIFY(!_f->state->showSidebar());
            QVERIFY(!_shell->sidebar()->isVisible());
        }
    }

    // The mode switch is never squeezed until its labels overlap: it keeps its size while the
    // bar has room and steps aside when it has not (narrow windows, or the sidebar beside).
    void modeSwitchKeepsItsSizeOrStepsAside_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("sidebar");
        QTest::addColumn<bool>("shown");
        QTest::newRow("wide with sidebar") << 1100 << true << true;
        // This row and the next have the same width and opposite results: at 760 the sidebar takes
        // the room that the switch needs. What counts is the space left in the bar, not the width
        // of the window alone.
        QTest::newRow("narrow with sidebar") << 760 << true << false;
        QTest::newRow("narrow without sidebar") << 760 << false << true;
        QTest::newRow("compact") << 500 << true << false;
    }
    void modeSwitchKeepsItsSizeOrStepsAside() {
        QFETCH(int, width);
        QFETCH(bool, sidebar);
        QFETCH(bool, shown);
        makeShell(width);
        // The sidebar is shown by default, so a single toggle hides it.
        if (!sidebar)
            _f->state->toggleSidebar();
        QTRY_COMPARE(_shell->width(), width);
        QCOMPARE(_shell->modeSwitch()->isVisible(), shown);
        if (shown) {
            // A segment at exactly its hinted width has room for its whole label; a squeezed one
            // would be narrower.
            for (ModeSegment* segment : _shell->modeSwitch()->segments())
                QCOMPARE(segment->width(), segment->sizeHint().width());
            // The switch must end left of the palette button, so that keeping its full size does
            // not make it overlap its neighbour.
            QVERIFY(_shell->modeSwitch()->geometry().right() <
                    _shell->topBarButton("paletteButton")->geometry().left());
        }
    }

    // The compact drawer is a solid sheet: the dimmed editor does not show through the sidebar.
    void compactDrawerIsOpaque() {
        makeShell(500);
        QTRY_VERIFY(_shell->isCompact());
        _shell->toggleSidebar();
        QVERIFY(_shell->drawerOpen());
        // The picture below is meaningful only once the drawer has arrived at the left edge;
        // before that the sample point could lie over something else.
        QTRY_COMPARE(_shell->sidebar()->pos(), QPoint(0, 0));
        const QImage shot = _window->grab().toImage();
        const QColor background = VestrelColors::of(_shell).background();
        // A point near the foot of the sidebar, 40 pixels above its lower edge, translated to
        // window coordinates because the picture is of the whole window.
        const QPoint inSidebar =
            _shell->sidebar()->mapTo(_window.get(), QPoint(120, _shell->sidebar()->height() - 40));
        const QColor underSidebar = shot.pixelColor(inSidebar);
        const QColor dimmed = shot.pixelColor(_window->width() - 10, _window->height() / 2);
        // Lightness runs from 0 to 255, and a difference of 30 separates the two cases. With a
        // background of 250, a drawer pixel of 240 passes here, while a pixel of 240 beside the
        // drawer would fail the next check as not dimmed enough.
        QVERIFY2(std::abs(underSidebar.lightness() - background.lightness()) < 30,
                 qPrintable(underSidebar.name() + QLatin1Char(' ') + background.name()));
        QVERIFY(std::abs(dimmed.lightness() - background.lightness()) > 30);
    }

    void topBarTooltipsAndEnabledRules() {
        makeShell();
        const std::pair<const char*, const char*> expected[] = {
            {"sidebarButton", "Toggle sidebar (Ctrl+Shift+L)"},
            {"paletteButton", "Command palette (Ctrl+K)"},
            {"findButton", "Find (Ctrl+F)"},
            {"newButton", "New (Ctrl+N)"},
            {"openButton", "Open (Ctrl+O)"},
            {"saveButton", "Save (Ctrl+S)"},
            {"exportButton", "Export as… (Ctrl+Shift+E)"},
            {"settingsButton", "Settings (Ctrl+,)"},
        };
        for (const auto& [name, tooltip] : expected)
            QCOMPARE(_shell->topBarButton(name)->toolTip(), QString::fromUtf8(tooltip));
        // The shell starts with one tab, so there is something to save. Closing it leaves none,
        // which must disable saving and exporting but not the creation of a new document.
        QVERIFY(_shell->topBarButton("saveButton")->isEnabled());
        _f->state->closeTab(0);
        QVERIFY(!_shell->topBarButton("saveButton")->isEnabled());
        QVERIFY(!_shell->topBarButton("exportButton")->isEnabled());
        QVERIFY(_shell->topBarButton("newButton")->isEnabled());
        // With no tab the editor area invites to start writing.
        auto* area = static_cast<QStackedWidget*>(_shell->editorArea());
        QCOMPARE(area->currentWidget(), static_cast<QWidget*>(_shell->emptyEditor()));
        // The invitation's button must lead out of the empty state by itself: it creates the tab,
        // and the editor view takes the place of the empty page.
        QTest::mouseClick(_shell->emptyEditor()->newDocumentAction(), Qt::LeftButton);
        QCOMPARE(_f->state->tabs().size(), 1);
        QVERIFY(_shell->editorView());
        QCOMPARE(area->currentWidget(), static_cast<QWidget*>(_shell->editorView()));
    }

    // While a file is read for its first tab the editor area says which file is opening, in
    // place of the invitation to write; the tab replaces it, and a file that cannot be read
    // brings the invitation back. (What the area says is read as each opening starts and ends:
    // a small file may be read before openPath returns.)
    void editorAreaSaysWhichFileIsOpening() {
        makeShell();
        _f->state->closeTab(0);
        auto* area = static_cast<QStackedWidget*>(_shell->editorArea());
        EmptyEditor* empty = _shell->emptyEditor();
        QCOMPARE(empty->title(), QStringLiteral("Start writing"));
        QStringList said;
        connect(_f->state.get(), &AppState::openingChanged, empty, [&] {
            // isVisibleTo asks whether the buttons would show if the page did. It therefore gives
            // the right answer even when the stack is showing another page at that moment.
            const bool invites = empty->newDocumentAction()->isVisibleTo(empty) &&
                                 empty->openFileAction()->isVisibleTo(empty);
            // Each signal adds one entry made of the number of files being opened, the title, and
            // a suffix if both buttons are offered. The start of an opening gives "1 Opening
            // gone.md…", and its end gives "0 Start writing +actions".
            said << QString::number(_f->state->opening().size()) + u' ' + empty->title() +
                        (invites ? QStringLiteral(" +actions") : QString());
        });

        const QString path =
            _f->writeFile(QStringLiteral("long notes.md"), QStringLiteral("# Notes\n\nText.\n"));
        await(_f->state->openPath(path));
        // Exactly two entries: one signal as the opening starts and one as it ends. The page has
        // its invitation back by the second, even though the new tab is about to cover it or
        // already does.
        QCOMPARE(said, QStringList({QStringLiteral("1 Opening long notes.md…"),
                                    QStringLiteral("0 Start writing +actions")}));
        QVERIFY(_shell->editorView());
        QCOMPARE(area->currentWidget(), static_cast<QWidget*>(_shell->editorView()));

        _f->state->closeTab(0);
        said.clear();
        // This file was never written, so the read fails, no tab appears and the empty page has to
        // stay current.
        await(_f->state->openPath(_f->dir.filePath(QStringLiteral("gone.md"))));
        QCOMPARE(said, QStringList({QStringLiteral("1 Opening gone.md…"),
                                    QStringLiteral("0 Start writing +actions")}));
        QCOMPARE(area->currentWidget(), static_cast<QWidget*>(empty));
    }

    void readEditButtonFollowsReadMode() {
        // The button is visible only in the compact layout, hence the width of 500.
        makeShell(500);
        GlassIconButton* button = _shell->topBarButton("readEditButton");
        QCOMPARE(button->toolTip(), QStringLiteral("Switch to read mode"));
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(_f->state->readMode());
        QCOMPARE(button->toolTip(), QStringLiteral("Switch to edit mode"));
    }

    void modeSwitchFlipsIndependentFlags() {
        makeShell();
        // The tests below address the segments by position, so the order of the labels is checked
        // first: 2 is Focus and 3 is Typewriter.
        const QList<ModeSegment*> segments = _shell->modeSwitch()->segments();
        QCOMPARE(segments.size(), 4);
        QStringList labels;
        for (ModeSegment* segment : segments)
            labels << segment->text();
        QCOMPARE(labels, (QStringList{"Read", "Source", "Focus", "Typewriter"}));
        // Focus and Typewriter end up on together while Read stays off, so the segments are
        // separate toggles and not one exclusive choice. A second click on Focus switches it off
        // again.
        QTest::mouseClick(segments[2], Qt::LeftButton);
        QTest::mouseClick(segments[3], Qt::LeftButton);
        QVERIFY(_f->state->focusMode());
        QVERIFY(_f->state->typewriterMode());
        QVERIFY(!_f->state->readMode());
        QVERIFY(segments[2]->isSelected() && segments[3]->isSelected());
        QVERIFY(!segments[0]->isSelected());
        QTest::mouseClick(segments[2], Qt::LeftButton);
        QVERIFY(!_f->state->focusMode());
        QVERIFY(!segments[2]->isSelected());
    }

    // The formatting toolbar's strip takes the theme's surface, also between and after its
    // buttons, in light and dark themes alike.
    void toolbarStripFollowsTheTheme_data() {
        QTest::addColumn<QString>("theme");
        QTest::newRow("Light") << "Light";
        QTest::newRow("Dark") << "Dark";
        QTest::newRow("Nord") << "Nord";
    }
    void toolbarStripFollowsTheTheme() {
        QFETCH(QString, theme);
        // The theme is applied to the whole application and would carry over into later tests, so
        // the current one is kept to be put back.
        const VestrelTheme previous = VestrelTheme::current();
        // Themed after the window exists, as at start-up and when the setting changes.
        makeShell();
        VestrelTheme::fromDef(themeByName(theme)).apply(qApp);
        const QImage strip = _shell->toolbar()->grab().toImage();
        const QColor background = VestrelColors::of(_shell).background();
        // Sampled 4 pixels from the right end at half height, beyond the last button, where the
        // strip itself has to paint the surface.
        const QColor pixel = strip.pixelColor(strip.width() - 4, strip.height() / 2);
        // Restored before the check and not after it, because a failing QVERIFY2 returns from the
        // test at once.
        previous.apply(qApp);
        // The surface is a faint tint over the background: far closer to it than to its opposite.
        QVERIFY2(std::abs(pixel.lightness() - background.lightness()) < 40,
                 qPrintable(QStringLiteral("%1 strip %2 over background %3")
                                .arg(theme, pixel.name(), background.name())));
    }

    void toolbarButtonsDoNotTakeFocus() {
        makeShell();
        MarkdownToolbar* toolbar = _shell->toolbar();
        QCOMPARE(toolbar->buttons().size(), 16);
        QStringList tips;
        for (ToolButton* b : toolbar->buttons()) {
            // A button that took the focus would pull it away from the text field that the user is
            // typing in.
            QCOMPARE(b->focusPolicy(), Qt::NoFocus);
            tips << b->toolTip();
        }
        QCOMPARE(tips.first(), QStringLiteral("Undo"));
        QCOMPARE(tips.last(), QStringLiteral("Insert image"));
        QVERIFY(tips.contains(QStringLiteral("Inline code")));
        // Source mode puts a plain text field in the editor area, whose focus can be checked
        // directly.
        _f->state->toggleSourceMode();
        QPlainTextEdit* field = _shell->sourceView()->field();
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        // The policies were checked above; this real click shows that the focus also stays put in
        // practice.
        QTest::mouseClick(toolbar->buttons()[2], Qt::LeftButton);
        QVERIFY2(field->hasFocus(),
                 qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                        : QStringLiteral("none")));
    }

    void commandsRegisteredAfterFirstFrame() {
        makeShell();
        // Registration happens some time after the window is shown, so the list cannot be read
        // straight after makeShell.
        QTRY_VERIFY(_shell->commandsRegistered());
        QStringList ids;
        for (const PaletteCommand& c : _f->commands.all())
            ids << c.id;
        // The comparison covers the order as well as the ids. The checks by index below depend on
        // it: 4 is file.export, 12 is view.readMode and 15 is app.prevTab.
        QCOMPARE(ids, (QStringList{"help.welcome",  "file.new",      "file.open",
                                   "file.save",     "file.export",   "editor.find",
                                   "editor.undo",   "editor.redo",   "view.sidebar",
                                   "view.source",   "view.focus",    "view.typewriter",
                                   "view.readMode", "app.settings",  "app.nextTab",
                                   "app.prevTab",   "app.closeTab",  "transliteration.cycle",
                                   "sync.now",      "sync.openVault"}));
        QCOMPARE(_f->commands.all()[4].title, QStringLiteral("Export as…"));
        QCOMPARE(*_f->commands.all()[15].shortcut, QStringLiteral("Ctrl+Shift+Tab"));
        // A command without a key has no shortcut value at all, so the optional must be tested
        // before it is dereferenced.
        QVERIFY(!_f->commands.all()[12].shortcut);
    }

    void shortcutsRunActionsWithExactModifiers() {
        makeShell();
        // Two new documents beside the initial tab make three, and the newest is active, at index
        // 2.
        _f->state->newDocument();
        _f->state->newDocument();
        QCOMPARE(_f->state->activeIndex(), 2);
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus);
        // Shift with Tab can arrive either as Tab with the Shift modifier or as Backtab. Both
        // forms must step back: the first goes from 2 to 1, the second from 1 to 0. The focus
        // widget is asked for again before each key, since changing tabs can move the focus.
        QTest::keyClick(focus, Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(_f->state->activeIndex(), 1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab,
                        Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(_f->state->activeIndex(), 0);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(_f->state->activeIndex(), 1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(_f->state->tabs().size(), 4);
        // Control+Shift+N is not Control+N.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_N,
                        Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(_f->state->tabs().size(), 4);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Slash, Qt::ControlModifier);
        QVERIFY(_f->state->sourceMode());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F8);
        QVERIFY(_f->state->focusMode());
    }

    void copyAndDeleteNeedTheWholeDocument() {
        makeShell();
        QAction* copy = _shell->shortcutAction(EditorAction::copySelection);
        QAction* remove = _shell->shortcutAction(EditorAction::deleteSelection);
        QVERIFY(!copy->isEnabled());
        QVERIFY(!remove->isEnabled());
        // The two actions follow the selection of the whole document: off before it, and on as
        // soon as it is made, without waiting for the event loop.
        _f->state->activeTab()->focus().selectAllDocument();
        QVERIFY(copy->isEnabled());
        QVERIFY(remove->isEnabled());
        _shell->dispatcher().run(EditorAction::deleteSelection);
        // Deleting everything still leaves one block, so the document never ends up without a
        // place to write. The selection is gone as well, which disables the copy action again.
        QCOMPARE(_f->state->activeTab()->controller().blocks().size(), 1);
        QVERIFY(!_f->state->activeTab()->focus().wholeDocumentSelected());
        QVERIFY(!copy->isEnabled());
    }

    void ctrlKOpensThePaletteAndRunsCommands() {
        makeShell();
        // The palette can list only registered commands, so the typed query below needs
        // registration to be finished.
        QTRY_VERIFY(_shell->commandsRegistered());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_K, Qt::ControlModifier);
        QVERIFY(ModalOverlay::isOpen(_window.get()));
        auto* palette = _window->findChild<CommandPalette*>();
        QVERIFY(palette);
        // The window's shortcuts stay quiet while the palette is open.
        QTest::keyClick(palette->queryField(), Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(_f->state->tabs().size(), 1);
        // The query narrows the list until Return runs the command for a new document: one tab
        // becomes two, and the palette closes itself.
        QTest::keyClicks(palette->queryField(), "new doc");
        QTest::keyClick(palette->queryField(), Qt::Key_Return);
        QCOMPARE(_f->state->tabs().size(), 2);
        QVERIFY(!ModalOverlay::isOpen(_window.get()));
    }

    void ctrlWAsksBeforeClosingADirtyTab() {
        makeShell();
        // Loading text straight into the controller changes the document without saving it, which
        // is enough to make the tab dirty.
        _f->state->activeTab()->controller().loadMarkdown(QStringLiteral("changed"));
        QVERIFY(_f->state->activeTab()->dirty());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
        // The key only raises the question; the tab must still be there while it is unanswered.
        QCOMPARE(_f->state->tabs().size(), 1);
        ModalOverlay* question = ModalOverlay::top(_window.get());
        QVERIFY(question);
        QCOMPARE(question->findChild<QLabel*>("questionText")->text(),
                 QStringLiteral("This document has unsaved changes."));
        // The point (3, 3) is in the corner of the scrim, away from the question's box. A click
        // there dismisses the question and counts as a no, so the tab stays.
        QTest::mouseClick(question->scrim(), Qt::LeftButton, {}, QPoint(3, 3));
        QTRY_VERIFY(!ModalOverlay::isOpen(_window.get()));
        QCOMPARE(_f->state->tabs().size(), 1);
    }

    void insertImageWithoutCaretAppendsABlock() {
        makeShell();
        OpenDocument* tab = _f->state->activeTab();
        // With no block focused there is no caret position to insert at, which forces the path
        // that appends.
        tab->focus().unfocusAll();
        const qsizetype before = tab->controller().blocks().size();
        // An address of spaces is empty once trimmed, and must not leave an empty image block
        // behind.
        _shell->doInsertImage(QStringLiteral("   "), false);
        QCOMPARE(tab->controller().blocks().size(), before);
        // A refused local address: the picture is fetched, and the test must not reach out to a
        // name server that may still be answering when the process ends.
        _shell->doInsertImage(QStringLiteral(" http://127.0.0.1:9/a.png "), false);
        QCOMPARE(tab->controller().blocks().size(), before + 1);
        // Taking the last line of the Markdown proves that the block went to the end. It also
        // shows that the spaces around the address were trimmed.
        QCOMPARE(tab->controller().document().toMarkdown().trimmed().section('\n', -1),
                 QStringLiteral("![image](http://127.0.0.1:9/a.png)"));
    }

    // The share button exports the active tab: the dialog opens over the window with the tab's
    // latest text and its title less one extension; a second press while it is open does not
    // stack another dialog.
    void exportButtonOpensTheDialogForTheActiveTab() {
        makeShell();
        const QString path =
            _f->writeFile(QStringLiteral("report.final.md"), QStringLiteral("# R\n"));
        await(_f->state->openPath(path));
        _f->state->activeTab()->controller().loadMarkdown(QStringLiteral("# Latest\n"));
        GlassIconButton* button = _shell->topBarButton("exportButton");
        QVERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        auto* dialog = _window->findChild<ExportDialog*>();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        // Only the last extension is removed: "report.final.md" becomes "report.final", not
        // "report".
        QCOMPARE(dialog->baseName(), QStringLiteral("report.final"));
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        // Without plugins the plugin formats are not offered.
        for (const ExportFormatPtr& format : dialog->_availableFormats())
            QVERIFY(format->id() != QStringLiteral("docx"));
        // Stands in for a second press, as the dialog is modal to its window. The count of
        // children shows whether another dialog was stacked.
        _shell->openExport();
        QCOMPARE(_window->findChildren<ExportDialog*>().size(), 1);
        dialog->select(QStringLiteral("plainText"));
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        // Looks for the dialog's absence and not just for it being hidden: a cancelled dialog has
        // to be destroyed, which may take a turn of the event loop.
        QTRY_VERIFY(!_window->findChild<ExportDialog*>());
    }

    // Closing the window while a palette, a question or the image dialog is still open tears
    // everything down quietly; the open question answers no.
    void windowGoesAwayUnderOpenOverlays() {
        // Round 0 opens the palette, round 1 the question about unsaved changes, round 2 the image
        // dialog. Each round builds and tears down its own shell in the same order as cleanup,
        // which then finds both pointers null and does nothing.
        for (int which = 0; which < 3; ++which) {
            makeShell();
            _f->state->toggleSourceMode();
            QVERIFY(_shell->sourceView());
            // A focused field lies under the overlay, so the teardown also covers an overlay that
            // took the focus from a widget dying with it.
            _shell->sourceView()->field()->setFocus();
            if (which == 0) {
                _shell->openCommandPalette();
            } else if (which == 1) {
                _f->state->activeTab()->controller().loadMarkdown(QStringLiteral("changed"));
                _shell->closeActiveTab();
            } else {
                _shell->insertImage();
            }
            QVERIFY(ModalOverlay::isOpen(_window.get()));
            // Only the window goes here. The fixture stays alive, so the next line can still read
            // the state and see that the tab was not closed, not even by the question in round 1.
            _window.reset();
            QCOMPARE(_f->state->tabs().size(), 1);
            _f.reset();
        }
    }
};

YORV_TEST(AppShellTest)
#include "tst_app_shell.moc"
