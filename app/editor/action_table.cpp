/*
 * Builds the command table from a literal list of rows and answers lookups and key-hint texts from
 * it. Lookups walk the rows from the front and return a pointer into the table, null when no row
 * fits. The hint texts build on them: a tooltip asks for the action's shortcut text, which finds
 * the row and formats its first combination. The table is built once and stays constant
 * afterwards, so row pointers and references can be kept while the program runs.
 */
#include "editor/action_table.h"

#include <QKeySequence>

namespace {

using A = EditorAction;

// On macOS Qt reports the Command key as ControlModifier, so these rows answer to Command there.
constexpr auto ctrl = Qt::ControlModifier;
constexpr auto shift = Qt::ShiftModifier;
constexpr auto alt = Qt::AltModifier;
constexpr auto none = Qt::NoModifier;

// Taking the flags type lets a single modifier and a union such as ctrl | shift go through the
// same call.
QKeyCombination keys(Qt::KeyboardModifiers modifiers, Qt::Key key) {
    return QKeyCombination(modifiers, key);
}

ActionRow listed(std::optional<EditorAction> action, const char* id, const char* title,
                 const char* category, std::vector<QKeyCombination> combinations = {}) {
    // Titles such as "Open file…" hold characters outside ASCII, so the bytes must be read as
    // UTF-8; the ellipsis is three bytes and becomes one character.
    return ActionRow{.action = action,
                     .id = QString::fromUtf8(id),
                     .title = QString::fromUtf8(title),
                     .category = QString::fromUtf8(category),
                     .keys = std::move(combinations)};
}

// The action is required here, unlike in listed(): with no id either, neither lookup could find
// the row.
ActionRow unlisted(EditorAction action, const char* title,
                   std::vector<QKeyCombination> combinations = {}) {
    return ActionRow{.action = action,
                     .id = {},
                     .title = QString::fromUtf8(title),
                     .category = {},
                     .keys = std::move(combinations)};
}

// Each action has at most one row and no combination stands in two rows; keep it so, since a
// lookup stops at the first match. The order inside a row's keys matters too: Redo lists Ctrl+Y
// before Ctrl+Shift+Z, so its hint reads "Ctrl+Y".
std::vector<ActionRow> buildTable() {
    return {
        // In the command palette, in its order.
        listed(A::openWelcome, "help.welcome", "Welcome guide", "Help", {keys(none, Qt::Key_F1)}),
        listed(A::newFile, "file.new", "New document", "File", {keys(ctrl, Qt::Key_N)}),
        listed(A::openFile, "file.open", "Open file…", "File", {keys(ctrl, Qt::Key_O)}),
        listed(A::save, "file.save", "Save", "File", {keys(ctrl, Qt::Key_S)}),
        listed(A::exportAs, "file.export", "Export as…", "File", {keys(ctrl | shift, Qt::Key_E)}),
        listed(A::find, "editor.find", "Find & replace", "Editor", {keys(ctrl, Qt::Key_F)}),
        listed(A::undo, "editor.undo", "Undo", "Editor", {keys(ctrl, Qt::Key_Z)}),
        listed(A::redo, "editor.redo", "Redo", "Editor",
               {keys(ctrl, Qt::Key_Y), keys(ctrl | shift, Qt::Key_Z)}),
        listed(A::toggleSidebar, "view.sidebar", "Toggle sidebar", "View",
               {keys(ctrl | shift, Qt::Key_L)}),
        listed(A::toggleSourceMode, "view.source", "Toggle source mode", "View",
               {keys(ctrl, Qt::Key_Slash)}),
        listed(A::toggleFocusMode, "view.focus", "Toggle focus mode", "View",
               {keys(none, Qt::Key_F8)}),
        listed(A::toggleTypewriterMode, "view.typewriter", "Toggle typewriter mode", "View",
               {keys(none, Qt::Key_F9)}),
        listed(std::nullopt, "view.readMode", "Toggle read mode", "View"),
        listed(A::openSettings, "app.settings", "Settings", "File", {keys(ctrl, Qt::Key_Comma)}),
        listed(A::nextTab, "app.nextTab", "Next tab", "View", {keys(ctrl, Qt::Key_Tab)}),
        listed(A::prevTab, "app.prevTab", "Previous tab", "View",
               {keys(ctrl | shift, Qt::Key_Tab)}),
        listed(A::closeTab, "app.closeTab", "Close tab", "View", {keys(ctrl, Qt::Key_W)}),
        listed(A::toggleTransliteration, "transliteration.cycle",
               "Toggle transliteration (last-used language / Off)", "Editor",
               {keys(ctrl | alt, Qt::Key_L)}),
        listed(std::nullopt, "sync.now", "Sync: Sync now", "File"),
        listed(std::nullopt, "sync.openVault", "Sync: Open vault folder in sidebar", "File"),
        // Reached by keys and buttons only.
        unlisted(A::bold, "Bold", {keys(ctrl, Qt::Key_B)}),
        unlisted(A::italic, "Italic", {keys(ctrl, Qt::Key_I)}),
        unlisted(A::underline, "Underline", {keys(ctrl, Qt::Key_U)}),
        unlisted(A::strikethrough, "Strikethrough", {keys(ctrl | shift, Qt::Key_S)}),
        unlisted(A::inlineCode, "Inline code", {keys(ctrl | shift, Qt::Key_QuoteLeft)}),
        unlisted(A::highlight, "Highlight", {keys(ctrl | shift, Qt::Key_H)}),
        unlisted(A::paragraph, "Paragraph", {keys(ctrl, Qt::Key_0)}),
        unlisted(A::heading1, "Heading 1", {keys(ctrl, Qt::Key_1)}),
        unlisted(A::heading2, "Heading 2", {keys(ctrl, Qt::Key_2)}),
        unlisted(A::heading3, "Heading 3", {keys(ctrl, Qt::Key_3)}),
        unlisted(A::heading4, "Heading 4", {keys(ctrl, Qt::Key_4)}),
        unlisted(A::heading5, "Heading 5", {keys(ctrl, Qt::Key_5)}),
        unlisted(A::heading6, "Heading 6", {keys(ctrl, Qt::Key_6)}),
        unlisted(A::quote, "Quote", {keys(ctrl | alt, Qt::Key_Q)}),
        unlisted(A::unorderedList, "Bullet list", {keys(ctrl | alt, Qt::Key_U)}),
        unlisted(A::orderedList, "Numbered list", {keys(ctrl | alt, Qt::Key_O)}),
        unlisted(A::taskList, "Task list", {keys(ctrl | alt, Qt::Key_X)}),
        unlisted(A::horizontalRule, "Divider", {keys(ctrl | shift, Qt::Key_Minus)}),
        unlisted(A::insertImage, "Insert image"),
        unlisted(A::commandPalette, "Command palette", {keys(ctrl, Qt::Key_K)}),
        unlisted(A::toggleOutline, "Toggle outline"),
        unlisted(A::selectAllDocument, "Select all", {keys(ctrl, Qt::Key_A)}),
        unlisted(A::copySelection, "Copy", {keys(ctrl, Qt::Key_C)}),
        unlisted(A::deleteSelection, "Delete",
                 {keys(none, Qt::Key_Delete), keys(none, Qt::Key_Backspace)}),
    };
}

} // namespace

const std::vector<ActionRow>& actionTable() {
    // Built on the first call, which C++ makes safe even when threads race for it, and independent
    // of the order in which other globals are initialised.
    static const std::vector<ActionRow> table = buildTable();
    return table;
}

const ActionRow* actionRow(EditorAction action) {
    for (const ActionRow& row : actionTable()) {
        // An empty optional never equals an action, so rows such as "sync.now" are passed over
        // here and can be found only by id.
        if (row.action == action)
            return &row;
    }
    return nullptr;
}

const ActionRow* actionRow(QStringView id) {
    // Unlisted rows have an empty id, so without this check an empty query would match the first
    // of them, Bold.
    if (id.isEmpty())
        return nullptr;
    for (const ActionRow& row : actionTable()) {
        // The comparison is exact and case-sensitive: "file.save" finds Save, "File.Save" finds
        // nothing.
        if (row.id == id)
            return &row;
    }
    return nullptr;
}

QString shortcutText(const ActionRow& row) {
    // Rows such as "Insert image" have no keys, and front() on an empty vector is undefined.
    if (row.keys.empty())
        return {};
    // PortableText spells keys the same on every platform, where NativeText would follow the
    // system's language and symbols.
    return QKeySequence(row.keys.front()).toString(QKeySequence::PortableText);
}

QString shortcutText(EditorAction action) {
    const ActionRow* row = actionRow(action);
    // An action without a row and one whose row has no keys both give an empty string, so callers
    // need only one test.
    return row ? shortcutText(*row) : QString();
}

QString tooltipWithShortcut(const QString& label, EditorAction action) {
    const QString keys = shortcutText(action);
    // Both values go in with one arg() call, so a "%2" inside the label stays as it is; chained
    // calls would put the key there.
    return keys.isEmpty() ? label : QStringLiteral("%1 (%2)").arg(label, keys);
}
