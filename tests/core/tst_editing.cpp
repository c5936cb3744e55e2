/*
 * Checks block editing: operations that change a list of blocks, the stack that undoes and redoes
 * them, and the helpers that parse or copy a single block. An edit is made in two steps: the
 * operation is applied to the list, then pushed on the stack, which can only record it, since
 * push() is not given the list. Undo and redo do take the list and change it themselves. Whether a
 * push joins the step before it depends on time, so the tests pass in a clock they control.
 */
#include "common/test_main.h"
#include "editor_core/editing/block_edit.h"
#include "editor_core/editing/undo_stack.h"
#include "editor_core/parser/markdown_parser.h"

#include <QTest>

namespace {

// Blocks are shared and const, so an edit puts another block in the list instead of changing one,
// and several lists can hold the same block without disturbing each other.
BlockPtr para(const QString& text, const QString& id = QString()) {
    return std::make_shared<const ParagraphBlock>(
        InlineList{std::make_shared<const TextNode>(text)}, id);
}

// Joins with commas, so a test text that held one would make the result ambiguous.
QString texts(const BlockList& blocks) {
    QStringList out;
    for (const BlockPtr& b : blocks)
        out << b->plainText();
    return out.join(u',');
}

// A clock the test moves by hand.
struct FakeClock {
    qint64 now = 1'000'000;
    // The returned function reads now through this, so the stack sees later changes to it. The
    // clock must outlive the stack and stay at the same address, so the tests declare it first.
    UndoStack::Clock clock() {
        return [this] { return now; };
    }
};

// Types `text` into block `id` at `index`: replaces it and records the replace.
void typeInto(BlockList& blocks, UndoStack& stack, qsizetype index, const QString& text) {
    const BlockPtr before = blocks[index];
    // Carries the old id over, so that the edited block still counts as the same one; a new
    // paragraph would not have it.
    const BlockPtr after = cloneWithId(para(text), before->id());
    auto op = std::make_shared<const ReplaceBlockOp>(index, before, after);
    // Apply before the push: the stack only stores the operation and would later undo an edit that
    // was not made.
    op->apply(blocks);
    stack.push(op);
}

} // namespace

class EditingTest : public QObject {
    Q_OBJECT

private slots:
    // Each operation is followed by its inverse, so the list is back at a,b when the next one
    // starts.
    void operationsApplyAndInvert() {
        BlockList blocks{para("a"), para("b")};
        const BlockPtr c = para("c");
        InsertBlockOp insert(1, c);
        insert.apply(blocks);
        QCOMPARE(texts(blocks), QStringLiteral("a,c,b"));
        insert.inverse()->apply(blocks);
        QCOMPARE(texts(blocks), QStringLiteral("a,b"));

        // The operation carries the removed block, without which its inverse could not put it
        // back.
        RemoveBlockOp remove(0, blocks[0]);
        remove.apply(blocks);
        QCOMPARE(texts(blocks), QStringLiteral("b"));
        remove.inverse()->apply(blocks);
        QCOMPARE(texts(blocks), QStringLiteral("a,b"));

        ReplaceBlockOp replace(1, blocks[1], c);
        replace.apply(blocks);
        QCOMPARE(texts(blocks), QStringLiteral("a,c"));
        replace.inverse()->apply(blocks);
        QCOMPARE(texts(blocks), QStringLiteral("a,b"));

        // Copying the list copies pointers, not blocks. The operation holds both lists, so its
        // inverse can swap them.
        const BlockList before = blocks;
        ReplaceAllBlocksOp all(before, {c});
        all.apply(blocks);
        QCOMPARE(texts(blocks), QStringLiteral("c"));
        all.inverse()->apply(blocks);
        QCOMPARE(texts(blocks), QStringLiteral("a,b"));

        // Indexes outside the list change nothing; an insert beyond the end appends.
        RemoveBlockOp(7, c).apply(blocks);
        ReplaceBlockOp(-1, c, c).apply(blocks);
        QCOMPARE(texts(blocks), QStringLiteral("a,b"));
        InsertBlockOp(9, c).apply(blocks);
        QCOMPARE(texts(blocks), QStringLiteral("a,b,c"));
    }

    void compositeInverseReversesItsParts() {
        BlockList blocks{para("0"), para("1"), para("2"), para("3")};
        const BlockPtr x = para("x");
        const BlockPtr y = para("y");
        // Inserting x at 3 gives 0,1,2,x,3, then replacing index 2 gives 0,1,y,x,3. The inverse
        // goes backwards, as the indexes of a later part count on the earlier ones: put 2 back,
        // then remove index 3.
        const CompositeOp composite({std::make_shared<const InsertBlockOp>(3, x),
                                     std::make_shared<const ReplaceBlockOp>(2, blocks[2], y)});
        // Made before the composite is applied, so the inverse depends on what the operations
        // hold, not on the state of the list.
        const OperationPtr inverse = composite.inverse();
        const auto* parts = inverse->as<CompositeOp>();
        QVERIFY(parts);
        QCOMPARE(parts->ops().size(), 2);
        const auto* first = parts->ops()[0]->as<ReplaceBlockOp>();
        QVERIFY(first);
        QCOMPARE(first->index(), 2);
        // Before and after swap places in the inverse. The comparison is by pointer, so it must be
        // the very same block.
        QCOMPARE(first->before(), y);
        const auto* second = parts->ops()[1]->as<RemoveBlockOp>();
        QVERIFY(second);
        QCOMPARE(second->index(), 3);
        QCOMPARE(second->block(), x);

        composite.apply(blocks);
        QCOMPARE(texts(blocks), QStringLiteral("0,1,y,x,3"));
        inverse->apply(blocks);
        QCOMPARE(texts(blocks), QStringLiteral("0,1,2,3"));
    }

    void typingWithinTheWindowIsOneStep() {
        FakeClock clock;
        UndoStack stack(clock.clock());
        BlockList blocks{para("", QStringLiteral("p"))};
        typeInto(blocks, stack, 0, QStringLiteral("a"));
        clock.now += 300;
        typeInto(blocks, stack, 0, QStringLiteral("ab"));
        // This edit comes 800 after the first but 500 after the last, so the window runs from the
        // latest merged edit, not from the start of the step.
        clock.now += 500; // exactly the window: still merges
        typeInto(blocks, stack, 0, QStringLiteral("abc"));
        QCOMPARE(stack.undoDepth(), 1);
        // One more than the window starts a new step.
        clock.now += 501;
        typeInto(blocks, stack, 0, QStringLiteral("abcd"));
        QCOMPARE(stack.undoDepth(), 2);

        // The second step covers abc to abcd; the first runs from the empty text to abc, with the
        // states between them gone.
        stack.undo(blocks);
        QCOMPARE(texts(blocks), QStringLiteral("abc"));
        stack.undo(blocks);
        QCOMPARE(texts(blocks), QStringLiteral(""));
        QCOMPARE(blocks[0]->id(), QStringLiteral("p"));
        // With nothing left to undo, the result is null.
        QCOMPARE(stack.undo(blocks), nullptr);
    }

    void differentBlocksDoNotMerge() {
        FakeClock clock;
        UndoStack stack(clock.clock());
        BlockList blocks{para("", QStringLiteral("a")), para("", QStringLiteral("b"))};
        typeInto(blocks, stack, 0, QStringLiteral("1"));
        clock.now += 10;
        typeInto(blocks, stack, 1, QStringLiteral("2"));
        clock.now += 10;
        // Block a again and within the window, but the newest step is on block b, and older steps
        // are not searched for a match.
        typeInto(blocks, stack, 0, QStringLiteral("3"));
        QCOMPARE(stack.undoDepth(), 3);
    }

    void anInsertBetweenReplacesPreventsMerging() {
        FakeClock clock;
        UndoStack stack(clock.clock());
        BlockList blocks{para("", QStringLiteral("a"))};
        typeInto(blocks, stack, 0, QStringLiteral("1"));
        // The clock stands still in this test, so it is the insert, not time, that keeps the two
        // replaces apart.
        auto insert = std::make_shared<const InsertBlockOp>(1, para("x"));
        insert->apply(blocks);
        stack.push(insert);
        typeInto(blocks, stack, 0, QStringLiteral("12"));
        QCOMPARE(stack.undoDepth(), 3);
    }

    void keepsAtMost500Steps() {
        FakeClock clock;
        UndoStack stack(clock.clock());
        BlockList blocks;
        // Each insert appends, as i is the length of the list at that moment. The 501st push drops
        // the oldest step.
        for (int i = 0; i < 501; ++i) {
            auto op = std::make_shared<const InsertBlockOp>(i, para(QString::number(i)));
            op->apply(blocks);
            stack.push(op);
        }
        QCOMPARE(stack.undoDepth(), 500);
        // The work is in the condition: it runs until undo() returns null.
        while (stack.undo(blocks)) {
        }
        // The first insert could not be undone.
        QCOMPARE(texts(blocks), QStringLiteral("0"));
    }

    void redo() {
        FakeClock clock;
        UndoStack stack(clock.clock());
        BlockList blocks;
        auto op = std::make_shared<const InsertBlockOp>(0, para("a"));
        op->apply(blocks);
        stack.push(op);
        QVERIFY(stack.undo(blocks));
        QVERIFY(stack.canRedo());
        // Redo gives back the very operation that was pushed, compared by pointer.
        QCOMPARE(stack.redo(blocks), OperationPtr(op));
        QCOMPARE(texts(blocks), QStringLiteral("a"));
        QVERIFY(stack.canUndo());
        QCOMPARE(stack.redo(blocks), nullptr);

        // A new edit after an undo discards the redo history.
        stack.undo(blocks);
        auto other = std::make_shared<const InsertBlockOp>(0, para("b"));
        other->apply(blocks);
        stack.push(other);
        QVERIFY(!stack.canRedo());
        QCOMPARE(stack.redo(blocks), nullptr);
    }

    void redoneStepsDoNotMerge() {
        FakeClock clock;
        UndoStack stack(clock.clock());
        BlockList blocks{para("", QStringLiteral("a"))};
        typeInto(blocks, stack, 0, QStringLiteral("1"));
        // Longer than the window, so the first two edits are two steps.
        clock.now += 1000;
        typeInto(blocks, stack, 0, QStringLiteral("12"));
        // Undo and redo leave the clock where it is, so no time passes before the next edit.
        stack.undo(blocks);
        stack.redo(blocks);
        typeInto(blocks, stack, 0, QStringLiteral("123")); // merges with the redone step
        QCOMPARE(stack.undoDepth(), 2);
        // The merged step runs from 1 to 123, so a single undo skips 12.
        stack.undo(blocks);
        QCOMPARE(texts(blocks), QStringLiteral("1"));
    }

    void parseSingleBlock_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("plain");
        // Empty and blank text still give a block, an empty paragraph, rather than null.
        QTest::newRow("empty") << "" << int(BlockKind::Paragraph) << "";
        QTest::newRow("blank") << "\n\n" << int(BlockKind::Paragraph) << "";
        QTest::newRow("heading") << "# T" << int(BlockKind::Heading) << "T";
        // Later blocks in the text are dropped.
        QTest::newRow("first block only") << "a\n\nb" << int(BlockKind::Paragraph) << "a";
        QTest::newRow("rule") << "---" << int(BlockKind::HorizontalRule) << "";
    }

    void parseSingleBlock() {
        QFETCH(QString, markdown);
        QFETCH(int, kind);
        QFETCH(QString, plain);
        // The :: is needed: inside the class the plain name finds this slot, which hides the free
        // function.
        const BlockPtr block = ::parseSingleBlock(markdown, QStringLiteral("id-1"));
        QCOMPARE(int(block->kind()), kind);
        QCOMPARE(block->id(), QStringLiteral("id-1"));
        QCOMPARE(block->plainText(), plain);
    }

    void editableTextReadsBackAsTheSameBlock() {
        const VestrelDocument doc = MarkdownParser().parse(QStringLiteral(
            "# H\n\n\\*x\\*\n\n---\n\n> [!toggle] T\n> a\n\n| a | b |\n|---|---|\n\n- [ ] t"));
        for (const BlockPtr& block : doc.blocks) {
            // The id is not part of the text, so it is passed along to survive the round trip.
            const BlockPtr again = ::parseSingleBlock(editableText(block), block->id());
            QCOMPARE(again->id(), block->id());
            // Blocks are compared through their text, so an escape or marker lost in parsing shows
            // up as a difference.
            QCOMPARE(editableText(again), editableText(block));
        }
    }

    void cloneSharesFields() {
        const VestrelDocument doc =
            MarkdownParser().parse(QStringLiteral("> [!toggle] T\n> a\n\n- a"));
        const BlockPtr toggle = cloneWithId(doc.blocks[0], QStringLiteral("t"));
        QCOMPARE(toggle->id(), QStringLiteral("t"));
        QVERIFY(toggle->as<ToggleBlock>()->collapsed());
        // Pointer equality: the clone shares its first child with the original instead of copying
        // it.
        QCOMPARE(toggle->childList()->front(), doc.blocks[0]->childList()->front());
        // Content read from the file stays a slice of the file's text in the clone.
        const BlockPtr list = cloneWithId(doc.blocks[1], QStringLiteral("l"));
        const ListItem& item = list->as<ListBlock>()->items().front();
        QVERIFY(item.content.isReadOnUse());
        // Compares the addresses of the bytes, not their content, so an equal copy would fail.
        QCOMPARE(item.source().utf8().data(),
                 doc.blocks[1]->as<ListBlock>()->items().front().source().utf8().data());
        // The parsed document is a temporary that is gone after this statement, so the clone
        // itself must keep the text alive for plainText() below.
        const BlockPtr paragraph = cloneWithId(
            MarkdownParser().parse(QStringLiteral("p *q*")).blocks.front(), QStringLiteral("p"));
        QVERIFY(paragraph->as<ParagraphBlock>()->content().isReadOnUse());
        QCOMPARE(paragraph->plainText(), QStringLiteral("p q"));
        QCOMPARE(cloneWithId(nullptr, QStringLiteral("x")), nullptr);
    }
};

YORV_TEST(EditingTest)
#include "tst_editing.moc"
