#pragma once

#include <QHash>
#include <QKeyCombination>
#include <QKeySequence>
#include <QList>
#include <QString>

#include <optional>

// Every editing and window command that has a keyboard shortcut or a toolbar button.
enum class EditorAction {
    bold,
    italic,
    underline,
    strikethrough,
    inlineCode,
    highlight,
    paragraph,
    heading1,
    heading2,
    heading3,
    heading4,
    heading5,
    heading6,
    quote,
    unorderedList,
    orderedList,
    taskList,
    horizontalRule,
    insertImage,
    undo,
    redo,
    save,
    newFile,
    openFile,
    find,
    commandPalette,
    toggleSidebar,
    toggleOutline,
    toggleSourceMode,
    toggleFocusMode,
    toggleTypewriterMode,
    toggleTransliteration,
    exportAs,
    openSettings,
    openWelcome,
    nextTab,
    prevTab,
    closeTab,
    selectAllDocument,
    copySelection,
    deleteSelection,
};

inline constexpr int kEditorActionCount = static_cast<int>(EditorAction::deleteSelection) + 1;

// The value's name as written in code, such as "bold" or "toggleSourceMode".
QString editorActionName(EditorAction action);

// A request to run one action.
struct EditorActionIntent {
    EditorAction action;
    bool operator==(const EditorActionIntent&) const = default;
};

// Key combinations (QKeyCombination::toCombined) mapped to what they run. A combination holds
// the unshifted key (Tab, not Backtab; "`", not "~") and exactly the modifiers that must be held.
using EditorShortcutMap = QHash<int, EditorActionIntent>;

EditorShortcutMap buildEditorShortcuts();

// The combination as the table writes it: Backtab becomes Shift+Tab, a shifted symbol of the
// standard layout becomes its unshifted key, letters are upper case, and only Control, Shift, Alt
// and Meta count as modifiers (keypad and group-switch flags are dropped).
QKeyCombination normalizedKeyCombination(QKeyCombination pressed);

// The action bound to exactly this combination, if any: Control+Shift+B does not run Control+B.
std::optional<EditorActionIntent> findEditorShortcut(const EditorShortcutMap& shortcuts,
                                                     QKeyCombination pressed);

// Every spelling under which the platform may report a table combination (Shift+Tab also as
// Backtab, Shift+"`" also as Shift+"~"), for binding it to a window action.
QList<QKeySequence> keySequencesFor(QKeyCombination combination);
