#pragma once

#include "plugin_api/plugin_manifest.h"
#include "plugin_api/plugin_messages.h"
#include "plugin_api/vestrel_plugin.h"
#include "plugins/export_format_registry.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class CommandRegistry;

// The host's record of one loaded (or failed) plugin.
struct PluginInstance {
    PluginManifest manifest;
    // The user's switch; true after every load.
    bool enabled = true;
    // True when loading failed.
    bool crashed = false;
    // Handles of an external plugin runner; absent for plugins running in the application.
    std::shared_ptr<QObject> runnerProcess;
    std::shared_ptr<QObject> runnerChannel;
    // The plugin's recent log lines (without the "[id] " prefix), oldest first.
    QStringList logs;

    // Releases the run-time handles.
    void kill();
};

// Loads plugins into the application's process, keeps their enabled/crashed state, routes
// palette commands and document events to them and forwards their notices. Lives on the UI
// thread; never waits for a plugin. Announces every change of its instances with changed().
class PluginHost : public QObject {
    Q_OBJECT
public:
    using NotificationHandler = std::function<void(const QString& message, NotificationType type)>;

    // Log lines kept per plugin for the plugin manager; older lines are dropped.
    static constexpr qsizetype maxLogLines = 500;

    // The registry must outlive the host's use of it (the application root disposes of the
    // host first). onNotification receives every notice a plugin shows.
    PluginHost(CommandRegistry* registry, NotificationHandler onNotification,
               QObject* parent = nullptr);
    ~PluginHost() override;

    // Loads one in-process plugin under its manifest. An error thrown while loading marks the
    // plugin crashed; it is logged, not shown to the user.
    void loadBundled(std::shared_ptr<VestrelPlugin> plugin, const PluginManifest& manifest);

    // All instances in load order.
    QList<PluginInstance> instances() const;

    // True when the plugin is loaded, enabled and not crashed.
    bool _active(const QString& pluginId) const;

    // The export formats: the application registers its own here, plugins theirs through their
    // context. A plugin's formats are offered exactly while the plugin is active.
    ExportFormatRegistry* exportFormats() { return &_exportFormats; }
    const ExportFormatRegistry* exportFormats() const { return &_exportFormats; }

    void enablePlugin(const QString& pluginId, bool enabled);

    // Loads the plugin again (it comes back enabled and moves to the end of the load order).
    void restartPlugin(const QString& pluginId);

    // Passes the document to every active plugin in load order; errors they throw are dropped.
    void notifyDocumentOpen(const DocumentInfo& info);
    void notifyDocumentSave(const DocumentInfo& info);

    // Shuts the host down: releases every instance, stops announcing changes and forwarding
    // notices, and ignores commands and document events from then on.
    void dispose();

signals:
    void changed();
    // Every line the host writes to the debug log (category "yorv.plugins"), its own and
    // its plugins'.
    void logged(const QString& line);
    // A line was added to one instance's logs (as kept there, without the "[id] " prefix).
    void instanceLogged(const QString& pluginId, const QString& entry);

private:
    struct Loaded {
        QString id;
        std::shared_ptr<VestrelPlugin> plugin;
    };

    PluginInstance* instance(const QString& pluginId);
    const PluginInstance* instance(const QString& pluginId) const;
    std::shared_ptr<VestrelPlugin> plugin(const QString& pluginId) const;
    void putInstance(PluginInstance instance);
    void removePlugin(const QString& pluginId);
    bool isActive(const PluginInstance* instance) const;

    void dispatchCommand(const QString& pluginId, const QString& commandId,
                         const QVariantMap& args);
    void registerPluginFormat(const QString& pluginId, ExportFormatPtr format);
    void notify(const QString& message, NotificationType type);
    void hostLog(const QString& message, const QString& aboutPluginId);
    void pluginLog(const QString& pluginId, const QString& message);
    void appendToLogs(const QString& pluginId, const QString& message);
    void announce();
    template <typename Hook> void forEachActivePlugin(Hook hook);

    QPointer<CommandRegistry> _registry;
    NotificationHandler _onNotification;
    std::vector<PluginInstance> _instances;
    std::vector<Loaded> _plugins;
    // Plugins whose load failed, kept so that a restart can try them again.
    std::vector<Loaded> _failed;
    ExportFormatRegistry _exportFormats;
    bool _disposed = false;
};
