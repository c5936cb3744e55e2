#pragma once

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "plugin_api/plugin_messages.h"
#include "shell/app_shell.h"
#include "shell/vestrel_window.h"

class AppState;
class CommandRegistry;
class FileService;
class GoogleAuthManager;
class GoogleDriveBackend;
class OpenDocument;
class PluginHost;
class SyncEngine;
class VestrelSettings;

// The application root: creates the long-lived services in a fixed order, wires their callbacks,
// shows the shell in the window with the theme from the settings, shows notices, asks before
// quitting with unsaved documents, and disposes of everything in reverse order.
class VestrelApp : public QObject {
    Q_OBJECT
public:
    VestrelApp(std::shared_ptr<VestrelSettings> settings, QString initialFile,
               QObject* parent = nullptr);
    ~VestrelApp() override;

    // What the program does before it makes its application object: puts off the web engine's
    // graphics until the first web page.
    static void prepareStart();

    void show();
    VestrelWindow* window() const { return _window.get(); }
    AppShell* shell() const { return _shell; }
    AppState* appState() const { return _appState.get(); }
    CommandRegistry* commands() const { return _commands.get(); }
    PluginHost* pluginHost() const { return _pluginHost.get(); }
    SyncEngine* syncEngine() const { return _syncEngine.get(); }
    // Finishes when the application state has opened the initial file or an untitled tab.
    QFuture<void> initialized() const { return _initialized; }

    // The number of open tabs with unsaved changes.
    int dirtyTabCount() const;
    // The answer to a request to quit: true to quit.
    QFuture<bool> _onExitRequested();
    void _onPluginNotification(const QString& message, NotificationType type);

private:
    void _initAppState();
    void _loadBundledPlugins();
    static DocumentInfo _docInfo(const OpenDocument& tab);
    void _applyTheme();
    void dispose();

    std::shared_ptr<VestrelSettings> _settings;
    QString _initialFile;

    std::unique_ptr<CommandRegistry> _commands;
    std::unique_ptr<PluginHost> _pluginHost;
    std::unique_ptr<FileService> _fileService;
    std::unique_ptr<AppState> _appState;
    std::unique_ptr<GoogleAuthManager> _auth;
    std::unique_ptr<GoogleDriveBackend> _backend;
    std::unique_ptr<SyncEngine> _syncEngine;
    std::shared_ptr<void> _bundledPlugins;
    bool _lifecycleListener = false;
    QFuture<void> _initialized;

    std::unique_ptr<VestrelWindow> _window;
    QPointer<AppShell> _shell;
    bool _disposed = false;
};
