/*
 * Signs in to Google Drive and lists, uploads, downloads and trashes files there, with results
 * delivered through futures. Requests go through _run, which first obtains the Authorization
 * header from the signed-in client, then sends and sorts failures into offline, authorisation and
 * general exceptions; _runJson adds parsing, and _listAll adds paging on top of that. The public
 * methods build the request and turn the JSON answer into their own result type. Sign-in has to
 * come first, and listRemote and upload also need a chosen folder. The account and its
 * "unconfirmed" flag are shared between restoring a session, which may set a provisional name, and
 * listing, which replaces it.
 */
#include "sync/google_drive_backend.h"

#include "sync/future_utils.h"
#include "sync/google_auth.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPromise>
#include <QRandomGenerator>

using syncutil::whenDone;

namespace {

// Drive marks folders by this MIME type alone, so it serves both to keep folders out of the file
// listing and to find or create them.
const QString folderMime = QStringLiteral("application/vnd.google-apps.folder");

// Everything but letters, digits and "-._~" is escaped, so "id, name" becomes "id%2C%20name". It
// is also used for file ids in paths, where a "/" turns into "%2F" and cannot start a new path
// segment.
QString encodeQueryValue(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// Draws random separators until one does not occur in the media, because a match inside the
// content would end that part early. The result is 5 + 32 = 37 characters, below the 70 that MIME
// allows, and needs no quoting in the Content-Type header.
QByteArray makeBoundary(const QByteArray& content) {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    while (true) {
        QByteArray boundary = "yorv_";
        // bounded(62) yields 0 to 61, matching the 26 + 26 + 10 characters of the alphabet; the
        // number has to change together with it.
        for (int i = 0; i < 32; ++i)
            boundary += alphabet[QRandomGenerator::global()->bounded(62)];
        if (!content.contains(boundary))
            return boundary;
    }
}

// One multipart/related body: the JSON metadata, then the media.
QByteArray multipartBody(const QByteArray& boundary, const QJsonObject& metadata,
                         const QByteArray& media, const QByteArray& mediaType) {
    QByteArray body;
    body += "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n";
    body += QJsonDocument(metadata).toJson(QJsonDocument::Compact);
    // The blank line (a double CRLF) separates a part's headers from its content. The length
    // counts the media bytes alone, not the CRLF that follows them.
    body += "\r\n--" + boundary + "\r\nContent-Type: " + mediaType +
            "\r\nContent-Length: " + QByteArray::number(media.size()) + "\r\n\r\n";
    body += media;
    // This leading CRLF belongs to the separator, not to the media, so the content arrives without
    // an added line end. The trailing "--" marks the end of the last part.
    body += "\r\n--" + boundary + "--\r\n";
    return body;
}

bool isSocketLevel(QNetworkReply::NetworkError error) {
    // Connection errors (1–99) and proxy errors (101–199) mean the service was not reached.
    const int code = int(error);
    return (code >= 1 && code < 100) || (code >= 101 && code < 200);
}

// Builds the failure callback that the methods here pass to whenDone, so an error from an inner
// step reaches the caller's future unchanged. The promise is held by shared_ptr because QPromise
// can only be moved, while std::function needs a copyable callable. Both calls are needed:
// setException alone does not finish the future.
template <typename T>
std::function<void(std::exception_ptr)> rejectInto(std::shared_ptr<QPromise<T>> promise) {
    return [promise](std::exception_ptr error) {
        promise->setException(error);
        promise->finish();
    };
}

} // namespace

GoogleDriveBackend::GoogleDriveBackend(GoogleAuthManager* auth, FolderIdProvider folderId,
                                       GoogleDriveEndpoints endpoints, QObject* parent)
    : QObject(parent), _auth(auth), _folderId(std::move(folderId)),
      _endpoints(std::move(endpoints)) {}

// The path is resolved relative to the root, so the root needs a trailing slash: "/upload/" gives
// "/upload/drive/v3/files", whereas "/upload" would lose its last segment. Keys are inserted as
// they stand; only values are escaped, which is what lets the query be set in strict mode.
QUrl GoogleDriveBackend::_url(const QUrl& root, const QString& path, const Params& params) const {
    QUrl url = root.resolved(QUrl(QStringLiteral("drive/v3/") + path));
    QStringList parts;
    for (const auto& [key, value] : params)
        parts.append(key + QLatin1Char('=') + encodeQueryValue(value));
    if (!parts.isEmpty())
        url.setQuery(parts.join(QLatin1Char('&')), QUrl::StrictMode);
    return url;
}

// Asks the provider on every call, so a newly chosen folder counts from the next operation on. A
// missing provider is treated like an empty id. The error pointer must not be null, and it is
// written only when nothing is returned.
std::optional<QString> GoogleDriveBackend::_folder(QString* error) const {
    const QString id = _folderId ? _folderId() : QString();
    if (id.isEmpty()) {
        *error = QStringLiteral("No sync folder selected (Settings \u2192 Sync).");
        return std::nullopt;
    }
    return id;
}

// Sends one request and gives the raw response body. Without a signed-in client it fails at once;
// otherwise the request waits until the client has supplied its header, which may involve a token
// refresh. A failure of that step is passed on by rejectInto and nothing is sent.
QFuture<QByteArray> GoogleDriveBackend::_run(Request request) {
    GoogleAuthorizedClient* client = _auth ? _auth->authorizedClient() : nullptr;
    if (!client)
        return syncutil::failed<QByteArray>(
            SyncAuthException(QStringLiteral("Not signed in to Google.")));
    auto promise = std::make_shared<QPromise<QByteArray>>();
    promise->start();
    QFuture<QByteArray> result = promise->future();
    // Obtaining the header can take a network round trip. The guarded pointer becomes null if the
    // manager is destroyed in the meantime, and the callback checks it before use.
    QPointer<QNetworkAccessManager> network = client->network();
    const int timeoutMs = _timeoutMs;
    whenDone(
        client->authorization(), this,
        [this, request, promise, network, timeoutMs](QByteArray authorization) {
            if (!network) {
                promise->setException(std::make_exception_ptr(
                    SyncAuthException(QStringLiteral("Not signed in to Google."))));
                promise->finish();
                return;
            }
            QNetworkRequest http(request.url);
            http.setRawHeader("Authorization", authorization);
            http.setRawHeader("Accept", "application/json");
            http.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Yorv"));
            // Abandoned after this long without any progress; this Qt version reports that as a
            // cancelled operation, which nothing else here causes.
            http.setTransferTimeout(timeoutMs);
            // Requests without a body, such as listings and downloads, leave the type empty and
            // send no Content-Type header.
            if (!request.contentType.isEmpty())
                http.setHeader(QNetworkRequest::ContentTypeHeader, request.contentType);
            QNetworkReply* reply =
                request.body.isNull() && request.verb == "GET"
                    ? network->get(http)
                    : network->sendCustomRequest(http, request.verb, request.body);
            connect(reply, &QNetworkReply::finished, this, [reply, promise] {
                // The reply is still emitting its signal here, so it must be deleted later from
                // the event loop rather than directly. Reading it in this same callback remains
                // possible.
                reply->deleteLater();
                // Without an HTTP response the attribute is missing and converts to 0, which is
                // how the branches below tell "no answer" from "an answer with an error status".
                const int status =
                    reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                const QByteArray body = reply->isOpen() ? reply->readAll() : QByteArray();
                std::exception_ptr failure;
                // Tested first because these two codes, 5 and 4, also lie in the range
                // isSocketLevel accepts; further down, a timeout would be reported as a connection
                // failure.
                if (reply->error() == QNetworkReply::OperationCanceledError ||
                    reply->error() == QNetworkReply::TimeoutError) {
                    failure = std::make_exception_ptr(SyncOfflineException(
                        SyncOfflineException::Kind::timeout,
                        QStringLiteral("Google Drive did not answer in time.")));
                } else if (reply->error() != QNetworkReply::NoError && status == 0) {
                    const QString text =
                        QStringLiteral("Could not reach Google Drive: ") + reply->errorString();
                    // Only connection and proxy errors count as being offline. Others without a
                    // status, such as an unsupported protocol (301), become a general
                    // SyncException.
                    if (isSocketLevel(reply->error()))
                        failure = std::make_exception_ptr(
                            SyncOfflineException(SyncOfflineException::Kind::socket, text));
                    else
                        failure = std::make_exception_ptr(SyncException(text));
                } else if (status == 401 || status == 403) {
                    // Both statuses become the exception type that restoreSession treats as a lost
                    // sign-in, unlike the other failures.
                    failure = std::make_exception_ptr(SyncAuthException(
                        QStringLiteral("Google Drive access was denied (%1). Sign in again.")
                            .arg(status)));
                } else if (status < 200 || status >= 300 ||
                           reply->error() != QNetworkReply::NoError) {
                    // Connection cut after the status line: the answer is incomplete.
                    if (status >= 200 && status < 300 && isSocketLevel(reply->error())) {
                        failure = std::make_exception_ptr(
                            SyncOfflineException(SyncOfflineException::Kind::socket,
                                                 QStringLiteral("Could not reach Google Drive: ") +
                                                     reply->errorString()));
                    } else {
                        // Qt reports HTTP errors such as 404 as reply errors too, but the body is
                        // still readable and may hold Google's explanation under error.message. If
                        // it is not JSON, the chained lookups yield empty values and the text ends
                        // after the status: "Google Drive request failed (500)".
                        const QJsonObject error = QJsonDocument::fromJson(body)
                                                      .object()
                                                      .value(QStringLiteral("error"))
                                                      .toObject();
                        const QString message = error.value(QStringLiteral("message")).toString();
                        failure = std::make_exception_ptr(SyncException(
                            QStringLiteral("Google Drive request failed (%1)%2")
                                .arg(status)
                                .arg(message.isEmpty() ? QString()
                                                       : QStringLiteral(": ") + message)));
                    }
                }
                if (failure)
                    promise->setException(failure);
                else
                    promise->addResult(body);
                promise->finish();
            });
        },
        rejectInto(promise));
    return result;
}

// Runs a request whose answer has to be a JSON object. An empty body, broken JSON or a top-level
// array fails with a SyncException even though the HTTP status was a success; errors from _run
// pass through unchanged.
QFuture<QJsonObject> GoogleDriveBackend::_runJson(Request request) {
    auto promise = std::make_shared<QPromise<QJsonObject>>();
    promise->start();
    QFuture<QJsonObject> result = promise->future();
    whenDone(
        _run(std::move(request)), this,
        [promise](QByteArray body) {
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(body, &error);
            if (error.error != QJsonParseError::NoError || !document.isObject()) {
                promise->setException(std::make_exception_ptr(SyncException(
                    QStringLiteral("Google Drive sent an answer that could not be read."))));
            } else {
                promise->addResult(document.object());
            }
            promise->finish();
        },
        rejectInto(promise));
    return result;
}

// Asks Drive who is signed in and stores the answer in _account before reporting it. The "about"
// resource requires an explicit "fields" parameter. On failure neither _account nor the flag is
// touched, so a provisional name survives.
QFuture<SyncAccount> GoogleDriveBackend::_loadAccount() {
    auto promise = std::make_shared<QPromise<SyncAccount>>();
    promise->start();
    QFuture<SyncAccount> result = promise->future();
    whenDone(
        _runJson(
            {"GET", _url(_endpoints.api, QStringLiteral("about"), {{"fields", "user"}}), {}, {}}),
        this,
        [this, promise](QJsonObject answer) {
            const QString email = answer.value(QStringLiteral("user"))
                                      .toObject()
                                      .value(QStringLiteral("emailAddress"))
                                      .toString();
            // An answer without an address still counts as confirmed and gets the generic name, so
            // listRemote will not ask again.
            _account = SyncAccount{email.isEmpty() ? QStringLiteral("Google account") : email};
            _accountUnconfirmed = false;
            promise->addResult(*_account);
            promise->finish();
        },
        rejectInto(promise));
    return result;
}

// Completes only after two steps: the browser sign-in, then the account lookup. If the lookup
// fails, the returned future fails too, although the first step has already succeeded.
QFuture<SyncAccount> GoogleDriveBackend::signIn() {
    auto promise = std::make_shared<QPromise<SyncAccount>>();
    promise->start();
    QFuture<SyncAccount> result = promise->future();
    whenDone(
        _auth->signIn(), this,
        [this, promise] { syncutil::forward(_loadAccount(), this, promise); }, rejectInto(promise));
    return result;
}

void GoogleDriveBackend::cancelSignIn() {
    _auth->cancelSignIn();
}

// Yields true when a saved sign-in can be used and false otherwise; errors are turned into one of
// these two instead of being passed on. A saved sign-in is first checked by loading the account,
// and only a refusal by Google makes it count as lost.
QFuture<bool> GoogleDriveBackend::restoreSession() {
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> result = promise->future();
    whenDone(
        _auth->restore(), this,
        [this, promise](bool restored) {
            if (!restored) {
                promise->addResult(false);
                promise->finish();
                return;
            }
            whenDone(
                _loadAccount(), this,
                [promise](SyncAccount) {
                    promise->addResult(true);
                    promise->finish();
                },
                [this, promise](std::exception_ptr error) {
                    // Rethrowing is the way to learn the type behind an exception_ptr. Only
                    // SyncAuthException, for instance from a 401, clears this; a timeout, a 500 or
                    // an unreadable answer leaves it true.
                    bool restoredAnyway = true; // no network at start keeps the sign-in
                    try {
                        std::rethrow_exception(error);
                    } catch (const SyncAuthException&) {
                        restoredAnyway = false;
                    } catch (...) {
                    }
                    // Without network at start the saved sign-in still counts: the account
                    // gets a provisional name (so a sync can run once the network is back)
                    // and its real one at the next listing.
                    if (restoredAnyway && !_account) {
                        _account = SyncAccount{QStringLiteral("Google account")};
                        _accountUnconfirmed = true;
                    }
                    promise->addResult(restoredAnyway);
                    promise->finish();
                });
        },
        [promise](std::exception_ptr) {
            promise->addResult(false);
            promise->finish();
        });
    return result;
}

QFuture<void> GoogleDriveBackend::signOut() {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> result = promise->future();
    // Shared by success and failure: the account is forgotten even when the sign-out reports an
    // error, and the returned future finishes normally in both cases.
    auto done = [this, promise] {
        _account.reset();
        _accountUnconfirmed = false;
        promise->finish();
    };
    whenDone(_auth->signOut(), this, done, [done](std::exception_ptr) { done(); });
    return result;
}

// Fetches one page, appends its entries to the shared list and calls itself with the next token
// until none is returned. With full pages of 1000, 2300 files take three requests. The promise is
// completed only after the last page, so a failure on a later page fails the whole listing rather
// than giving a partial one.
void GoogleDriveBackend::_listPage(const QString& query, const QString& fields, int pageSize,
                                   const QString& pageToken,
                                   std::shared_ptr<QList<QJsonObject>> received,
                                   std::shared_ptr<QPromise<QList<QJsonObject>>> promise) {
    Params params{{"q", query},
                  {"fields", fields},
                  {"pageSize", QString::number(pageSize)},
                  {"spaces", "drive"}};
    if (!pageToken.isEmpty())
        params.append({"pageToken", pageToken});
    whenDone(
        _runJson({"GET", _url(_endpoints.api, QStringLiteral("files"), params), {}, {}}), this,
        [this, query, fields, pageSize, received, promise](QJsonObject answer) {
            for (const QJsonValue& file : answer.value(QStringLiteral("files")).toArray())
                received->append(file.toObject());
            // The token arrives only if "fields" asks for nextPageToken. A caller that leaves it
            // out would get the first page alone, with no error.
            const QString next = answer.value(QStringLiteral("nextPageToken")).toString();
            if (next.isEmpty()) {
                promise->addResult(*received);
                promise->finish();
                return;
            }
            _listPage(query, fields, pageSize, next, received, promise);
        },
        rejectInto(promise));
}

// Starts the page chain with an empty token and a fresh list, so listings running at the same time
// do not mix their entries.
QFuture<QList<QJsonObject>> GoogleDriveBackend::_listAll(const QString& query,
                                                         const QString& fields, int pageSize) {
    auto promise = std::make_shared<QPromise<QList<QJsonObject>>>();
    promise->start();
    QFuture<QList<QJsonObject>> result = promise->future();
    _listPage(query, fields, pageSize, QString(), std::make_shared<QList<QJsonObject>>(), promise);
    return result;
}

// Lists the files directly inside the sync folder; trashed files and subfolders are excluded by
// the query. Folder structure comes from the path stored with each file, not from Drive folders.
// Two files with the same path both appear, since nothing here merges them.
QFuture<QList<RemoteFile>> GoogleDriveBackend::listRemote() {
    QString error;
    const std::optional<QString> folder = _folder(&error);
    if (!folder)
        return syncutil::failed<QList<RemoteFile>>(SyncAuthException(error));
    auto promise = std::make_shared<QPromise<QList<RemoteFile>>>();
    promise->start();
    QFuture<QList<RemoteFile>> result = promise->future();
    const QString query = QLatin1Char('\'') + *folder +
                          QStringLiteral("' in parents and trashed = false and mimeType != '") +
                          folderMime + QLatin1Char('\'');
    whenDone(
        _listAll(query,
                 QStringLiteral("nextPageToken, files(id, name, md5Checksum, modifiedTime, "
                                "appProperties)"),
                 1000),
        this,
        [this, promise](QList<QJsonObject> files) {
            // A completed listing shows that the service is reachable again. The flag is cleared
            // before the lookup starts, so another listing finishing meanwhile does not start a
            // second one. The listing does not wait for the result.
            if (_accountUnconfirmed) {
                _accountUnconfirmed = false;
                _loadAccount(); // failures leave the provisional name
            }
            QList<RemoteFile> out;
            out.reserve(files.size());
            for (const QJsonObject& file : files) {
                const QString id = file.value(QStringLiteral("id")).toString();
                const QString md5 = file.value(QStringLiteral("md5Checksum")).toString();
                // Drive gives no MD5 for its own document formats, such as Google Docs, so those
                // are left out along with entries lacking an id.
                if (id.isEmpty() || md5.isEmpty())
                    continue;
                // The path set by upload comes first, then the file's Drive name, then its id, so
                // the path is never empty. A file stored as "notes/a.md" keeps that path although
                // its Drive name is just "a.md".
                QString path = file.value(QStringLiteral("appProperties"))
                                   .toObject()
                                   .value(QStringLiteral("vestrelPath"))
                                   .toString();
                if (path.isEmpty())
                    path = file.value(QStringLiteral("name")).toString();
                if (path.isEmpty())
                    path = id;
                out.append(RemoteFile{path, id, md5});
            }
            promise->addResult(out);
            promise->finish();
        },
        rejectInto(promise));
    return result;
}

// Creates a file when existingId is empty and otherwise replaces that file's content and metadata.
// A chosen folder is required in both cases, though only a new file is placed in it. The result
// carries the path passed in, with the id and checksum from Drive's answer.
QFuture<RemoteFile> GoogleDriveBackend::upload(const QString& path, const QByteArray& bytes,
                                               const QString& existingId) {
    QString error;
    const std::optional<QString> folder = _folder(&error);
    if (!folder)
        return syncutil::failed<RemoteFile>(SyncAuthException(error));
    // Drive shows only the last segment while the full path travels as a property:
    // "notes/day/a.md" is named "a.md". listRemote reads the same property key, so the two must
    // change together.
    QJsonObject metadata{{"name", path.section(QLatin1Char('/'), -1)},
                         {"appProperties", QJsonObject{{"vestrelPath", path}}}};
    // Drive does not accept "parents" in an update, so the folder is given only on creation; an
    // existing file stays where it is.
    if (existingId.isEmpty())
        metadata.insert(QStringLiteral("parents"), QJsonArray{*folder});
    const QByteArray boundary = makeBoundary(bytes);
    // The checksum is not among the fields Drive returns by default and has to be requested.
    const Params params{{"uploadType", "multipart"}, {"fields", "id, md5Checksum, modifiedTime"}};
    Request request;
    request.verb = existingId.isEmpty() ? "POST" : "PATCH";
    request.url =
        _url(_endpoints.upload,
             existingId.isEmpty() ? QStringLiteral("files")
                                  : QStringLiteral("files/") + encodeQueryValue(existingId),
             params);
    request.body = multipartBody(boundary, metadata, bytes, "text/markdown");
    request.contentType = "multipart/related; boundary=" + boundary;

    auto promise = std::make_shared<QPromise<RemoteFile>>();
    promise->start();
    QFuture<RemoteFile> result = promise->future();
    whenDone(
        _runJson(request), this,
        [promise, path](QJsonObject answer) {
            const QString id = answer.value(QStringLiteral("id")).toString();
            if (id.isEmpty()) {
                promise->setException(std::make_exception_ptr(SyncException(
                    QStringLiteral("Google Drive did not return the id of the uploaded file."))));
            } else {
                promise->addResult(
                    RemoteFile{path, id, answer.value(QStringLiteral("md5Checksum")).toString()});
            }
            promise->finish();
        },
        rejectInto(promise));
    return result;
}

// "alt=media" asks for the file's content instead of its metadata. The bytes can be anything, so
// this uses _run directly and leaves out the JSON check.
QFuture<QByteArray> GoogleDriveBackend::download(const QString& id) {
    return _run(
        {"GET",
         _url(_endpoints.api, QStringLiteral("files/") + encodeQueryValue(id), {{"alt", "media"}}),
         {},
         {}});
}

// Moves the file to Drive's trash instead of deleting it for good, so it can still be recovered
// there; listRemote's query then skips it. The answer's body is ignored, but an error status, such
// as 404 for an unknown id, fails the future.
QFuture<void> GoogleDriveBackend::remove(const QString& id) {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> result = promise->future();
    Request request{
        "PATCH",
        _url(_endpoints.api, QStringLiteral("files/") + encodeQueryValue(id), {{"fields", "id"}}),
        QJsonDocument(QJsonObject{{"trashed", true}}).toJson(QJsonDocument::Compact),
        "application/json; charset=UTF-8"};
    whenDone(
        _run(request), this, [promise](QByteArray) { promise->finish(); }, rejectInto(promise));
    return result;
}

// Creates the folder at the top of the user's Drive, for which "root" is an alias. A name of only
// blanks falls back to the default. The new folder is returned but not selected here.
QFuture<SyncFolder> GoogleDriveBackend::createSyncFolder(const QString& name) {
    QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        trimmed = QStringLiteral("Yorv");
    const QJsonObject metadata{
        {"mimeType", folderMime}, {"name", trimmed}, {"parents", QJsonArray{"root"}}};
    Request request{"POST", _url(_endpoints.api, QStringLiteral("files"), {{"fields", "id, name"}}),
                    QJsonDocument(metadata).toJson(QJsonDocument::Compact),
                    "application/json; charset=UTF-8"};
    auto promise = std::make_shared<QPromise<SyncFolder>>();
    promise->start();
    QFuture<SyncFolder> result = promise->future();
    whenDone(
        _runJson(request), this,
        [promise, trimmed](QJsonObject answer) {
            const QString id = answer.value(QStringLiteral("id")).toString();
            if (id.isEmpty()) {
                promise->setException(std::make_exception_ptr(SyncException(
                    QStringLiteral("Google Drive did not return the id of the new folder."))));
            } else {
                // Uses the name Drive reports, or the requested one if the answer has no such
                // string.
                promise->addResult(
                    SyncFolder{id, answer.value(QStringLiteral("name")).toString(trimmed)});
            }
            promise->finish();
        },
        rejectInto(promise));
    return result;
}

// Searches by type alone, so folders at every depth are returned as one flat list, and equal names
// can be told apart only by id. Entries without an id are dropped because they could not be
// selected.
QFuture<QList<SyncFolder>> GoogleDriveBackend::listSyncFolders() {
    auto promise = std::make_shared<QPromise<QList<SyncFolder>>>();
    promise->start();
    QFuture<QList<SyncFolder>> result = promise->future();
    whenDone(
        _listAll(QStringLiteral("mimeType = '") + folderMime +
                     QStringLiteral("' and trashed = false"),
                 QStringLiteral("nextPageToken, files(id, name)"), 100),
        this,
        [promise](QList<QJsonObject> files) {
            QList<SyncFolder> out;
            for (const QJsonObject& file : files) {
                const QString id = file.value(QStringLiteral("id")).toString();
                if (id.isEmpty())
                    continue;
                const QString name = file.value(QStringLiteral("name")).toString();
                out.append(
                    SyncFolder{id, name.isEmpty() ? QStringLiteral("Untitled folder") : name});
            }
            promise->addResult(out);
            promise->finish();
        },
        rejectInto(promise));
    return result;
}
