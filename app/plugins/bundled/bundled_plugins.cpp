/*
 * Creates each plugin, pairs it with its manifest and hands both to the host; git stays in a local
 * so that the very same instance can be returned.
 */
#include "plugins/bundled/bundled_plugins.h"

#include "plugins/bundled/bundled_manifests.h"
#include "plugins/bundled/exporter_plugins.h"
#include "plugins/bundled/git_sync_plugin.h"
#include "plugins/plugin_host.h"

std::shared_ptr<GitSyncPlugin> loadBundledPlugins(PluginHost& host) {
    auto git = std::make_shared<GitSyncPlugin>();
    host.loadBundled(git, gitSyncManifest());
    host.loadBundled(std::make_shared<DocxExporterPlugin>(), docxExportManifest());
    host.loadBundled(std::make_shared<LaTeXExporterPlugin>(), latexExportManifest());
    return git;
}
