/*
 * Drives the block editor with synthetic keys, clicks and input method events inside a real
 * application shell and checks both sides of an edit: the text in the field and the source stored
 * in the document. A test calls open() to load markdown and show the shell, then edit() or a click
 * to put a block into its field, sends events, and reads the result back through source(),
 * blocks() and the undo depth. Focus and rows may follow an event only later, so the helpers that
 * return a field wait for it to hold the keyboard. The field can change with each key that moves
 * between blocks, so tests fetch it again after such a key. cleanup() takes the state, the window
 * and the commands apart after each run.
 */
#include "common/test_main.h"
#include "editor/block_edit_field.h"
#include "editor/block_views.h"
#include "editor/controllers/block_focus_controller.h"
#include "editor/controllers/document_controller.h"
#include "editor/editor_view.h"
#include "editor/markdown_toolbar.h"
#include "editor/styled_text_view.h"
#include "editor_core/editing/block_edit.h"
#include "editor_fixture.h"
#include "platform/file_service.h"
#include "plugins/command_registry.h"
#include "scroll_engine/scroll_position.h"
#include "scroll_engine/virtual_block_list.h"
#include "settings/vestrel_settings.h"
#include "shell/app_shell.h"
#include "shell/command_palette.h"
#include "shell/modal_overlay.h"
#include "shell/outline_view.h"
#include "shell/sidebar.h"
#include "state/app_state.h"
#include "state/open_document.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QStandardPaths>
#include <QTest>

// Editing blocks in place: the field of the focused block, its keys, and the view around it.
class BlockEditorTest : public QObject, yorvtest::EditorFixture {
    Q_OBJECT

private:
    // The shell is built with a reference to this registry, so it has to outlive the window that
    // holds the shell.
    std::unique_ptr<CommandRegistry> _commands;
    // Owned by the window as its central widget, so it is usable from open() until cleanup() and
    // is not deleted here.
    AppShell* _shell = nullptr;

    // The tab in the whole shell, its first rows built.
    void open(const QString& markdown, QSize size = {900, 700}) {
        // A failed QVERIFY inside a helper returns from that helper only. The test has to be asked
        // whether it failed before the state is used, or the lines below would go on with a
        // missing tab.
        startState(markdown);
        if (QTest::currentTestFailed())
            return;
        _commands = std::make_unique<CommandRegistry>();
        _shell = new AppShell(*_state, *_commands, *_settings, *_files, nullptr, nullptr);
        showInWindow(_shell, size);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(view());
        // Rows are built after the window is shown. This waits for the first one only, so a test
        // that needs several rows waits for their number itself.
        QTRY_VERIFY(!view()->list()->builtRows().isEmpty());
    }

    OpenDocument& tab() { return *_state->activeTab(); }
    // Looked up from the active tab at each call, so after a tab switch the helpers here speak of
    // the new tab.
    DocumentController& controller() { return _state->activeTab()->controller(); }
    BlockFocusController& focus() { return _state->activeTab()->focus(); }
    EditorView* view() { return _shell->editorView(); }
    // This is the live list: an index means the block at that place now, so after a split
    // blocks()[1] is the new block. Tests keep an id when they must follow one block.
    const BlockList& blocks() { return controller().blocks(); }
    // Reads the stored block and not the field, so a comparison with it shows whether the field
    // has written its text yet.
    QString source(int index) { return editableText(blocks().at(index)); }

    // Focuses block `index` with a caret and waits until its field has the keyboard.
    BlockEditField* edit(int index, std::optional<int> caret = std::nullopt) {
        // The position is turned into an id here, and the row and its field follow from the focus
        // change. Without a caret the tests below rely on it landing at the end of the text.
        focus().focus(blocks().at(index)->id(), caret);
        BlockEditField* field = nullptr;
        // QTRY_VERIFY leaves its function with a plain return, which a function returning a
        // pointer can't have, so it runs in a void lambda. After a timeout the test counts as
        // failed and the helper returns the last field seen, which may be null.
        [&] {
            // Keyboard focus alone is not enough: toolbar and shell commands need the field to be
            // the focus controller's active target as well.
            QTRY_VERIFY((field = view()->editField()) && field->hasFocus() &&
                        focus().activeTarget() == field);
        }();
        return field;
    }

    // The field now holding the keyboard (after a key moved it to another block).
    BlockEditField* fieldOf(const QString& id) {
        BlockEditField* field = nullptr;
        [&] {
            // The block id is part of the condition because the field of the block just left may
            // still be there, with the keyboard, when the wait begins.
            QTRY_VERIFY((field = view()->editField()) && field->blockId() == id &&
                        field->hasFocus());
        }();
        return field;
    }

    // The field holding the keyboard now, whichever block it edits.
    BlockEditField* currentField() {
        BlockEditField* field = nullptr;
        [&] {
            // No block id is checked, so this can return the field of the old block if focus moves
            // later. Tests that care compare blockId() afterwards.
            QTRY_VERIFY((field = view()->editField()) && field->hasFocus() &&
                        focus().activeTarget() == field);
        }();
        return field;
    }

    // The caret's rectangle in the list's viewport.
    QRect caretInViewport(BlockEditField* field) {
        // cursorRect() is relative to the field's own viewport, so the corner is mapped up to the
        // list's viewport. The size needs no mapping.
        const QRect caret = field->cursorRect();
        return QRect(field->viewport()->mapTo(view()->list()->viewport(), caret.topLeft()),
                     caret.size());
    }

    void setCaret(BlockEditField* field, int position) {
        // textCursor() returns a copy, so moving it has no effect until it is set back.
        // setPosition() without KeepAnchor also drops any selection.
        QTextCursor cursor = field->textCursor();
        cursor.setPosition(position);
        field->setTextCursor(cursor);
    }

private slots:
    void cleanup() {
        // The window goes first, and with it the shell that refers to the commands; the registry
        // may be freed only after that. Qt Test calls this after each test and each data row, also
        // when one failed.
        tearDown();
        _commands.reset();
    }

    // A tap on rendered text gives that block the field; the other rows are left alone.
    void tapFocusesTheBlockAndLeavesOtherRows() {
        open(QStringLiteral("# Title\n\nFirst paragraph.\n\nSecond paragraph."));
        // All three rows must exist before their pointers are taken, as the test later checks that
        // two of them are still the same widgets.
        QTRY_COMPARE(view()->list()->builtRows().size(), 3);
        QWidget* titleRow = view()->list()->rowFor(blocks()[0]->id());
        QWidget* secondRow = view()->list()->rowFor(blocks()[2]->id());
        auto* text = view()->list()->rowFor(blocks()[1]->id())->findChild<StyledTextView*>();
        QVERIFY(text);
        // Five pixels from the left edge falls in or next to the first letter, so depending on the
        // font the caret lands at 0 or 1. The checks below read the real caret instead of assuming
        // one.
        QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(5, text->height() / 2));
        BlockEditField* field = fieldOf(blocks()[1]->id());
        QVERIFY(field);
        QCOMPARE(field->text(), QStringLiteral("First paragraph."));
        QCOMPARE(focus().activeTarget(), static_cast<BlockEditTarget*>(field));
        const int caret = field->caret();
        QVERIFY(caret <= 1);
        // The same pointers mean that the neighbouring rows were kept and not built anew when the
        // field opened.
        QCOMPARE(view()->list()->rowFor(blocks()[0]->id()), titleRow);
        QCOMPARE(view()->list()->rowFor(blocks()[2]->id()), secondRow);

        // Typing writes through at once.
        QTest::keyClicks(field, QStringLiteral("Very "));
        // The expected text is built from the caret found above: caret 0 gives "Very First
        // paragraph.", caret 1 gives "FVery irst paragraph.".
        QCOMPARE(source(1),
                 QStringLiteral("First paragraph.").insert(caret, QStringLiteral("Very ")));
        QVERIFY(tab().controller().dirty());

        // Moving on shows the block rendered again.
        focus().focus(blocks()[2]->id(), 0);
        // The field of the next block has to be in place before the old row is expected to have
        // left editing.
        QTRY_VERIFY(view()->editField() && view()->editField()->blockId() == blocks()[2]->id());
        auto* firstRow = qobject_cast<BlockRow*>(view()->list()->rowFor(blocks()[1]->id()));
        QTRY_VERIFY(firstRow && !firstRow->isEditing());
    }

    // Each row gives a text, a caret and the two halves that Enter must leave. "Hello world" has
    // 11 characters, so 11 is its end, and 6 lies after the space, which therefore stays with the
    // first half.
    void enterSplitsParagraphs_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("at the end") << "Hello world" << 11 << "Hello world"
                                    << "";
        QTest::newRow("in the middle") << "Hello world" << 6 << "Hello "
                                       << "world";
        QTest::newRow("at the start") << "Hello world" << 0 << ""
                                      << "Hello world";
    }
    void enterSplitsParagraphs() {
        QFETCH(QString, text);
        QFETCH(int, caret);
        QFETCH(QString, first);
        QFETCH(QString, second);
        // The extra paragraph makes two blocks at the start. A split must give three and leave
        // this one last and unchanged.
        open(text + QStringLiteral("\n\nAfter."));
        BlockEditField* field = edit(0, caret);
        QVERIFY(field);
        QCOMPARE(field->caret(), caret);
        QTest::keyClick(field, Qt::Key_Return);
        // Compared without waiting: the split is made in the document while the key is handled,
        // and only the focus may follow later.
        QCOMPARE(blocks().size(), 3);
        QCOMPARE(source(0), first);
        QCOMPARE(source(1), second);
        QCOMPARE(source(2), QStringLiteral("After."));
        // The caret goes to the start of the new block.
        BlockEditField* next = fieldOf(blocks()[1]->id());
        QVERIFY(next);
        QCOMPARE(next->caret(), 0);
        // One undo takes the split back.
        QTest::keyClick(next, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(blocks().size(), 2);
        QCOMPARE(source(0), text);
    }

    // Text with line breaks put into a paragraph splits the block once. The rest stays together,
    // so three lines end up in two blocks and the second holds "two\nthree".
    void pastingTwoLinesSplitsAtTheFirstBreak() {
        open(QStringLiteral("Start"));
        // No caret is given, so the insertion goes after "Start"; the expected "Start one" depends
        // on that.
        BlockEditField* field = edit(0);
        QVERIFY(field);
        field->insertPlainText(QStringLiteral(" one\ntwo\nthree"));
        QCOMPARE(source(0), QStringLiteral("Start one"));
        QCOMPARE(blocks().size(), 2);
        QCOMPARE(source(1), QStringLiteral("two\nthree"));
    }

    // Typing "- " makes a list, and the field keeps what is typed after it.
    void typingAMarkerMakesAListAndKeepsTheText_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("markdown");
        QTest::newRow("bullet") << "- item"
                                << "- item";
        QTest::newRow("star bullet") << "* item"
                                     << "- item";
        QTest::newRow("number") << "1. item"
                                << "1. item";
        QTest::newRow("heading") << "## Title"
                                 << "## Title";
    }
    void typingAMarkerMakesAListAndKeepsTheText() {
        QFETCH(QString, typed);
        QFETCH(QString, markdown);
        open(QStringLiteral("Before\n\n"));
        // Asks the controller for an empty paragraph at the end to type into, as the blank lines
        // in the markdown need not make a block of their own.
        BlockPtr trailing = controller().ensureTrailingParagraph();
        const qsizetype index = controller().indexOf(trailing->id());
        BlockEditField* field = edit(int(index), 0);
        QVERIFY(field);
        QTest::keyClicks(field, typed);
        QCOMPARE(field->text(), typed);
        // A list holds its text back until it is left, so the commit is forced before the document
        // is read.
        field->commitPending();
        // Looked up by id: the block must keep its id while it turns from a paragraph into a list
        // or heading, or the focus would lose it.
        QCOMPARE(editableText(controller().byId(trailing->id())), markdown);
    }

    // The text after Enter for each kind of marker. Indent and marker are carried over as they
    // stand, a number goes up by one (9 to 10, one digit wider), a ticked task is followed by an
    // unticked one, and Enter on an empty item removes its marker.
    void enterContinuesLists_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("expected");
        QTest::newRow("star with indent") << " * alpha"
                                          << " * alpha\n * ";
        QTest::newRow("dash") << "- alpha"
                              << "- alpha\n- ";
        QTest::newRow("number nine") << "9. nine"
                                     << "9. nine\n10. ";
        QTest::newRow("ticked task") << "- [x] done"
                                     << "- [x] done\n- [ ] ";
        QTest::newRow("empty item ends the list") << "- alpha\n- "
                                                  << "- alpha\n";
    }
    void enterContinuesLists() {
        QFETCH(QString, markdown);
        QFETCH(QString, expected);
        open(QStringLiteral("Intro"));
        // The field shows exactly this source.
        BlockEditField* field = edit(0);
        QVERIFY(field);
        // Turns the paragraph into a list first, so that the field treats Enter by the rules for
        // lists. Text is then put into the field directly and its marker, such as " * ", reaches
        // the key just as given.
        field->setLinePrefix(QStringLiteral("- "));
        field->commitPending();
        // The change of block kind may bring a new field, so the old pointer is dropped and the
        // wait fetches the current one.
        field = nullptr;
        QTRY_VERIFY((field = view()->editField()) && field->hasFocus());
        field->selectAll();
        field->insertPlainText(markdown);
        setCaret(field, int(markdown.size()));
        QTest::keyClick(field, Qt::Key_Return);
        // The field is compared and not the document, since the list has not been committed at
        // this point.
        QCOMPARE(field->text(), expected);
        // The caret belongs right after the new marker, which in these cases is the end of the
        // text.
        QCOMPARE(field->caret(), int(expected.size()));
    }

    // Backspace at caret 0 either joins two paragraphs or only moves the caret. The join puts the
    // caret at the seam, 3 for "One" plus "Two". Code and rules can't take in text, so both blocks
    // stay and the caret goes to the end of the earlier one: 3 + 1 + 4 + 1 + 3 = 12 for the code
    // block, 3 for "---".
    void backspaceAtTheStart_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("blocksAfter");
        QTest::addColumn<QString>("focusedSource");
        QTest::addColumn<int>("caret");
        QTest::newRow("merges paragraphs") << "One\n\nTwo" << 1 << 1 << "OneTwo" << 3;
        QTest::newRow("first block does nothing") << "One\n\nTwo" << 0 << 2 << "One" << 0;
        QTest::newRow("after code moves to its end")
            << "```\ncode\n```\n\nText" << 1 << 2 << "```\ncode\n```" << 12;
        QTest::newRow("after a rule moves to its end") << "---\n\nText" << 1 << 2 << "---" << 3;
    }
    void backspaceAtTheStart() {
        QFETCH(QString, markdown);
        QFETCH(int, index);
        QFETCH(int, blocksAfter);
        QFETCH(QString, focusedSource);
        QFETCH(int, caret);
        open(markdown);
        BlockEditField* field = edit(index, 0);
        QVERIFY(field);
        QTest::keyClick(field, Qt::Key_Backspace);
        // The number of blocks is right as soon as the key returns, but the field of the earlier
        // block may need a moment, hence the waits below.
        QCOMPARE(blocks().size(), blocksAfter);
        QTRY_VERIFY(view()->editField() && view()->editField()->text() == focusedSource);
        QTRY_VERIFY(view()->editField()->hasFocus());
        QCOMPARE(view()->editField()->caret(), caret);
        // Nothing was mangled.
        if (index > 0 && blocksAfter == 2)
            QCOMPARE(source(1), QStringLiteral("Text"));
    }

    // Walks the caret across block borders in both directions. An arrow leaves a block only from
    // its outermost line or position; elsewhere it moves inside the text.
    void arrowsMoveBetweenBlocks() {
        // Sixty letters, each replaced by "word ", make 300 characters, enough to wrap at this
        // window width.
        open(QStringLiteral("Alpha\n\n") +
             QString(60, u'w').replace(u'w', QStringLiteral("word ")) +
             QStringLiteral("\n\nOmega"));
        BlockEditField* field = edit(1, 0);
        QVERIFY(field);
        // The height follows the layout, which may settle after the field has focus. The checks
        // for first and last line mean nothing until the text has wrapped.
        QTRY_VERIFY(field->height() > 60); // wrapped over several lines
        QVERIFY(field->caretOnFirstLine());
        QVERIFY(!field->caretOnLastLine());
        // Down on an earlier line stays inside the paragraph.
        QTest::keyClick(field, Qt::Key_Down);
        QCOMPARE(view()->editField(), field);
        QVERIFY(field->caret() > 0);
        // One before the end is still on the last line but is not the end, so Down must leave the
        // block because of the line and not because of the position.
        setCaret(field, int(field->text().size()) - 1);
        QVERIFY(field->caretOnLastLine());
        QTest::keyClick(field, Qt::Key_Down);
        BlockEditField* omega = fieldOf(blocks()[2]->id());
        QVERIFY(omega);
        QCOMPARE(omega->caret(), 0);
        // Left at caret 0 goes to the end of the block before, unlike Down, which entered this
        // block at its start.
        QTest::keyClick(omega, Qt::Key_Left);
        BlockEditField* back = fieldOf(blocks()[1]->id());
        QVERIFY(back);
        QCOMPARE(back->caret(), int(back->text().size()));
        // Held keys repeat: an auto-repeated Right at the end moves on too.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(back, &repeat);
        QVERIFY(fieldOf(blocks()[2]->id()));
    }

    // Paragraphs write each key to the document, lists only when left. Undo inside a list must
    // therefore commit the waiting text first, or it would take back the older step in the
    // paragraph.
    void undoInAFieldCommitsItFirst() {
        open(QStringLiteral("Para\n\n- one\n- two"));
        BlockEditField* para = edit(0);
        QTest::keyClicks(para, QStringLiteral(" edited"));
        QCOMPARE(source(0), QStringLiteral("Para edited"));
        BlockEditField* list = edit(1);
        QVERIFY(list);
        QTest::keyClicks(list, QStringLiteral(" more"));
        // Not written yet: a list writes when it is left.
        QCOMPARE(source(1), QStringLiteral("- one\n- two"));
        QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
        // The list's own change was the latest step: it is the one taken back, the paragraph
        // keeps its edit, and the field shows the list as it was.
        QCOMPARE(source(0), QStringLiteral("Para edited"));
        QCOMPARE(source(1), QStringLiteral("- one\n- two"));
        QTRY_COMPARE(view()->editField()->text(), QStringLiteral("- one\n- two"));
        // Redo can bring " more" back only if the text was committed as a step before it was
        // undone, so this proves the commit that the undo alone doesn't show.
        QTest::keyClick(view()->editField(), Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(source(1), QStringLiteral("- one\n- two more"));
    }

    // Undo can remove the very block that has the focus. The focus then has to pass to a block
    // that still exists, here the last one, so that the keyboard isn't lost.
    void undoThatRemovesTheFocusedBlockFocusesItsPlace() {
        open(QStringLiteral("One\n\nTwo"));
        BlockEditField* field = edit(1);
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(blocks().size(), 3);
        // The split's new block is at index 2; its field must be there before the undo key is sent
        // to it.
        BlockEditField* fresh = fieldOf(blocks()[2]->id());
        QVERIFY(fresh);
        QTest::keyClick(fresh, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(blocks().size(), 2);
        QTRY_VERIFY(focus().focusedBlockId() == blocks()[1]->id());
        QTRY_VERIFY(view()->editField() && view()->editField()->hasFocus());
    }

    void tabIndentsAndShiftTabOutdents() {
        open(QStringLiteral("- one\n- two"));
        BlockEditField* field = edit(0);
        // "- one" and its line break take 6 characters, so offset 6 is the start of the second
        // line.
        setCaret(field, 6); // start of "- two"
        // The depth is kept as a base, so that the test counts its own steps only.
        const qsizetype steps = controller().history().undoDepth();
        QTest::keyClick(field, Qt::Key_Tab);
        QCOMPARE(field->text(), QStringLiteral("- one\n  - two"));
        // A level change is one undoable step at once.
        QCOMPARE(controller().history().undoDepth(), steps + 1);
        // Read from the document without a commit: unlike typed text in a list, a change of level
        // is stored at once.
        const auto* list = blocks()[0]->as<ListBlock>();
        QVERIFY(list);
        QCOMPARE(list->items().size(), 2);
        QVERIFY(list->items()[1].indent > list->items()[0].indent);
        // Qt reports Shift+Tab as its own key, Key_Backtab, with Shift still set.
        QTest::keyClick(field, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(field->text(), QStringLiteral("- one\n- two"));
        // Held Tab keeps typing.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(field, &repeat);
        // "- one\n- two" has two spaces, and one more indent adds two, which makes four. A
        // repeated key that was dropped would leave two.
        QCOMPARE(field->text().count(u' '), 4);
    }

    // Ctrl+A reaches past the field to the whole document. No block is focused any more, so the
    // field must close and the rows show the selection by their tint.
    void controlASelectsTheDocument() {
        open(QStringLiteral("One\n\nTwo"));
        BlockEditField* field = edit(0);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QVERIFY(focus().wholeDocumentSelected());
        QVERIFY(!focus().focusedBlockId());
        QTRY_VERIFY(!view()->editField());
        auto* row = qobject_cast<BlockRow*>(view()->list()->rowFor(blocks()[1]->id()));
        QVERIFY(row && row->isTinted());
    }

    // While an input method composes, the text shown is provisional. The document must not see it,
    // keys must not move to another block, and outside changes must not replace the field's text
    // under the composition.
    void composingDefersTheDocument() {
        open(QStringLiteral("Text\n\nNext"));
        BlockEditField* field = edit(0);
        // A preedit string alone: "ni" is shown at the caret but is not part of the field's text
        // until something is committed.
        QInputMethodEvent preedit(QStringLiteral("ni"), {});
        QApplication::sendEvent(field, &preedit);
        QVERIFY(field->isComposing());
        QCOMPARE(source(0), QStringLiteral("Text"));
        // Keys pass on, none is taken by the field: Down on the last line stays in the block.
        QTest::keyClick(field, Qt::Key_Down);
        QCOMPARE(focus().focusedBlockId(), blocks()[0]->id());
        // A change from elsewhere leaves the field's text alone while composing.
        controller().setBlockRaw(blocks()[0]->id(), QStringLiteral("Other"));
        QCOMPARE(field->text(), QStringLiteral("Text"));
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("你"));
        QApplication::sendEvent(field, &commit);
        QVERIFY(!field->isComposing());
        QCOMPARE(source(0), QStringLiteral("Text你"));
    }

    // While composing, inline formatting is inert and a line prefix still applies.
    void composingKeepsFormattingOut() {
        open(QStringLiteral("Text"));
        BlockEditField* field = edit(0, 4);
        QInputMethodEvent preedit(QStringLiteral("ni"), {});
        QApplication::sendEvent(field, &preedit);
        QVERIFY(field->isComposing());
        // Markers put around the caret now would land in the middle of the provisional text, so
        // the key must change neither the document nor the field.
        QTest::keyClick(field, Qt::Key_B, Qt::ControlModifier);
        QCOMPARE(source(0), QStringLiteral("Text"));
        QVERIFY(!field->text().contains(QStringLiteral("**")));
        // The prefix goes to the start of the line and not to the caret, so it can apply even now;
        // the paragraph becomes a heading block.
        QTest::keyClick(field, Qt::Key_2, Qt::ControlModifier);
        QTRY_COMPARE(source(0), QStringLiteral("## Text"));
        QVERIFY(blocks()[0]->as<HeadingBlock>());
    }

    // A tap on a rendered list item puts the caret in that item's line of the source, at the
    // tapped character, after its marker.
    void tapOnAListItemPutsTheCaretInIt_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<int>("item");
        QTest::addColumn<QString>("before"); // the source before the caret
        QTest::newRow("bullets") << "- first item\n- second item\n- third item" << 1
                                 << "- first item\n- ";
        QTest::newRow("numbers") << "1. one\n2. two\n3. three" << 2 << "1. one\n2. two\n3. ";
        QTest::newRow("nested") << "- top\n  - inner item\n- last" << 1 << "- top\n  - ";
        QTest::newRow("tasks") << "- [ ] open task\n- [x] done task" << 1
                               << "- [ ] open task\n- [x] ";
    }

    void tapOnAListItemPutsTheCaretInIt() {
        QFETCH(QString, markdown);
        QFETCH(int, item);
        QFETCH(QString, before);
        open(QStringLiteral("Intro\n\n") + markdown);
        auto* row = qobject_cast<BlockRow*>(view()->list()->rowFor(blocks()[1]->id()));
        QVERIFY(row);
        // One text view per item is expected, in item order, so the item's number serves as the
        // index. The size is checked first.
        const QList<StyledTextView*> texts = row->findChildren<StyledTextView*>();
        QVERIFY(texts.size() > item);
        StyledTextView* text = texts[item];
        // At the start of the item's text.
        const QPoint at = text->cursorRect(0).center().toPoint();
        QTest::mouseClick(text, Qt::LeftButton, {}, at);
        BlockEditField* field = currentField();
        QCOMPARE(field->blockId(), blocks()[1]->id());
        // Comparing the text left of the caret shows in one step that the line and the place
        // behind the marker are both right.
        QCOMPARE(field->text().left(field->caret()), before);
    }

    // The caret coming in moves no line: each rendered line's text is where the field shows
    // the same text, in a long wrapped paragraph and in every item of a list.
    void fieldLinesSitWhereTheRenderedLinesWere_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QList<int>>("rendered"); // offsets in the rendered texts, item by item
        QTest::addColumn<QList<int>>("source");   // the same places in the field's text
        QString words;
        for (int i = 0; i < 60; ++i)
            words += QStringLiteral("word%1 ").arg(i);
        // Without the trailing space the text is 409 characters long (10 words of 6 and 50 of 7,
        // less one), so the last offset used is 408. A paragraph has no marker, and both lists are
        // the same.
        words = words.trimmed();
        QTest::newRow("wrapped paragraph")
            << words << QList<int>{0, 150, 300, int(words.size()) - 1}
            << QList<int>{0, 150, 300, int(words.size()) - 1};
        QTest::newRow("list") << QStringLiteral("- one\n- two\n- three\n- four\n- five\n- six")
                              << QList<int>{0, 0, 0, 0, 0, 0} << QList<int>{2, 8, 14, 22, 29, 36};
        QTest::newRow("tasks") << QStringLiteral("- [ ] one\n- [x] two\n- [ ] three")
                               << QList<int>{0, 0, 0} << QList<int>{6, 16, 26};
    }

    void fieldLinesSitWhereTheRenderedLinesWere() {
        QFETCH(QString, markdown);
        QFETCH(QList<int>, rendered);
        QFETCH(QList<int>, source);
        open(QStringLiteral("Intro\n\n") + markdown + QStringLiteral("\n\nAfter"));
        auto* row = qobject_cast<BlockRow*>(view()->list()->rowFor(blocks()[1]->id()));
        QVERIFY(row);
        const QList<StyledTextView*> texts = row->findChildren<StyledTextView*>();
        QList<double> before;
        for (int i = 0; i < rendered.size(); ++i) {
            // A paragraph has one view for all its offsets, a list one view per item. value()
            // gives null past the end, which the next line catches.
            StyledTextView* text = texts.size() == 1 ? texts[0] : texts.value(i);
            QVERIFY(text);
            const QRectF caret = text->cursorRect(rendered[i]);
            // Measured in window coordinates before the field opens, because the rendered texts
            // may be gone afterwards.
            before << text->mapTo(_window.get(), caret.center().toPoint()).y();
        }
        BlockEditField* field = edit(1, 0);
        QTRY_VERIFY(field->isVisible());
        for (int i = 0; i < source.size(); ++i) {
            // A separate cursor on the field's document gives the place of any offset without
            // moving the field's own caret, which could scroll the view.
            QTextCursor at(field->document());
            at.setPosition(source[i]);
            const QRect caret = field->cursorRect(at);
            // Middles are compared, so carets of slightly different height on the same line still
            // agree; two pixels are left for rounding.
            const int y = field->viewport()->mapTo(_window.get(), caret.center()).y();
            QVERIFY2(
                std::abs(y - before[i]) <= 2,
                qPrintable(
                    QStringLiteral("line %1: rendered %2, field %3").arg(i).arg(before[i]).arg(y)));
        }
    }

    // Empty space under the last block acts as a place to go on writing. The second tap finds the
    // empty paragraph made by the first and must use it again, so the count stays at two.
    void tapBelowTheLastBlockAddsOneParagraph() {
        open(QStringLiteral("# Heading"));
        QWidget* viewport = view()->list()->viewport();
        // One heading is far shorter than the window, so a point 10 pixels above the lower edge is
        // in the empty space.
        const QPoint below(viewport->width() / 2, viewport->height() - 10);
        QTest::mouseClick(viewport, Qt::LeftButton, {}, below);
        QCOMPARE(blocks().size(), 2);
        QVERIFY(fieldOf(blocks()[1]->id()));
        QTest::mouseClick(viewport, Qt::LeftButton, {}, below);
        QCOMPARE(blocks().size(), 2);
        // A tap beside a row belongs to that row.
        const QRect heading = view()->list()->rowRect(blocks()[0]->id());
        QTest::mouseClick(viewport, Qt::LeftButton, {},
                          QPoint(viewport->width() - 5, heading.center().y()));
        QVERIFY(fieldOf(blocks()[0]->id()));
        QCOMPARE(blocks().size(), 2);
    }

    // The field never scrolls inside its row, so its height must follow the laid out text, both
    // when it opens and while it grows.
    void fieldIsAsTallAsItsText() {
        open(QString(80, u'w').replace(u'w', QStringLiteral("words ")));
        BlockEditField* field = edit(0);
        // A copy, moved to the end to measure the last line; the field's caret stays where it is.
        QTextCursor end = field->textCursor();
        end.movePosition(QTextCursor::End);
        // As tall as the text: the last line is inside, and there is no empty line below it.
        // (the caret's rectangle takes in the space above the text, a few pixels)
        QTRY_VERIFY2(field->cursorRect(end).bottom() <= field->height() + 6 &&
                         field->height() - field->cursorRect(end).bottom() < 20,
                     qPrintable(QStringLiteral("%1 > %2")
                                    .arg(field->cursorRect(end).bottom())
                                    .arg(field->height())));
        // Typing more lines makes the row grow.
        const int before = field->height();
        // This moves the real caret, so the typed words extend the last line and wrap into new
        // ones, 1040 characters in all.
        field->moveCursor(QTextCursor::End);
        QTest::keyClicks(field, QString(40, u'x'));
        QTest::keyClicks(field, QString(200, u' ').replace(u' ', QStringLiteral("more ")));
        QTRY_VERIFY2(field->height() > before,
                     qPrintable(QStringLiteral("%1 %2 %3 %4")
                                    .arg(before)
                                    .arg(field->height())
                                    .arg(field->document()->size().height())
                                    .arg(field->parentWidget()->height())));
    }

    // The list holds all 10000 blocks but makes widgets only for those near the viewport.
    // Otherwise opening a long document would cost a widget per block.
    void manyBlocksBuildOnlyNearRows() {
        QStringList parts;
        for (int i = 0; i < 10000; ++i)
            parts << QStringLiteral("Paragraph %1.").arg(i);
        open(parts.join(QStringLiteral("\n\n")));
        VirtualBlockList* list = view()->list();
        QCOMPARE(list->blocks().size(), 10000);
        QTRY_VERIFY(!list->builtRows().isEmpty());
        for (QWidget* row : list->builtRows()) {
            const QRect rect = list->rowRect(qobject_cast<BlockRow*>(row)->block()->id());
            // A row may start below the visible part, but by no more than the build margin.
            QVERIFY(rect.top() < list->viewport()->height() + VirtualBlockList::buildMargin);
        }
        // A loose upper limit: the exact number depends on font and window height, and 200 is
        // still far below 10000.
        QVERIFY(list->builtRows().size() < 200);
        // Focusing a far block scrolls it into view and gives it the keyboard.
        BlockEditField* far = edit(9000, 3);
        QVERIFY(far);
        QCOMPARE(far->caret(), 3);
        QVERIFY(list->rowRect(far->blockId()).intersects(list->viewport()->rect()));
    }

    // Typing within half a second of the last change to the same block is one undo step; a
    // pause, a split and a merge each start a new one. Undoing every step gives back the
    // document as it was, and one more undo does nothing.
    void undoStepsFollowTheClock_data() {
        // The half second counts from the last change, not from the first: 0, 300 and 790 have
        // gaps of 300 and 490 and stay one step, while a gap of 501 starts a second. In the last
        // row "ab", the split, "c" with "d" (50 ms apart) and "e" (800 ms later) make four.
        QTest::addColumn<QStringList>("script"); // "<ms>:<text>", "<ms>:<enter>", "<ms>:<back>"
        QTest::addColumn<int>("steps");
        QTest::newRow("one burst") << QStringList{"0:ab", "300:cd", "790:ef"} << 1;
        QTest::newRow("a pause") << QStringList{"0:ab", "501:cd"} << 2;
        QTest::newRow("a split") << QStringList{"0:ab", "100:<enter>", "200:cd"} << 3;
        QTest::newRow("split and merge")
            << QStringList{"0:ab", "100:<enter>", "200:<back>", "300:cd"} << 4;
        QTest::newRow("bursts in two blocks")
            << QStringList{"0:ab", "100:<enter>", "150:c", "200:d", "1000:e"} << 4;
    }

    void undoStepsFollowTheClock() {
        QFETCH(QStringList, script);
        QFETCH(int, steps);
        open(QStringLiteral("One\n\nTwo"));
        qint64 now = 0;
        // The clock reads the local variable by reference, so setting `now` moves time for the
        // controller and the test needs no real waiting.
        controller().setUndoClock([&now] { return now; });
        const QString before = controller().document().toMarkdown();
        BlockEditField* field = edit(0, 3);
        // Steps are counted from here, and the undo loop must come back to exactly this depth.
        const qsizetype depth = controller().history().undoDepth();
        for (const QString& step : script) {
            const qsizetype colon = step.indexOf(u':');
            // The time is set before the keys are sent, since the controller reads its clock while
            // it handles them. "790:ef" sets 790 and then types "ef".
            now = step.left(colon).toLongLong();
            const QString what = step.mid(colon + 1);
            // Enter and Backspace in the step before may have moved the keyboard to another
            // block's field.
            field = currentField();
            if (what == QStringLiteral("<enter>"))
                QTest::keyClick(field, Qt::Key_Return);
            else if (what == QStringLiteral("<back>"))
                QTest::keyClick(field, Qt::Key_Backspace);
            else
                QTest::keyClicks(field, what);
        }
        field = currentField();
        QCOMPARE(controller().history().undoDepth() - depth, qsizetype(steps));
        // Each undo may change the focused block too, so the key goes to whichever field has the
        // keyboard at that moment.
        for (int i = 0; i < steps; ++i)
            QTest::keyClick(currentField(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(controller().document().toMarkdown(), before);
        QCOMPARE(controller().history().undoDepth(), depth);
    }

    // In typewriter mode the caret line is held at 0.4 of the viewport's free height, also
    // after Enter moves it to a new block and after it moves to another line.
    void typewriterKeepsTheCaretLineInPlace() {
        QStringList parts;
        for (int i = 0; i < 120; ++i)
            parts << QStringLiteral("Paragraph number %1 of the typewriter test.").arg(i);
        open(parts.join(QStringLiteral("\n\n")));
        _state->toggleTypewriterMode();
        QVERIFY(_state->typewriterMode());
        auto held = [&](BlockEditField* field) {
            const QRect caret = caretInViewport(field);
            // Free height is the viewport less the caret line. With a viewport of 600 and a caret
            // of 20, the caret's top belongs at 0.4 * 580 = 232, give or take 2 pixels.
            const double wanted = 0.4 * (view()->list()->viewport()->height() - caret.height());
            return std::abs(caret.top() - wanted) <= 2.0;
        };
        BlockEditField* field = edit(80, 5);
        QTRY_VERIFY2(held(field), qPrintable(QString::number(caretInViewport(field).top())));
        // Rows still built after frames change the heights above, and with them the offset.
        QTRY_VERIFY(!view()->list()->hasPendingRows());
        QTRY_VERIFY2(held(field), qPrintable(QString::number(caretInViewport(field).top())));
        const double offset = tab().scroll().offset();
        // End first, so that Enter adds an empty block after this one instead of splitting its
        // text.
        QTest::keyClick(field, Qt::Key_End);
        QTest::keyClick(field, Qt::Key_Return);
        field = currentField();
        QCOMPARE(field->blockId(), blocks()[81]->id());
        QTRY_VERIFY2(held(field), qPrintable(QString::number(caretInViewport(field).top())));
        // The new block lies lower in the document, so holding its line at the same height means
        // the list has scrolled on.
        QVERIFY(tab().scroll().offset() > offset);
        // Typing on the same line moves nothing.
        const double typed = tab().scroll().offset();
        QTest::keyClicks(field, QStringLiteral("abc"));
        QCOMPARE(tab().scroll().offset(), typed);
        // The room above the list lets even the first line be held in place.
        field = edit(0, 0);
        QTRY_VERIFY2(held(field), qPrintable(QString::number(caretInViewport(field).top())));
        QVERIFY(tab().scroll().offset() < offset);
    }

    // A click on an outline line far down a long document scrolls there, builds the heading's
    // row inside the viewport and gives it the caret, whatever the estimated heights were.
    void outlineJumpReachesAFarHeading() {
        QStringList parts;
        for (int i = 0; i < 3000; ++i) {
            // Tested before the remainder: 2800 is a multiple of 7, so the other order would make
            // a list of it and the document would have no heading.
            if (i == 2800)
                parts << QStringLiteral("## Far away");
            else if (i % 7 == 0)
                parts << QStringLiteral("- item %1\n- another item\n- a third").arg(i);
            else
                parts << QStringLiteral("Paragraph %1 %2").arg(i).arg(QString(i % 5 * 40, u'w'));
        }
        open(parts.join(QStringLiteral("\n\n")));
        auto* sidebar = qobject_cast<Sidebar*>(_shell->sidebar());
        QVERIFY(sidebar);
        OutlineView* outline = sidebar->outlineView();
        // The outline fills in after the document is loaded. With a single heading in the text its
        // last entry is the one wanted.
        QTRY_VERIFY(!outline->entries().isEmpty());
        const OutlineView::Entry entry = outline->entries().constLast();
        QCOMPARE(entry.text, QStringLiteral("Far away"));
        outline->jumpTo(outline->entries().size() - 1);
        BlockEditField* field = currentField();
        QCOMPARE(field->blockId(), entry.blockId);
        QCOMPARE(field->caret(), 0);
        VirtualBlockList* list = view()->list();
        // Rows built on the way replace estimated heights with real ones and can shift the target,
        // so its place is waited for and not read once.
        QTRY_VERIFY(list->rowRect(entry.blockId).intersects(list->viewport()->rect()));
        QVERIFY(field->isVisible());
    }

    // Undo sets the field's text from the document: its first line stays where it was.
    void undoKeepsTheFieldTextInPlace() {
        open(QStringLiteral("One\n\nGeneral information"));
        // 19 is the length of "General information", so the typed text goes to the end and can't
        // move the first line itself.
        BlockEditField* field = edit(1, 19);
        auto firstLineTop = [](BlockEditField* f) {
            // A new cursor on the document stands at offset 0, so the measurement doesn't depend
            // on where the caret is.
            QTextCursor start(f->document());
            return f->mapTo(f->window(), f->cursorRect(start).topLeft()).y();
        };
        const int before = firstLineTop(field);
        QTest::keyClicks(field, QStringLiteral(" More"));
        QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
        field = currentField();
        QCOMPARE(field->text(), QStringLiteral("General information"));
        // Compared exactly, as even a shift of one pixel would be seen as a jump of the text.
        QCOMPARE(firstLineTop(field), before);
    }

    // The image dialog takes the keyboard from the field; the web picture still goes in at the
    // field's caret, and the keyboard comes back to the field, as after the palette closes.
    void dialogsGiveTheKeyboardBack() {
        open(QStringLiteral("Hello world"));
        // Caret 5 is right after "Hello". The picture is expected there, before the space,
        // although the field has lost the keyboard to the dialog by the time it is inserted.
        BlockEditField* field = edit(0, 5);
        const QString id = field->blockId();
        _shell->insertImage();
        QTRY_VERIFY(ModalOverlay::isOpen(_window.get()));
        auto* address = _window->findChild<QLineEdit*>(QStringLiteral("imageSource"));
        QVERIFY(address);
        // Opening the dialog and giving it the keyboard are two steps; the typed address has to
        // wait for the second.
        QTRY_VERIFY(address->hasFocus());
        // A refused local address: the picture is fetched, and no name server is asked.
        QTest::keyClicks(address, QStringLiteral("http://127.0.0.1:9/a.png"));
        QTest::keyClick(address, Qt::Key_Return);
        QTRY_VERIFY(!ModalOverlay::isOpen(_window.get()));
        QCOMPARE(blocks().size(), 1);
        QCOMPARE(source(0), QStringLiteral("Hello![](http://127.0.0.1:9/a.png) world"));
        field = currentField();
        QCOMPARE(field->blockId(), id);

        _shell->openCommandPalette();
        QTRY_VERIFY(ModalOverlay::isOpen(_window.get()));
        // The Escape key goes to whatever widget has the focus, so the palette must have taken it
        // first or the field would get the key.
        QTRY_VERIFY(!field->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!ModalOverlay::isOpen(_window.get()));
        field = currentField();
        QCOMPARE(field->blockId(), id);
        QTest::keyClicks(field, QStringLiteral("!"));
        QVERIFY(source(0).contains(u'!'));
    }

    // A click on a toolbar button acts on the focused field and leaves it the keyboard; the
    // divider puts the caret in the new paragraph after it.
    void toolbarButtonsReachTheField_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("selectFrom");
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<int>("focusedAfter");
        QTest::newRow("bold") << "Bold" << 6 << QStringList{"Hello **world**"} << 0;
        QTest::newRow("heading") << "Heading 2" << 11 << QStringList{"## Hello world"} << 0;
        QTest::newRow("bullet list") << "Bullet list" << 11 << QStringList{"- Hello world"} << 0;
        QTest::newRow("divider") << "Divider" << 11 << QStringList{"Hello world", "---", ""} << 2;
    }

    void toolbarButtonsReachTheField() {
        QFETCH(QString, button);
        QFETCH(int, selectFrom);
        QFETCH(QStringList, sources);
        QFETCH(int, focusedAfter);
        open(QStringLiteral("Hello world"));
        BlockEditField* field = edit(0);
        QTextCursor cursor = field->textCursor();
        cursor.setPosition(selectFrom);
        // The anchor stays at `selectFrom` and only the position moves, which makes the selection.
        cursor.setPosition(11, QTextCursor::KeepAnchor);
        field->setTextCursor(cursor);
        ToolButton* tool = nullptr;
        for (ToolButton* candidate : _shell->toolbar()->buttons()) {
            // Compared by its beginning, so a tooltip may carry more text after the button's name.
            if (candidate->toolTip().startsWith(button))
                tool = candidate;
        }
        QVERIFY2(tool, qPrintable(button));
        QTest::mouseClick(tool, Qt::LeftButton);
        field = currentField();
        // The bullet list button leaves a list field, whose text may not be written yet; the
        // commit makes the stored sources comparable.
        if (view()->editField() == field)
            field->commitPending();
        QTRY_COMPARE(blocks().size(), sources.size());
        for (int i = 0; i < sources.size(); ++i)
            QCOMPARE(source(i), sources[i]);
        QCOMPARE(field->blockId(), blocks()[focusedAfter]->id());
        if (focusedAfter != 0)
            QCOMPARE(field->caret(), 0);
    }

    void returningToATabPutsTheCaretBack() {
        open(QStringLiteral("First tab text"));
        BlockEditField* field = edit(0, 5);
        QVERIFY(field);
        _state->newDocument();
        // The view changes after the active tab does. Switching back before the new tab's view is
        // up would not test a real return.
        QTRY_VERIFY(view() && view()->tab().get() == _state->activeTab());
        _state->selectTab(0);
        // No click and no edit() here: the field must come back, with the keyboard, from selecting
        // the tab alone.
        QTRY_VERIFY(view()->editField() && view()->editField()->hasFocus());
        QCOMPARE(view()->editField()->caret(), 5);
    }

    void vanishedBlockIsIgnored() {
        open(QStringLiteral("One\n\nTwo"));
        BlockEditField* field = edit(1);
        // The id is copied before the load, because afterwards the document has one block and
        // index 1 no longer exists.
        const QString gone = blocks()[1]->id();
        // Replaces the whole document while a field is open, so the field may for a moment stand
        // for a block the document doesn't have.
        controller().loadMarkdown(QStringLiteral("Other text"));
        // The field's block is gone: its keys and writes do nothing, and nothing crashes.
        if (view()->editField() && view()->editField()->blockId() == gone)
            QTest::keyClick(view()->editField(), Qt::Key_Backspace);
        QVERIFY(!controller().byId(gone));
        // The old field may be deleted by now, so the pointer is not used again; the check above
        // asks the view for its current field instead.
        Q_UNUSED(field);
        QTRY_VERIFY(focus().focusedBlockId() != gone);
    }

    // Ctrl+K must reach the window and open the palette. If the field took it as a key of its own,
    // the paragraph's source would change.
    void windowShortcutsWinOverFieldBindings() {
        open(QStringLiteral("Text to keep"));
        BlockEditField* field = edit(0, 0);
        QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY(_window->findChild<CommandPalette*>());
        QCOMPARE(source(0), QStringLiteral("Text to keep"));
    }

    void clickingATaskBoxTicksIt() {
        open(QStringLiteral("- [ ] buy milk\n- [x] done"));
        QWidget* row = view()->list()->rowFor(blocks()[0]->id());
        QVERIFY(row);
        const QList<QWidget*> boxes = row->findChildren<QWidget*>(QStringLiteral("taskCheckbox"));
        QCOMPARE(boxes.size(), 2);
        const qsizetype steps = controller().history().undoDepth();
        // The focus is noted before the click, as ticking a box must neither open a field nor move
        // the caret from another block.
        const std::optional<QString> focused = focus().focusedBlockId();
        QTest::mouseClick(boxes[0], Qt::LeftButton);
        QCOMPARE(source(0), QStringLiteral("- [x] buy milk\n- [x] done"));
        // The tick is one step of its own, so a single undo brings the open box back and leaves
        // the other item as it was.
        QCOMPARE(controller().history().undoDepth(), steps + 1);
        QCOMPARE(focus().focusedBlockId(), focused);
        controller().undo();
        QCOMPARE(source(0), QStringLiteral("- [ ] buy milk\n- [x] done"));
        // Read mode shows the boxes only.
        _state->toggleReadMode();
        // Read mode may build the rows anew, so the row is fetched again and not taken from the
        // pointer above.
        QTRY_VERIFY(view()->list()->rowFor(blocks()[0]->id()));
        // Read mode has no widget by this name in the row, so there is nothing to click and the
        // document can't be changed this way.
        QVERIFY(view()
                    ->list()
                    ->rowFor(blocks()[0]->id())
                    ->findChildren<QWidget*>(QStringLiteral("taskCheckbox"))
                    .isEmpty());
    }

    void oneMegabyteParagraphStaysEditable() {
        // 200000 times 5 characters, less the trimmed space, is 999999 characters in a single
        // block, so the field's layout and each write handle the whole text at once.
        open(QStringLiteral("word ").repeated(200000).trimmed());
        // Offset 10 follows "word word ", so the typed letters must be found at 10 and 11.
        BlockEditField* field = edit(0, 10);
        QVERIFY(field);
        QTest::keyClicks(field, QStringLiteral("XY"));
        QCOMPARE(source(0).mid(10, 2), QStringLiteral("XY"));
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so the code that moc generates for it has to
// be included below the class, as the next line does.
YORV_TEST(BlockEditorTest)
#include "tst_block_editor.moc"
