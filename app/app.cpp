#include "app.h"

#include "platform/owned_future.h"

#include "editor/web_engine_graphics.h"
#include "export/built_in_formats.h"
#include "platform/file_service.h"
#include "plugins/bundled/bundled_plugins.h"
#include "plugins/bundled/git_sync_plugin.h"
#include "plugins/command_registry.h"
#include "plugins/plugin_host.h"
#include "settings/vestrel_settings.h"
#include "shell/app_shell.h"
#include "shell/confirmation.h"
#include "shell/notices.h"
#include "state/app_state.h"
#include "sync/google_auth.h"
#include "sync/google_drive_backend.h"
#include "sync/sync_engine.h"
#include "theme/application_fonts.h"
#include "theme/theme_def.h"
#include "theme/vestrel_theme.h"

#include <QApplication>
#include <QPalette>
#include <QTimer>

namespace {

// Whether the platform asked for dark colours, judged from the palette it gave before the
// application applied its own theme.
bool systemPrefersDark() {
    static const bool dark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    return dark;
}

} // namespace

VestrelApp::VestrelApp(std::shared_ptr<VestrelSettings> settings, QString initialFile,
                       QObject* parent)
    : QObject(parent), _settings(std::move(settings)), _initialFile(std::move(initialFile)) {
    // 1–2: the command registry, then the plugin host over it.
    _commands = std::make_unique<CommandRegistry>();
    _pluginHost = std::make_unique<PluginHost>(
        _commands.get(), [this](const QString& message, NotificationType type) {
            _onPluginNotification(message, type);
        });
    // 3–4: the file service and the application state over it.
    _fileService = FileService::create();
    _appState = std::make_unique<AppState>(
        *_fileService,
        [this](OpenDocument& tab) { _pluginHost->notifyDocumentOpen(_docInfo(tab)); },
        [this](OpenDocument& tab) { _pluginHost->notifyDocumentSave(_docInfo(tab)); },
        [this](const QString& message) { _onPluginNotification(message, NotificationType::error); },
        *_settings);
    // 5: the initial file opens once set-up has finished (see _initAppState).
    _initAppState();
    // 6: no other application hands files over on the desktop.
    // 7–8: sign-in, the Drive backend and the sync engine, which starts at once.
    _auth = std::make_unique<GoogleAuthManager>();
    std::weak_ptr<VestrelSettings> weakSettings = _settings;
    _backend = std::make_unique<GoogleDriveBackend>(_auth.get(), [weakSettings] {
        const auto settings = weakSettings.lock();
        return settings ? settings->syncFolderId : QString();
    });
    _syncEngine = std::make_unique<SyncEngine>(_backend.get(), _settings);
    _syncEngine->setMessageCallback(
        [this](const QString& message) { _onPluginNotification(message, NotificationType::info); });
    AppState* state = _appState.get();
    _syncEngine->setReloadCallback([state](const QString& path) { state->reloadTabIfClean(path); });
    _syncEngine->start();
    // 9: every save reaches the sync engine.
    SyncEngine* sync = _syncEngine.get();
    _appState->onLocalSave = [sync](const QString& path) { sync->noteLocalSave(path); };
    // 10: the platform's exit requests go through the question (VestrelWindow::closeEvent).
    _lifecycleListener = true;
    // 11: the built-in plugins.
    _loadBundledPlugins();

    _window = std::make_unique<VestrelWindow>();
    _window->setExitQuestion([this] { return _onExitRequested(); });
    _shell = new AppShell(*_appState, *_commands, *_settings, *_fileService, _syncEngine.get(),
                          _pluginHost.get());
    _window->setCentralWidget(_shell);
    _window->resize(1100, 760);
    _applyTheme();
    connect(_settings.get(), &VestrelSettings::changed, this, &VestrelApp::_applyTheme);
}

void VestrelApp::prepareStart() {
    deferWebEngineGraphics();
}

VestrelApp::~VestrelApp() {
    dispose();
}

void VestrelApp::_initAppState() {
    // Always deferred, so the sync engine, the save hook and the plugins are in place before
    // the initial file opens (and the plugins hear of it).
    std::optional<QString> initial;
    if (!_initialFile.isEmpty())
        initial = _initialFile;
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    _initialized = promise->future();
    QTimer::singleShot(0, this, [this, initial, promise] {
        onOwner(this, _appState->init(initial)).then([promise] { promise->finish(); });
    });
}

void VestrelApp::_loadBundledPlugins() {
    // The application's own export formats come first in the export dialog.
    registerBuiltInExportFormats(*_pluginHost->exportFormats());
    _bundledPlugins = loadBundledPlugins(*_pluginHost);
}

DocumentInfo VestrelApp::_docInfo(const OpenDocument& tab) {
    return DocumentInfo{tab.path};
}

int VestrelApp::dirtyTabCount() const {
    int count = 0;
    for (const AppState::TabPtr& tab : _appState->tabs())
        count += tab->dirty() ? 1 : 0;
    return count;
}

QFuture<bool> VestrelApp::_onExitRequested() {
    return askToQuit(_window.get(), dirtyTabCount());
}

void VestrelApp::_onPluginNotification(const QString& message, NotificationType type) {
    if (_disposed || !_window)
        return;
    showNoticeAfterFrame(_window.get(), message, type);
}

void VestrelApp::_applyTheme() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    systemPrefersDark(); // read before the first theme replaces the platform's palette
    const ThemeDef& def = themeByName(_settings->theme);
    const bool followSystem = _settings->followSystemDarkMode && !def.isDark();
    const VestrelTheme theme =
        followSystem && systemPrefersDark() ? VestrelTheme::dark() : VestrelTheme::fromDef(def);
    if (theme.def() == VestrelTheme::current().def() && QApplication::palette() == theme.palette())
        return;
    theme.apply(app);
}

void VestrelApp::show() {
    _window->show();
}

void VestrelApp::dispose() {
    if (_disposed)
        return;
    _disposed = true;
    _lifecycleListener = false;
    if (_window)
        _window->setExitQuestion({});
    // The window's views read the services: they go first.
    _window.reset();
    _syncEngine->dispose();
    _appState->dispose();
    _pluginHost->dispose();
    _syncEngine.reset();
    _backend.reset();
    _auth.reset();
    _appState.reset();
    _fileService.reset();
    _pluginHost.reset();
    _commands.reset();
}
