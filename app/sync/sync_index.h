#pragma once

#include <QFuture>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <memory>

// One file as both sides last agreed on it.
struct IndexEntry {
    QString driveId;
    QString md5;

    static IndexEntry fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
    bool operator==(const IndexEntry&) const = default;
};

// The sync engine's memory of the last agreed state of every synced file, keyed by the path
// relative to the vault ("/"-separated). Entries keep their insertion order; replacing an entry
// keeps its place. Stored as "sync_index.json" in the application-support folder.
class SyncIndex {
public:
    static constexpr const char* fileName = "sync_index.json";

    // Loads the index from folder (the application-support folder when empty). Never fails: a
    // missing or damaged file gives an empty or partly loaded index.
    static QFuture<std::shared_ptr<SyncIndex>> load(const QString& folder = QString());

    // Reads synchronously; the file location is set whenever folder is known.
    static std::shared_ptr<SyncIndex> loadSync(const QString& folder);

    SyncIndex() = default;
    explicit SyncIndex(QString filePath) : _filePath(std::move(filePath)) {}
    SyncIndex(const SyncIndex&) = delete;
    SyncIndex& operator=(const SyncIndex&) = delete;
    ~SyncIndex();

    // Writes the whole file (atomically, through a ".tmp" sibling). Failures are ignored. Saves
    // run one after another in the order they were asked for.
    QFuture<void> save();
    // Empties the map, then saves.
    QFuture<void> clear();

    const IndexEntry* find(const QString& path) const;
    bool contains(const QString& path) const { return _entries.contains(path); }
    void set(const QString& path, IndexEntry entry);
    void remove(const QString& path);
    const QStringList& paths() const { return _order; }
    int size() const { return int(_order.size()); }

    QString filePath() const { return _filePath; }
    QByteArray toJson() const;

private:
    QString _filePath;
    QStringList _order;
    QHash<QString, IndexEntry> _entries;
    std::unique_ptr<QThreadPool> _writer; // one thread: saves land in order
    QByteArray _lastWritten;              // the content of the last save asked for
};
