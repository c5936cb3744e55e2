#pragma once

#include "editor_core/document/block_id_index.h"
#include "editor_core/document/document.h"
#include "editor_core/editing/undo_stack.h"

#include <QHash>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

// The live blocks of one tab. Every change is an Operation recorded in the tab's undo history;
// each change marks the document dirty, raises the revision and restarts the autosave countdown.
// Listeners hear changed() once per change, or once per transaction. A call naming a block id
// that is no longer in the document does nothing.
class DocumentController : public QObject {
    Q_OBJECT
public:
    using AutosaveCallback = std::function<void(DocumentController&)>;
    using DelayProvider = std::function<std::chrono::milliseconds()>;

    // Where the caret goes after mergeWithPrevious: the surviving block and the join offset.
    struct MergeResult {
        QString id;
        int offset = 0;
    };

    // Which blocks one change (an operation, a transaction, an undo or redo) touched, by id.
    // A block replaced by one with another id counts as removed and inserted.
    struct BlockChange {
        QStringList inserted;
        QStringList removed;
        QStringList replaced;
        bool all = false; // the whole content was replaced

        void add(const Operation& op);
    };

    static constexpr std::chrono::milliseconds defaultAutosaveDelay{2000};

    DocumentController(const VestrelDocument& document, AutosaveCallback onAutosave,
                       UndoStack::Clock clock = {}, QObject* parent = nullptr);

    const BlockList& blocks() const { return _blocks; }
    const std::optional<QString>& filePath() const { return _filePath; }
    bool dirty() const { return _dirty; }
    qint64 revision() const { return _revision; }
    const UndoStack& history() const { return _history; }
    // The clock that decides which edits of one block merge into one undo step.
    void setUndoClock(UndoStack::Clock clock) { _history.setClock(std::move(clock)); }

    // An immutable snapshot of the blocks, for saving and exporting on another thread.
    VestrelDocument document() const { return VestrelDocument(_blocks, _filePath); }
    qsizetype indexOf(const QString& id) const;
    BlockPtr byId(const QString& id) const;

    // The autosave delay is read from the provider each time the countdown starts.
    void setAutosaveDelay(DelayProvider provider) { _autosaveDelay = std::move(provider); }
    bool autosavePending() const { return _autosaveTimer.isActive(); }
    std::chrono::milliseconds autosaveInterval() const {
        return _autosaveTimer.intervalAsDuration();
    }

    // After afterId, or at the end when it is absent or gone.
    QString insertBlock(BlockPtr block, const std::optional<QString>& afterId = std::nullopt);
    // A rule and an empty paragraph after the block; the paragraph's id.
    std::optional<QString> insertDivider(const QString& afterId);
    // The user changed the block's source (typing; merges with the previous keystroke).
    void setBlockRaw(const QString& id, const QString& markdown);
    // A programmatic rewrite of the block's source (never merges with typing).
    void replaceWithParsed(const QString& id, const QString& markdown);
    // The block broken at the caret; the id of the block that now follows it.
    std::optional<QString> splitRaw(const QString& id, const QString& before, const QString& after);
    // Backspace at the start of a block.
    std::optional<MergeResult> mergeWithPrevious(const QString& id);
    // The empty paragraph that ends the document, added when there is none.
    BlockPtr ensureTrailingParagraph();
    // Replaces the whole content (undoable); nothing happens when it reads the same.
    void loadMarkdown(const QString& text);
    // Runs changes as one undo step with one notification. Nested calls join the outer one.
    void transaction(const std::function<void()>& changes);

    void undo();
    void redo();

    void markClean();
    // False, and still dirty, when the document changed since that revision.
    bool markCleanIfUnchanged(qint64 revision);

    // Stops the countdown and drops every listener; the tab is gone.
    void dispose();

signals:
    // Just before changed(): what the change touched, so views leave other blocks alone.
    void blocksChanged(const DocumentController::BlockChange& change);
    void changed();

private:
    void _apply(const OperationPtr& op);
    // Keeps the places of the ids in step with an operation just applied.
    void _moved(const Operation& op);
    void _announce(const QList<OperationPtr>& ops);
    void _markDirty();
    static QString _serialize(const BlockList& blocks);
    static BlockList _parse(const QString& markdown);

    BlockList _blocks;
    std::optional<QString> _filePath;
    bool _dirty = false;
    qint64 _revision = 0;
    UndoStack _history;
    QTimer _autosaveTimer;
    AutosaveCallback _onAutosave;
    DelayProvider _autosaveDelay;
    std::optional<QList<OperationPtr>> _pending;
    bool _disposed = false;
    // Where each id is in _blocks, worked out again on the first look-up after blocks came,
    // went or moved: typing leaves it as it is, so finding the typed block costs nothing.
    mutable BlockIdIndex _places;
    mutable bool _placesStale = true;
};
