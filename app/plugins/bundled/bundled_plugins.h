#pragma once

class PluginHost;
class GitSyncPlugin;

#include <memory>

// Loads the built-in plugins in their fixed order: git sync, DOCX export, LaTeX export.
// Returns the git plugin so the caller can observe it.
std::shared_ptr<GitSyncPlugin> loadBundledPlugins(PluginHost& host);
