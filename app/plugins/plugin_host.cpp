/*
 * Loads plugins that run inside the application and stands between them and the rest of the
 * program. _instances holds the visible state of each plugin, _plugins the objects that loaded,
 * and _failed the objects whose onLoad() threw, kept for another try. A plugin calls out through
 * its context, whose sinks lead back into the host; commands and document events go in through
 * dispatchCommand() and forEachActivePlugin(), which catch what the plugin throws. After dispose()
 * the host accepts no more plugins, formats or commands.
 */
#include "plugins/plugin_host.h"

#include "plugins/command_registry.h"

#include <QDebug>
#include <QLoggingCategory>

#include <algorithm>
#include <exception>

Q_LOGGING_CATEGORY(lcPlugins, "yorv.plugins")

namespace {

const QString hostTag = QStringLiteral("[PluginHost] ");
const QString pluginCategory = QStringLiteral("Plugin");

// Rethrowing is the way to get at the exception behind the pointer. The pointer must not be null,
// since rethrowing a null one is undefined; the callers pass current_exception() from inside a
// catch block.
QString describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// The context of a plugin running inside the application. It reaches the host only through
// the sinks it is given, which hold the host weakly.
class InProcessContext final : public PluginContext {
public:
    using NotificationSink = std::function<void(const QString&, NotificationType)>;
    using CommandDispatcher = std::function<void(const QString&, const QVariantMap&)>;
    using LogSink = std::function<void(const QString&)>;
    using FormatSink = std::function<void(ExportFormatPtr)>;

    InProcessContext(PluginManifest manifest, QPointer<CommandRegistry> registry,
                     NotificationSink notificationSink, CommandDispatcher dispatcher,
                     LogSink logSink, FormatSink formatSink)
        : _manifest(std::move(manifest)), _registry(std::move(registry)),
          _notificationSink(std::move(notificationSink)), _dispatcher(std::move(dispatcher)),
          _logSink(std::move(logSink)), _formatSink(std::move(formatSink)) {}

    void registerCommand(const QString& id, const QString& title, const QString&) override {
        // The registry is held weakly, so a plugin that registers a command after the registry is
        // gone has no effect.
        if (!_registry)
            return;
        PaletteCommand command;
        command.id = id;
        command.title = title;
        command.category = pluginCategory;
        // The action copies the dispatcher and the id and does not refer to this context, so it
        // still works if the context is destroyed first. Whether the plugin is active is checked
        // in dispatchCommand() when the command runs, not here.
        command.action = [dispatcher = _dispatcher, id] { dispatcher(id, QVariantMap()); };
        _registry->registerCommand(std::move(command));
    }

    void registerExportFormat(ExportFormatPtr format) override { _formatSink(std::move(format)); }

    void showNotification(const QString& message, NotificationType type) override {
        _notificationSink(message, type);
    }

    void log(const QString& message) override { _logSink(message); }

private:
    PluginManifest _manifest;
    QPointer<CommandRegistry> _registry;
    NotificationSink _notificationSink;
    CommandDispatcher _dispatcher;
    LogSink _logSink;
    FormatSink _formatSink;
};

} // namespace

void PluginInstance::kill() {
    runnerProcess.reset();
    runnerChannel.reset();
}

PluginHost::PluginHost(CommandRegistry* registry, NotificationHandler onNotification,
                       QObject* parent)
    : QObject(parent), _registry(registry), _onNotification(std::move(onNotification)) {}

PluginHost::~PluginHost() = default;

// Loads a plugin or loads it again under the same id. The instance is stored before onLoad() runs,
// and the object joins _plugins only after onLoad() has returned, so on a first load no command or
// document event reaches a plugin that is half loaded. If onLoad() throws, the exception stops
// here and the plugin is recorded as crashed.
void PluginHost::loadBundled(std::shared_ptr<VestrelPlugin> plugin,
                             const PluginManifest& manifest) {
    if (_disposed || !plugin)
        return;
    const QString id = manifest.id;
    PluginInstance loaded;
    loaded.manifest = manifest;

    // The plugin holds the context and may outlive the host. Each sink therefore tests this weak
    // pointer before it calls the host.
    QPointer<PluginHost> host(this);
    auto context = std::make_shared<InProcessContext>(
        manifest, _registry,
        [host](const QString& message, NotificationType type) {
            if (host)
                host->notify(message, type);
        },
        [host, id](const QString& commandId, const QVariantMap& args) {
            if (host)
                host->dispatchCommand(id, commandId, args);
        },
        [host, id](const QString& message) {
            if (host)
                host->pluginLog(id, message);
            else
                qCDebug(lcPlugins).noquote() << pluginLogLine(id, message);
        },
        [host, id](ExportFormatPtr format) {
            if (host)
                host->registerPluginFormat(id, std::move(format));
        });

    // Forgets an earlier failure of this id, so that _failed holds it at most once and not at all
    // after a successful load.
    std::erase_if(_failed, [&](const Loaded& l) { return l.id == id; });
    try {
        // Set before onLoad(), which registers commands and formats through it.
        plugin->context = context;
        // The instance is in place while onLoad runs so the plugin's log lines are kept.
        putInstance(loaded);
        plugin->onLoad();
        // Drops an older object with the same id, so that plugin() finds the new one.
        removePlugin(id);
        _plugins.push_back({id, plugin});
        announce();
    } catch (...) {
        const QString error = describe(std::current_exception());
        // The crashed state starts from a fresh instance, and only the log lines written during
        // the failed load are carried over, since they may explain the failure.
        PluginInstance crashed;
        crashed.manifest = manifest;
        crashed.crashed = true;
        if (const PluginInstance* partial = instance(id))
            crashed.logs = partial->logs;
        putInstance(std::move(crashed));
        removePlugin(id);
        // Keeps the object alive so that restartPlugin() can try it again.
        _failed.push_back({id, plugin});
        // Formats registered before the failure go with the plugin.
        _exportFormats.setPluginOffered(id, false);
        // Comes after putInstance(), so the message is added to the logs of the crashed instance
        // and not lost with the one it replaced.
        hostLog(QStringLiteral("Failed to load ") + id + QStringLiteral(": ") + error, id);
        announce();
    }
}

QList<PluginInstance> PluginHost::instances() const {
    return QList<PluginInstance>(_instances.begin(), _instances.end());
}

bool PluginHost::_active(const QString& pluginId) const {
    return isActive(instance(pluginId));
}

void PluginHost::enablePlugin(const QString& pluginId, bool enabled) {
    if (PluginInstance* found = instance(pluginId)) {
        found->enabled = enabled;
        // Uses isActive() and not the enabled argument: switching on a crashed plugin does not
        // bring its formats back.
        if (!_disposed)
            _exportFormats.setPluginOffered(pluginId, isActive(found));
    }
    announce();
}

// Loads the plugin object again, whether it is running or failed earlier. The old instance is
// erased first, so its logs and its enabled flag are lost and the new instance goes to the end of
// the list.
void PluginHost::restartPlugin(const QString& pluginId) {
    if (_disposed)
        return;
    PluginInstance* found = instance(pluginId);
    if (!found)
        return;
    found->kill();
    // Copied because found points into _instances, and the entry is erased before the manifest is
    // used.
    const PluginManifest manifest = found->manifest;
    // This shared pointer keeps the object alive while its entries in _plugins and _failed are
    // removed during the restart.
    std::shared_ptr<VestrelPlugin> object = plugin(pluginId);
    if (!object) {
        const auto failed = std::find_if(_failed.begin(), _failed.end(),
                                         [&](const Loaded& l) { return l.id == pluginId; });
        if (failed != _failed.end())
            object = failed->plugin;
    }
    if (object) {
        // The plugin registers its formats again while it loads; until then they are withdrawn.
        _exportFormats.setPluginOffered(pluginId, false);
        removePlugin(pluginId);
        std::erase_if(_instances,
                      [&](const PluginInstance& i) { return i.manifest.id == pluginId; });
        loadBundled(object, manifest);
        return;
    }
    // Neither list has an object for this id, so there is nothing to load and only the flag is
    // cleared.
    found->crashed = false;
    announce();
}

void PluginHost::notifyDocumentOpen(const DocumentInfo& info) {
    forEachActivePlugin([&](VestrelPlugin& plugin) { plugin.onDocumentOpen(info); });
}

void PluginHost::notifyDocumentSave(const DocumentInfo& info) {
    forEachActivePlugin([&](VestrelPlugin& plugin) { plugin.onDocumentSave(info); });
}

void PluginHost::dispose() {
    for (PluginInstance& i : _instances)
        i.kill();
    // Set before the formats are withdrawn, so a listener that reacts to that change and calls the
    // host already finds it disposed.
    _disposed = true;
    _exportFormats.withdrawAllPlugins();
    _onNotification = nullptr;
    // Removes all listeners from the host's own signals.
    QObject::disconnect(this, nullptr, nullptr, nullptr);
}

// Returns a pointer into _instances, or null for an unknown id. Do not keep it across a call that
// may add or erase instances; look it up again, as the failure path of loadBundled() does.
PluginInstance* PluginHost::instance(const QString& pluginId) {
    const auto found =
        std::find_if(_instances.begin(), _instances.end(),
                     [&](const PluginInstance& i) { return i.manifest.id == pluginId; });
    return found == _instances.end() ? nullptr : &*found;
}

const PluginInstance* PluginHost::instance(const QString& pluginId) const {
    // The cast only reuses the search above, which changes nothing, and the result is const again
    // for the caller.
    return const_cast<PluginHost*>(this)->instance(pluginId);
}

std::shared_ptr<VestrelPlugin> PluginHost::plugin(const QString& pluginId) const {
    const auto found = std::find_if(_plugins.begin(), _plugins.end(),
                                    [&](const Loaded& l) { return l.id == pluginId; });
    return found == _plugins.end() ? nullptr : found->plugin;
}

void PluginHost::putInstance(PluginInstance replacement) {
    // Like an insertion-ordered map: an existing id keeps its place.
    if (PluginInstance* existing = instance(replacement.manifest.id))
        *existing = std::move(replacement);
    else
        _instances.push_back(std::move(replacement));
}

void PluginHost::removePlugin(const QString& pluginId) {
    std::erase_if(_plugins, [&](const Loaded& l) { return l.id == pluginId; });
}

bool PluginHost::isActive(const PluginInstance* instance) const {
    return instance && instance->enabled && !instance->crashed;
}

void PluginHost::dispatchCommand(const QString& pluginId, const QString& commandId,
                                 const QVariantMap& args) {
    // A palette command can outlast the plugin's active state, so it is checked at each call.
    if (_disposed || !isActive(instance(pluginId)))
        return;
    // Holding a shared pointer keeps the plugin alive even if its command restarts it or removes
    // it from _plugins.
    const std::shared_ptr<VestrelPlugin> target = plugin(pluginId);
    if (!target)
        return;
    try {
        target->onCommand(commandId, args);
    } catch (...) {
        // The error is logged, but the plugin is not marked as crashed and goes on receiving
        // commands.
        hostLog(pluginId + QStringLiteral(" onCommand failed: ") +
                    describe(std::current_exception()),
                pluginId);
    }
}

template <typename Hook> void PluginHost::forEachActivePlugin(Hook hook) {
    if (_disposed)
        return;
    // A plugin may change the host while it is called; walk a snapshot.
    const std::vector<Loaded> snapshot = _plugins;
    for (const Loaded& loaded : snapshot) {
        // Tested for each plugin at its turn and not when the snapshot is taken, because an
        // earlier hook may have disabled this one.
        if (!isActive(instance(loaded.id)))
            continue;
        try {
            hook(*loaded.plugin);
        } catch (...) {
            // Document events are best effort: one failing plugin must not stop the others.
        }
    }
}

void PluginHost::registerPluginFormat(const QString& pluginId, ExportFormatPtr format) {
    if (_disposed || !format)
        return;
    // While onLoad() runs the instance is already stored, so its name and state are found. For an
    // unknown id the format is registered under the id as its name and is not offered.
    const PluginInstance* found = instance(pluginId);
    const QString name = found ? found->manifest.name : pluginId;
    if (!_exportFormats.registerFormat(format, pluginId, name, isActive(found)))
        hostLog(pluginId + QStringLiteral(" cannot register the export format \"") + format->id() +
                    QStringLiteral("\": another provider has that id"),
                pluginId);
}

void PluginHost::notify(const QString& message, NotificationType type) {
    if (!_disposed && _onNotification)
        _onNotification(message, type);
}

void PluginHost::hostLog(const QString& message, const QString& aboutPluginId) {
    const QString line = hostTag + message;
    qCDebug(lcPlugins).noquote() << line;
    // The plugin manager shows a plugin's lines only; keep the host's word about it there too.
    appendToLogs(aboutPluginId, line);
    emit logged(line);
}

void PluginHost::pluginLog(const QString& pluginId, const QString& message) {
    const QString line = pluginLogLine(pluginId, message);
    qCDebug(lcPlugins).noquote() << line;
    // Stores the bare message, since the log already belongs to this plugin. The signal below
    // mixes lines from several sources and gets the line built with the plugin's id.
    appendToLogs(pluginId, message);
    emit logged(line);
}

// Adds a line to the plugin's log, which is capped at maxLogLines; a line for an unknown id is
// dropped. Once the cap is passed, the oldest lines go first, so one line too many removes exactly
// the first.
void PluginHost::appendToLogs(const QString& pluginId, const QString& message) {
    PluginInstance* found = instance(pluginId);
    if (!found)
        return;
    found->logs.append(message);
    if (found->logs.size() > maxLogLines)
        found->logs.remove(0, found->logs.size() - maxLogLines);
    if (!_disposed)
        emit instanceLogged(pluginId, message);
}

void PluginHost::announce() {
    if (!_disposed)
        emit changed();
}
