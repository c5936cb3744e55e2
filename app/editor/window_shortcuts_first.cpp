/*
 * Settles each key offered to the field before Qt looks for a matching shortcut. eventFilter first
 * asks the claims function, or isTextEditingKey when none was given, and then isWindowShortcut. An
 * accepted event keeps the key for the field, an ignored one frees it for a shortcut, and a key
 * that neither check knows goes on to the field's own handling. The order matters: a key that is
 * both claimed and bound to a window action stays with the field.
 */
#include "editor/window_shortcuts_first.h"

#include <QAction>
#include <QKeyEvent>
#include <QKeySequence>
#include <QWidget>

WindowShortcutsFirst::WindowShortcutsFirst(QWidget* field, Claims claims)
    : QObject(field), _field(field), _claims(std::move(claims)) {}

// field must not be null, since it is dereferenced here. The filter is its QObject child, so
// _field stays valid for as long as the filter lives.
WindowShortcutsFirst* WindowShortcutsFirst::install(QWidget* field, Claims claims) {
    auto* filter = new WindowShortcutsFirst(field, std::move(claims));
    field->installEventFilter(filter);
    return filter;
}

bool WindowShortcutsFirst::isTextEditingKey(const QKeyEvent* key) {
    static const QKeySequence::StandardKey kept[] = {
        QKeySequence::Undo,
        QKeySequence::Redo,
        QKeySequence::SelectAll,
        QKeySequence::Copy,
        QKeySequence::Cut,
        QKeySequence::Paste,
        QKeySequence::Delete,
        QKeySequence::Backspace,
        QKeySequence::DeleteStartOfWord,
        QKeySequence::DeleteEndOfWord,
        QKeySequence::InsertParagraphSeparator,
        QKeySequence::InsertLineSeparator,
        QKeySequence::MoveToNextChar,
        QKeySequence::MoveToPreviousChar,
        QKeySequence::MoveToNextWord,
        QKeySequence::MoveToPreviousWord,
        QKeySequence::MoveToNextLine,
        QKeySequence::MoveToPreviousLine,
        QKeySequence::MoveToNextPage,
        QKeySequence::MoveToPreviousPage,
        QKeySequence::MoveToStartOfLine,
        QKeySequence::MoveToEndOfLine,
        QKeySequence::MoveToStartOfBlock,
        QKeySequence::MoveToEndOfBlock,
        QKeySequence::MoveToStartOfDocument,
        QKeySequence::MoveToEndOfDocument,
        QKeySequence::SelectNextChar,
        QKeySequence::SelectPreviousChar,
        QKeySequence::SelectNextWord,
        QKeySequence::SelectPreviousWord,
        QKeySequence::SelectNextLine,
        QKeySequence::SelectPreviousLine,
        QKeySequence::SelectNextPage,
        QKeySequence::SelectPreviousPage,
        QKeySequence::SelectStartOfLine,
        QKeySequence::SelectEndOfLine,
        QKeySequence::SelectStartOfBlock,
        QKeySequence::SelectEndOfBlock,
        QKeySequence::SelectStartOfDocument,
        QKeySequence::SelectEndOfDocument,
    };
    // matches() compares with the platform's own bindings, so the keys kept differ between
    // systems.
    for (QKeySequence::StandardKey standard : kept) {
        if (key->matches(standard))
            return true;
    }
    return false;
}

bool WindowShortcutsFirst::isWindowShortcut(const QWidget* field, const QKeyEvent* key) {
    const QWidget* window = field ? field->window() : nullptr;
    if (!window)
        return false;
    const QKeySequence pressed(key->keyCombination());
    // The window's actions may be added to it or to any widget in it (the shell).
    QList<QAction*> actions = window->findChildren<QAction*>();
    // findChildren misses an action that was added to the window but has its parent elsewhere. One
    // found both ways is merely tested twice.
    actions += window->actions();
    for (const QAction* action : std::as_const(actions)) {
        // Actions with a widget context run only while their own widget or its children have
        // focus, so they don't count as window-wide.
        if (!action->isEnabled() || action->shortcutContext() == Qt::WidgetShortcut ||
            action->shortcutContext() == Qt::WidgetWithChildrenShortcut)
            continue;
        for (const QKeySequence& shortcut : action->shortcuts()) {
            // Only a whole shortcut counts: pressing Ctrl+K is no exact match for the two-step
            // "Ctrl+K, Ctrl+B", so that key is left to the field.
            if (shortcut.matches(pressed) == QKeySequence::ExactMatch)
                return true;
        }
    }
    return false;
}

bool WindowShortcutsFirst::eventFilter(QObject* watched, QEvent* event) {
    if (watched != _field || event->type() != QEvent::ShortcutOverride)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // A claims function replaces the standard table; it doesn't add to it.
    const bool claimed = _claims ? _claims(key) : isTextEditingKey(key);
    if (claimed) {
        // The field's own: no shortcut runs and the key press goes to the field.
        key->accept();
        return true;
    }
    if (isWindowShortcut(_field, key)) {
        // Returning true keeps the event from the field, which could otherwise accept it and stop
        // the shortcut.
        key->ignore();
        return true;
    }
    return false;
}
