#pragma once

#include "plugin_api/plugin_context.h"
#include "plugin_api/plugin_messages.h"

#include <QString>
#include <QVariantMap>

#include <memory>

// Base of all plugins. The host sets context, then calls onLoad once; after that the other
// hooks are called while the plugin is enabled and not crashed. Every hook has an empty
// default. The host never waits for a plugin: work a hook starts must run on asynchronously
// and report its own failures through the context.
class VestrelPlugin {
public:
    virtual ~VestrelPlugin();

    // Set by the host before onLoad.
    std::shared_ptr<PluginContext> context;

    // Called once right after context is set; a plugin registers its commands here.
    virtual void onLoad() {}
    // One of the plugin's commands was run; the palette passes no arguments.
    virtual void onCommand(const QString& commandId, const QVariantMap& args) {
        Q_UNUSED(commandId);
        Q_UNUSED(args);
    }
    // A document was opened in a tab.
    virtual void onDocumentOpen(const DocumentInfo& info) { Q_UNUSED(info); }
    // A document was saved to its file.
    virtual void onDocumentSave(const DocumentInfo& info) { Q_UNUSED(info); }
};
