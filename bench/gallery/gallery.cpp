// The screenshot gallery: the real window with the shell, in a chosen theme and width, driven
// into every state of the settings panel, the sync views, the plugin manager and the
// front-matter banner, one PNG per state. Sync runs against the fake Google service on
// 127.0.0.1, so every state comes from the real engine and Drive backend.
//
//   gallery [output folder]        (default /tmp/shots)
//
// Run it on a real display (for instance Xvfb) so that the shots use the system's fonts.

#include "editor/editor_view.h"
#include "editor/front_matter_banner.h"
#include "export/built_in_formats.h"
#include "fakes/fake_google.h"
#include "platform/file_service.h"
#include "plugins/bundled/bundled_plugins.h"
#include "plugins/command_registry.h"
#include "plugins/plugin_host.h"
#include "settings/panels/plugin_manager_panel.h"
#include "settings/panels/settings_panel.h"
#include "settings/vestrel_settings.h"
#include "shell/app_shell.h"
#include "shell/modal_overlay.h"
#include "shell/vestrel_window.h"
#include "state/app_state.h"
#include "sync/google_auth.h"
#include "sync/google_credentials.h"
#include "sync/google_drive_backend.h"
#include "sync/sync_engine.h"
#include "sync/views/sync_section.h"
#include "theme/font_catalogue.h"
#include "theme/theme_def.h"
#include "theme/vestrel_theme.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPromise>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

namespace {

// Credentials live in memory only.
class MemoryStore : public TokenStore {
public:
    std::optional<QByteArray> record;
    QFuture<std::optional<QByteArray>> read() override { return QtFuture::makeReadyFuture(record); }
    QFuture<bool> write(const QByteArray& bytes) override {
        record = bytes;
        return QtFuture::makeReadyFuture(true);
    }
    QFuture<void> remove() override {
        record.reset();
        return QtFuture::makeReadyFuture();
    }
};

// A plugin that fails to start: the manager shows it crashed.
class FailingPlugin : public VestrelPlugin {
public:
    void onLoad() override {
        context->log(QStringLiteral("starting the word counter"));
        context->log(QStringLiteral("cannot read the dictionary: file missing"));
        throw std::runtime_error("dictionary missing");
    }
};

PluginManifest failingManifest() {
    PluginManifest m;
    m.id = QStringLiteral("io.example.word-stats");
    m.name = QStringLiteral("Word Statistics");
    m.version = QStringLiteral("0.3.1");
    m.description = QStringLiteral("Counts words per heading and shows the longest sentences.");
    m.permissions = {QStringLiteral("filesystem")};
    return m;
}

// Runs the event loop for a while (animations settle, posted work runs).
void pump(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until the condition holds; false after the time-out.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 15000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

template <typename T> void awaitFuture(const QFuture<T>& future, int timeoutMs = 30000) {
    waitUntil([&] { return future.isFinished(); }, timeoutMs);
}

const char* kDocument =
    "---\n"
    "title: Field notes from the coast\n"
    "tags: [travel, \"birds\", 'tides', sketches]\n"
    "author: Ann Reyes\n"
    "date: 2024-03-05\n"
    "description: Three days of walking the cliffs between the two lighthouses, "
    "with notes on the birds and the tide tables.\n"
    "---\n\n"
    "# Field notes\n\n"
    "The wind turned in the afternoon and the terns came in low over the "
    "water. We walked the upper path until the light went.\n\n"
    "## Tides\n\n"
    "- High water at 06:12 and 18:40\n"
    "- Low water at 12:25\n";

class Gallery {
public:
    Gallery(QString theme, int width, QString outDir)
        : _theme(std::move(theme)), _width(width), _outDir(std::move(outDir)) {}

    int run();

private:
    void shot(const QString& name, QWidget* extra = nullptr);
    SettingsPanel* openSettings(int tab);
    void closeSettings();
    void scrollGeneral(bool bottom);

    QString _theme;
    int _width;
    QString _outDir;
    int _failures = 0;

    QTemporaryDir _tmp;
    std::unique_ptr<FakeGoogleServer> _server;
    std::shared_ptr<VestrelSettings> _settings;
    std::shared_ptr<MemoryStore> _store;
    std::unique_ptr<GoogleAuthManager> _auth;
    std::unique_ptr<GoogleDriveBackend> _backend;
    std::unique_ptr<SyncEngine> _engine;
    std::unique_ptr<CommandRegistry> _commands;
    std::unique_ptr<PluginHost> _plugins;
    std::shared_ptr<void> _bundled;
    std::unique_ptr<FileService> _files;
    std::unique_ptr<AppState> _state;
    std::unique_ptr<VestrelWindow> _window;
    AppShell* _shell = nullptr;
    QNetworkAccessManager _browser;
};

void Gallery::shot(const QString& name, QWidget* extra) {
    pump(260);
    QPixmap pixmap = _window->grab();
    // A dialog is a window of its own: laid over the main window where it stands.
    if (extra && extra->isVisible()) {
        QPainter painter(&pixmap);
        const QPoint at = extra->mapToGlobal(QPoint()) - _window->mapToGlobal(QPoint());
        painter.drawPixmap(at, extra->grab());
    }
    const QString themeSlug = QString(_theme).toLower().replace(' ', '-');
    const QString file =
        QStringLiteral("%1/%2-%3-%4.png").arg(_outDir, themeSlug).arg(_width).arg(name);
    if (!pixmap.save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        ++_failures;
        return;
    }
    std::printf("%s\n", qPrintable(file));
    std::fflush(stdout);
}

SettingsPanel* Gallery::openSettings(int tab) {
    if (!ModalOverlay::isOpen(_window.get()))
        _shell->openSettings();
    SettingsPanel* panel = nullptr;
    waitUntil([&] {
        ModalOverlay* overlay = ModalOverlay::top(_window.get());
        panel = overlay ? overlay->findChild<SettingsPanel*>() : nullptr;
        return panel && panel->isVisible();
    });
    if (panel)
        panel->setCurrentTab(tab);
    pump(400);
    return panel;
}

void Gallery::closeSettings() {
    if (ModalOverlay* overlay = ModalOverlay::top(_window.get()))
        overlay->closeOverlay();
    waitUntil([&] { return !ModalOverlay::isOpen(_window.get()); });
    pump(300);
}

void Gallery::scrollGeneral(bool bottom) {
    ModalOverlay* overlay = ModalOverlay::top(_window.get());
    if (!overlay)
        return;
    for (QScrollArea* area : overlay->findChildren<QScrollArea*>()) {
        if (area->isVisible())
            area->verticalScrollBar()->setValue(bottom ? area->verticalScrollBar()->maximum() : 0);
    }
}

int Gallery::run() {
    // The fake Google service, with the folder this app made earlier and a second one.
    _server = std::make_unique<FakeGoogleServer>();
    const QString folderId = _server->addFolder(QStringLiteral("Yorv"));
    _server->addFolder(QStringLiteral("Journal"));

    const QString vault = _tmp.filePath(QStringLiteral("vault"));
    QDir().mkpath(vault);
    SettingsValues values;
    values.theme = _theme;
    values.syncEnabled = true;
    values.syncVaultPath = vault;
    values.syncDeviceName = QStringLiteral("LAPTOP");
    _settings = std::make_shared<VestrelSettings>(values, QString());

    _store = std::make_shared<MemoryStore>();
    _auth = std::make_unique<GoogleAuthManager>(
        GoogleOAuthConfig{_server->clientId, _server->clientSecret},
        GoogleOAuthEndpoints{_server->authorizationUrl(), _server->tokenUrl()}, _store,
        _tmp.filePath(QStringLiteral("support")));
    _backend = std::make_unique<GoogleDriveBackend>(
        _auth.get(), [s = _settings] { return s->syncFolderId; },
        GoogleDriveEndpoints{_server->baseUrl(),
                             _server->baseUrl().resolved(QUrl(QStringLiteral("upload/")))});
    _backend->setRequestTimeout(2500);
    _engine = std::make_unique<SyncEngine>(_backend.get(), _settings);
    _engine->setIndexFolder(_tmp.filePath(QStringLiteral("support")));
    _engine->setClockForTesting([] { return QDateTime(QDate(2024, 3, 5), QTime(14, 7)); });
    awaitFuture(_engine->start());

    _commands = std::make_unique<CommandRegistry>();
    _plugins =
        std::make_unique<PluginHost>(_commands.get(), [](const QString&, NotificationType) {});
    registerBuiltInExportFormats(*_plugins->exportFormats());
    _bundled = loadBundledPlugins(*_plugins);
    _plugins->loadBundled(std::make_shared<FailingPlugin>(), failingManifest());

    const QString document = vault + QStringLiteral("/Field notes.md");
    {
        QFile file(document);
        file.open(QIODevice::WriteOnly);
        file.write(kDocument);
    }
    _files = FileService::create();
    _state = std::make_unique<AppState>(
        *_files, [](OpenDocument&) {}, [](OpenDocument&) {}, [](const QString&) {}, *_settings);

    _window = std::make_unique<VestrelWindow>();
    _shell = new AppShell(*_state, *_commands, *_settings, *_files, _engine.get(), _plugins.get());
    _window->setCentralWidget(_shell);
    _window->resize(_width, _width < 600 ? 900 : 820);
    // As the application does: the theme from the settings once the window stands.
    VestrelTheme::fromDef(themeByName(_theme)).apply(qApp);
    _window->show();
    // As the application does: the document opens once the window stands.
    awaitFuture(_state->init(document));
    waitUntil([&] { return _window->isVisible() && _shell->editorView(); });
    // The sidebar lists the recent files once they are read.
    pump(1500);

    // Signed out: the top-bar button and the chip ask to sign in; the banner is open.
    shot(QStringLiteral("window-signed-out"));

    // The General tab, top and bottom, with the theme picker open.
    SettingsPanel* panel = openSettings(SettingsPanel::general);
    shot(QStringLiteral("settings-general"));
    panel->themeSection()->setExpanded(true);
    pump(400);
    shot(QStringLiteral("settings-general-themes"));
    panel->themeSection()->setExpanded(false);
    pump(400);
    scrollGeneral(true);
    shot(QStringLiteral("settings-general-bottom"));
    scrollGeneral(false);

    // Sync: not signed in.
    panel->setCurrentTab(SettingsPanel::sync);
    SyncSection* section = panel->syncSection();
    shot(QStringLiteral("sync-signed-out"));

    // Signing in: the browser never comes back; the spinner and "Cancel" show.
    _auth->setBrowserOpener([](const QUrl&) {});
    section->signInButton()->click();
    waitUntil([&] { return section->showsSpinner(); });
    shot(QStringLiteral("sync-signing-in"));
    section->cancelSignInButton()->click();
    waitUntil([&] { return section->signInButton()->isVisible(); });

    // Signing in through the browser: the chooser opens by itself.
    _auth->setBrowserOpener([this](const QUrl& url) {
        QNetworkReply* reply = _browser.get(QNetworkRequest(url));
        QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    });
    section->signInButton()->click();
    waitUntil([&] { return section->folderPicker() && section->folderPicker()->folders(); });
    shot(QStringLiteral("folder-chooser"), section->folderPicker());
    section->folderPicker()->reject();
    waitUntil([&] { return !section->folderPicker(); });
    shot(QStringLiteral("sync-needs-folder"));

    // The chooser after a failed listing: the error in red, the create row still there.
    _server->injectFault(1, FakeGoogleServer::Fault::status, 500);
    section->pickFolder();
    waitUntil(
        [&] { return section->folderPicker() && !section->folderPicker()->errorText().isEmpty(); });
    shot(QStringLiteral("folder-chooser-error"), section->folderPicker());
    _server->heal();
    section->folderPicker()->reject();
    waitUntil([&] { return !section->folderPicker(); });

    // Signed in with a folder, after a sync.
    awaitFuture(_engine->selectFolder({folderId, QStringLiteral("Yorv")}));
    awaitFuture(_engine->syncNow());
    pump(300);
    shot(QStringLiteral("sync-signed-in"));

    // Syncing: the next request is never answered until it times out as offline.
    _server->injectFault(1, FakeGoogleServer::Fault::stall);
    section->syncNowButton()->click();
    waitUntil([&] { return _engine->status() == SyncStatus::syncing; });
    shot(QStringLiteral("sync-syncing"));
    waitUntil([&] { return _engine->status() != SyncStatus::syncing; });
    _server->heal();
    shot(QStringLiteral("sync-failed-offline"));
    closeSettings();
    shot(QStringLiteral("window-offline"));

    // A server failure: "Sync error".
    _server->injectFault(1, FakeGoogleServer::Fault::status, 500);
    awaitFuture(_engine->syncNow());
    _server->heal();
    shot(QStringLiteral("window-error"));
    panel = openSettings(SettingsPanel::sync);
    shot(QStringLiteral("sync-failed-error"));
    closeSettings();

    // Syncing, seen in the top bar and the status bar.
    _server->injectFault(1, FakeGoogleServer::Fault::stall);
    QFuture<void> stalled = _engine->syncNow();
    waitUntil([&] { return _engine->status() == SyncStatus::syncing; });
    shot(QStringLiteral("window-syncing"));
    awaitFuture(stalled);
    _server->heal();

    // Synced, with local changes, and synced again.
    awaitFuture(_engine->syncNow());
    shot(QStringLiteral("window-synced"));
    _engine->noteLocalSave(document);
    shot(QStringLiteral("window-unsynced"));
    awaitFuture(_engine->syncNow());

    // The banner collapsed to its title line.
    if (EditorView* editor = _shell->editorView(); editor && editor->banner()) {
        editor->banner()->toggleButton()->click();
        shot(QStringLiteral("window-banner-collapsed"));
        editor->banner()->toggleButton()->click();
    }

    // Plugins: the crashed one with its badge and "Restart", then the developer log.
    panel = openSettings(SettingsPanel::plugins);
    shot(QStringLiteral("plugins-installed"));
    panel->pluginManager()->setCurrentTab(1);
    shot(QStringLiteral("plugins-developer"));
    panel->pluginManager()->setCurrentTab(0);
    closeSettings();

    _window.reset();
    _engine->dispose();
    _state->dispose();
    _plugins->dispose();
    return _failures;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Yorv"));
    QStandardPaths::setTestModeEnabled(true);
    // The font lists never reach out to the internet.
    FontCatalogue::instance()->setBaseUrl(QUrl(QStringLiteral("http://127.0.0.1:9/css2")));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString outDir =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/shots");
    QDir().mkpath(outDir);
    QStringList themes{QStringLiteral("Light"), QStringLiteral("Indie Dark")};
    QList<int> widths{1280, 480};
    if (argc > 2)
        themes = {QString::fromLocal8Bit(argv[2])};
    if (argc > 3)
        widths = {QString::fromLocal8Bit(argv[3]).toInt()};
    int failures = 0;
    for (const QString& theme : themes) {
        for (int width : widths) {
            Gallery gallery(theme, width, outDir);
            failures += gallery.run();
        }
    }
    return failures == 0 ? 0 : 1;
}
