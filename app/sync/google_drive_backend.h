#pragma once

#include "sync/sync_types.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPromise>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class GoogleAuthManager;
class QNetworkReply;

// The Drive v3 REST service roots; tests point them at a loopback server.
struct GoogleDriveEndpoints {
    QUrl api{QStringLiteral("https://www.googleapis.com/")};           // + "drive/v3/…"
    QUrl upload{QStringLiteral("https://www.googleapis.com/upload/")}; // + "drive/v3/…"
};

// The sync engine's remote side on Google Drive. Every synced file is a direct child of the
// chosen folder; its vault-relative path is kept in the application property "vestrelPath".
class GoogleDriveBackend : public QObject, public SyncBackend {
    Q_OBJECT
public:
    using FolderIdProvider = std::function<QString()>;

    GoogleDriveBackend(GoogleAuthManager* auth, FolderIdProvider folderId,
                       GoogleDriveEndpoints endpoints = {}, QObject* parent = nullptr);

    // Time without progress after which a request is abandoned as offline.
    void setRequestTimeout(int milliseconds) { _timeoutMs = milliseconds; }

    QFuture<SyncAccount> signIn() override;
    QFuture<bool> restoreSession() override;
    QFuture<void> signOut() override;
    QFuture<QList<RemoteFile>> listRemote() override;
    QFuture<RemoteFile> upload(const QString& path, const QByteArray& bytes,
                               const QString& existingId) override;
    QFuture<QByteArray> download(const QString& id) override;
    QFuture<void> remove(const QString& id) override;
    QFuture<SyncFolder> createSyncFolder(const QString& name) override;
    QFuture<QList<SyncFolder>> listSyncFolders() override;
    std::optional<SyncAccount> account() const override { return _account; }
    void cancelSignIn() override;

private:
    struct Request {
        QByteArray verb;
        QUrl url;
        QByteArray body;
        QByteArray contentType;
    };
    // Runs one request with the current authorisation; 401 and 403 become SyncAuthException,
    // socket failures and time-outs SyncOfflineException, other HTTP failures SyncException.
    QFuture<QByteArray> _run(Request request);
    QFuture<QJsonObject> _runJson(Request request);
    QFuture<SyncAccount> _loadAccount();
    std::optional<QString> _folder(QString* error) const;
    using Params = QList<QPair<QString, QString>>;
    QUrl _url(const QUrl& root, const QString& path, const Params& params) const;
    void _listPage(const QString& query, const QString& fields, int pageSize,
                   const QString& pageToken, std::shared_ptr<QList<QJsonObject>> received,
                   std::shared_ptr<QPromise<QList<QJsonObject>>> promise);
    QFuture<QList<QJsonObject>> _listAll(const QString& query, const QString& fields, int pageSize);

    GoogleAuthManager* _auth;
    FolderIdProvider _folderId;
    GoogleDriveEndpoints _endpoints;
    int _timeoutMs = 60000;
    std::optional<SyncAccount> _account;
    bool _accountUnconfirmed = false; // restored without network: named at the next listing
};
