/*
 * Stores export formats together with their provider and a flag that says whether they are
 * offered. Withdrawing only clears the flag; entries are never erased, which keeps their order
 * fixed. Lookups go through entry(), and find() narrows its answer to offered formats.
 */
#include "plugins/export_format_registry.h"

#include <algorithm>

ExportFormatRegistry::ExportFormatRegistry(QObject* parent) : QObject(parent) {}

bool ExportFormatRegistry::registerFormat(ExportFormatPtr format, const QString& pluginId,
                                          const QString& pluginName, bool offered) {
    // Keeps null formats and empty ids out of _entries, so the other methods use e.format
    // unchecked.
    if (!format || format->id().isEmpty())
        return false;
    Entry replacement{format, pluginId, pluginName, offered};
    if (Entry* existing = entryWithId(format->id())) {
        // Only the provider that registered an id may replace it. The replacement overwrites the
        // offered flag too.
        if (existing->pluginId != pluginId)
            return false;
        *existing = std::move(replacement);
    } else {
        _entries.push_back(std::move(replacement));
    }
    emit changed();
    return true;
}

void ExportFormatRegistry::setPluginOffered(const QString& pluginId, bool offered) {
    bool any = false;
    for (Entry& e : _entries) {
        // The empty id marks the application's own formats, which must not be switched here.
        // Comparing the flag first means changed() is emitted only after a real change.
        if (!pluginId.isEmpty() && e.pluginId == pluginId && e.offered != offered) {
            e.offered = offered;
            any = true;
        }
    }
    if (any)
        emit changed();
}

void ExportFormatRegistry::withdrawAllPlugins() {
    bool any = false;
    for (Entry& e : _entries) {
        if (!e.pluginId.isEmpty() && e.offered) {
            e.offered = false;
            any = true;
        }
    }
    if (any)
        emit changed();
}

QList<ExportFormatPtr> ExportFormatRegistry::formats() const {
    QList<ExportFormatPtr> out;
    for (const Entry& e : _entries) {
        if (e.offered)
            out.append(e.format);
    }
    return out;
}

ExportFormatPtr ExportFormatRegistry::find(QStringView name) const {
    // A withdrawn format matched by its id gives null; extensions are not tried after that.
    const std::optional<Entry> found = entry(name);
    return found && found->offered ? found->format : nullptr;
}

std::optional<ExportFormatRegistry::Entry> ExportFormatRegistry::entry(QStringView name) const {
    if (name.isEmpty())
        return std::nullopt;
    // An id names one format; an extension is looked at only when no id matches, and then
    // an offered format wins over a withdrawn one.
    for (const Entry& e : _entries) {
        if (name == e.format->id())
            return e;
    }
    const Entry* withdrawn = nullptr;
    for (const Entry& e : _entries) {
        if (name != e.format->extension())
            continue;
        if (e.offered)
            return e;
        if (!withdrawn)
            withdrawn = &e;
    }
    return withdrawn ? std::optional<Entry>(*withdrawn) : std::nullopt;
}

// The pointer leads into the vector and is valid only until an entry is added.
ExportFormatRegistry::Entry* ExportFormatRegistry::entryWithId(const QString& id) {
    const auto found = std::find_if(_entries.begin(), _entries.end(),
                                    [&](const Entry& e) { return e.format->id() == id; });
    return found == _entries.end() ? nullptr : &*found;
}
