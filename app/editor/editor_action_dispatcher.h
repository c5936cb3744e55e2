#pragma once

#include "editor/editor_action.h"

#include <functional>

class AppState;
class QClipboard;

// Carries out editor actions against the active tab, the edit field of its focused block or the
// application state. An action whose need is not met (no tab, no focused block, a field that does
// not take Markdown) does nothing and reports nothing.
class EditorActionDispatcher {
public:
    using Operation = std::function<void()>;

    // The six operations the shell supplies, in this order: toggle the find panel, open the
    // export dialog, open the settings, open the command palette, insert an image, close the
    // active tab (asking first when it has unsaved changes).
    EditorActionDispatcher(AppState& state, Operation toggleFind, Operation openExport,
                           Operation openSettings, Operation openCommandPalette,
                           Operation insertImage, Operation closeActiveTab);

    void run(EditorAction action) const;

    AppState& state() const { return _state; }

private:
    AppState& _state;
    Operation _toggleFind;
    Operation _openExport;
    Operation _openSettings;
    Operation _openCommandPalette;
    Operation _insertImage;
    Operation _closeActiveTab;
};

// Receives action intents from the shortcut table.
class EditorActionHandler {
public:
    EditorActionHandler(const EditorActionDispatcher& dispatcher, AppState& state)
        : _dispatcher(dispatcher), _state(state) {}

    // Copying and deleting the selection need the whole document selected in the active tab;
    // every other action is always enabled.
    bool isEnabled(const EditorActionIntent& intent) const;
    void invoke(const EditorActionIntent& intent) const { _dispatcher.run(intent.action); }

private:
    const EditorActionDispatcher& _dispatcher;
    AppState& _state;
};
