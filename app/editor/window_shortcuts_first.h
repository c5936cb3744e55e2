#pragma once

#include <QObject>

#include <functional>

class QKeyEvent;
class QWidget;

// Lets the window's shortcuts win over a text widget's built-in key bindings.
//
// Before a key runs a shortcut, Qt asks the focused widget (QEvent::ShortcutOverride) and a
// text widget takes every key it has a binding of its own for, so a window action on the same
// key never runs: Ctrl+K deletes to the end of the line instead of opening the palette.
// Installed on a field, this filter answers first:
//  1. a key the field's own key table claims stays with the field;
//  2. a key bound to an enabled action of the window runs that action;
//  3. any other key is left to the field as before.
// A disabled action lets its key through (Ctrl+C copies the field's selection unless the whole
// document is selected).
class WindowShortcutsFirst : public QObject {
public:
    using Claims = std::function<bool(const QKeyEvent*)>;

    // Installs the filter on field; it belongs to the field. claims names the keys the field's
    // own key table takes; without it, the keys that edit text (isTextEditingKey).
    static WindowShortcutsFirst* install(QWidget* field, Claims claims = {});

    // Whether an enabled window-wide action of the field's window is bound to exactly this key.
    static bool isWindowShortcut(const QWidget* field, const QKeyEvent* key);

    // Keys that edit text, which a plain text field keeps although the window binds them: undo,
    // redo, select all, copy, cut, paste, moving the caret, selecting, deleting a character or a
    // word, new lines. Deleting to the end of the line is not one of them.
    static bool isTextEditingKey(const QKeyEvent* key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowShortcutsFirst(QWidget* field, Claims claims);

    QWidget* _field;
    Claims _claims;
};
