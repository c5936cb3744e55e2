#pragma once

#include "plugin_api/plugin_messages.h"

#include <QString>

#include <memory>

class ExportFormat;

// The services the application offers a plugin; a plugin reaches the application only
// through the context it is given when it is loaded.
class PluginContext {
public:
    virtual ~PluginContext();

    // Adds a palette command whose action runs the plugin's onCommand(id, {}). Plugin commands
    // are always filed under "Plugin"; registering an id again replaces the earlier command.
    virtual void registerCommand(const QString& id, const QString& title,
                                 const QString& category) = 0;

    // Offers an export format while the plugin is active: the host withdraws it when the plugin
    // is switched off or crashes and offers it again when the plugin is switched back on.
    // Registering an id again replaces the earlier format; an id another plugin or the
    // application already registered is refused (and logged).
    virtual void registerExportFormat(std::shared_ptr<const ExportFormat> format) = 0;

    // Shows message to the user as a transient notice.
    virtual void showNotification(const QString& message, NotificationType type) = 0;

    // Writes "[" + plugin id + "] " + message to the application's debug log.
    virtual void log(const QString& message) = 0;
};

// The debug-log line of a plugin's message.
QString pluginLogLine(const QString& pluginId, const QString& message);
