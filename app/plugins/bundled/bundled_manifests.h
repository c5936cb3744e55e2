#pragma once

#include "plugin_api/plugin_manifest.h"

// The manifests of the plugins that ship with the application.
PluginManifest gitSyncManifest();
PluginManifest docxExportManifest();
PluginManifest latexExportManifest();
