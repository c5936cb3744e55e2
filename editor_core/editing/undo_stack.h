#pragma once

#include "editor_core/editing/operations.h"

#include <QList>

#include <functional>

// The undo history of one document. Successive replaces of one block within the merge window
// become one step; at most maxDepth steps are kept. The history is never saved.
class UndoStack {
public:
    // Wall-clock milliseconds since the Unix epoch; injectable for tests.
    using Clock = std::function<qint64()>;

    static constexpr int maxDepth = 500;
    static constexpr qint64 mergeWindowMs = 500;

    explicit UndoStack(Clock clock = {});

    // Replaces the clock (the system clock when empty); for tests that drive a live document.
    void setClock(Clock clock);

    // Records an operation that has already been applied. Empties the redo history.
    void push(OperationPtr op);
    // Applies the inverse of the last step to `blocks` and returns it, or nullptr when there is
    // nothing to undo.
    OperationPtr undo(BlockList& blocks);
    // Re-applies the last undone operation and returns it, or nullptr.
    OperationPtr redo(BlockList& blocks);

    bool canUndo() const { return !_undo.isEmpty(); }
    bool canRedo() const { return !_redo.isEmpty(); }
    qsizetype undoDepth() const { return _undo.size(); }
    qsizetype redoDepth() const { return _redo.size(); }
    void clear();

private:
    struct Entry {
        OperationPtr op;
        qint64 at = 0;
    };

    QList<Entry> _undo;
    QList<OperationPtr> _redo;
    Clock _now;
};
