/*
 * Sends synthetic mouse, key and context-menu events to a shown editor window and checks what ends
 * up selected, painted, copied or deleted. A typical test opens Markdown through the fixture,
 * waits until the rows it needs are built, turns character offsets into window points and drags or
 * clicks there. It then holds the view's selected text, anchor and focus against what the row
 * widgets paint and what the clipboard holds. Row widgets come and go while blocks stay, so the
 * helpers look a row up afresh by its block's id.
 */
#include "common/test_main.h"
#include "editor/block_edit_field.h"
#include "editor/block_text.h"
#include "editor/block_views.h"
#include "editor/controllers/block_focus_controller.h"
#include "editor/controllers/document_controller.h"
#include "editor/editor_view.h"
#include "editor/styled_text_view.h"
#include "editor_fixture.h"
#include "platform/file_service.h"
#include "scroll_engine/scroll_position.h"
#include "scroll_engine/virtual_block_list.h"
#include "settings/vestrel_settings.h"
#include "state/app_state.h"
#include "state/open_document.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMainWindow>
#include <QMenu>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

// Selecting rendered text across the rows of a tab: drags over blocks, rows dropped and built
// again while scrolling, taps, the context menu, and the whole-document selection's keys.
class EditorSelectionTest : public QObject, yorvtest::EditorFixture {
    Q_OBJECT

private:
    // The tab's view with its first rows built.
    void open(const QString& markdown, bool readMode = false) {
        openView(markdown, readMode);
        // A failed check inside openView() returns from openView() alone, so the failure flag is
        // read here before the view is touched.
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY(!list()->builtRows().isEmpty());
    }

    OpenDocument& tab() { return *_state->activeTab(); }
    VirtualBlockList* list() { return _view->list(); }
    const BlockList& blocks() { return tab().controller().blocks(); }
    // The index is looked up in the blocks as they are now: after a merge or a reload the same
    // index can name another block, so a test that edits must ask at the right moment.
    QString idOf(int index) { return blocks().at(index)->id(); }
    // Events sent to the native window go through Qt's own dispatch, which finds the widget under
    // the pointer and keeps sending moves to the one that was pressed. The drags across rows
    // depend on that. The handle exists once the window has been created.
    QWindow* window() { return _window->windowHandle(); }

    // The first text view of block `index`'s row (null while the row is not built).
    StyledTextView* textOf(int index) {
        QWidget* row = list()->rowFor(idOf(index));
        return row ? row->findChild<StyledTextView*>() : nullptr;
    }
    // Where character i of a text view lies, in the window.
    QPoint charPoint(StyledTextView* text, int i) {
        // The caret rectangle is in the text view's coordinates, so the point is mapped to the
        // window before use. One pixel right of the caret's left edge keeps it beside boundary i
        // rather than i + 1, and half the caret's height puts it on the right line.
        const QRectF caret = text->cursorRect(i);
        return text->mapTo(_window.get(), QPoint(int(caret.left()) + 1, int(caret.center().y())));
    }
    // Both points are in window coordinates and worked out before the press, so this suits rows
    // that stay in place meanwhile. The stop at the midpoint gives the view a move before the one
    // that reaches the end.
    void drag(const QPoint& from, const QPoint& to) {
        QTest::mousePress(window(), Qt::LeftButton, {}, from);
        QTest::mouseMove(window(), (from + to) / 2);
        QTest::mouseMove(window(), to);
        QTest::mouseRelease(window(), Qt::LeftButton, {}, to);
    }
    BlockRow* rowOf(int index) { return qobject_cast<BlockRow*>(list()->rowFor(idOf(index))); }

    // The expectations are built from this, so its wording has to agree with what paragraphs()
    // writes for the same index, counted from 0.
    static QString paragraphText(int i) {
        return QStringLiteral("Paragraph number %1 with a few words in it.").arg(i);
    }
    // The rendered text of paragraphs [first, last], the first from `from`.
    static QString paragraphRun(int first, int from, int last) {
        // The first paragraph alone is cut: paragraphRun(0, 3, 2) starts with "agraph number 0"
        // and goes on with paragraphs 1 and 2 whole. A caller that wants the last one cut shortens
        // the result itself.
        QStringList lines{paragraphText(first).mid(from)};
        for (int i = first + 1; i <= last; ++i)
            lines << paragraphText(i);
        return lines.join(u'\n');
    }

private slots:
    // Qt Test calls this after each test function and each data row, also after a failed check, so
    // the next case gets a fresh fixture.
    void cleanup() { tearDown(); }

    // The from pair is where the button goes down and the to pair where it comes up, so an upward
    // drag has the larger block index first. The expected text is in document order either way.
    void dragSelectsAcrossBlocks_data() {
        QTest::addColumn<bool>("readMode");
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<int>("from"); // block, character
        QTest::addColumn<int>("fromChar");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("toChar");
        QTest::addColumn<QString>("selected");
        const QString three = QStringLiteral("first para\n\nsecond para\n\nthird para");
        QTest::newRow("down, edit mode")
            << false << three << 0 << 6 << 2 << 5 << "para\nsecond para\nthird";
        QTest::newRow("down, read mode")
            << true << three << 0 << 6 << 2 << 5 << "para\nsecond para\nthird";
        QTest::newRow("up, edit mode")
            << false << three << 2 << 5 << 0 << 6 << "para\nsecond para\nthird";
        QTest::newRow("within one block") << false << three << 1 << 0 << 1 << 6 << "second";
        // The whole list is one block, so "third para" is block 2. Each item still gives a line of
        // its own, without its bullet or its asterisks.
        QTest::newRow("over a list")
            << false << QStringLiteral("first para\n\n- one\n- **two**\n\nthird para") << 0 << 6
            << 2 << 5 << "para\none\ntwo\nthird";
        // The table is block 1 and the rule block 2, which makes "third" block 3. Each cell gives
        // a line, the rule gives none, and 3 characters of the last block give "thi".
        QTest::newRow("over a table and a rule")
            << true
            << QStringLiteral("first para\n\n| a | b |\n|---|---|\n| c | d |\n\n---\n\nthird") << 0
            << 6 << 3 << 3 << "para\na\nb\nc\nd\nthi";
    }
    void dragSelectsAcrossBlocks() {
        QFETCH(bool, readMode);
        QFETCH(QString, markdown);
        QFETCH(int, from);
        QFETCH(int, fromChar);
        QFETCH(int, to);
        QFETCH(int, toChar);
        QFETCH(QString, selected);
        open(markdown, readMode);
        QTRY_COMPARE(list()->builtRows().size(), blocks().size());
        const std::optional<QString> focusedBefore = tab().focus().focusedBlockId();
        drag(charPoint(textOf(from), fromChar), charPoint(textOf(to), toChar));
        QCOMPARE(_view->selectedText(), selected);
        // A drag is no tap: no block took the caret.
        QCOMPARE(tab().focus().focusedBlockId(), focusedBefore);
        // The comparison above would also pass if the pressed block had held the focus from the
        // start; this rules that out.
        QVERIFY(!focusedBefore || *focusedBefore != idOf(from));
        QCOMPARE(_view->selectionAnchor()->blockId, idOf(from));
        QCOMPARE(_view->selectionAnchor()->offset, fromChar);
        QCOMPARE(_view->selectionFocus()->blockId, idOf(to));
        // The rows paint their parts: the anchor's view from the anchor on (or up to it).
        StyledTextView* anchor = textOf(from);
        QVERIFY(anchor->hasSelection());
        // A forward drag selects from the anchor's offset onwards, so that offset is the start of
        // the part painted there (6 for the downward rows). A backward one selects up to it, so it
        // is the end (5 for the upward row).
        const bool forward = from < to || (from == to && fromChar < toChar);
        QCOMPARE(forward ? anchor->selectionStart() : anchor->selectionEnd(), fromChar);
        // Ctrl+C copies it, from wherever the keyboard went.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(window(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), selected);
    }

    // A run's text as laid out: each hard break one line separator, a U+FFFC of the text no embed.
    void runTextAsLaidOut_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("laidOut");
        const QString ls(QChar::LineSeparator);
        QTest::newRow("plain") << "plain text"
                               << "plain text";
        // The pair becomes one separator, so the laid-out text is shorter than the run: 4
        // characters become 3. An offset into one is therefore not always an offset into the
        // other.
        QTest::newRow("CR LF counts once") << "a\r\nb"
                                           << "a" + ls + "b";
        QTest::newRow("CR LF then LF") << "a\r\n\nb"
                                       << "a" + ls + ls + "b";
        QTest::newRow("LF, CR and a paragraph separator")
            << "a\nb\rc" + QString(QChar::ParagraphSeparator) + "d"
            << "a" + ls + "b" + ls + "c" + ls + "d";
        QTest::newRow("object replacement")
            << "x" + QString(QChar::ObjectReplacementCharacter) + "y"
            << "x" + QString(QChar::ReplacementCharacter) + "y";
        QTest::newRow("empty") << ""
                               << "";
    }
    void runTextAsLaidOut() {
        QFETCH(QString, text);
        QFETCH(QString, laidOut);
        QCOMPARE(layoutRunText(text), laidOut);
        StyledRun run;
        run.kind = StyledRun::Kind::text;
        run.text = text;
        QCOMPARE(RunText(run).layoutText(), laidOut);
    }

    // The block's text a selection reads without a row agrees with what the row's views show.
    void blockTextMatchesTheRenderedRow_data() {
        QTest::addColumn<QString>("markdown");
        QTest::newRow("inline formatting") << "Some **bold**, `code`, a [link](http://x.y) and "
                                              "<kbd>Ctrl</kbd> and a note[^1].\n\n[^1]: Note.";
        QTest::newRow("heading") << "## A *heading*";
        QTest::newRow("lists") << "- one\n- two\n\n1. three\n2. four\n\n- [ ] task\n- [x] done";
        // The row "| c |" has one cell where the header has two; the cell filled in for it is the
        // empty view dealt with in the test.
        QTest::newRow("table") << "| a | b |\n|:-:|---|\n| c |\n| d | e |";
        QTest::newRow("quote") << "> quoted *text*\n>\n> second";
        QTest::newRow("code") << "```cpp\nint main() {\n    return 0;\n}\n```";
        QTest::newRow("hard break") << "line one  \nline two";
    }
    void blockTextMatchesTheRenderedRow() {
        QFETCH(QString, markdown);
        open(markdown, true);
        QTRY_COMPARE(list()->builtRows().size(), blocks().size());
        for (qsizetype b = 0; b < blocks().size(); ++b) {
            const BlockText text(_view->renderer(), *blocks()[b]);
            QList<StyledTextView*> views;
            for (StyledTextView* view :
                 list()->rowFor(blocks()[b]->id())->findChildren<StyledTextView*>()) {
                // Views that cannot be selected are left out, because a BlockText has no piece for
                // them.
                if (view->isSelectable())
                    views << view;
            }
            QCOMPARE(text.pieceCount(), views.size());
            QStringList copies;
            for (qsizetype i = 0; i < views.size(); ++i) {
                QCOMPARE(text.piece(i).layoutText(), views[i]->layoutText());
                // Selecting a view from end to end makes selectedText() give what that view adds
                // to a copy; copyText() has to equal these parts joined by line feeds.
                views[i]->setSelection(0, int(views[i]->layoutText().size()));
                // An empty view (a short table row's last cell) adds no line.
                if (!views[i]->selectedText().isEmpty())
                    copies << views[i]->selectedText();
            }
            QCOMPARE(text.copyText(), copies.join(u'\n'));
        }
    }

    void clickIsStillATap_data() {
        QTest::addColumn<int>("moveBy"); // pixels the pointer wanders before release
        QTest::newRow("in place") << 0;
        // The drag distance is a platform setting, so the wobble is derived from it: with a
        // distance of 10 the pointer moves 9 pixels.
        QTest::newRow("a wobble below the drag distance") << QApplication::startDragDistance() - 1;
    }
    void clickIsStillATap() {
        QFETCH(int, moveBy);
        open(QStringLiteral("first para\n\nsecond para\n\nthird para"));
        QTRY_COMPARE(list()->builtRows().size(), 3);
        const QPoint at = charPoint(textOf(1), 2);
        QTest::mousePress(window(), Qt::LeftButton, {}, at);
        QTest::mouseMove(window(), at + QPoint(moveBy, 0));
        QTest::mouseRelease(window(), Qt::LeftButton, {}, at + QPoint(moveBy, 0));
        QTRY_VERIFY(_view->editField() && _view->editField()->blockId() == idOf(1));
        QVERIFY(!_view->hasSelection());
        QVERIFY(!_view->selectionAnchor());
        QCOMPARE(_view->selectedText(), QString());
    }

    // A drag may start beside the text: in a row's padding or in the list's margin. A click
    // there still edits the row's block.
    void dragFromBesideTheText_data() {
        QTest::addColumn<QString>("where");
        QTest::newRow("a row's padding") << "row";
        QTest::newRow("the list's margin") << "margin";
    }
    void dragFromBesideTheText() {
        QFETCH(QString, where);
        open(QStringLiteral("first para\n\nsecond para\n\nthird para"));
        QTRY_COMPARE(list()->builtRows().size(), 3);
        QWidget* firstRow = rowOf(0);
        // The height is taken from the text of block 0, so the press is level with it and x alone
        // lies outside: 4 pixels into the row or 8 pixels into the viewport.
        const int y = charPoint(textOf(0), 0).y();
        const int x = where == QLatin1String("row")
                          ? firstRow->mapTo(_window.get(), QPoint(4, 0)).x()
                          : list()->viewport()->mapTo(_window.get(), QPoint(8, 0)).x();
        const std::optional<QString> focusedBefore = tab().focus().focusedBlockId();
        drag(QPoint(x, y), charPoint(textOf(2), 5));
        QCOMPARE(_view->selectedText(), QStringLiteral("first para\nsecond para\nthird"));
        QCOMPARE(tab().focus().focusedBlockId(), focusedBefore);
        // The same x at the height of block 1: the block to edit has to be found by height, also
        // in the list's margin.
        QTest::mouseClick(window(), Qt::LeftButton, {}, QPoint(x, charPoint(textOf(1), 0).y()));
        QTRY_VERIFY(_view->editField() && _view->editField()->blockId() == idOf(1));
        QVERIFY(!_view->selectionAnchor());
    }

    // Shift+click moves the free end of a selection; without one it is a plain click.
    void shiftClickExtendsTheSelection() {
        open(QStringLiteral("first para\n\nsecond para\n\nthird para"), true);
        QTRY_COMPARE(list()->builtRows().size(), 3);
        drag(charPoint(textOf(0), 6), charPoint(textOf(1), 6));
        QCOMPARE(_view->selectedText(), QStringLiteral("para\nsecond"));
        QTest::mouseClick(window(), Qt::LeftButton, Qt::ShiftModifier, charPoint(textOf(2), 5));
        QCOMPARE(_view->selectedText(), QStringLiteral("para\nsecond para\nthird"));
        QCOMPARE(_view->selectionAnchor()->blockId, idOf(0));
        QTest::mouseClick(window(), Qt::LeftButton, {}, charPoint(textOf(2), 2));
        QVERIFY(!_view->hasSelection());
    }

    // The anchor's row is dropped while the list scrolls away and built again on the way back;
    // the selection stays whole and the rebuilt rows paint their parts.
    void selectionOutlivesDroppedRows() {
        open(paragraphs(400));
        drag(charPoint(textOf(0), 3), charPoint(textOf(2), 9));
        // paragraphRun() leaves paragraph 2 whole, but the drag stops at its offset 9. Its text
        // has 42 characters, so the last 33 are chopped and "Paragraph" is left.
        const QString expected = paragraphRun(0, 3, 2).chopped(paragraphText(2).size() - 9);
        QCOMPARE(_view->selectedText(), expected);
        QWidget* anchorRow = list()->rowFor(idOf(0));
        tab().scroll().jumpTo(list()->offsetOfIndex(300));
        QTRY_VERIFY(!list()->rowFor(idOf(0)));
        QVERIFY(!list()->rowFor(idOf(1)));
        QCOMPARE(_view->selectedText(), expected);
        tab().scroll().jumpTo(0);
        QTRY_VERIFY(textOf(0) && textOf(2));
        QVERIFY(list()->rowFor(idOf(0)) != anchorRow);
        // Each rebuilt row shows its own share: the anchor's from 3 to its end, the middle one
        // whole, the last up to 9 and the row after it nothing.
        QCOMPARE(textOf(0)->selectionStart(), 3);
        QCOMPARE(textOf(0)->selectionEnd(), int(paragraphText(0).size()));
        QCOMPARE(textOf(1)->selectedText(), paragraphText(1));
        QCOMPARE(textOf(2)->selectedText(), paragraphText(2).left(9));
        QVERIFY(!textOf(3)->hasSelection());
        QCOMPARE(_view->selectedText(), expected);
    }

    // A drag past the bottom edge scrolls on; the wheel carries it far down a long document.
    // The blocks between, never built, are selected in full.
    void selectionSpansBlocksThatWereNeverBuilt() {
        open(paragraphs(10000));
        const QPoint start = charPoint(textOf(0), 3);
        QTest::mousePress(window(), Qt::LeftButton, {}, start);
        const QPoint below(start.x(), _window->height() + 40);
        // The pointer now rests 40 pixels below the window and no further move is sent, so the
        // scrolling past 300 has to keep going on its own.
        QTest::mouseMove(window(), below);
        QTRY_VERIFY(tab().scroll().offset() > 300);
        // As the wheel would, while the button is still held.
        const QPoint inside(start.x(), _window->height() / 2);
        QTest::mouseMove(window(), inside);
        tab().scroll().jumpTo(list()->offsetOfIndex(6000));
        // No mouse move follows the jump: the focus has to follow the rows that pass under a
        // resting pointer. The limit of 5990 leaves some slack around the row jumped to.
        QTRY_VERIFY(_view->selectionFocus() &&
                    list()->indexOfKey(_view->selectionFocus()->blockId) > 5990);
        QTest::mouseRelease(window(), Qt::LeftButton, {}, inside);
        QVERIFY(!list()->rowFor(idOf(0)));
        QVERIFY(!list()->rowFor(idOf(3000)));
        const qsizetype last = list()->indexOfKey(_view->selectionFocus()->blockId);
        const QStringList lines = _view->selectedText().split(u'\n');
        // The selection starts in block 0 and each paragraph gives one line, so a focus in block
        // 6005 would mean 6006 lines.
        QCOMPARE(lines.size(), last + 1);
        QCOMPARE(lines.first(), paragraphText(0).mid(3));
        QCOMPARE(lines.at(3000), paragraphText(3000));
        QVERIFY(paragraphText(int(last)).startsWith(lines.last()));
    }

    void contextMenuOffersCopyAndSelectAll_data() {
        QTest::addColumn<QString>("selection"); // none, drag, view, document
        QTest::addColumn<bool>("copyEnabled");
        QTest::newRow("nothing selected") << "none" << false;
        QTest::newRow("a drag across rows") << "drag" << true;
        // This case sets the selection on a single text view directly, without a drag through the
        // editor, and Copy has to pick that up too.
        QTest::newRow("a word in one view") << "view" << true;
        QTest::newRow("the whole document") << "document" << true;
    }
    void contextMenuOffersCopyAndSelectAll() {
        QFETCH(QString, selection);
        QFETCH(bool, copyEnabled);
        open(QStringLiteral("first para\n\nsecond para"), true);
        QTRY_COMPARE(list()->builtRows().size(), 2);
        if (selection == QLatin1String("drag"))
            drag(charPoint(textOf(0), 0), charPoint(textOf(1), 6));
        else if (selection == QLatin1String("view"))
            textOf(1)->setSelection(0, 6);
        else if (selection == QLatin1String("document"))
            _view->selectAll();
        // The test owns the returned menu and deletes it when it ends, before cleanup() takes down
        // the window it was given.
        std::unique_ptr<QMenu> menu(_view->makeContextMenu(_window.get()));
        QStringList entries;
        for (QAction* action : menu->actions())
            entries << action->text();
        QCOMPARE(entries, (QStringList{"Copy", "Select All"}));
        QCOMPARE(menu->actions().first()->isEnabled(), copyEnabled);
        if (copyEnabled) {
            QGuiApplication::clipboard()->clear();
            menu->actions().first()->trigger();
            QVERIFY(!QGuiApplication::clipboard()->text().isEmpty());
        }
        menu->actions().last()->trigger();
        QVERIFY(tab().focus().wholeDocumentSelected());
        QVERIFY(rowOf(0)->isTinted() && rowOf(1)->isTinted());
    }

    // The menu opens where the pointer is, over text or beside it.
    void contextMenuOpensOverTheRows() {
        open(QStringLiteral("first para\n\nsecond para"));
        QTRY_COMPARE(list()->builtRows().size(), 2);
        QStringList entries;
        // The menu runs an event loop of its own inside sendEvent(), so the lines after that call
        // wait. The timer is set beforehand and fires in that inner loop, where the menu is the
        // active popup.
        QTimer::singleShot(0, this, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu);
            for (QAction* action : menu->actions())
                entries << action->text();
            menu->actions().last()->trigger();
            // Closing the menu ends the inner loop and lets sendEvent() return; triggering an
            // action from code does not close it.
            menu->close();
        });
        StyledTextView* text = textOf(1);
        const QPoint at = text->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, text->mapToGlobal(at));
        QApplication::sendEvent(text, &event);
        QCOMPARE(entries, (QStringList{"Copy", "Select All"}));
        QVERIFY(tab().focus().wholeDocumentSelected());
    }

    void selectAllCopiesAndDeletesTheDocument_data() {
        QTest::addColumn<int>("deleteKey");
        QTest::newRow("Delete") << int(Qt::Key_Delete);
        QTest::newRow("Backspace") << int(Qt::Key_Backspace);
    }
    void selectAllCopiesAndDeletesTheDocument() {
        QFETCH(int, deleteKey);
        const QString markdown = QStringLiteral("# Title\n\nSome **text**.\n\n- a\n- b\n");
        open(markdown);
        QTRY_COMPARE(list()->builtRows().size(), 3);
        const QString before = tab().controller().document().toMarkdown();
        list()->setFocus();
        QTest::keyClick(list(), Qt::Key_A, Qt::ControlModifier);
        QVERIFY(tab().focus().wholeDocumentSelected());
        for (int i = 0; i < 3; ++i)
            QVERIFY(rowOf(i)->isTinted());
        QCOMPARE(_view->selectedText(), QStringLiteral("Title\nSome text.\na\nb"));
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(list(), Qt::Key_C, Qt::ControlModifier);
        // Copying the whole document gives its Markdown source, whereas selectedText() above gives
        // the rendered text without the markers.
        QCOMPARE(QGuiApplication::clipboard()->text(), before);
        QTest::keyClick(list(), Qt::Key(deleteKey));
        QCOMPARE(blocks().size(), 1);
        QCOMPARE(blocks().first()->kind(), BlockKind::Paragraph);
        QCOMPARE(blocks().first()->plainText(), QString());
        QVERIFY(!tab().focus().wholeDocumentSelected());
        // The row of the one empty paragraph left may not be built yet, so null is waited out
        // before its tint is read.
        QTRY_VERIFY(rowOf(0) && !rowOf(0)->isTinted());
        QTest::keyClick(list(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(tab().controller().document().toMarkdown(), before);
        QCOMPARE(blocks().size(), 3);
    }

    // The tinted rows of the whole-document selection make one band: no notches where the
    // rows' rounded corners meet.
    void wholeDocumentTintIsOneBand() {
        open(QStringLiteral("first para\n\nsecond para\n\nthird para"));
        QTRY_COMPARE(list()->builtRows().size(), 3);
        _view->selectAll();
        QWidget* viewport = list()->viewport();
        const QImage image = viewport->grab().toImage();
        // The grabbed image is in device pixels while widget positions are logical ones: at a
        // ratio of 2, point (10, 20) is read at pixel (20, 40).
        const qreal ratio = image.devicePixelRatio();
        const auto pixel = [&](const QPoint& p) {
            return image.pixelColor(QPoint(int(p.x() * ratio), int(p.y() * ratio)));
        };
        const auto near = [](const QColor& a, const QColor& b) {
            return std::abs(a.red() - b.red()) <= 4 && std::abs(a.green() - b.green()) <= 4 &&
                   std::abs(a.blue() - b.blue()) <= 4;
        };
        const QRect first(rowOf(0)->mapTo(viewport, QPoint(0, 0)), rowOf(0)->size());
        const QRect second(rowOf(1)->mapTo(viewport, QPoint(0, 0)), rowOf(1)->size());
        // QRect::bottom() is top + height - 1, so rows that touch differ by 1; a limit of 2 lets
        // one pixel lie between them.
        QVERIFY(second.top() - first.bottom() <= 2);
        const QColor tint = pixel(QPoint(first.left() + 1, first.center().y()));
        // If the tint looked like the background, the checks on the joins would pass without any
        // band.
        QVERIFY(!near(tint, viewport->palette().color(QPalette::Base)));
        // Three corners where the first two rows meet; a rounded corner there would show the
        // background instead of the tint.
        for (const QPoint& join :
             {QPoint(first.left(), first.bottom()), QPoint(second.left(), second.top()),
              QPoint(first.right(), first.bottom())})
            QVERIFY2(near(pixel(join), tint), qPrintable(pixel(join).name()));
        // The band's ends stay round.
        QVERIFY(!near(pixel(first.topLeft()), tint));
    }

    void clicksAndTypingEndTheWholeDocumentSelection_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("typing") << "type";
        QTest::newRow("a click on text") << "click";
        QTest::newRow("a drag") << "drag";
        QTest::newRow("Escape") << "escape";
    }
    void clicksAndTypingEndTheWholeDocumentSelection() {
        QFETCH(QString, action);
        open(QStringLiteral("first para\n\nsecond para"));
        QTRY_COMPARE(list()->builtRows().size(), 2);
        _view->selectAll();
        QVERIFY(tab().focus().wholeDocumentSelected());
        if (action == QLatin1String("type"))
            QTest::keyClick(list(), Qt::Key_X);
        else if (action == QLatin1String("escape"))
            QTest::keyClick(list(), Qt::Key_Escape);
        else if (action == QLatin1String("click"))
            QTest::mouseClick(window(), Qt::LeftButton, {}, charPoint(textOf(1), 2));
        else
            drag(charPoint(textOf(0), 0), charPoint(textOf(1), 3));
        QVERIFY(!tab().focus().wholeDocumentSelected());
        // A row that is being replaced may be missing for a moment, which counts as untinted here.
        QTRY_VERIFY(!rowOf(0) || !rowOf(0)->isTinted());
        // Nothing was typed into the document.
        QCOMPARE(blocks().size(), 2);
    }

    // An edit that takes away a selected block leaves the view standing: an end that went
    // ends the selection, a block between simply drops out of it.
    void editsRemovingSelectedBlocks_data() {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("afterUndo");
        const QString whole = QStringLiteral("para\nsecond para\nthird");
        QTest::newRow("the anchor's block merged away") << "anchor" << QString() << QString();
        QTest::newRow("the focus's block merged away") << "focus" << QString() << QString();
        // Merging joins "second para" onto "first para" to make "first parasecond para". The
        // anchor stays at offset 6, so that block now gives "parasecond para", and "third"
        // follows.
        QTest::newRow("a block between merged into the anchor's")
            << "middle"
            << "parasecond para\nthird" << whole;
        QTest::newRow("the whole content replaced") << "replace" << QString() << QString();
    }
    void editsRemovingSelectedBlocks() {
        QFETCH(QString, edit);
        QFETCH(QString, selected);
        QFETCH(QString, afterUndo);
        open(QStringLiteral("zero\n\nfirst para\n\nsecond para\n\nthird para\n\nlast"));
        QTRY_COMPARE(list()->builtRows().size(), 5);
        drag(charPoint(textOf(1), 6), charPoint(textOf(3), 5));
        QCOMPARE(_view->selectedText(), QStringLiteral("para\nsecond para\nthird"));
        // The edits go through the controller and not through keys, so the view has to learn of
        // them from the document.
        DocumentController& controller = tab().controller();
        if (edit == QLatin1String("anchor"))
            controller.mergeWithPrevious(idOf(1));
        else if (edit == QLatin1String("focus"))
            controller.mergeWithPrevious(idOf(3));
        else if (edit == QLatin1String("middle"))
            controller.mergeWithPrevious(idOf(2));
        else
            controller.loadMarkdown(QStringLiteral("all new"));
        QCOMPARE(_view->selectedText(), selected);
        QCOMPARE(_view->hasSelection(), !selected.isEmpty());
        // The rows built after the change show the same.
        QTRY_VERIFY(list()->builtRows().size() == blocks().size());
        // Gathers the painted parts in the order of builtRows(), which has to be document order
        // for the joined text to match.
        QStringList painted;
        for (QWidget* row : list()->builtRows()) {
            for (StyledTextView* text : row->findChildren<StyledTextView*>()) {
                if (text->hasSelection())
                    painted << text->selectedText();
            }
        }
        QCOMPARE(painted.join(u'\n'), selected);
        // Undo brings the blocks back: a selection that ended stays ended.
        controller.undo();
        // In the middle case the returned block lies between the ends again and is selected once
        // more, which gives three lines.
        QCOMPARE(_view->selectedText(), afterUndo);
    }
};

YORV_TEST(EditorSelectionTest)
#include "tst_editor_selection.moc"
