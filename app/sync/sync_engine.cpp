/*
 * Compares three digests for each path (the file on disk, the remote file and the index entry last
 * agreed) and makes the sides match, one path at a time. syncNow gathers the state of a sync in a
 * shared Run: it scans the vault on a worker thread, lists the remote folder, then hands over to
 * _continue, which calls _visit for one path after another. _complete saves the index and _fail
 * turns an exception into a status; both end in _finish, which frees the engine for the next sync.
 * The index must be loaded by start before syncNow does any work. _busy keeps a second sync out
 * and stops the index from being cleared during a run.
 */
#include "sync/sync_engine.h"

#include "platform/file_ops.h"
#include "settings/vestrel_settings.h"
#include "sync/future_utils.h"
#include "sync/sync_paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPromise>
#include <QStandardPaths>
#include <QSysInfo>
#include <QtConcurrent>

using syncutil::whenDone;

// The state of one sync. The callbacks hold it through a shared_ptr, so it lives as long as a step
// is still pending. The maps and paths are filled before the first _continue, and from then on
// only next, conflicts and skipped change.
struct SyncEngine::Run {
    QPromise<void> promise;
    QString vault;
    QHash<QString, QString> local;     // relative path -> digest
    QHash<QString, RemoteFile> remote; // relative path -> remote file
    // Local files in scan order, then paths found only remotely, then paths known only to the
    // index. With local a, b, remote b, c and index a, d the order is a, b, c, d.
    QStringList paths;                 // visiting order
    qsizetype next = 0;
    int conflicts = 0;
    QStringList skipped; // remote paths never written because they would leave the vault
};

namespace {

// The hex text is lower case and is compared as a plain string with the remote digest.
QString md5Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// The digest of the file at path now, or none when it cannot be read.
std::optional<QString> digestOf(const QString& path) {
    QByteArray bytes;
    if (!QFileInfo(path).isFile() || !fileops::readAll(path, &bytes))
        return std::nullopt;
    return md5Hex(bytes);
}

// Writes bytes over path through a ".tmp" sibling, so a failure never leaves half a file.
void writeReplacing(const QString& path, const QByteArray& bytes) {
    const QString temp = path + QStringLiteral(".tmp");
    QString reason;
    if (!fileops::writeFlushed(temp, bytes, &reason) ||
        !fileops::replaceFile(temp, path, &reason)) {
        // Clears away the temporary file after either step failed; reason already holds the text
        // for the exception.
        fileops::removeFile(temp);
        throw SyncException(
            QStringLiteral("Could not write %1: %2").arg(QDir::toNativeSeparators(path), reason));
    }
}

// The recursion hands vault down unchanged, so that the same prefix is cut off at every depth and
// the results stay relative to the vault, not to the subfolder. The caller passes a cleaned path,
// because the prefix is cut by length alone.
void scanFolder(const QString& folder, const QString& vault, QList<QPair<QString, QString>>& out) {
    QDir dir(folder);
    // Hidden entries are listed so that they can be skipped by name on every platform; links
    // are never followed.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden |
                              QDir::System | QDir::NoSymLinks,
                          QDir::Name | QDir::DirsLast);
    for (const QFileInfo& entry : entries) {
        // A folder whose name starts with a dot is skipped with everything below it, since the
        // recursion never enters it.
        if (entry.isSymLink() || entry.fileName().startsWith(QLatin1Char('.')))
            continue;
        if (entry.isDir()) {
            scanFolder(entry.filePath(), vault, out);
            continue;
        }
        if (!syncpaths::isSyncableFile(entry.fileName()))
            continue;
        // With the vault "/data/vault", the entry "/data/vault/a/b.md" leaves "/a/b.md" and then
        // "a/b.md". A vault that is the root "/" already ends in the slash, so there is none left
        // to remove.
        QString relative = entry.filePath().mid(vault.size());
        if (relative.startsWith(QLatin1Char('/')))
            relative.remove(0, 1);
        if (!syncpaths::isSafeSyncPath(relative))
            continue; // a name the other side could not hold safely stays local only
        QByteArray bytes;
        if (!fileops::readAll(entry.filePath(), &bytes))
            continue;
        out.append({relative, md5Hex(bytes)});
    }
}

} // namespace

// The backend is kept as a plain pointer and is not deleted here, so it must outlive the engine.
SyncEngine::SyncEngine(SyncBackend* backend, std::shared_ptr<VestrelSettings> settings,
                       QObject* parent)
    : QObject(parent), _backend(backend), _settings(std::move(settings)) {}

SyncEngine::~SyncEngine() = default;

void SyncEngine::_notify() {
    if (!_disposed)
        emit changed();
}

// Emits changed even when the status stays the same. After dispose the last status is kept and
// nothing is emitted.
void SyncEngine::_setStatus(SyncStatus status) {
    if (_disposed)
        return;
    _status = status;
    emit changed();
}

void SyncEngine::_checkIndexBinding() {
    if (!_index)
        return;
    // The first check after loading only notes which folder and vault the index belongs to. There
    // is nothing to compare with yet, so a freshly loaded index is kept.
    if (!_bound) {
        _boundFolderId = _settings->syncFolderId;
        _boundVault = _settings->syncVaultPath;
        _bound = true;
        return;
    }
    if (_busy)
        return; // a running sync keeps its index; the check runs again when it ends
    // An empty folder id does not count as a switch, and the last real id stays bound. Going from
    // folder A to none and back to A keeps the index, while going from A to none to B clears it.
    const bool folderSwitched =
        _settings->syncFolderId != _boundFolderId && !_settings->syncFolderId.isEmpty();
    const bool vaultSwitched = _settings->syncVaultPath != _boundVault;
    _boundVault = _settings->syncVaultPath;
    if (!_settings->syncFolderId.isEmpty())
        _boundFolderId = _settings->syncFolderId;
    if ((folderSwitched || vaultSwitched) && _index->size() > 0)
        _index->clear();
}

void SyncEngine::cancelSignIn() {
    _backend->cancelSignIn();
}

// Loads the index, binds it to the current settings, then restores the session, in that order. The
// future finishes normally on failures too, and the outcome shows in the status. If the index
// cannot be loaded, _index stays null and syncNow returns without doing anything.
QFuture<void> SyncEngine::start() {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> result = promise->future();
    whenDone(
        SyncIndex::load(_indexFolder), this,
        [this, promise](std::shared_ptr<SyncIndex> index) {
            _index = std::move(index);
            _checkIndexBinding();
            // The unique connection keeps a second start from attaching the check twice.
            connect(_settings.get(), &VestrelSettings::changed, this,
                    &SyncEngine::_checkIndexBinding, Qt::UniqueConnection);
            // A stored value below 1 means no sync is on record, and _lastSyncTime stays an
            // invalid date.
            if (_settings->lastSyncEpochMs >= 1)
                _lastSyncTime = QDateTime::fromMSecsSinceEpoch(_settings->lastSyncEpochMs);
            // With sync turned off the backend is not asked to restore a session at all.
            if (!_settings->syncEnabled) {
                _setStatus(SyncStatus::disabled);
                promise->finish();
                return;
            }
            whenDone(
                _backend->restoreSession(), this,
                [this, promise](bool restored) {
                    if (!restored)
                        _setStatus(SyncStatus::signedOut);
                    else
                        _setStatus(_settings->syncFolderId.isEmpty() ? SyncStatus::needsFolder
                                                                     : SyncStatus::idle);
                    promise->finish();
                },
                [this, promise](std::exception_ptr) {
                    // An exception while restoring is treated like a session that could not be
                    // restored, so the user can sign in again.
                    _setStatus(SyncStatus::signedOut);
                    promise->finish();
                });
        },
        [promise](std::exception_ptr) { promise->finish(); });
    return result;
}

// Only a successful sign-in turns on syncEnabled, without which syncNow returns at once. A failed
// or cancelled one leaves settings and status alone and passes its exception to the caller.
QFuture<SyncAccount> SyncEngine::signIn() {
    auto promise = std::make_shared<QPromise<SyncAccount>>();
    promise->start();
    QFuture<SyncAccount> result = promise->future();
    whenDone(
        _backend->signIn(), this,
        [this, promise](SyncAccount account) {
            _settings->update([this] { _settings->syncEnabled = true; });
            _setStatus(_settings->syncFolderId.isEmpty() ? SyncStatus::needsFolder
                                                         : SyncStatus::idle);
            if (_message && !_disposed)
                _message(QStringLiteral("Signed in as ") + account.label);
            promise->addResult(account);
            promise->finish();
        },
        [promise](std::exception_ptr error) {
            promise->setException(error);
            promise->finish();
        });
    return result;
}

// Signs out of the backend, clears the index, then resets the settings. Each step goes on when the
// one before it failed, so the engine always ends up disabled. With the index empty, the first
// sync after a new sign-in deletes nothing: a path without an entry is only copied, matched or
// treated as a conflict.
QFuture<void> SyncEngine::signOut() {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> result = promise->future();
    auto rest = [this, promise] {
        auto finishSignOut = [this, promise] {
            _hasLocalChanges = false;
            _settings->update([this] {
                _settings->syncEnabled = false;
                _settings->syncFolderId.clear();
                _settings->syncFolderName.clear();
            });
            _setStatus(SyncStatus::disabled);
            promise->finish();
        };
        // The index is null when start has not loaded it, and then there is nothing to clear.
        if (_index)
            whenDone(_index->clear(), this, finishSignOut,
                     [finishSignOut](std::exception_ptr) { finishSignOut(); });
        else
            finishSignOut();
    };
    whenDone(_backend->signOut(), this, rest, [rest](std::exception_ptr) { rest(); });
    return result;
}

QFuture<QList<SyncFolder>> SyncEngine::listFolders() {
    return _backend->listSyncFolders();
}

QFuture<SyncFolder> SyncEngine::createFolder(const QString& name) {
    auto promise = std::make_shared<QPromise<SyncFolder>>();
    promise->start();
    QFuture<SyncFolder> result = promise->future();
    whenDone(
        _backend->createSyncFolder(name), this,
        [this, promise](SyncFolder folder) {
            // The new folder is selected before the result is delivered, so the caller need not
            // call selectFolder itself.
            selectFolder(folder);
            promise->addResult(folder);
            promise->finish();
        },
        [promise](std::exception_ptr error) {
            promise->setException(error);
            promise->finish();
        });
    return result;
}

// Changes only the settings and the status. The index is checked against the new folder in
// _checkIndexBinding, which start connects to the settings' changed signal.
QFuture<void> SyncEngine::selectFolder(const SyncFolder& folder) {
    _settings->update([this, folder] {
        _settings->syncFolderId = folder.id;
        _settings->syncFolderName = folder.name;
    });
    _setStatus(_settings->syncFolderId.isEmpty() ? SyncStatus::needsFolder : SyncStatus::idle);
    return syncutil::readyVoid();
}

QFuture<QString> SyncEngine::vaultDir() {
    QString path = _settings->syncVaultPath;
    if (path.isEmpty())
        path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
               QStringLiteral("/Yorv");
    // Forward slashes and no trailing slash are what noteLocalSave relies on when it compares a
    // saved path with _vaultPath.
    path = QDir::cleanPath(QDir::fromNativeSeparators(path));
    _vaultPath = path;
    QDir().mkpath(path);
    return syncutil::ready(path);
}

QString SyncEngine::_toAbsolute(const QString& vault, const QString& relative) const {
    return QDir::toNativeSeparators(vault + QLatin1Char('/') + relative);
}

bool SyncEngine::_insideVault(const QString& vault, const QString& absolute) const {
    // The folder that will hold the file must resolve (links included) inside the vault.
    const QString root = QFileInfo(vault).canonicalFilePath();
    // canonicalFilePath returns an empty string for a folder that does not exist, so the caller
    // must create the parent first or the check fails.
    const QString parent = QFileInfo(QFileInfo(absolute).absolutePath()).canonicalFilePath();
    if (root.isEmpty() || parent.isEmpty())
        return false;
    // The added slash keeps a neighbour such as "/data/vault2" from passing as part of
    // "/data/vault".
    return parent == root || parent.startsWith(root + QLatin1Char('/'));
}

QList<QPair<QString, QString>> SyncEngine::scanLocal(const QString& vault) {
    QList<QPair<QString, QString>> out;
    const QFileInfo info(vault);
    if (!info.exists())
        return out;
    // Throwing ends the sync. An empty list would instead make the indexed files look deleted on
    // this side.
    if (!info.isDir() || !info.isReadable())
        throw SyncException(QStringLiteral("The vault folder %1 cannot be read.")
                                .arg(QDir::toNativeSeparators(vault)));
    scanFolder(QDir::cleanPath(vault), QDir::cleanPath(vault), out);
    return out;
}

QFuture<void> SyncEngine::syncNow() {
    // A call during a running sync is neither queued nor joined to it: the returned future is
    // already finished.
    if (_busy || _disposed || !_settings->syncEnabled)
        return syncutil::readyVoid();
    if (!_backend->account()) {
        _setStatus(SyncStatus::signedOut);
        return syncutil::readyVoid();
    }
    if (_settings->syncFolderId.isEmpty()) {
        _setStatus(SyncStatus::needsFolder);
        return syncutil::readyVoid();
    }
    if (!_index)
        return syncutil::readyVoid();

    // Set before the status, because _setStatus emits changed and a slot that calls syncNow again
    // must be turned away by the check above.
    _busy = true;
    _setStatus(SyncStatus::syncing);
    auto run = std::make_shared<Run>();
    run->promise.start();
    QFuture<void> result = run->promise.future();

    auto fail = [this, run](std::exception_ptr error) { _fail(run, error); };
    whenDone(
        vaultDir(), this,
        [this, run, fail](QString vault) {
            run->vault = vault;
            // Reading and hashing the files may take long, so it runs on a worker thread.
            // scanLocal is static and gets its own copy of the path, so it touches no state of the
            // engine.
            whenDone(
                QtConcurrent::run([vault] { return scanLocal(vault); }), this,
                [this, run, fail](QList<QPair<QString, QString>> scanned) {
                    for (const auto& [path, digest] : scanned) {
                        run->local.insert(path, digest);
                        run->paths.append(path);
                    }
                    whenDone(
                        _backend->listRemote(), this,
                        [this, run](QList<RemoteFile> listed) {
                            QStringList remoteOrder;
                            for (const RemoteFile& file : listed) {
                                // An unsafe path is never visited. It is noted once, and _complete
                                // reports it at the end.
                                if (!syncpaths::isSafeSyncPath(file.path)) {
                                    if (!run->skipped.contains(file.path))
                                        run->skipped.append(file.path);
                                    continue;
                                }
                                // When two remote files carry the same path, it is queued once and
                                // the file listed last is the one used.
                                if (!run->remote.contains(file.path))
                                    remoteOrder.append(file.path);
                                run->remote.insert(file.path, file);
                            }
                            for (const QString& path : remoteOrder) {
                                if (!run->local.contains(path))
                                    run->paths.append(path);
                            }
                            // Paths gone from both sides are visited too, so that _visit can drop
                            // their entries.
                            for (const QString& path : _index->paths()) {
                                if (!run->local.contains(path) && !run->remote.contains(path))
                                    run->paths.append(path);
                            }
                            _continue(run);
                        },
                        fail);
                },
                fail);
        },
        fail);
    return result;
}

// Works through the paths one after another. A step that is done at once goes round the loop, so a
// long list of unchanged files does not deepen the stack. An asynchronous step leaves the method
// and calls it again when it finishes.
void SyncEngine::_continue(const std::shared_ptr<Run>& run) {
    while (true) {
        // Checked before each path, so after dispose the step under way still ends but no other
        // begins, and the index is not saved.
        if (_disposed) {
            _finish(run);
            return;
        }
        if (run->next >= run->paths.size()) {
            _complete(run);
            return;
        }
        // The position moves on before the visit, so that the callback resumes with the following
        // path.
        const QString path = run->paths.at(run->next++);
        std::optional<QFuture<void>> step;
        try {
            step = _visit(run, path);
        } catch (...) {
            // _visit can throw directly, for example when a conflict copy cannot be written. That
            // ends the run, and the remaining paths wait for the next one.
            _fail(run, std::current_exception());
            return;
        }
        if (step) {
            whenDone(
                *step, this, [this, run] { _continue(run); },
                [this, run](std::exception_ptr error) { _fail(run, error); });
            return;
        }
    }
}

// Decides by comparing both sides with the agreed digest. If the index and the disk hold X and the
// remote file holds Y, only the remote side changed and the file is downloaded. If the disk holds
// Z instead, both changed and both versions are kept. An empty result means the path is already
// dealt with.
std::optional<QFuture<void>> SyncEngine::_visit(const std::shared_ptr<Run>& run,
                                                const QString& path) {
    const auto localIt = run->local.constFind(path);
    const std::optional<QString> local =
        localIt == run->local.constEnd() ? std::nullopt : std::optional<QString>(*localIt);
    const auto remoteIt = run->remote.constFind(path);
    const std::optional<RemoteFile> remote =
        remoteIt == run->remote.constEnd() ? std::nullopt : std::optional<RemoteFile>(*remoteIt);
    const IndexEntry* entry = _index->find(path);
    const std::optional<QString> agreed = entry ? std::optional<QString>(entry->md5) : std::nullopt;
    const std::optional<QString> remoteMd5 =
        remote ? std::optional<QString>(remote->md5) : std::nullopt;

    // Reads remote without a check, as conflict below does, so both may be called only where a
    // remote file exists.
    auto record = [&] { _index->set(path, IndexEntry{remote->id, remote->md5}); };
    auto conflict = [&]() -> QFuture<void> {
        // The copy must exist before the download starts, because _pullFile replaces the file at
        // path. The copy is not in this run's list and is first looked at by the next sync.
        _makeConflictCopy(run, path);
        ++run->conflicts;
        return _pullFile(run, *remote, local);
    };

    // Without an entry the two sides never agreed on this path, so a file missing on one side
    // counts as new on the other, not as deleted.
    if (!entry) {
        if (!local && remote)
            return _pullFile(run, *remote, local);
        if (local && !remote)
            return _upload(run, path, QString());
        if (local && remote) {
            // Equal content on both sides, as when an already filled vault is first connected,
            // needs no transfer, only an entry.
            if (*local == remote->md5) {
                record();
                return std::nullopt;
            }
            return conflict();
        }
        return std::nullopt;
    }

    // A missing side differs from any agreed digest and so counts as changed. The branches for a
    // file present on one side only therefore read just the flag of the side that is there.
    const bool localChanged = local != agreed;
    const bool remoteChanged = remoteMd5 != agreed;
    if (local && remote) {
        if (!localChanged && !remoteChanged)
            return std::nullopt;
        if (!localChanged)
            return _pullFile(run, *remote, local);
        if (!remoteChanged)
            return _upload(run, path, remote->id);
        // Both sides changed, but to the same content, so only the entry is renewed.
        if (*local == remote->md5) {
            record();
            return std::nullopt;
        }
        return conflict();
    }
    // The remote file is gone. A local edit made since the last agreement wins and is uploaded as
    // a new file; an untouched local file is deleted as well.
    if (local && !remote) {
        if (localChanged)
            return _upload(run, path, QString());
        _deleteLocal(run, path);
        return std::nullopt;
    }
    // The mirror case: the local file is gone. A remote version that changed since is downloaded
    // again, otherwise the remote file is removed.
    if (!local && remote) {
        if (remoteChanged)
            return _pullFile(run, *remote, local);
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        QFuture<void> done = promise->future();
        whenDone(
            _backend->remove(remote->id), this,
            [this, path, promise] {
                // Dropped only after the remote removal succeeded. If that fails, the entry stays
                // and the next sync tries the deletion again.
                _index->remove(path);
                promise->finish();
            },
            [promise](std::exception_ptr error) {
                promise->setException(error);
                promise->finish();
            });
        return done;
    }
    _index->remove(path);
    return std::nullopt;
}

// Downloads one file and puts it in place only if the file on disk still has the digest
// expectedLocal, where no value means that no file may be there. When the file is left alone, the
// future still finishes normally and the run goes on.
QFuture<void> SyncEngine::_pullFile(const std::shared_ptr<Run>& run, const RemoteFile& remote,
                                    const std::optional<QString>& expectedLocal) {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> done = promise->future();
    whenDone(
        _backend->download(remote.id), this,
        [this, run, remote, expectedLocal, promise](QByteArray bytes) {
            try {
                // A remote file without a digest cannot be checked and is accepted as received.
                if (!remote.md5.isEmpty() && md5Hex(bytes) != remote.md5)
                    throw SyncException(
                        QStringLiteral("The download of %1 from Google Drive was incomplete.")
                            .arg(remote.path));
                const QString absolute = _toAbsolute(run->vault, remote.path);
                // The folder has to exist before _insideVault can resolve it.
                QDir().mkpath(QFileInfo(absolute).absolutePath());
                if (!_insideVault(run->vault, absolute)) {
                    // A linked folder can lead out of the vault even when the path itself looks
                    // harmless. The file is reported as skipped and gets no index entry.
                    if (!run->skipped.contains(remote.path))
                        run->skipped.append(remote.path);
                    promise->finish();
                    return;
                }
                // A save that came in after the scan is never overwritten: the path waits
                // for the next sync.
                if (digestOf(absolute) != expectedLocal) {
                    promise->finish();
                    return;
                }
                writeReplacing(absolute, bytes);
                // Recorded only after the write succeeded. An entry without the new content on
                // disk would make the old file look like a local edit.
                _index->set(remote.path, IndexEntry{remote.id, remote.md5});
                if (_reload)
                    _reload(absolute);
                promise->finish();
            } catch (...) {
                // This runs inside a callback, so the exception has to travel through the promise
                // to reach _fail.
                promise->setException(std::current_exception());
                promise->finish();
            }
        },
        [promise](std::exception_ptr error) {
            promise->setException(error);
            promise->finish();
        });
    return done;
}

// Reads the file again instead of relying on the scan, so a save made in between is uploaded too.
// An empty existingId is passed when no remote file is there to replace.
QFuture<void> SyncEngine::_upload(const std::shared_ptr<Run>& run, const QString& path,
                                  const QString& existingId) {
    QByteArray bytes;
    if (!fileops::readAll(_toAbsolute(run->vault, path), &bytes))
        return syncutil::readyVoid(); // gone since the scan; the next sync sees it
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> done = promise->future();
    whenDone(
        _backend->upload(path, bytes, existingId), this,
        [this, path, promise](RemoteFile uploaded) {
            // The entry takes the digest the backend reports. A file saved again during the upload
            // differs from it and is uploaded by the next sync.
            _index->set(path, IndexEntry{uploaded.id, uploaded.md5});
            promise->finish();
        },
        [promise](std::exception_ptr error) {
            promise->setException(error);
            promise->finish();
        });
    return done;
}

// When a newer save keeps the file, its index entry stays too, so the next sync sees a local
// change without a remote file and uploads it.
void SyncEngine::_deleteLocal(const std::shared_ptr<Run>& run, const QString& path) {
    const QString absolute = _toAbsolute(run->vault, path);
    // Only the version both sides agreed on is deleted; a save since the scan keeps the file.
    if (QFileInfo::exists(absolute) && digestOf(absolute) != run->local.value(path))
        return;
    _index->remove(path);
    if (QFileInfo::exists(absolute))
        QFile::remove(absolute);
    if (_reload)
        _reload(absolute);
}

// Takes the name from the settings, then the host name, then the word "device". Each name is
// tested after cleaning, because cleaning may leave nothing of it.
QString SyncEngine::_deviceName() const {
    QString name = syncpaths::sanitizeDeviceName(_settings->syncDeviceName);
    if (name.isEmpty())
        name = syncpaths::sanitizeDeviceName(_hostName.isEmpty() ? QSysInfo::machineHostName()
                                                                 : _hostName);
    return name.isEmpty() ? QStringLiteral("device") : name;
}

void SyncEngine::_makeConflictCopy(const std::shared_ptr<Run>& run, const QString& path) {
    const QString source = _toAbsolute(run->vault, path);
    QByteArray bytes;
    // With the file gone there is nothing to keep, and _pullFile then also leaves the path alone
    // because the digest no longer matches.
    if (!QFileInfo::exists(source))
        return;
    // Throwing here stops the run before the download could replace the only copy of the local
    // version.
    if (!fileops::readAll(source, &bytes))
        throw SyncException(QStringLiteral("Could not read %1 to keep a conflict copy.")
                                .arg(QDir::toNativeSeparators(source)));
    // The stamp is exact to the minute, so two conflicts on one file within a minute start from
    // the same name. It has no colon, which Windows does not allow in file names.
    const QString stamp = _now().toString(QStringLiteral("yyyy-MM-dd HHmm"));
    const QString first = syncpaths::conflictCopyPath(path, _deviceName(), stamp);
    // A copy of the same name made earlier with other content is kept: the new copy takes the
    // next free number.
    QString copy = first;
    // Tries "note copy.md", "note copy 2.md", "note copy 3.md" and so on. Each name is built from
    // first, so the numbers do not pile up. The loop also stops at a copy that already holds the
    // same bytes, which avoids a second one; a file that exists but cannot be read counts as
    // different.
    for (int n = 2;; ++n) {
        const QString absolute = _toAbsolute(run->vault, copy);
        const std::optional<QString> existing = digestOf(absolute);
        if (!QFileInfo::exists(absolute) || existing == md5Hex(bytes))
            break;
        const qsizetype dot = first.lastIndexOf(QLatin1Char('.'));
        copy = dot >= 1 ? first.left(dot) + QStringLiteral(" %1").arg(n) + first.mid(dot)
                        : first + QStringLiteral(" %1").arg(n);
    }
    const QString target = _toAbsolute(run->vault, copy);
    QDir().mkpath(QFileInfo(target).absolutePath());
    writeReplacing(target, bytes);
    if (_reload)
        _reload(target);
}

// Saves the index before anything is reported as done. If saving fails, the run ends in _fail, and
// neither the time of the last sync nor the idle status is set.
void SyncEngine::_complete(const std::shared_ptr<Run>& run) {
    whenDone(
        _index->save(), this,
        [this, run] {
            // dispose may have been called while the index was being saved.
            if (_disposed) {
                _finish(run);
                return;
            }
            _lastSyncTime = _now();
            _lastError.clear();
            // Skipped files do not make the sync fail: the status becomes idle and lastError
            // carries the notice. With five skipped paths it gives the count 5, the first three
            // names and an ellipsis.
            if (!run->skipped.isEmpty()) {
                QStringList shown = run->skipped.mid(0, 3);
                if (run->skipped.size() > 3)
                    shown.append(QStringLiteral("\u2026"));
                _lastError = (run->skipped.size() == 1
                                  ? QStringLiteral("Skipped 1 file on Google Drive whose path "
                                                   "would leave the vault: ")
                                  : QStringLiteral("Skipped %1 files on Google Drive whose paths "
                                                   "would leave the vault: ")
                                        .arg(run->skipped.size())) +
                             shown.join(QStringLiteral(", "));
            }
            _hasLocalChanges = false;
            const qint64 epochMs = _lastSyncTime.toMSecsSinceEpoch();
            _settings->update([this, epochMs] { _settings->lastSyncEpochMs = epochMs; });
            if (run->conflicts > 0 && _message) {
                _message(run->conflicts == 1
                             ? QStringLiteral("Sync: 1 conflict \u2014 both versions kept.")
                             : QStringLiteral("Sync: %1 conflicts \u2014 both versions kept.")
                                   .arg(run->conflicts));
            }
            _setStatus(SyncStatus::idle);
            _finish(run);
        },
        [this, run](std::exception_ptr error) { _fail(run, error); });
}

// Rethrows the stored exception to sort it by type. Handlers are tried in order, so the two
// specific types stand before SyncException. Entries already changed in this run stay in memory
// but are not saved here.
void SyncEngine::_fail(const std::shared_ptr<Run>& run, std::exception_ptr error) {
    SyncStatus status = SyncStatus::error;
    try {
        std::rethrow_exception(error);
    } catch (const SyncAuthException& e) {
        _lastError = e.message();
        status = SyncStatus::signedOut;
    } catch (const SyncOfflineException&) {
        // Being offline has its own status, so lastError keeps its earlier text.
        status = SyncStatus::offline;
    } catch (const SyncException& e) {
        _lastError = e.message();
    } catch (const std::exception& e) {
        _lastError = QString::fromUtf8(e.what());
    } catch (...) {
        _lastError = QStringLiteral("Unknown failure.");
    }
    _setStatus(status);
    _finish(run);
}

// Every run ends here, and its future finishes without an exception. _busy is cleared first
// because _checkIndexBinding returns early while it is set; this call catches up on a folder or
// vault switched during the run. The promise comes last, so whoever waits on it can start another
// sync at once.
void SyncEngine::_finish(const std::shared_ptr<Run>& run) {
    _busy = false;
    _checkIndexBinding();
    _notify();
    run->promise.finish();
}

void SyncEngine::noteLocalSave(const QString& path) {
    if (!_backend->account())
        return;
    // Until vaultDir has run, the vault path is unknown and a save at any path counts.
    if (!_vaultPath.isEmpty()) {
        const QString saved = QDir::fromNativeSeparators(path);
        if (saved != _vaultPath && !saved.startsWith(_vaultPath + QLatin1Char('/')))
            return;
    }
    // Only the first save raises the flag and notifies; later ones change nothing until it is
    // cleared.
    if (!_hasLocalChanges) {
        _hasLocalChanges = true;
        _notify();
    }
}

// Does not end a running sync itself: _continue sees the flag before its next path. Clearing the
// callbacks and connections keeps steps still under way from reaching receivers that may be gone.
void SyncEngine::dispose() {
    _disposed = true;
    _reload = nullptr;
    _message = nullptr;
    disconnect(this, &SyncEngine::changed, nullptr, nullptr);
}
