#pragma once

#include "editor/editor_action.h"

#include <QKeyCombination>
#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

// The one table of the window's commands. Each row says what runs (an editor action, carried
// out by EditorActionDispatcher, or a command only the shell can run), under which id, title and
// category the command palette lists it, and which key combinations run it. The shortcut map
// (buildEditorShortcuts), the palette entries and the key hints of tooltips are all read from
// here, so a key is written once.
struct ActionRow {
    // The editor action the row runs; none for a palette command whose handler the shell
    // supplies by id ("view.readMode", "sync.now").
    std::optional<EditorAction> action;
    // The command palette's id, title and category; no id: not listed in the palette.
    QString id;
    QString title;
    QString category;
    // Every combination that runs it, as buildEditorShortcuts writes them (unshifted key,
    // exactly the modifiers held). The first one is shown in the palette and in tooltips.
    std::vector<QKeyCombination> keys;
};

// Palette commands first, in the order the palette lists them, then the actions reached only by
// keys or buttons.
const std::vector<ActionRow>& actionTable();

// The row of an editor action or of a palette id, or null.
const ActionRow* actionRow(EditorAction action);
const ActionRow* actionRow(QStringView id);

// The row's first key combination as written in the palette ("Ctrl+Shift+Tab"), or empty.
QString shortcutText(const ActionRow& row);

// The first key combination of the action as written in the palette and tooltips ("Ctrl+K",
// "Ctrl+Shift+E", "F8"), or an empty string when it has none.
QString shortcutText(EditorAction action);

// A tooltip naming the action's key: "Save (Ctrl+S)"; the label alone when it has none.
QString tooltipWithShortcut(const QString& label, EditorAction action);
