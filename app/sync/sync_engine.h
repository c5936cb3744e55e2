#pragma once

#include "sync/sync_index.h"
#include "sync/sync_types.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class VestrelSettings;

// What the sync views show. The order matters to them.
enum class SyncStatus { disabled, signedOut, needsFolder, idle, syncing, offline, error };

// Keeps the vault folder in step with one remote folder. A sync runs only when asked; it compares
// each file's digest on disk, remotely and as last agreed (the index), and uploads, downloads,
// deletes on one side, records a match, or keeps both versions when both changed. Notifies
// through changed() whenever its status or flags change. Lives on the UI thread.
class SyncEngine : public QObject {
    Q_OBJECT
public:
    using PathCallback = std::function<void(const QString& path)>;
    using MessageCallback = std::function<void(const QString& text)>;
    using Clock = std::function<QDateTime()>;

    SyncEngine(SyncBackend* backend, std::shared_ptr<VestrelSettings> settings,
               QObject* parent = nullptr);
    ~SyncEngine() override;

    // Called with the absolute path of a file the sync changed or deleted, so that an open tab
    // without unsaved edits can reload it.
    void setReloadCallback(PathCallback callback) { _reload = std::move(callback); }
    // Called with a short text to show as a transient notice.
    void setMessageCallback(MessageCallback callback) { _message = std::move(callback); }

    // Where the index file lives (the application-support folder when empty).
    void setIndexFolder(const QString& folder) { _indexFolder = folder; }
    void setClockForTesting(Clock clock) { _clock = std::move(clock); }
    void setHostNameForTesting(const QString& name) { _hostName = name; }

    QFuture<void> start();
    QFuture<SyncAccount> signIn();
    // Abandons a sign-in that waits for the browser; the signIn future fails.
    void cancelSignIn();
    QFuture<void> signOut();
    QFuture<QList<SyncFolder>> listFolders();
    QFuture<SyncFolder> createFolder(const QString& name);
    QFuture<void> selectFolder(const SyncFolder& folder);
    // The vault folder, created if missing.
    QFuture<QString> vaultDir();
    // One full sync. Never fails toward the caller: the outcome is the status and lastError.
    QFuture<void> syncNow();
    // A file was saved at path.
    void noteLocalSave(const QString& path);
    // Stops publishing changes; a running sync stops at its next path without saving the index.
    void dispose();

    SyncStatus status() const { return _status; }
    QString lastError() const { return _lastError; }
    QDateTime lastSyncTime() const { return _lastSyncTime; }
    bool hasLocalChanges() const { return _hasLocalChanges; }
    bool busy() const { return _busy; }
    bool disposed() const { return _disposed; }
    QString vaultPath() const { return _vaultPath; }
    std::optional<SyncAccount> account() const { return _backend->account(); }
    SyncIndex* index() const { return _index.get(); }

    // The digests of the syncable files of vault by relative path, in scan order. Throws when
    // the folder exists but cannot be listed.
    static QList<QPair<QString, QString>> scanLocal(const QString& vault);

signals:
    void changed();

private:
    struct Run;

    void _setStatus(SyncStatus status);
    // Forgets the index when the remote folder or the vault is no longer the one it describes:
    // its entries would otherwise read as deletions on the next sync.
    void _checkIndexBinding();
    void _notify();
    void _continue(const std::shared_ptr<Run>& run);
    // Acts on one path; returns a future when the action is asynchronous.
    std::optional<QFuture<void>> _visit(const std::shared_ptr<Run>& run, const QString& path);
    QFuture<void> _pullFile(const std::shared_ptr<Run>& run, const RemoteFile& remote,
                            const std::optional<QString>& expectedLocal);
    QFuture<void> _upload(const std::shared_ptr<Run>& run, const QString& path,
                          const QString& existingId);
    void _deleteLocal(const std::shared_ptr<Run>& run, const QString& path);
    void _makeConflictCopy(const std::shared_ptr<Run>& run, const QString& path);
    void _complete(const std::shared_ptr<Run>& run);
    void _fail(const std::shared_ptr<Run>& run, std::exception_ptr error);
    void _finish(const std::shared_ptr<Run>& run);
    QString _toAbsolute(const QString& vault, const QString& relative) const;
    bool _insideVault(const QString& vault, const QString& absolute) const;
    QString _deviceName() const;
    QDateTime _now() const { return _clock ? _clock() : QDateTime::currentDateTime(); }

    SyncBackend* _backend;
    std::shared_ptr<VestrelSettings> _settings;
    PathCallback _reload;
    MessageCallback _message;
    Clock _clock;
    QString _hostName;
    QString _indexFolder;

    SyncStatus _status = SyncStatus::disabled;
    QString _lastError;
    QDateTime _lastSyncTime;
    bool _hasLocalChanges = false;
    std::shared_ptr<SyncIndex> _index;
    bool _busy = false;
    bool _disposed = false;
    QString _vaultPath;
    // The remote folder and vault setting the index was built for.
    QString _boundFolderId;
    QString _boundVault;
    bool _bound = false;
};
