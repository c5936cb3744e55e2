/*
 * Turns edits of a tab's block list into operations that are applied at once and kept for undo.
 * The editing methods find a block by id, build one operation or a composite and give it to
 * _apply(), which changes _blocks, raises the revision and restarts the autosave countdown.
 * Outside a transaction, _apply() also records and announces the operation; inside one, operations
 * gather in _pending, and transaction() records and announces them together at the end. Undo and
 * redo take their operation from the history, then mark and announce it in the same way.
 */
#include "editor/controllers/document_controller.h"

#include "editor_core/document/block_id.h"
#include "editor_core/editing/block_edit.h"
#include "editor_core/parser/markdown_parser.h"

namespace {

BlockPtr emptyParagraph(const QString& id = newBlockId()) {
    return std::make_shared<ParagraphBlock>(InlineList{}, id);
}

OperationPtr composite(QList<OperationPtr> ops) {
    return std::make_shared<CompositeOp>(std::move(ops));
}

} // namespace

DocumentController::DocumentController(const VestrelDocument& document, AutosaveCallback onAutosave,
                                       UndoStack::Clock clock, QObject* parent)
    : QObject(parent), _blocks(document.blocks), _filePath(document.filePath),
      _history(std::move(clock)), _onAutosave(std::move(onAutosave)) {
    // Put in directly rather than through _apply(), so a new tab starts clean and undo cannot take
    // its only block away.
    if (_blocks.isEmpty())
        _blocks.append(emptyParagraph());
    _autosaveTimer.setSingleShot(true);
    connect(&_autosaveTimer, &QTimer::timeout, this, [this] {
        if (_onAutosave && !_disposed)
            _onAutosave(*this);
    });
}

namespace {

// Whether op leaves every block where it was under the same id (typing does), so that the
// places of the ids stay as they were.
bool keepsPlaces(const Operation& op) {
    if (const auto* replace = op.as<ReplaceBlockOp>())
        return replace->before()->id() == replace->after()->id();
    if (const auto* composite = op.as<CompositeOp>()) {
        for (const OperationPtr& part : composite->ops()) {
            if (part && !keepsPlaces(*part))
                return false;
        }
        return true;
    }
    // Inserts, removals and a replacement of the whole content end here, even an insert at the
    // very end that shifts no other block.
    return false;
}

} // namespace

qsizetype DocumentController::indexOf(const QString& id) const {
    if (_placesStale) {
        // The first block of an id is the one named by it, as a search from the top finds.
        _places.build(_blocks);
        _placesStale = false;
    }
    return _places.indexOf(_blocks, id);
}

void DocumentController::_moved(const Operation& op) {
    // The flag is only raised here, never lowered: typing right after an insert must not hide that
    // the places are still out of date.
    if (!keepsPlaces(op))
        _placesStale = true;
}

BlockPtr DocumentController::byId(const QString& id) const {
    const qsizetype index = indexOf(id);
    return index < 0 ? nullptr : _blocks[index];
}

BlockList DocumentController::_parse(const QString& markdown) {
    return MarkdownParser().parse(markdown).blocks;
}

QString DocumentController::_serialize(const BlockList& blocks) {
    QStringList parts;
    parts.reserve(blocks.size());
    for (const BlockPtr& block : blocks)
        parts << block->toMarkdown();
    return parts.join(QStringLiteral("\n\n"));
}

void DocumentController::_apply(const OperationPtr& op) {
    op->apply(_blocks);
    _moved(*op);
    // In a transaction the blocks, dirty flag and revision change right away, so the next call in
    // it works on the updated list; only history and signals wait.
    if (_pending) {
        _pending->append(op);
        _markDirty();
        return;
    }
    _history.push(op);
    _markDirty();
    _announce({op});
}

// Composites are unpacked recursively. Ids are not merged, so a block replaced twice in one
// transaction is listed twice, and one inserted and then removed is in both lists.
void DocumentController::BlockChange::add(const Operation& op) {
    if (const auto* insert = op.as<InsertBlockOp>()) {
        inserted << insert->block()->id();
    } else if (const auto* remove = op.as<RemoveBlockOp>()) {
        removed << remove->block()->id();
    } else if (const auto* replace = op.as<ReplaceBlockOp>()) {
        if (replace->before()->id() == replace->after()->id()) {
            replaced << replace->after()->id();
        } else {
            removed << replace->before()->id();
            inserted << replace->after()->id();
        }
    } else if (op.as<ReplaceAllBlocksOp>()) {
        all = true;
    } else if (const auto* composite = op.as<CompositeOp>()) {
        for (const OperationPtr& part : composite->ops())
            add(*part);
    }
}

void DocumentController::_announce(const QList<OperationPtr>& ops) {
    BlockChange change;
    for (const OperationPtr& op : ops) {
        if (op)
            change.add(*op);
    }
    emit blocksChanged(change);
    emit changed();
}

void DocumentController::_markDirty() {
    _dirty = true;
    // Goes up for undo and redo too, so a revision number never comes back even when the content
    // does.
    ++_revision;
    if (_disposed)
        return;
    // Every change restarts the countdown: the save comes after a quiet period.
    _autosaveTimer.start(_autosaveDelay ? _autosaveDelay() : defaultAutosaveDelay);
}

QString DocumentController::insertBlock(BlockPtr block, const std::optional<QString>& afterId) {
    const qsizetype after = afterId ? indexOf(*afterId) : -1;
    // An index of -1, from an absent or unknown id, means append; a block found at 2 puts the new
    // one at 3.
    const qsizetype at = after < 0 ? _blocks.size() : after + 1;
    // Read before std::move hands the block over, after which this pointer may be null.
    const QString id = block->id();
    _apply(std::make_shared<InsertBlockOp>(at, std::move(block)));
    return id;
}

std::optional<QString> DocumentController::insertDivider(const QString& afterId) {
    const qsizetype index = indexOf(afterId);
    if (index < 0)
        return std::nullopt;
    const BlockPtr paragraph = emptyParagraph();
    // The second index counts the rule as already inserted: after block 4 the rule goes to 5 and
    // the paragraph to 6.
    _apply(composite(
        {std::make_shared<InsertBlockOp>(index + 1, std::make_shared<HorizontalRuleBlock>()),
         std::make_shared<InsertBlockOp>(index + 2, paragraph)}));
    return paragraph->id();
}

void DocumentController::setBlockRaw(const QString& id, const QString& markdown) {
    const qsizetype index = indexOf(id);
    if (index < 0)
        return;
    const BlockPtr old = _blocks[index];
    const BlockList parsed = _parse(markdown);
    // The typed source now reads as several blocks. With index 3 and three parsed blocks, the
    // first replaces block 3 under the same id, so the block being edited can still be found, and
    // the others go in at 4 and 5.
    if (parsed.size() > 1) {
        QList<OperationPtr> ops{
            std::make_shared<ReplaceBlockOp>(index, old, cloneWithId(parsed.first(), id))};
        for (qsizetype i = 1; i < parsed.size(); ++i)
            ops << std::make_shared<InsertBlockOp>(index + i, parsed[i]);
        _apply(composite(std::move(ops)));
        return;
    }
    const BlockPtr replacement =
        parsed.isEmpty() ? emptyParagraph(id) : cloneWithId(parsed.first(), id);
    // Compares the Markdown the two blocks write out, so an edit that makes no difference there
    // adds no undo step and does not dirty the document.
    if (replacement->toMarkdown() == old->toMarkdown())
        return;
    // A plain replace, so that keystrokes in one block merge into one undo step.
    _apply(std::make_shared<ReplaceBlockOp>(index, old, replacement));
}

void DocumentController::replaceWithParsed(const QString& id, const QString& markdown) {
    const qsizetype index = indexOf(id);
    if (index < 0)
        return;
    const BlockPtr old = _blocks[index];
    const BlockList parsed = _parse(markdown);
    BlockList replacement;
    if (parsed.isEmpty())
        replacement << emptyParagraph(id);
    else
        replacement << cloneWithId(parsed.first(), id) << parsed.mid(1);
    // Only a single block can equal the old one; a result of several blocks is applied without
    // comparing.
    if (replacement.size() == 1 && replacement.first()->toMarkdown() == old->toMarkdown())
        return;
    QList<OperationPtr> ops{std::make_shared<ReplaceBlockOp>(index, old, replacement.first())};
    for (qsizetype i = 1; i < replacement.size(); ++i)
        ops << std::make_shared<InsertBlockOp>(index + i, replacement[i]);
    // Wrapped in a composite even when there is just one replace, unlike the plain replace in
    // setBlockRaw() that may merge with typing.
    _apply(composite(std::move(ops)));
}

std::optional<QString> DocumentController::splitRaw(const QString& id, const QString& before,
                                                    const QString& after) {
    const qsizetype index = indexOf(id);
    if (index < 0)
        return std::nullopt;
    const BlockPtr old = _blocks[index];
    const BlockPtr first = parseSingleBlock(before, id);
    BlockList following = _parse(after);
    // A split at the end of the source leaves nothing to parse; the empty paragraph gives the
    // caret a block to go to.
    if (following.isEmpty())
        following << emptyParagraph();
    QList<OperationPtr> ops{std::make_shared<ReplaceBlockOp>(index, old, first)};
    for (qsizetype i = 0; i < following.size(); ++i)
        ops << std::make_shared<InsertBlockOp>(index + 1 + i, following[i]);
    _apply(composite(std::move(ops)));
    return following.first()->id();
}

std::optional<DocumentController::MergeResult>
DocumentController::mergeWithPrevious(const QString& id) {
    const qsizetype index = indexOf(id);
    // Covers both the first block, which has nothing before it, and an unknown id, which gives -1.
    if (index <= 0)
        return std::nullopt;
    const BlockPtr block = _blocks[index];
    const BlockPtr previous = _blocks[index - 1];
    const QString head = editableText(previous);
    const BlockPtr joined = parseSingleBlock(head + editableText(block), previous->id());
    // Replacing at index - 1 shifts nothing, so index still points at the block to remove. The
    // joined block keeps the previous block's id.
    _apply(composite({std::make_shared<ReplaceBlockOp>(index - 1, previous, joined),
                      std::make_shared<RemoveBlockOp>(index, block)}));
    // The join offset is the length of the earlier text: "ab" joined with "cd" gives 2, between b
    // and c.
    return MergeResult{previous->id(), int(head.size())};
}

BlockPtr DocumentController::ensureTrailingParagraph() {
    // When the paragraph is already there no operation is made, so repeated calls leave the undo
    // history and dirty flag alone.
    if (!_blocks.isEmpty()) {
        const BlockPtr& last = _blocks.last();
        if (last->kind() == BlockKind::Paragraph && last->plainText().isEmpty())
            return last;
    }
    const BlockPtr paragraph = emptyParagraph();
    _apply(std::make_shared<InsertBlockOp>(_blocks.size(), paragraph));
    return paragraph;
}

void DocumentController::loadMarkdown(const QString& text) {
    BlockList parsed = _parse(text);
    if (parsed.isEmpty())
        parsed << emptyParagraph();
    // Compares text and not ids, so loading equal content keeps the present blocks, their ids and
    // the undo history.
    if (_serialize(parsed) == _serialize(_blocks))
        return;
    _apply(std::make_shared<ReplaceAllBlocksOp>(_blocks, std::move(parsed)));
}

void DocumentController::transaction(const std::function<void()>& changes) {
    if (_pending) {
        changes();
        return;
    }
    // An engaged _pending, even with an empty list, is what marks a transaction as open for
    // _apply() and nested calls.
    _pending.emplace();
    try {
        changes();
    } catch (...) {
        // What was applied stays applied, but is not recorded for undo.
        _pending.reset();
        throw;
    }
    QList<OperationPtr> collected = std::move(*_pending);
    // Closed before recording and announcing, so that a listener that edits in response makes a
    // change of its own instead of adding to a list nobody reads any more.
    _pending.reset();
    if (collected.isEmpty())
        return;
    _history.push(collected.size() == 1 ? collected.first() : composite(collected));
    _announce(collected);
}

void DocumentController::undo() {
    // The history changes _blocks itself and returns the operation concerned, or null when there
    // was nothing to undo.
    const OperationPtr applied = _history.undo(_blocks);
    if (!applied)
        return;
    // Has to come before _announce(), since a listener looking up an id would otherwise be
    // answered from the places before the undo.
    _moved(*applied);
    _markDirty();
    _announce({applied});
}

void DocumentController::redo() {
    const OperationPtr applied = _history.redo(_blocks);
    if (!applied)
        return;
    _moved(*applied);
    _markDirty();
    _announce({applied});
}

void DocumentController::markClean() {
    _dirty = false;
    _autosaveTimer.stop();
    // Sent without blocksChanged(), as only the dirty state changed and no block needs redrawing.
    emit changed();
}

// For a save that ends later than it began: if it wrote revision 7 and an edit has since made it
// 8, the document stays dirty and the countdown started by that edit goes on.
bool DocumentController::markCleanIfUnchanged(qint64 revision) {
    if (revision != _revision)
        return false;
    markClean();
    return true;
}

void DocumentController::dispose() {
    // Stopping the timer alone would not last: the flag also keeps _markDirty() from starting it
    // again on a later change.
    _disposed = true;
    _autosaveTimer.stop();
    disconnect(this, nullptr, nullptr, nullptr);
}
