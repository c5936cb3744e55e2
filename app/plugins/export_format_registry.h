#pragma once

#include "plugin_api/export_format.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringView>

#include <memory>
#include <optional>
#include <vector>

using ExportFormatPtr = std::shared_ptr<const ExportFormat>;

// Every export format the application knows, in the order they were first registered: the
// application's own (no plugin) and those of plugins. A plugin's formats are withdrawn while
// the plugin is switched off or crashed and keep their places for when it comes back, so the
// export dialog lists the formats in a stable order. Lives on the user-interface thread; the
// plugin host owns it and announces every change with changed().
class ExportFormatRegistry : public QObject {
    Q_OBJECT
public:
    // A registered format and who provides it.
    struct Entry {
        ExportFormatPtr format;
        QString pluginId;   // empty for the application's own formats
        QString pluginName; // the plugin's display name, for messages
        bool offered = true;
    };

    explicit ExportFormatRegistry(QObject* parent = nullptr);

    // Adds a format, or replaces the one with the same id in its place. Refused (returns false)
    // when the id belongs to another provider, or the format is null or has an empty id.
    bool registerFormat(ExportFormatPtr format, const QString& pluginId = {},
                        const QString& pluginName = {}, bool offered = true);
    // Withdraws or offers again every format of one plugin.
    void setPluginOffered(const QString& pluginId, bool offered);
    // Withdraws every plugin's formats; the application's own stay.
    void withdrawAllPlugins();

    // The formats offered now, in registration order.
    QList<ExportFormatPtr> formats() const;
    // The offered format whose id or extension is name (case-sensitive); null when none.
    ExportFormatPtr find(QStringView name) const;
    // The registered entry whose id or extension is name, offered or not.
    std::optional<Entry> entry(QStringView name) const;
    // Every entry, offered or not, in registration order.
    QList<Entry> entries() const { return QList<Entry>(_entries.begin(), _entries.end()); }

signals:
    void changed();

private:
    Entry* entryWithId(const QString& id);

    std::vector<Entry> _entries;
};
