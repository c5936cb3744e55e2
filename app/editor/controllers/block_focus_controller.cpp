/*
 * Tracks which block shows the edit field and passes the caret on to that field once it exists.
 * focus() stores the id and caret as pending, takePendingFocus() hands them out once, and
 * registerTarget() accepts a field only for the block focused at that moment. Listeners get a bare
 * changed() and read the new state through the accessors.
 */
#include "editor/controllers/block_focus_controller.h"

BlockFocusController::BlockFocusController(QObject* parent) : QObject(parent) {}

void BlockFocusController::_commitActive() {
    if (_target)
        _target->commitPending();
}

void BlockFocusController::focus(const QString& blockId, std::optional<int> caret) {
    if (_focused == blockId && !caret)
        return;
    _wholeDocument = false;
    if (_focused != blockId)
        _commitActive(); // the block being left keeps what was typed into it
    _focused = blockId;
    _pending = blockId;
    _pendingCaret = caret;
    emit changed();
}

bool BlockFocusController::isFocused(const QString& blockId) const {
    return _focused == blockId;
}

std::optional<int> BlockFocusController::takePendingFocus(const QString& blockId) {
    if (_pending != blockId)
        return std::nullopt;
    const int caret = _pendingCaret.value_or(-1);
    _pending.reset();
    _pendingCaret.reset();
    return caret;
}

void BlockFocusController::registerTarget(const QString& blockId, BlockEditTarget* field) {
    if (_focused == blockId)
        _target = field;
}

void BlockFocusController::unregisterTarget(BlockEditTarget* field) {
    // A field that goes away after another one registered must not clear the newer registration.
    if (_target == field)
        _target = nullptr;
}

void BlockFocusController::unfocusAll() {
    if (!_focused && !_wholeDocument)
        return;
    // Has to run before _target is cleared, or the typed text would have no field to be written
    // through.
    _commitActive();
    _focused.reset();
    _target = nullptr;
    _wholeDocument = false;
    emit changed();
}

void BlockFocusController::selectAllDocument() {
    _focused.reset();
    _target = nullptr;
    _wholeDocument = true;
    emit changed();
}

void BlockFocusController::clearDocumentSelection() {
    if (!_wholeDocument)
        return;
    _wholeDocument = false;
    emit changed();
}

void BlockFocusController::dispose() {
    disconnect(this, nullptr, nullptr, nullptr);
}

void BlockFocusController::keepCaretForReturn(int caret) {
    if (!_focused)
        return;
    _pending = _focused;
    _pendingCaret = caret;
}
