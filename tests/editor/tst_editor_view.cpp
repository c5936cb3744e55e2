/*
 * Checks a tab's rendered view from outside: how many rows are built, what makes it render again,
 * and how scrolling, selecting and copying behave. A test loads Markdown in read mode, or puts a
 * whole AppShell in the window, then changes a setting, the document or the app state, or sends
 * input. Two kinds of evidence are compared before and after: the view's counters of renders and
 * footnote scans, and the addresses of row widgets, which tell a repainted row from a rebuilt one.
 * The shell tests drop the window themselves instead of leaving that to cleanup().
 */
#include "common/test_main.h"
#include "editor/block_views.h"
#include "editor/editor_view.h"
#include "editor/source_mode_view.h"
#include "editor/styled_text_view.h"
#include "editor_fixture.h"
#include "platform/file_service.h"
#include "plugins/command_registry.h"
#include "scroll_engine/virtual_block_list.h"
#include "settings/vestrel_settings.h"
#include "shell/app_shell.h"
#include "shell/notices.h"
#include "state/app_state.h"
#include "state/open_document.h"
#include "theme/font_catalogue.h"
#include "theme/theme_def.h"
#include "theme/vestrel_theme.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMainWindow>
#include <QMenu>
#include <QSet>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

// The read view of a tab: which rows exist, when they are rendered again, scrolling and copying.
class EditorViewTest : public QObject, yorvtest::EditorFixture {
    Q_OBJECT

private:
    // The tab's view in read mode.
    void open(const QString& markdown) { openView(markdown, true); }

    OpenDocument& tab() { return *_state->activeTab(); }

private slots:
    void cleanup() { tearDown(); }

    void buildsOnlyTheRowsNearTheViewport() {
        open(paragraphs(3000));
        VirtualBlockList* list = _view->list();
        QCOMPARE(list->blocks().size(), 3000);
        QTRY_VERIFY(!list->builtRows().isEmpty());
        const int built = int(list->builtRows().size());
        // The list knows all 3000 blocks while widgets exist for a small part of them. The limit
        // of 300 is loose, a tenth of the document, so it does not hang on the window's exact
        // height.
        QVERIFY2(built < 300, qPrintable(QString::number(built)));
        QCOMPARE(list->builtRowIds().first(), tab().controller().blocks().first()->id());
        // Padding and width come from the view and the settings.
        QCOMPARE(list->contentMargins(), QMargins(40, 24, 24, 24));
        QCOMPARE(list->maxRowWidth(), 720);
        // The list's widget may hold a BlockRow or be one, so both shapes are tried.
        auto* row = qobject_cast<BlockRow*>(list->builtRows().first()->findChild<BlockRow*>()
                                                ? list->builtRows().first()->findChild<BlockRow*>()
                                                : list->builtRows().first());
        QVERIFY(row);
        QVERIFY(row->width() <= 720);
    }

    void settingChangesRenderAgain_data() {
        QTest::addColumn<QString>("setting");
        QTest::newRow("font size") << "fontSize";
        QTest::newRow("line height") << "lineHeight";
        QTest::newRow("syntax highlighting") << "syntaxHighlighting";
        QTest::newRow("code font") << "codeFont";
    }
    void settingChangesRenderAgain() {
        QFETCH(QString, setting);
        open(QStringLiteral("# Title\n\nSome text."));
        QTRY_VERIFY(!_view->list()->builtRows().isEmpty());
        const int before = _view->renderCount();
        QWidget* oldRow = _view->list()->rowFor(tab().controller().blocks().first()->id());
        _settings->update([&] {
            if (setting == QLatin1String("fontSize"))
                _settings->fontSize = 22;
            else if (setting == QLatin1String("lineHeight"))
                _settings->lineHeight = 2.0;
            else if (setting == QLatin1String("syntaxHighlighting"))
                _settings->syntaxHighlighting = false;
            else
                _settings->codeFont = QStringLiteral("Inter");
        });
        // The count must have risen by exactly one with no waiting, so a change made in update()
        // has to render once and before that call returns.
        QCOMPARE(_view->renderCount(), before + 1);
        QWidget* newRow = _view->list()->rowFor(tab().controller().blocks().first()->id());
        QVERIFY(newRow);
        QVERIFY(newRow != oldRow);
        if (setting == QLatin1String("fontSize")) {
            const QList<StyledTextView*> texts = newRow->findChildren<StyledTextView*>();
            // The heading's size of 32 belongs to a base size of 17, so at 22 it is 32 * 22 / 17,
            // about 41.4.
            QCOMPARE(texts.value(0)->content().style.fontSize.value_or(0), 32 * 22 / 17.0);
        }
    }

    void fontSizeRendersTheRowsNearTheViewportFirst() {
        open(paragraphs(3000));
        VirtualBlockList* list = _view->list();
        // Away from the top there are rows above the viewport too, whose new heights would push
        // the visible text if the view did not correct for them.
        _state->activeTab()->scroll().jumpTo(30000);
        // The row counts compared later mean something only once the list has finished filling its
        // margin.
        QTRY_VERIFY(!list->builtRows().isEmpty() && !list->hasPendingRows());
        const qsizetype builtBefore = list->builtRows().size();
        const QString topId = list->blocks().at(list->firstVisibleIndex())->id();
        const int topY = list->rowRect(topId).top();
        const QString lastId = list->blocks().last()->id();
        QVERIFY(!list->rowFor(lastId));
        // No row is built for the last block, so this is the height the list assumes for it; the
        // check after the change works from it.
        const double lastHeight = list->heightOfIndex(list->blocks().size() - 1);
        // A set with a single size in it shows that no built text was left in another one.
        const auto fontSizes = [&] {
            QSet<double> sizes;
            for (QWidget* row : list->builtRows()) {
                for (StyledTextView* text : row->findChildren<StyledTextView*>())
                    sizes.insert(text->content().style.fontSize.value_or(0));
            }
            return sizes;
        };
        QCOMPARE(fontSizes(), QSet<double>{17});

        // Only the rows near the viewport are rendered at once, in the new size; the visible
        // text stays where it was, and a row far away takes its old height scaled meanwhile.
        _settings->update([&] { _settings->fontSize = 22; });
        QVERIFY(list->builtRows().size() < builtBefore);
        QCOMPARE(fontSizes(), QSet<double>{22});
        QCOMPARE(list->rowRect(topId).top(), topY);
        // The height of a row not yet built is scaled by the font sizes and rounded: 51 would
        // become 51 * 22 / 17 = 66.
        QCOMPARE(list->heightOfIndex(list->blocks().size() - 1), std::round(lastHeight * 22 / 17));

        // The rest of the margin follows after the frames, in the new size too.
        QTRY_VERIFY(!list->hasPendingRows());
        // Larger text makes taller rows, so fewer of them fill the same margin; half the old count
        // is the lower bound asked for.
        QVERIFY(list->builtRows().size() > builtBefore / 2);
        QCOMPARE(fontSizes(), QSet<double>{22});
        QCOMPARE(list->rowRect(topId).top(), topY);
    }

    void newFontsRenderAgain() {
        open(QStringLiteral("text"));
        const int before = _view->renderCount();
        // The signal is emitted by hand, so no font has to be installed or removed to see how the
        // view answers it.
        emit FontCatalogue::instance()->fontsChanged();
        QCOMPARE(_view->renderCount(), before + 1);
    }

    void contentWidthFollowsTheSetting() {
        open(QStringLiteral("text"));
        _settings->update([&] { _settings->contentMaxWidth = 500; });
        QCOMPARE(_view->list()->maxRowWidth(), 500);
    }

    void otherStateChangesRenderNothing() {
        open(QStringLiteral("one\n\ntwo"));
        const int before = _view->renderCount();
        _state->toggleSidebar();
        _state->toggleOutline();
        QCOMPARE(_view->renderCount(), before);
        _state->toggleFocusMode();
        // Focus mode does call for a render, and this step also shows that the counter would have
        // caught the two toggles before it.
        QCOMPARE(_view->renderCount(), before + 1);
    }

    void themeChangeRecolours() {
        open(QStringLiteral("text"));
        // The theme belongs to the whole application, so the one in force is kept and put back
        // before the check that could end the test early.
        const VestrelTheme previous = VestrelTheme::current();
        const int before = _view->renderCount();
        // Takes a theme of the opposite brightness, so applying it is a real change whichever one
        // the tests run under.
        const ThemeDef& other =
            themeByName(previous.isDark() ? QStringLiteral("Light") : QStringLiteral("Dark"));
        VestrelTheme::fromDef(other).apply(qApp);
        const QColor foreground = VestrelColors::fromDef(other).foreground();
        previous.apply(qApp);
        // Applying and restoring are two changes, so at least one more render is asked for rather
        // than an exact number.
        QVERIFY(_view->renderCount() >= before + 1);
        Q_UNUSED(foreground);
    }

    void focusChangesRepaintWithoutRebuilding() {
        open(QStringLiteral("one\n\ntwo"));
        QTRY_COMPARE(_view->list()->builtRows().size(), 2);
        const QString id = tab().controller().blocks().first()->id();
        QWidget* row = _view->list()->rowFor(id);
        const int before = _view->renderCount();
        tab().focus().selectAllDocument();
        // The same widget and an unchanged count mean the tint came by repainting the row.
        QCOMPARE(_view->list()->rowFor(id), row);
        QCOMPARE(_view->renderCount(), before);
        QVERIFY(row->findChild<BlockRow*>() ? row->findChild<BlockRow*>()->isTinted()
                                            : qobject_cast<BlockRow*>(row)->isTinted());
    }

    void documentChangesRebuildOnlyChangedRows() {
        open(QStringLiteral("one\n\ntwo\n\nthree"));
        QTRY_COMPARE(_view->list()->builtRows().size(), 3);
        // A copy, not a reference: the ids stay at hand after the edit, and the changed block
        // keeps its id, which is how its new row is found.
        const BlockList blocks = tab().controller().blocks();
        QWidget* first = _view->list()->rowFor(blocks[0]->id());
        QWidget* second = _view->list()->rowFor(blocks[1]->id());
        tab().controller().setBlockRaw(blocks[1]->id(), QStringLiteral("changed **two**"));
        QCOMPARE(_view->list()->rowFor(blocks[0]->id()), first);
        QWidget* changed = _view->list()->rowFor(blocks[1]->id());
        QVERIFY(changed && changed != second);
        QCOMPARE(changed->findChildren<StyledTextView*>().value(0)->layoutText(),
                 QStringLiteral("changed two"));
    }

    void footnotesAreGatheredOncePerRevision() {
        open(QStringLiteral("See[^1].\n\n[^1]: The note."));
        const int scans = _view->footnoteScans();
        // Opening gathers the footnotes once; the three changes that follow must not raise the
        // count.
        QCOMPARE(scans, 1);
        // Rendering again without a document change reuses the definitions.
        _settings->update([&] { _settings->fontSize = 19; });
        _settings->update([&] { _settings->fontSize = 18; });
        _state->toggleFocusMode();
        QCOMPARE(_view->footnoteScans(), scans);
        QVERIFY(_view->renderer().inputs().footnotes);
        QCOMPARE(_view->renderer().inputs().footnotes->size(), 1);
        // Loading new text makes a new revision, so one more scan is due even though the
        // footnote's label is the same.
        tab().controller().loadMarkdown(QStringLiteral("See[^1].\n\n[^1]: Another note."));
        QCOMPARE(_view->footnoteScans(), scans + 1);
        QCOMPARE(_view->renderer().inputs().footnotes->first().second,
                 QStringLiteral("Another note."));
    }

    void wheelAndKeysScroll() {
        open(paragraphs(400));
        QTRY_VERIFY(!_view->list()->builtRows().isEmpty());
        QCOMPARE(tab().scroll().offset(), 0.0);
        QWidget* viewport = _view->list()->viewport();
        const QPoint centre = viewport->rect().center();
        // A wheel notch is 120 units, so -240 is two notches, and a negative y scrolls towards the
        // end.
        QWheelEvent wheel(centre, viewport->mapToGlobal(centre), QPoint(), QPoint(0, -240),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        QTRY_VERIFY(tab().scroll().offset() > 0);
        const double afterWheel = tab().scroll().offset();
        _view->list()->setFocus();
        QTest::keyClick(_view->list(), Qt::Key_PageDown);
        QTRY_VERIFY(tab().scroll().offset() > afterWheel);
        QTest::keyClick(_view->list(), Qt::Key_Home);
        // Back at 0, so the last check of this test cannot pass on an old offset.
        QTRY_COMPARE(tab().scroll().offset(), 0.0);
        // Also after clicking into a block's text, which then holds the keyboard.
        auto* text = _view->list()->builtRows().first()->findChild<StyledTextView*>();
        QTest::mouseClick(text, Qt::LeftButton, {}, text->cursorRect(2).center().toPoint());
        QTRY_VERIFY(text->hasFocus());
        // The key goes to the text view and has to find its way from there to the list's
        // scrolling.
        QTest::keyClick(text, Qt::Key_PageDown);
        QTRY_VERIFY(tab().scroll().offset() > 0);
    }

    void selectedTextIsCopiedWithCtrlC() {
        open(QStringLiteral("Copy these words please."));
        QTRY_COMPARE(_view->list()->builtRows().size(), 1);
        auto* text = _view->list()->builtRows().first()->findChild<StyledTextView*>();
        QVERIFY(text);
        QVERIFY(text->isSelectable());
        // Drag across "these" with the mouse.
        const auto charAt = [text](int i) {
            const QRectF a = text->cursorRect(i);
            return QPoint(int(a.left()) + 1, int(a.center().y()));
        };
        // In "Copy these words please." the word "these" runs from 5 to 10. The events go straight
        // to the text view, so its own coordinates serve without mapping.
        QTest::mousePress(text, Qt::LeftButton, {}, charAt(5));
        QTest::mouseMove(text, charAt(8));
        QTest::mouseMove(text, charAt(10));
        QTest::mouseRelease(text, Qt::LeftButton, {}, charAt(10));
        QCOMPARE(text->selectedText(), QStringLiteral("these"));
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(text, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("these"));
    }

    // The shell shows the rendered document in read mode and the source otherwise, following
    // every mode change; the copy buttons confirm in the window's notices.
    void shellFollowsReadMode() {
        startState(QStringLiteral("# Title\n\n```sh\necho hi\n```"));
        CommandRegistry commands;
        auto* shell = new AppShell(*_state, commands, *_settings, *_files, nullptr, nullptr);
        showInWindow(shell, {1000, 700});
        auto* area = static_cast<QStackedWidget*>(shell->editorArea());
        // Blocks are edited in the rendered view; read mode keeps that view.
        QVERIFY(shell->editorView());
        QVERIFY(!shell->sourceView());

        _state->toggleReadMode();
        QVERIFY(shell->editorView());
        QVERIFY(!shell->sourceView());
        QCOMPARE(area->currentWidget(), static_cast<QWidget*>(shell->editorView()));
        QCOMPARE(shell->editorView()->tab().get(), _state->activeTab());
        QTRY_COMPARE(shell->editorView()->list()->builtRows().size(), 2);

        // The rows shown before read mode go at the next turn of the event loop.
        CopyButton* copy = nullptr;
        // Rows from before the switch can still be children of the view with copy buttons of their
        // own, so a visible button is looked for, again and again until there is one.
        QTRY_VERIFY([&] {
            for (CopyButton* button : shell->editorView()->findChildren<CopyButton*>()) {
                if (button->isVisible())
                    copy = button;
            }
            return copy != nullptr;
        }());
        QTest::mouseClick(copy, Qt::LeftButton);
        // The clipboard gets the code without its fence or a closing line feed.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("echo hi"));
        Notice* notice = NoticeHost::of(_window.get())->current();
        // The assignment inside the condition is meant: each try asks for the notice again, as it
        // may not be up at the first reading.
        QTRY_VERIFY((notice = NoticeHost::of(_window.get())->current()));
        QCOMPARE(notice->message(), QStringLiteral("Copied to clipboard"));
        QCOMPARE(notice->width(), 220);
        QCOMPARE(notice->durationMs(), 1000);

        // Selected text is copied with Ctrl+C past the window's own copy binding.
        auto* title =
            shell->editorView()->list()->builtRows().first()->findChild<StyledTextView*>();
        QVERIFY(title);
        title->setFocus();
        title->setSelection(0, 5);
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(title, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Title"));

        // Source mode wins over read mode; leaving it shows the blocks again.
        _state->toggleSourceMode();
        // The shell keeps one of the two views at a time; the getter of the other gives null.
        QVERIFY(shell->sourceView());
        QVERIFY(!shell->editorView());
        QCOMPARE(area->currentWidget(), static_cast<QWidget*>(shell->sourceView()));
        _state->toggleSourceMode();
        QVERIFY(shell->editorView());
        _state->toggleReadMode();
        QVERIFY(shell->editorView());
        QVERIFY(!shell->sourceView());
        QCOMPARE(area->currentWidget(), static_cast<QWidget*>(shell->editorView()));
        // The shell goes down with the window here, while the commands object it was given is
        // still in scope; cleanup() would run only after that object has gone.
        _window.reset();
    }

    void revealMatchScrollsTheReadView() {
        startState(paragraphs(500));
        CommandRegistry commands;
        auto* shell = new AppShell(*_state, commands, *_settings, *_files, nullptr, nullptr);
        showInWindow(shell, {1000, 700});
        _state->toggleReadMode();
        QVERIFY(shell->editorView());
        // The reveal moves the tab's scroll position, so this waits until that is attached.
        QTRY_VERIFY(tab().scroll().isAttached());
        // Block 300 is far outside the rows built at the top, so finding its row in the end shows
        // that the list built it after the scroll.
        const QString target = tab().controller().blocks().at(300)->id();
        shell->revealMatch(target);
        QTRY_VERIFY(!tab().scroll().isAnimating());
        QVERIFY(tab().scroll().offset() > 1000);
        QTRY_VERIFY(shell->editorView()->list()->rowFor(target));
        // As in the test above, the window goes before the local commands object does.
        _window.reset();
    }

    void selectionSpansBlocks_data() {
        QTest::addColumn<int>("from"); // block, character
        QTest::addColumn<int>("fromChar");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("toChar");
        QTest::addColumn<QString>("selected");
        QTest::newRow("down across three") << 0 << 6 << 2 << 5 << "para\nsecond para\nthird";
        // Pressed in block 1 at 6 and released in block 0 at 6: the text still reads downwards,
        // "para" and then "second".
        QTest::newRow("up across two") << 1 << 6 << 0 << 6 << "para\nsecond";
        QTest::newRow("within one block") << 1 << 0 << 1 << 6 << "second";
    }
    void selectionSpansBlocks() {
        QFETCH(int, from);
        QFETCH(int, fromChar);
        QFETCH(int, to);
        QFETCH(int, toChar);
        QFETCH(QString, selected);
        open(QStringLiteral("first para\n\nsecond para\n\nthird para"));
        QTRY_COMPARE(_view->list()->builtRows().size(), 3);
        // With all three rows built, a position in this list is also the block's index.
        QList<StyledTextView*> texts;
        for (QWidget* row : _view->list()->builtRows())
            texts << row->findChild<StyledTextView*>();
        const auto at = [](StyledTextView* text, int i) {
            const QRectF a = text->cursorRect(i);
            return QPoint(int(a.left()) + 1, int(a.center().y()));
        };
        // The pointer moves in the window; the view pressed on keeps the mouse.
        QWidget* window = _window.get();
        const auto inWindow = [window](StyledTextView* text, const QPoint& p) {
            return text->mapTo(window, p);
        };
        QTest::mousePress(window->windowHandle(), Qt::LeftButton, {},
                          inWindow(texts[from], at(texts[from], fromChar)));
        QTest::mouseMove(window->windowHandle(), inWindow(texts[to], at(texts[to], toChar)));
        QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {},
                            inWindow(texts[to], at(texts[to], toChar)));
        QCOMPARE(_view->selectedText(), selected);
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(window->windowHandle(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), selected);
        // A press elsewhere starts afresh.
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                          inWindow(texts[1], at(texts[1], 2)));
        QCOMPARE(_view->selectedText(), QString());
    }

    void draggingPastTheBottomScrollsAndSelects() {
        open(paragraphs(200));
        QTRY_VERIFY(!_view->list()->builtRows().isEmpty());
        auto* first = _view->list()->builtRows().first()->findChild<StyledTextView*>();
        QWidget* window = _window.get();
        // Offset 3 cuts "Par" from "Paragraph", hence the "agraph" looked for at the end.
        const QPoint start = first->mapTo(window, first->cursorRect(3).center().toPoint());
        QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, start);
        QTest::mouseMove(window->windowHandle(), QPoint(start.x(), window->height() + 40));
        QTRY_VERIFY(tab().scroll().offset() > 300);
        // The pointer rests below the window with no further moves; more than 10 line feeds means
        // that at least 12 paragraphs were reached by scrolling alone.
        QTRY_VERIFY(_view->selectedText().count(u'\n') > 10);
        QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {},
                            QPoint(start.x(), window->height() + 40));
        QVERIFY(_view->selectedText().startsWith(QStringLiteral("agraph number 0 ")));
    }

    void contextMenuCopiesTheSelection() {
        open(QStringLiteral("Right click these words."));
        QTRY_COMPARE(_view->list()->builtRows().size(), 1);
        auto* text = _view->list()->builtRows().first()->findChild<StyledTextView*>();
        // The words "Right click" and the space after them take 12 characters, so 12 to 17 is
        // "these".
        text->setSelection(12, 17);
        QStringList entries;
        bool copyEnabled = false;
        // Runs inside the menu's own event loop: the menu keeps sendEvent() from returning until
        // close() is called, so the timer must be set first.
        QTimer::singleShot(0, this, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu);
            for (QAction* action : menu->actions()) {
                entries << action->text();
                if (action->text() == QLatin1String("Copy")) {
                    copyEnabled = action->isEnabled();
                    action->trigger();
                }
            }
            menu->close();
        });
        // Emptied before the event, as the copy happens while sendEvent() is still running.
        QGuiApplication::clipboard()->clear();
        const QPoint at = text->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, text->mapToGlobal(at));
        QApplication::sendEvent(text, &event);
        QCOMPARE(entries, (QStringList{"Copy", "Select All"}));
        QVERIFY(copyEnabled);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("these"));
    }

    void tapOnEmptySpaceInReadModeClearsFocus() {
        open(QStringLiteral("short"));
        tab().focus().selectAllDocument();
        QVERIFY(tab().focus().wholeDocumentSelected());
        QWidget* viewport = _view->list()->viewport();
        // One short line leaves the lower part of the viewport empty, so a point 10 pixels above
        // its bottom edge is clear of the row.
        QTest::mouseClick(viewport, Qt::LeftButton, {},
                          QPoint(viewport->width() / 2, viewport->height() - 10));
        QVERIFY(!tab().focus().wholeDocumentSelected());
    }
};

YORV_TEST(EditorViewTest)
#include "tst_editor_view.moc"
