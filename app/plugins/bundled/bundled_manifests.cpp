/*
 * Builds the fixed descriptions of three plugins, one function per plugin, each returning a fresh
 * value. The strings are matched to the members of PluginManifest by position, so their order must
 * follow that type.
 */
#include "plugins/bundled/bundled_manifests.h"

namespace {
// These are set up during static initialisation, so a manifest function must not be called from
// another file's static initialiser, where they might not be constructed yet.
const QString team = QStringLiteral("Yorv Team");
const QString entry = QStringLiteral("lib/main.cpp");
const QString hostVersion = QStringLiteral("1.0.0");
} // namespace

PluginManifest gitSyncManifest() {
    // This is the one manifest that lists "process" beside "filesystem".
    return {QStringLiteral("io.vestrel.git-sync"),
            QStringLiteral("Git Sync"),
            QStringLiteral("1.0.0"),
            QStringLiteral("Automatically commit and push documents to a git repository."),
            team,
            entry,
            {QStringLiteral("filesystem"), QStringLiteral("process")},
            {QStringLiteral("sync")},
            hostVersion};
}

PluginManifest docxExportManifest() {
    return {QStringLiteral("io.vestrel.docx-export"),
            QStringLiteral("DOCX Export"),
            QStringLiteral("1.0.0"),
            QStringLiteral("Export documents to Microsoft Word (.docx) format."),
            team,
            entry,
            {QStringLiteral("filesystem")},
            {QStringLiteral("export")},
            hostVersion};
}

PluginManifest latexExportManifest() {
    return {QStringLiteral("io.vestrel.latex-export"),
            QStringLiteral("LaTeX Export"),
            QStringLiteral("1.0.0"),
            QStringLiteral("Export documents to LaTeX (.tex) source files."),
            team,
            entry,
            {QStringLiteral("filesystem")},
            {QStringLiteral("export")},
            hostVersion};
}
