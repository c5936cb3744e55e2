#pragma once

#include <QObject>
#include <QString>

#include <optional>

// The edit field that holds the keyboard for the focused block. It keeps typed text that has
// not reached the document yet; commitPending writes it through.
class BlockEditTarget {
public:
    virtual ~BlockEditTarget() = default;
    virtual void commitPending() = 0;
};

// Which block of a tab shows its edit field, the caret to give that field once it exists, the
// field that currently has the keyboard, and whether the whole document is selected.
//
// Focus moves in three steps because the edit field is built only after the change is drawn:
// focus() records the block; the new field calls takePendingFocus() and places the caret; when
// it really gets the keyboard it calls registerTarget(), and unregisterTarget() when it loses
// it or is destroyed (a field must never outlive its registration).
class BlockFocusController : public QObject {
    Q_OBJECT
public:
    explicit BlockFocusController(QObject* parent = nullptr);

    const std::optional<QString>& focusedBlockId() const { return _focused; }
    BlockEditTarget* activeTarget() const { return _target; }
    const std::optional<QString>& pendingBlockId() const { return _pending; }
    const std::optional<int>& pendingCaret() const { return _pendingCaret; }
    bool wholeDocumentSelected() const { return _wholeDocument; }

    // Gives the block the edit field; caret is an offset in its source, none for its end.
    // Refocusing the focused block without a caret leaves the caret where the user left it.
    void focus(const QString& blockId, std::optional<int> caret = std::nullopt);
    bool isFocused(const QString& blockId) const;
    // The caret for the block's new field (-1 for the end of the source), once; none when the
    // block is not the one waiting for focus.
    std::optional<int> takePendingFocus(const QString& blockId);
    // Keeps the caret of the focused block for the field it gets next (its view is going away
    // and will be made again, as when the user returns to the tab). Listeners are not told.
    void keepCaretForReturn(int caret);
    void registerTarget(const QString& blockId, BlockEditTarget* field);
    void unregisterTarget(BlockEditTarget* field);
    // No block edits afterwards; pending text is committed first.
    void unfocusAll();
    void selectAllDocument();
    void clearDocumentSelection();

    // Drops every listener; the tab is gone.
    void dispose();

signals:
    void changed();

private:
    void _commitActive();

    std::optional<QString> _focused;
    BlockEditTarget* _target = nullptr;
    std::optional<QString> _pending;
    std::optional<int> _pendingCaret;
    bool _wholeDocument = false;
};
