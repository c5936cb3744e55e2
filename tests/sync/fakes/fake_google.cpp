/*
 * Plays the part of Google sign-in and the Drive v3 API on a loopback port, holding its state in
 * memory, so that a client can be tested over real HTTP. handleRequest counts and logs a request,
 * applies an injected fault or the down state, and otherwise passes it to _route, which picks the
 * sign-in, token or Drive handler. Sign-in leaves a one-time code, the token handler trades it for
 * tokens, and Drive calls need an unexpired access token. Files and folders share one list that
 * both requests and test helpers change, so a test can set up or inspect what the client sees.
 * Unexpected queries and field masks are answered with an error.
 */
#include "fake_google.h"

#include <QCryptographicHash>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

namespace {

// This MIME type is the sole mark that tells a folder from a file in the shared list.
const QString folderMime = QStringLiteral("application/vnd.google-apps.folder");
const QString driveFileScope = QStringLiteral("https://www.googleapis.com/auth/drive.file");
// Field masks are compared as whole strings, so a different order or spacing in the client's
// request is answered with 400.
const QString listFilesFields =
    QStringLiteral("nextPageToken, files(id, name, md5Checksum, modifiedTime, appProperties)");
const QString listFoldersFields = QStringLiteral("nextPageToken, files(id, name)");

QByteArray json(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Drive errors nest a code and a message under "error", whereas the token handler puts a plain
// string there.
QByteArray errorBody(int status, const QString& message) {
    return json(QJsonObject{{"error", QJsonObject{{"code", status}, {"message", message}}}});
}

// Base64url without padding keeps the text usable in URLs and headers. Six bytes become 8
// characters and 24 bytes become 32.
QString randomText(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::global()->generate(raw.begin(), raw.end());
    return QString::fromLatin1(
        raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Header names are matched without regard to case, as HTTP requires, and the first match wins. A
// missing header and an empty one both give an empty result.
QByteArray header(const QHttpServerRequest& request, const QByteArray& name) {
    for (const auto& [key, value] : request.headers()) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// Percent escapes are decoded but "+" stays a plus sign. A missing key gives an empty string,
// which the callers' comparisons then reject or treat as unset.
QString queryValue(const QHttpServerRequest& request, const QString& key) {
    return request.query().queryItemValue(key, QUrl::FullyDecoded);
}

// Splits a multipart/related body into (headers, content) parts.
QList<QPair<QByteArray, QByteArray>> multipartParts(const QByteArray& body,
                                                    const QByteArray& boundary) {
    QList<QPair<QByteArray, QByteArray>> parts;
    const QByteArray delimiter = "--" + boundary;
    qsizetype at = body.indexOf(delimiter);
    while (at >= 0) {
        at += delimiter.size();
        // Two dashes right after the delimiter mark the end of the whole body.
        if (body.mid(at, 2) == "--")
            break;
        if (body.mid(at, 2) == "\r\n")
            at += 2;
        // The line break before a delimiter belongs to the delimiter. Searching for both together
        // keeps it out of the content, which would otherwise grow by two bytes and get another
        // checksum. If no further delimiter follows, the unfinished part is dropped and the caller
        // sees too few parts.
        const qsizetype next = body.indexOf("\r\n" + delimiter, at);
        if (next < 0)
            break;
        const QByteArray part = body.mid(at, next - at);
        const qsizetype split = part.indexOf("\r\n\r\n");
        if (split < 0)
            break;
        parts.append({part.left(split), part.mid(split + 4)});
        // Skips just the line break, so that the position is again at a delimiter, as the top of
        // the loop expects.
        at = next + 2;
    }
    return parts;
}

// Lines are split at "\n" and trimmed, which also removes the "\r". The value runs from the first
// colon, so later colons stay in it.
QByteArray partHeader(const QByteArray& headers, const QByteArray& name) {
    for (const QByteArray& line : headers.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

} // namespace

// Computed from the content at each call, so it cannot go stale when an upload or a test changes
// the file.
QString FakeGoogleServer::File::md5() const {
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
}

FakeGoogleServer::FakeGoogleServer() {
    // Port 0 lets the system choose a free port, so the base address can be built only after
    // listening has begun.
    const quint16 port = listen(QHostAddress::LocalHost, 0);
    _base = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port));
}

// The counter alone keeps ids distinct within one server, whatever the random part turns out to
// be.
QString FakeGoogleServer::_newId() {
    // Drive ids are opaque URL-safe texts; a random tail keeps tests from guessing them.
    return QStringLiteral("f%1_").arg(_nextId++) + randomText(6);
}

QString FakeGoogleServer::addFolder(const QString& name, const QString& parent) {
    File folder;
    folder.id = _newId();
    folder.name = name;
    folder.mimeType = folderMime;
    folder.parents = {parent};
    // Folders have no checksum, and the same flag makes a media download of one answer 403.
    folder.hasMd5 = false;
    _files.push_back(folder);
    return folder.id;
}

QString FakeGoogleServer::addFile(const QString& folder, const QString& name,
                                  const QByteArray& content, const QString& vestrelPath,
                                  bool hasMd5) {
    File file;
    file.id = _newId();
    file.name = name;
    file.parents = {folder};
    file.content = content;
    file.hasMd5 = hasMd5;
    // A file without a checksum stands for a native Google document: it is listed without
    // md5Checksum and cannot be downloaded as media.
    if (!hasMd5)
        file.mimeType = QStringLiteral("application/vnd.google-apps.document");
    // Tests for null, not for empty: an empty path is still stored as a property, and a null one
    // leaves the file without it.
    if (!vestrelPath.isNull())
        file.appProperties.insert(QStringLiteral("vestrelPath"), vestrelPath);
    file.modifiedTime = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    _files.push_back(file);
    return file.id;
}

// Trashed entries and folders are found too, so callers that care must check. An unknown id gives
// null.
FakeGoogleServer::File* FakeGoogleServer::file(const QString& id) {
    for (File& f : _files) {
        if (f.id == id)
            return &f;
    }
    return nullptr;
}

// Direct children only, without folders and trashed files. _list uses this as well, so a test sees
// the same set as the client.
QList<const FakeGoogleServer::File*> FakeGoogleServer::children(const QString& folder) const {
    QList<const File*> out;
    for (const File& f : _files) {
        if (!f.trashed && f.mimeType != folderMime && f.parents.contains(folder))
            out.append(&f);
    }
    return out;
}

// Skips the sign-in but uses the same code as the token handler, so these tokens behave like
// exchanged ones. The access token comes first.
QPair<QString, QString> FakeGoogleServer::issueTokens() {
    const QJsonObject answer = _tokenAnswer(true);
    return {answer.value("access_token").toString(), answer.value("refresh_token").toString()};
}

// Refresh tokens are left alone, so a client that gets 401 after this can still recover by
// refreshing.
void FakeGoogleServer::expireAccessTokens() {
    for (auto it = _accessTokens.begin(); it != _accessTokens.end(); ++it)
        it.value() = QDateTime::currentDateTimeUtc().addSecs(-1);
}

// With the refresh tokens gone as well, refreshing answers invalid_grant and a new sign-in is
// needed.
void FakeGoogleServer::revokeAll() {
    _accessTokens.clear();
    _refreshTokens.clear();
}

// Counts from the next request, which is 1. After five requests, k = 1 sets the mark to 6, and
// handleRequest raises its counter to 6 before comparing. With k = 0 the mark has already been
// passed and the fault does not fire. The status matters for Fault::status alone.
void FakeGoogleServer::injectFault(int k, Fault fault, int status) {
    _faultAt = _requestCount + k;
    _fault = fault;
    _faultStatus = status;
}

// Needed after either kind of drop, since those leave the server down. The request counter and the
// log go on unchanged.
void FakeGoogleServer::heal() {
    _fault = Fault::none;
    _faultAt = 0;
    _down = false;
}

// Matches the start of lines such as "GET /drive/v3/files?q=...", so the prefix "GET
// /drive/v3/files" also counts reads of single files. Requests that were dropped or stalled are in
// the log too.
int FakeGoogleServer::countRequests(const QString& prefix) const {
    int n = 0;
    for (const QString& line : _log)
        n += line.startsWith(prefix) ? 1 : 0;
    return n;
}

// The request counter is kept, so a fault that is already scheduled still hits the intended
// request.
void FakeGoogleServer::resetLog() {
    _log.clear();
}

// Adds a new access token without ending earlier ones. The stored expiry and the announced
// expires_in come from the same lifetime.
QJsonObject FakeGoogleServer::_tokenAnswer(bool withRefresh) {
    const QString access = QStringLiteral("ya29.") + randomText(24);
    _accessTokens.insert(access, QDateTime::currentDateTimeUtc().addSecs(tokenLifetimeSecs));
    QJsonObject answer{{"access_token", access},
                       {"expires_in", tokenLifetimeSecs},
                       {"scope", driveFileScope},
                       {"token_type", "Bearer"}};
    if (withRefresh) {
        const QString refresh = QStringLiteral("1//") + randomText(24);
        _refreshTokens.insert(refresh);
        answer.insert("refresh_token", refresh);
    }
    return answer;
}

bool FakeGoogleServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    // Counting and logging come before any fault handling, so requests that get no answer are
    // recorded as well.
    ++_requestCount;
    static const char* verbs[] = {"GET", "PUT", "DELETE", "POST", "HEAD", "OPTIONS", "PATCH"};
    QString verb = QStringLiteral("?");
    // Qt gives each method its own bit, and the table follows that bit order: POST is 8, which is
    // 1 << 3, and so verbs[3].
    for (int bit = 0; bit < 7; ++bit) {
        if (int(request.method()) == (1 << bit))
            verb = QLatin1String(verbs[bit]);
    }
    const QString line =
        verb + QLatin1Char(' ') + request.url().path() +
        (request.url().hasQuery() ? QLatin1Char('?') + request.url().query() : QString());
    _log.append(line);

    // The socket is also the timer's context object, so the call is cancelled if the socket is
    // destroyed first.
    auto cut = [socket] {
        // Later, so that the server has finished with this request before the socket goes.
        QTimer::singleShot(0, socket, [socket] { socket->abort(); });
    };
    if (_down) {
        cut();
        return true;
    }
    // Decided before routing and kept, because dropAfter needs it again once the request has been
    // carried out.
    const bool faultHere = _fault != Fault::none && _requestCount == _faultAt;
    if (faultHere) {
        switch (_fault) {
        case Fault::dropBefore:
            _down = true;
            cut();
            return true;
        case Fault::stall:
            // Clears the fault so that it fires once. Returning true claims the request, so the
            // connection stays open in silence and the client has to rely on its own timeout.
            _fault = Fault::none;
            return true; // never answered
        case Fault::status: {
            _fault = Fault::none;
            auto responder = makeResponder(request, socket);
            responder.write(errorBody(_faultStatus, QStringLiteral("Injected failure")),
                            "application/json", QHttpServerResponder::StatusCode(_faultStatus));
            return true;
        }
        // Leaves dropAfter to the code below, which needs the request routed first.
        default:
            break;
        }
    }
    const Reply reply = _route(request);
    // The request has taken effect by now, so an upload is stored although the client never hears
    // of it. This is the case where a blind retry could create a second file.
    if (faultHere && _fault == Fault::dropAfter) {
        _down = true;
        cut();
        return true;
    }
    auto responder = makeResponder(request, socket);
    responder.writeStatusLine(QHttpServerResponder::StatusCode(reply.status));
    for (const auto& [key, value] : reply.headers)
        responder.writeHeader(key, value);
    responder.writeHeader("Content-Type", reply.contentType);
    // The response is written piece by piece, so its length in bytes is given here for the client
    // to know where the body ends.
    responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
    responder.writeBody(reply.body);
    return true;
}

void FakeGoogleServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    makeResponder(request, socket)
        .write(errorBody(404, "Not found"), "application/json",
               QHttpServerResponder::StatusCode::NotFound);
}

FakeGoogleServer::Reply FakeGoogleServer::_route(const QHttpServerRequest& request) {
    const QString path = request.url().path();
    if (path == QLatin1String("/o/oauth2/v2/auth"))
        return _authorize(request);
    if (path == QLatin1String("/token"))
        return _token(request);
    if (path.startsWith(QLatin1String("/drive/v3/")) ||
        path.startsWith(QLatin1String("/upload/drive/v3/"))) {
        // Checked before the Drive path is examined, so a bad token gives 401 even for an unknown
        // path. Sign-in and token requests do not need a bearer token.
        if (!_authorized(request))
            return {401, errorBody(401, "Request had invalid authentication credentials.")};
        return _drive(request, path);
    }
    return {404, errorBody(404, "Not found")};
}

bool FakeGoogleServer::_authorized(const QHttpServerRequest& request) const {
    const QByteArray authorization = header(request, "Authorization");
    if (!authorization.startsWith("Bearer "))
        return false;
    const auto it = _accessTokens.constFind(QString::fromLatin1(authorization.mid(7)));
    // The expiry must lie strictly in the future; expireAccessTokens() relies on this by setting
    // it one second back.
    return it != _accessTokens.constEnd() && it.value() > QDateTime::currentDateTimeUtc();
}

FakeGoogleServer::Reply FakeGoogleServer::_authorize(const QHttpServerRequest& request) {
    const QString redirect = queryValue(request, "redirect_uri");
    // The colon is part of the prefix, so a loopback redirect has to name its port.
    const bool loopback = redirect.startsWith(QLatin1String("http://127.0.0.1:")) ||
                          redirect.startsWith(QLatin1String("http://localhost:"));
    // A SHA-256 hash has 32 bytes, which is 43 characters in base64url without padding, hence the
    // least length of the challenge.
    if (request.method() != QHttpServerRequest::Method::Get ||
        queryValue(request, "client_id") != clientId ||
        queryValue(request, "response_type") != QLatin1String("code") || !loopback ||
        queryValue(request, "scope") != driveFileScope ||
        queryValue(request, "code_challenge_method") != QLatin1String("S256") ||
        queryValue(request, "code_challenge").size() < 43 || queryValue(request, "state").isEmpty())
        return {400, "invalid authorization request", "text/plain"};
    // Consent is given at once: back to the application's loopback listener. Google's codes
    // contain "/", which must survive the round trip.
    const QString code = QStringLiteral("4/0A") + randomText(24);
    // The challenge and redirect address are kept with the code because the exchange is checked
    // against both.
    _codes.insert(code, PendingCode{queryValue(request, "code_challenge"), redirect});
    QUrl back(redirect);
    QUrlQuery query;
    // Values are escaped by hand since QUrlQuery would leave characters such as "/" as they are. A
    // code starting with "4/0A" thus travels as "4%2F0A".
    query.addQueryItem("state",
                       QString::fromLatin1(QUrl::toPercentEncoding(queryValue(request, "state"))));
    query.addQueryItem("code", QString::fromLatin1(QUrl::toPercentEncoding(code)));
    query.addQueryItem("scope", QString::fromLatin1(QUrl::toPercentEncoding(driveFileScope)));
    back.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    Reply reply{302, "", "text/plain"};
    reply.headers.append({"Location", back.toEncoded()});
    return reply;
}

FakeGoogleServer::Reply FakeGoogleServer::_token(const QHttpServerRequest& request) {
    if (request.method() != QHttpServerRequest::Method::Post)
        return {405, errorBody(405, "POST only")};
    // Forms write a space as "+". Replacing it before percent decoding keeps a real plus sign,
    // sent as "%2B", intact.
    QUrlQuery form(QString::fromUtf8(request.body()).replace(QLatin1Char('+'), QLatin1Char(' ')));
    auto field = [&form](const char* key) {
        return form.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
    };
    auto refuse = [](const char* error) { return Reply{400, json(QJsonObject{{"error", error}})}; };
    if (field("client_id") != clientId || field("client_secret") != clientSecret)
        return {401, json(QJsonObject{{"error", "invalid_client"}})};
    const QString grant = field("grant_type");
    if (grant == QLatin1String("authorization_code")) {
        const auto it = _codes.constFind(field("code"));
        if (it == _codes.constEnd())
            return refuse("invalid_grant");
        // Copied because removing the entry invalidates the iterator. The removal precedes the
        // checks, so a failed exchange uses up the code as well.
        const PendingCode pending = it.value();
        _codes.remove(field("code")); // a code is good for one exchange only
        const QByteArray verifier = field("code_verifier").toLatin1();
        // Repeats the client's PKCE step: hash the verifier, encode it, and compare with the
        // challenge from sign-in.
        const QString expected = QString::fromLatin1(
            QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        if (verifier.size() < 43 || expected != pending.challenge)
            return refuse("invalid_grant");
        if (field("redirect_uri") != pending.redirectUri)
            return refuse("redirect_uri_mismatch");
        // Raised after the verifier and redirect checks, so the count stands for completed
        // exchanges.
        ++_pkceVerified;
        return {200, json(_tokenAnswer(true))};
    }
    if (grant == QLatin1String("refresh_token")) {
        if (!_refreshTokens.contains(field("refresh_token")))
            return refuse("invalid_grant");
        ++_refreshes;
        // No new refresh token is sent, so the client must keep the one it has.
        return {200, json(_tokenAnswer(false))};
    }
    return refuse("unsupported_grant_type");
}

FakeGoogleServer::Reply FakeGoogleServer::_list(const QHttpServerRequest& request) {
    // The pattern is anchored at both ends, so the query must have exactly this form; its first
    // group is the folder id. The MIME type is escaped because its dots would otherwise match any
    // character.
    static const QRegularExpression inFolder(
        QStringLiteral("^'([^']+)' in parents and trashed = false and mimeType != '%1'$")
            .arg(QRegularExpression::escape(folderMime)));
    const QString q = queryValue(request, "q");
    const QString fields = queryValue(request, "fields");
    const int pageSize = queryValue(request, "pageSize").toInt();
    // A missing or non-numeric page size converts to 0 and is refused here too.
    if (queryValue(request, "spaces") != QLatin1String("drive") || pageSize < 1 || pageSize > 1000)
        return {400, errorBody(400, "Invalid list parameters")};
    QList<const File*> matches;
    bool folders = false;
    if (const auto m = inFolder.match(q); m.hasMatch()) {
        if (fields != listFilesFields)
            return {400, errorBody(400, "Unexpected field mask")};
        // An unknown folder id is not an error; it gives an empty list.
        matches = children(m.captured(1));
    } else if (q == QStringLiteral("mimeType = '%1' and trashed = false").arg(folderMime)) {
        if (fields != listFoldersFields)
            return {400, errorBody(400, "Unexpected field mask")};
        folders = true;
        // Folders are listed wherever they lie, without regard to their parents.
        for (const File& f : _files) {
            if (!f.trashed && f.mimeType == folderMime)
                matches.append(&f);
        }
    } else {
        return {400, errorBody(400, "Invalid query")};
    }
    qsizetype offset = 0;
    const QString token = queryValue(request, "pageToken");
    if (!token.isEmpty()) {
        if (!token.startsWith(QLatin1String("page~")))
            return {400, errorBody(400, "Invalid page token")};
        // The token holds the index of the next entry. Five matches at page size 2 give "page~2",
        // then "page~4", and the third page has no token because 4 + 2 is not below 5. The index
        // applies to the list as it is now, so changes between pages shift the entries.
        offset = token.mid(5).toLongLong();
    }
    QJsonArray files;
    for (qsizetype i = offset; i < matches.size() && i < offset + pageSize; ++i) {
        const File& f = *matches[i];
        QJsonObject entry{{"id", f.id}, {"name", f.name}};
        if (!folders) {
            if (f.hasMd5)
                entry.insert("md5Checksum", f.md5());
            entry.insert("modifiedTime", f.modifiedTime);
            if (!f.appProperties.isEmpty())
                entry.insert("appProperties", f.appProperties);
        }
        files.append(entry);
    }
    QJsonObject answer{{"files", files}};
    if (offset + pageSize < matches.size())
        answer.insert("nextPageToken", QStringLiteral("page~%1").arg(offset + pageSize));
    return {200, json(answer)};
}

// An empty id creates a file; otherwise the named file is overwritten.
FakeGoogleServer::Reply FakeGoogleServer::_upload(const QHttpServerRequest& request,
                                                  const QString& id) {
    if (queryValue(request, "uploadType") != QLatin1String("multipart"))
        return {400, errorBody(400, "Unsupported upload type")};
    const QByteArray type = header(request, "Content-Type");
    const qsizetype b = type.indexOf("boundary=");
    if (!type.startsWith("multipart/related") || b < 0)
        return {400, errorBody(400, "Expected multipart/related")};
    // Takes the rest of the header as it is, so the boundary has to be unquoted and the last
    // parameter.
    const QByteArray boundary = type.mid(b + 9);
    const auto parts = multipartParts(request.body(), boundary);
    if (parts.size() != 2 ||
        !partHeader(parts[0].first, "Content-Type").startsWith("application/json"))
        return {400, errorBody(400, "Malformed multipart body")};
    // The length of the media part is optional, but when given it must equal the bytes received.
    const QByteArray mediaLength = partHeader(parts[1].first, "Content-Length");
    if (partHeader(parts[1].first, "Content-Type") != "text/markdown" ||
        (!mediaLength.isEmpty() && mediaLength.toLongLong() != parts[1].second.size()))
        return {400, errorBody(400, "Malformed media part")};
    const QJsonObject metadata = QJsonDocument::fromJson(parts[0].second).object();
    File* target = nullptr;
    if (id.isEmpty()) {
        const QJsonArray parents = metadata.value("parents").toArray();
        if (parents.size() != 1)
            return {400, errorBody(400, "Expected one parent")};
        File created;
        created.id = _newId();
        created.parents = {parents.at(0).toString()};
        _files.push_back(created);
        // Points at the stored copy, not the local one, so that the assignments below reach the
        // list.
        target = &_files.back();
    } else {
        target = file(id);
        if (!target || target->mimeType == folderMime)
            return {404, errorBody(404, "File not found: " + id)};
        if (metadata.contains("parents"))
            return {400, errorBody(400, "Parents cannot be changed by update")};
    }
    // Name and properties are replaced outright: leaving them out of the metadata empties them,
    // unlike the plain PATCH in _drive.
    target->name = metadata.value("name").toString();
    target->appProperties = metadata.value("appProperties").toObject();
    target->content = parts[1].second;
    // Uploading over a file that had no checksum turns it into a downloadable one.
    target->hasMd5 = true;
    target->mimeType = QStringLiteral("text/markdown");
    target->modifiedTime = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    if (queryValue(request, "fields") != QLatin1String("id, md5Checksum, modifiedTime"))
        return {400, errorBody(400, "Unexpected field mask")};
    return {200, json(QJsonObject{{"id", target->id},
                                  {"md5Checksum", target->md5()},
                                  {"modifiedTime", target->modifiedTime}})};
}

FakeGoogleServer::Reply FakeGoogleServer::_drive(const QHttpServerRequest& request,
                                                 const QString& path) {
    const auto method = request.method();
    if (path == QLatin1String("/drive/v3/about") && method == QHttpServerRequest::Method::Get) {
        if (queryValue(request, "fields") != QLatin1String("user"))
            return {400, errorBody(400, "about.get needs a field mask")};
        return {200, json(QJsonObject{{"user", QJsonObject{{"displayName", "Writer"},
                                                           {"emailAddress", email}}}})};
    }
    if (path == QLatin1String("/drive/v3/files") && method == QHttpServerRequest::Method::Get)
        return _list(request);
    if (path == QLatin1String("/drive/v3/files") && method == QHttpServerRequest::Method::Post) {
        const QJsonObject metadata = QJsonDocument::fromJson(request.body()).object();
        if (metadata.value("mimeType").toString() != folderMime)
            return {400, errorBody(400, "Only folders are created without media here")};
        const QJsonArray parents = metadata.value("parents").toArray();
        // A folder created without a parent goes under "root".
        const QString id =
            addFolder(metadata.value("name").toString(),
                      parents.isEmpty() ? QStringLiteral("root") : parents.at(0).toString());
        return {200, json(QJsonObject{{"id", id}, {"name", file(id)->name}})};
    }
    if (path == QLatin1String("/upload/drive/v3/files") &&
        method == QHttpServerRequest::Method::Post)
        return _upload(request, QString());
    // The first group tells uploads from plain requests, and the id must be a single path segment.
    // The fixed paths are handled before this, as they carry no id.
    static const QRegularExpression one(QStringLiteral("^/(upload/)?drive/v3/files/([^/]+)$"));
    const auto m = one.match(path);
    if (!m.hasMatch())
        return {404, errorBody(404, "Not found")};
    const QString id = QUrl::fromPercentEncoding(m.captured(2).toLatin1());
    if (!m.captured(1).isEmpty()) {
        if (method != QHttpServerRequest::Method::Patch)
            return {405, errorBody(405, "Method not allowed")};
        return _upload(request, id);
    }
    File* target = file(id);
    if (!target)
        return {404, errorBody(404, "File not found: " + id)};
    if (method == QHttpServerRequest::Method::Get) {
        // Without alt=media the answer is metadata, which works for folders and for files without
        // a checksum too.
        if (queryValue(request, "alt") != QLatin1String("media"))
            return {200, json(QJsonObject{{"id", target->id}, {"name", target->name}})};
        if (!target->hasMd5)
            return {403, errorBody(403, "Only files with binary content can be downloaded.")};
        return {200, target->content, "text/markdown"};
    }
    if (method == QHttpServerRequest::Method::Patch) {
        const QJsonObject metadata = QJsonDocument::fromJson(request.body()).object();
        // Fields are changed only when present. Sending false takes a file out of the trash, which
        // works because file() finds trashed entries.
        if (metadata.contains("trashed"))
            target->trashed = metadata.value("trashed").toBool();
        if (metadata.contains("name"))
            target->name = metadata.value("name").toString();
        return {200, json(QJsonObject{{"id", target->id}})};
    }
    return {405, errorBody(405, "Method not allowed")};
}
