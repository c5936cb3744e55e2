#pragma once

#include "editor/editor_action.h"
#include "editor/editor_action_dispatcher.h"
#include "editor/source_mode_view.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class AppState;
class CommandRegistry;
class EditorView;
class EmptyEditor;
class FileService;
class FindHost;
class GlassIconButton;
class MarkdownToolbar;
class ModeSwitch;
class OpenDocument;
class PluginHost;
class QAction;
class QHBoxLayout;
class QStackedWidget;
class QVBoxLayout;
class SidebarDrawer;
class SyncEngine;
class VestrelSettings;

// The main window's content: top bar, formatting toolbar, tab bar, editor area and status bar,
// with the sidebar beside the editor (wide layout) or in a drawer (compact layout, below 600
// pixels). It binds the editor shortcuts for the whole window and registers the application's
// commands after its first frame.
class AppShell : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCompactBelow = 600;

    AppShell(AppState& state, CommandRegistry& commands, VestrelSettings& settings,
             FileService& files, SyncEngine* sync, PluginHost* plugins, QWidget* parent = nullptr);
    ~AppShell() override;

    static bool isCompactWidth(int width) { return width < kCompactBelow; }
    bool isCompact() const { return _compact; }

    const EditorActionDispatcher& dispatcher() const { return *_dispatcher; }
    const EditorActionHandler& handler() const { return *_handler; }

    // For tests and the window: parts of the layout.
    QWidget* topBar() const { return _topBar; }
    GlassIconButton* topBarButton(const QString& objectName) const;
    ModeSwitch* modeSwitch() const { return _modeSwitch; }
    MarkdownToolbar* toolbar() const { return _toolbar; }
    QWidget* editorArea() const;
    // The Markdown source of the active tab (edit and source modes), or null.
    SourceModeView* sourceView() const { return _sourceView; }
    // The rendered document of the active tab (read mode), or null.
    EditorView* editorView() const;
    EmptyEditor* emptyEditor() const { return _empty; }
    QWidget* sidebar() const { return _sidebar; }
    bool drawerOpen() const;
    bool findPanelVisible() const;
    // Find and replace: the panel, its controller and the reveal of hits.
    FindHost* findHost() const { return _find; }
    bool commandsRegistered() const { return _commandsRegistered; }
    // The window action bound to an editor action's keys.
    QAction* shortcutAction(EditorAction action) const;

    void toggleFind();
    void toggleSidebar();
    void openCommandPalette();
    void openSettings();
    void openExport();
    void insertImage();
    // Inserts an image given in the dialog: inline markup in the field that had the caret for a
    // web address, else an image block after the focused block (or at the end).
    void doInsertImage(const QString& text, bool fieldHadCaret);
    void revealMatch(const QString& blockId, int offset = 0);
    void closeActiveTab();
    // Runs an editor action as its keys, palette entry and buttons do.
    void runAction(EditorAction action);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildTopBar();
    void bindShortcuts();
    void rebuild();
    void updateLayout();
    // Shows the mode switch only while the top bar has room for it beside its buttons.
    void fitTopBar();
    void updateEditorArea();
    // The empty editor, saying so when a file is being opened.
    void showEmpty();
    void updateEnabledActions();
    void registerCommands();

    AppState& _state;
    CommandRegistry& _commands;
    VestrelSettings& _settings;
    FileService& _files;
    QPointer<SyncEngine> _sync;
    QPointer<PluginHost> _plugins;

    std::unique_ptr<EditorActionDispatcher> _dispatcher;
    std::unique_ptr<EditorActionHandler> _handler;
    QList<QPair<EditorAction, QAction*>> _shortcutActions;

    QHBoxLayout* _row = nullptr;
    QWidget* _sidebar = nullptr;
    SidebarDrawer* _drawer = nullptr;
    QWidget* _topBar = nullptr;
    QWidget* _topBarPanel = nullptr;
    QHBoxLayout* _topBarRow = nullptr;
    GlassIconButton* _readEditButton = nullptr;
    ModeSwitch* _modeSwitch = nullptr;
    MarkdownToolbar* _toolbar = nullptr;
    QWidget* _tabBar = nullptr;
    QStackedWidget* _editorStack = nullptr;
    EmptyEditor* _empty = nullptr;
    QPointer<SourceModeView> _sourceView;
    QPointer<EditorView> _editorView;
    std::shared_ptr<OpenDocument> _shownTab;
    bool _shownRendered = false;
    QWidget* _statusBar = nullptr;

    bool _compact = false;
    FindHost* _find = nullptr;
    bool _commandsRegistered = false;
    bool _registrationScheduled = false;
};
