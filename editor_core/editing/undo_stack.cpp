/*
 * Keeps applied operations in an undo list and undone ones in a redo list. A step moves between
 * the two as it is undone and redone, and a push may merge into the last step instead of adding
 * one.
 */
#include "editor_core/editing/undo_stack.h"

#include <QDateTime>

namespace {

// Replaces of the same block coalesce; nothing else does.
QString coalescingKey(const Operation& op) {
    if (const auto* replace = op.as<ReplaceBlockOp>())
        return QStringLiteral("replace:") + (replace->after() ? replace->after()->id() : QString());
    return QString();
}

OperationPtr merge(const OperationPtr& older, const OperationPtr& newer) {
    const auto* a = older->as<ReplaceBlockOp>();
    const auto* b = newer->as<ReplaceBlockOp>();
    if (!a || !b)
        return newer;
    // Replacing A by B and then B by C becomes A by C, so one undo returns to A.
    return std::make_shared<const ReplaceBlockOp>(a->index(), a->before(), b->after());
}

} // namespace

UndoStack::UndoStack(Clock clock) {
    setClock(std::move(clock));
}

void UndoStack::setClock(Clock clock) {
    _now = std::move(clock);
    if (!_now)
        _now = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

void UndoStack::push(OperationPtr op) {
    if (!op)
        return;
    // Undone steps hold indexes for a list that the new operation has changed.
    _redo.clear();
    const qint64 now = _now();
    const QString key = coalescingKey(*op);
    if (!_undo.isEmpty() && !key.isEmpty()) {
        Entry& last = _undo.last();
        if (coalescingKey(*last.op) == key && now - last.at <= mergeWindowMs) {
            last.op = merge(last.op, op);
            // The window restarts at each merge: replaces at 0, 400 and 800 ms all become one
            // step.
            last.at = now;
            return;
        }
    }
    _undo.append(Entry{std::move(op), now});
    if (_undo.size() > maxDepth)
        _undo.removeFirst();
}

OperationPtr UndoStack::undo(BlockList& blocks) {
    if (_undo.isEmpty())
        return nullptr;
    const Entry entry = _undo.takeLast();
    OperationPtr inverse = entry.op->inverse();
    inverse->apply(blocks);
    _redo.append(entry.op);
    return inverse;
}

OperationPtr UndoStack::redo(BlockList& blocks) {
    if (_redo.isEmpty())
        return nullptr;
    OperationPtr op = _redo.takeLast();
    op->apply(blocks);
    // The redone step gets the current time, so a replace of the same block soon after can merge
    // into it.
    _undo.append(Entry{op, _now()});
    return op;
}

void UndoStack::clear() {
    _undo.clear();
    _redo.clear();
}
