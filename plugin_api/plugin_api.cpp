#include "plugin_api/export_format.h"
#include "plugin_api/plugin_context.h"
#include "plugin_api/vestrel_plugin.h"

// The out-of-line destructors anchor the interfaces' virtual tables in this library.
PluginContext::~PluginContext() = default;

ExportFormat::~ExportFormat() = default;

VestrelPlugin::~VestrelPlugin() = default;

QString pluginLogLine(const QString& pluginId, const QString& message) {
    return QLatin1Char('[') + pluginId + QLatin1String("] ") + message;
}
