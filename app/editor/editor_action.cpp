/*
 * Links editor actions to their names and to key presses. buildEditorShortcuts() turns the action
 * table into a map from combined key codes to actions, and findEditorShortcut() brings a press
 * into one normal form before looking it up there. keySequencesFor() goes the other way and lists
 * the forms in which Qt may report a combination. Both directions share kShiftedSymbols, so a pair
 * added there affects matching and listing alike.
 */
#include "editor/editor_action.h"

#include "editor/action_table.h"

#include <array>
#include <utility>

namespace {

// Indexed by the value of EditorAction, so the order must follow the enum. A name too many does
// not compile, but one too few leaves a null pointer at the end.
constexpr std::array<const char*, kEditorActionCount> kActionNames = {
    "bold",
    "italic",
    "underline",
    "strikethrough",
    "inlineCode",
    "highlight",
    "paragraph",
    "heading1",
    "heading2",
    "heading3",
    "heading4",
    "heading5",
    "heading6",
    "quote",
    "unorderedList",
    "orderedList",
    "taskList",
    "horizontalRule",
    "insertImage",
    "undo",
    "redo",
    "save",
    "newFile",
    "openFile",
    "find",
    "commandPalette",
    "toggleSidebar",
    "toggleOutline",
    "toggleSourceMode",
    "toggleFocusMode",
    "toggleTypewriterMode",
    "toggleTransliteration",
    "exportAs",
    "openSettings",
    "openWelcome",
    "nextTab",
    "prevTab",
    "closeTab",
    "selectAllDocument",
    "copySelection",
    "deleteSelection",
};

// Shifted symbols of the standard (US) layout and the key they are typed on.
constexpr std::array<std::pair<Qt::Key, Qt::Key>, 21> kShiftedSymbols = {{
    {Qt::Key_AsciiTilde, Qt::Key_QuoteLeft},
    {Qt::Key_Exclam, Qt::Key_1},
    {Qt::Key_At, Qt::Key_2},
    {Qt::Key_NumberSign, Qt::Key_3},
    {Qt::Key_Dollar, Qt::Key_4},
    {Qt::Key_Percent, Qt::Key_5},
    {Qt::Key_AsciiCircum, Qt::Key_6},
    {Qt::Key_Ampersand, Qt::Key_7},
    {Qt::Key_Asterisk, Qt::Key_8},
    {Qt::Key_ParenLeft, Qt::Key_9},
    {Qt::Key_ParenRight, Qt::Key_0},
    {Qt::Key_Underscore, Qt::Key_Minus},
    {Qt::Key_Plus, Qt::Key_Equal},
    {Qt::Key_BraceLeft, Qt::Key_BracketLeft},
    {Qt::Key_BraceRight, Qt::Key_BracketRight},
    {Qt::Key_Bar, Qt::Key_Backslash},
    {Qt::Key_Colon, Qt::Key_Semicolon},
    {Qt::Key_QuoteDbl, Qt::Key_Apostrophe},
    {Qt::Key_Less, Qt::Key_Comma},
    {Qt::Key_Greater, Qt::Key_Period},
    {Qt::Key_Question, Qt::Key_Slash},
}};

// Other modifier bits, such as the keypad flag, are masked out, so Ctrl with a keypad digit
// matches Ctrl with the same digit in the main row.
constexpr Qt::KeyboardModifiers kCountedModifiers =
    Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier;

} // namespace

QString editorActionName(EditorAction action) {
    return QString::fromLatin1(kActionNames[static_cast<std::size_t>(action)]);
}

EditorShortcutMap buildEditorShortcuts() {
    // The keys are written once, in the action table.
    EditorShortcutMap map;
    for (const ActionRow& row : actionTable()) {
        if (!row.action)
            continue;
        // A row may list several combinations for one action. They are stored as written, so the
        // table has to use the normal form: Ctrl+Shift+1, not Ctrl+Shift+Exclam, which a
        // normalized press would never match.
        for (const QKeyCombination& keys : row.keys)
            map.insert(keys.toCombined(), EditorActionIntent{*row.action});
    }
    return map;
}

// Reduces a press to base key plus modifiers: Ctrl+Shift+Exclam becomes Ctrl+Shift+1, and Backtab
// becomes Shift+Tab.
QKeyCombination normalizedKeyCombination(QKeyCombination pressed) {
    Qt::KeyboardModifiers modifiers = pressed.keyboardModifiers() & kCountedModifiers;
    Qt::Key key = pressed.key();
    if (key == Qt::Key_Backtab) {
        key = Qt::Key_Tab;
        modifiers |= Qt::ShiftModifier;
    }
    for (const auto& [shifted, base] : kShiftedSymbols) {
        // Shift is required, so a layout that types the symbol without it keeps the symbol as the
        // key.
        if (key == shifted && (modifiers & Qt::ShiftModifier)) {
            key = base;
            break;
        }
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return QKeyCombination(modifiers, key);
    // Lower-case letters never come from Qt's key codes, but a synthesized event may carry one.
    if (key >= 'a' && key <= 'z')
        key = static_cast<Qt::Key>(key - 'a' + 'A');
    return QKeyCombination(modifiers, key);
}

std::optional<EditorActionIntent> findEditorShortcut(const EditorShortcutMap& shortcuts,
                                                     QKeyCombination pressed) {
    const auto found = shortcuts.constFind(normalizedKeyCombination(pressed).toCombined());
    if (found == shortcuts.constEnd())
        return std::nullopt;
    return *found;
}

// The given combination comes first. Ctrl+Shift+1 also yields Ctrl+Shift+Exclam, and Shift+Tab
// also yields Shift+Backtab; without Shift there is no second form.
QList<QKeySequence> keySequencesFor(QKeyCombination combination) {
    QList<QKeySequence> sequences{QKeySequence(combination)};
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    if (!(modifiers & Qt::ShiftModifier))
        return sequences;
    if (combination.key() == Qt::Key_Tab)
        sequences.append(QKeySequence(QKeyCombination(modifiers, Qt::Key_Backtab)));
    for (const auto& [shifted, base] : kShiftedSymbols) {
        if (combination.key() == base)
            sequences.append(QKeySequence(QKeyCombination(modifiers, shifted)));
    }
    return sequences;
}
