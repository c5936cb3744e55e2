#pragma once

#include <QString>
#include <QStringList>

// Describes one plugin. The id is the plugin's key everywhere in the host.
struct PluginManifest {
    QString id;
    QString name;
    QString version;
    QString description;
    QString author;
    // Entry source file inside the plugin's folder; the in-process host does not use it.
    QString entry;
    // Capabilities the plugin declares, such as "filesystem" and "process".
    QStringList permissions;
    // What kind of plugin it is, such as "sync" or "export".
    QStringList categories;
    QString minHostVersion;

    bool operator==(const PluginManifest&) const = default;
};
