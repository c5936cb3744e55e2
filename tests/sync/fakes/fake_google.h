#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <vector>

class QHttpServerRequest;
class QTcpSocket;

// A stand-in for Google's services on 127.0.0.1: the Drive v3 REST requests the sync uses
// (about, files.list with paging, multipart create and update, media download, trash, folder
// create) and the OAuth authorise and token endpoints with PKCE. It checks what a real service
// would reject (unknown tokens, wrong query forms, a verifier that does not match the challenge)
// and can drop connections from a chosen request on to imitate a failing network.
class FakeGoogleServer : public QAbstractHttpServer {
public:
    struct File {
        QString id;
        QString name;
        QString mimeType = QStringLiteral("text/markdown");
        QStringList parents;
        QJsonObject appProperties;
        QByteArray content;
        bool hasMd5 = true;
        bool trashed = false;
        QString modifiedTime;
        QString md5() const;
    };

    enum class Fault {
        none,
        dropBefore, // from request k on, every connection is cut before the request is handled
        dropAfter,  // request k is handled, then it and everything after are cut
        stall,      // request k is never answered
        status,     // request k is answered with the given HTTP status
    };

    FakeGoogleServer();

    QUrl baseUrl() const { return _base; }
    QUrl authorizationUrl() const { return _base.resolved(QUrl("o/oauth2/v2/auth")); }
    QUrl tokenUrl() const { return _base.resolved(QUrl("token")); }

    // The registered client.
    QString clientId =
        QStringLiteral("123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com");
    QString clientSecret = QStringLiteral("GOCSPX-fake0secret0for0tests000000");
    QString email = QStringLiteral("writer@example.com");
    int tokenLifetimeSecs = 3600;

    // Drive content.
    QString addFolder(const QString& name, const QString& parent = QStringLiteral("root"));
    QString addFile(const QString& folder, const QString& name, const QByteArray& content,
                    const QString& vestrelPath = QString(), bool hasMd5 = true);
    File* file(const QString& id);
    // Files directly in folder, not trashed and not folders, in creation order.
    QList<const File*> children(const QString& folder) const;
    const std::vector<File>& allFiles() const { return _files; }

    // Tokens: issue a pair without the browser flow, or make every access token stale.
    QPair<QString, QString> issueTokens();
    void expireAccessTokens();
    void revokeAll();
    int refreshCount() const { return _refreshes; }
    int pkceVerifications() const { return _pkceVerified; }

    // Faults, counted from the next request (1 = the next one).
    void injectFault(int k, Fault fault, int status = 0);
    void heal();
    // True while an injected fault has not been reached yet.
    bool faultPending() const { return _fault != Fault::none && _requestCount < _faultAt; }
    bool networkDown() const { return _down; }

    // Requests handled so far ("GET /drive/v3/files?…"), including dropped ones.
    int requestCount() const { return _requestCount; }
    const QStringList& requestLog() const { return _log; }
    int countRequests(const QString& prefix) const;
    void resetLog();

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    struct Reply {
        Reply(int status = 200, QByteArray body = {}, QByteArray contentType = "application/json")
            : status(status), body(std::move(body)), contentType(std::move(contentType)) {}
        int status;
        QByteArray body;
        QByteArray contentType;
        QList<QPair<QByteArray, QByteArray>> headers;
    };
    struct PendingCode {
        QString challenge;
        QString redirectUri;
    };

    Reply _route(const QHttpServerRequest& request);
    Reply _authorize(const QHttpServerRequest& request);
    Reply _token(const QHttpServerRequest& request);
    Reply _drive(const QHttpServerRequest& request, const QString& path);
    Reply _list(const QHttpServerRequest& request);
    Reply _upload(const QHttpServerRequest& request, const QString& id);
    bool _authorized(const QHttpServerRequest& request) const;
    QString _newId();
    QJsonObject _tokenAnswer(bool withRefresh);

    QUrl _base;
    std::vector<File> _files;
    QHash<QString, QDateTime> _accessTokens;
    QSet<QString> _refreshTokens;
    QHash<QString, PendingCode> _codes;
    int _refreshes = 0;
    int _pkceVerified = 0;
    int _nextId = 1;

    int _requestCount = 0;
    QStringList _log;
    int _faultAt = 0;
    Fault _fault = Fault::none;
    int _faultStatus = 0;
    bool _down = false;
};
