/*
 * Signs the user in to Google through the browser, using the authorization code flow with PKCE,
 * keeps the credentials in a token store and supplies Bearer header values for requests. Both
 * signIn and restore end in _adopt, which creates the client that answers authorization(). That
 * client renews its token shortly before expiry and signals the new credentials back to the
 * manager, which saves them. A running sign-in is known by its promise in _pendingSignIn:
 * whichever outcome clears that member first settles the attempt, and later signals from the same
 * flow are ignored.
 */
#include "sync/google_auth.h"

#include "platform/file_ops.h"
#include "sync/future_utils.h"
#include "sync/oauth_client.h"
#include "sync/sync_types.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QOAuth2AuthorizationCodeFlow>
#include <QOAuthHttpServerReplyHandler>
#include <QPromise>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QUrlQuery>

using syncutil::whenDone;

namespace {

// The result is longer than the byte count, since base64 carries six bits a character: 32 bytes
// give 43 characters and 64 give 86, which lies within the 43 to 128 that PKCE allows for a
// verifier.
QByteArray randomUrlSafe(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    return raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Refreshing this long before the recorded expiry keeps a request from racing the expiry.
constexpr int refreshMarginSecs = 60;

} // namespace

// Both values are string literals compiled in from build macros, so changing either needs a
// rebuild.
GoogleOAuthConfig GoogleOAuthConfig::fromBuild() {
    return {QStringLiteral(YORV_OAUTH_CLIENT_ID), QStringLiteral(YORV_OAUTH_CLIENT_SECRET)};
}

// ---------------------------------------------------------------------------------------------

GoogleAuthorizedClient::GoogleAuthorizedClient(GoogleCredentials credentials,
                                               GoogleOAuthConfig config, QUrl tokenUrl,
                                               QNetworkAccessManager* network, Clock clock,
                                               QObject* parent)
    : QObject(parent), _credentials(std::move(credentials)), _config(std::move(config)),
      _tokenUrl(std::move(tokenUrl)), _network(network), _clock(std::move(clock)) {}

// Returns the complete header value, at once while the token is fresh and otherwise after a
// refresh. The future fails only when no HTTP answer arrived; a refused refresh still yields a
// value.
QFuture<QByteArray> GoogleAuthorizedClient::authorization() {
    const QDateTime now = _clock ? _clock() : QDateTime::currentDateTimeUtc();
    // A missing expiry counts as expired. With an expiry of 12:00:00 the token is renewed from
    // 11:59:00 on.
    const bool expired =
        !_credentials.expiry.isValid() || now.addSecs(refreshMarginSecs) >= _credentials.expiry;
    // Without a refresh token there is nothing to renew with, so even an expired token is handed
    // out and the server decides.
    if (!expired || _credentials.refreshToken.isEmpty())
        return syncutil::ready(QByteArray("Bearer ") + _credentials.data.toUtf8());
    // Callers that arrive during a refresh share its future, so one request serves them all and a
    // refresh token that the server rotates is not used twice.
    if (_refreshing)
        return *_refreshing;

    // QPromise can only be moved, while the handler connected below must be copyable, hence the
    // shared pointer.
    auto promise = std::make_shared<QPromise<QByteArray>>();
    promise->start();
    _refreshing = std::make_shared<QFuture<QByteArray>>(promise->future());

    // The form is encoded by hand: every value percent-encoded, "+" included.
    QByteArray form = "grant_type=refresh_token&refresh_token=" +
                      QUrl::toPercentEncoding(_credentials.refreshToken) +
                      "&client_id=" + QUrl::toPercentEncoding(_config.clientId);
    if (!_config.clientSecret.isEmpty())
        form += "&client_secret=" + QUrl::toPercentEncoding(_config.clientSecret);
    QNetworkRequest request(_tokenUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
    // A stalled transfer is aborted after 30 seconds. The reply then finishes, which clears
    // _refreshing; otherwise later callers would go on waiting for the same request.
    request.setTransferTimeout(30000);
    QNetworkReply* reply = _network->post(request, form);
    // The client is the context of this connection: if it is deleted first, the handler goes with
    // it, and the destroyed promise cancels the future its callers hold.
    connect(reply, &QNetworkReply::finished, this, [this, reply, promise] {
        reply->deleteLater();
        // Cleared before the promise finishes, so that a continuation asking for authorization
        // again is judged by the new credentials and not handed this future.
        _refreshing.reset();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Status 0 means that no HTTP response came, which is reported as being offline. An error
        // status such as 400 also sets reply->error(), but it is an answer and continues below.
        if (reply->error() != QNetworkReply::NoError && status == 0) {
            promise->setException(std::make_exception_ptr(SyncOfflineException(
                SyncOfflineException::Kind::socket,
                QStringLiteral("Could not reach Google: ") + reply->errorString())));
            promise->finish();
            return;
        }
        // A body that is not a JSON object gives an empty object, hence an empty token, and the
        // credentials stay as they were.
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        const QString token = answer.value(QStringLiteral("access_token")).toString();
        if (status == 200 && !token.isEmpty()) {
            const QDateTime now = _clock ? _clock() : QDateTime::currentDateTimeUtc();
            _credentials.data = token;
            _credentials.type =
                answer.value(QStringLiteral("token_type")).toString(QStringLiteral("Bearer"));
            // Counted from the arrival of the answer, with one hour when no number is given: an
            // answer at 10:00 without expires_in expires at 11:00 and is renewed from 10:59.
            _credentials.expiry =
                now.addSecs(answer.value(QStringLiteral("expires_in")).toInt(3600));
            const QString rotated = answer.value(QStringLiteral("refresh_token")).toString();
            // The answer may leave out the refresh token, in which case the present one stays in
            // use and must not be overwritten with an empty string.
            if (!rotated.isEmpty())
                _credentials.refreshToken = rotated;
            const QString scope = answer.value(QStringLiteral("scope")).toString();
            if (!scope.isEmpty())
                _credentials.scopes = scope.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // Emitted before the promise finishes, so the manager has begun saving the new
            // credentials when the waiting requests go on.
            emit credentialsChanged(_credentials);
        }
        // A refused refresh (revoked grant) keeps the old token: the request it was for then
        // fails with 401, which asks the user to sign in again.
        promise->addResult(QByteArray("Bearer ") + _credentials.data.toUtf8());
        promise->finish();
    });
    return *_refreshing;
}

// ---------------------------------------------------------------------------------------------

GoogleAuthManager::GoogleAuthManager(GoogleOAuthConfig config, GoogleOAuthEndpoints endpoints,
                                     std::shared_ptr<TokenStore> store, QString supportFolder,
                                     QObject* parent)
    : QObject(parent), _config(std::move(config)), _endpoints(std::move(endpoints)),
      _store(store ? std::move(store) : std::make_shared<KeychainTokenStore>()),
      _supportFolder(std::move(supportFolder)), _network(new QNetworkAccessManager(this)),
      _openBrowser([](const QUrl& url) { QDesktopServices::openUrl(url); }) {}

// A caller still waiting for a sign-in gets the cancelled message as its failure.
GoogleAuthManager::~GoogleAuthManager() {
    _cancelPendingSignIn();
}

QString GoogleAuthManager::notConfiguredMessage() {
    return QStringLiteral("Google sync is not available in this build (no OAuth client "
                          "configured). See sync/oauth_config.");
}

QString GoogleAuthManager::missingSecretMessage() {
    return QStringLiteral(
        "Google sign-in cannot finish: the build variable GOOGLE_OAUTH_CLIENT_SECRET was not "
        "supplied to this build, and Google requires the client secret for the token exchange "
        "(without it the browser ends on a \"localhost 500\" error). Copy the secret of the "
        "desktop client from the Credentials page of the Google Cloud console into the build's "
        "environment file (.env) and rebuild.");
}

// Returns an empty string when no folder is known, so callers test for that before touching the
// file.
QString GoogleAuthManager::_tokenFile() const {
    QString folder = _supportFolder;
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return folder.isEmpty() ? QString()
                            : QDir(folder).filePath(QStringLiteral("google_tokens.json"));
}

void GoogleAuthManager::_cancelPendingSignIn() {
    if (_pendingSignIn) {
        // Emptying the member before the promise is settled makes the handlers of this flow see
        // that their attempt is over, and lets a continuation find no sign-in pending.
        auto pending = std::move(_pendingSignIn);
        pending->setException(
            std::make_exception_ptr(SyncException(QStringLiteral("Sign-in was cancelled."))));
        pending->finish();
    }
    if (_flow) {
        _flow->deleteLater(); // takes its loopback listener with it
        _flow.clear();
    }
}

// Ends the session in memory and leaves the stored record alone. It is the common first step of
// signing in, restoring and signing out, and signedInChanged is emitted only if there was a
// client.
void GoogleAuthManager::signOutLocal() {
    _cancelPendingSignIn();
    if (_client) {
        // deleteLater leaves the client alive for a while, and a refresh may still be running.
        // Without the disconnect, its new credentials would be saved after the sign-out.
        _client->disconnect(this);
        _client->deleteLater();
        _client.clear();
        emit signedInChanged();
    }
}

// Expects signOutLocal to have run, as both callers see to, because the previous client is neither
// disconnected nor deleted here.
void GoogleAuthManager::_adopt(const GoogleCredentials& credentials) {
    auto* client =
        new GoogleAuthorizedClient(credentials, _config, _endpoints.token, _network, _clock, this);
    // The client changes its credentials in memory only. Saving them here keeps a rotated refresh
    // token for the next restore.
    connect(client, &GoogleAuthorizedClient::credentialsChanged, this,
            [this](const GoogleCredentials& fresh) { _save(fresh); });
    _client = client;
    emit signedInChanged();
}

// The future finishes once the credentials are adopted and the attempt to save them is over, and
// fails with a SyncException if the sign-in is refused or cancelled.
QFuture<void> GoogleAuthManager::signIn() {
    if (!_config.isConfigured())
        return syncutil::failed<void>(SyncException(notConfiguredMessage()));
    // Checked before the browser opens, since the token exchange comes after the user has already
    // given consent.
    if (!_config.hasSecret())
        return syncutil::failed<void>(SyncException(missingSecretMessage()));
    // Cancels an earlier attempt and drops the current client, so one sign-in runs at a time. The
    // stored record stays until the new one is written.
    signOutLocal();

    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    _pendingSignIn = promise;
    QFuture<void> result = promise->future();

    auto* flow = new QOAuth2AuthorizationCodeFlow(this);
    _flow = flow;
    flow->setNetworkAccessManager(_network);
    flow->setAuthorizationUrl(_endpoints.authorization);
    flow->setAccessTokenUrl(_endpoints.token);
    flow->setClientIdentifier(_config.clientId);
    flow->setClientIdentifierSharedKey(_config.clientSecret);
    flow->setScope(QString::fromLatin1(googleDriveFileScope));
    // The redirect must bring this value back, which ties the answer to this attempt.
    flow->setState(QString::fromLatin1(randomUrlSafe(32)));
    // Listen on the loopback interface only, on a free port.
    auto* handler = new QOAuthHttpServerReplyHandler(QHostAddress::LocalHost, 0, flow);
    handler->setCallbackText(
        QStringLiteral("Signed in to Yorv. You can close this window and return to the app."));
    flow->setReplyHandler(handler);

    // The browser carries only the SHA-256 challenge, 43 characters long. The verifier follows in
    // the token request, where the server hashes it and compares, so a code is of no use without
    // the verifier of the same attempt.
    const QByteArray verifier = randomUrlSafe(64);
    const QByteArray challenge =
        QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    flow->setModifyParametersFunction(
        [verifier, challenge](QAbstractOAuth::Stage stage, QMultiMap<QString, QVariant>* params) {
            if (stage == QAbstractOAuth::Stage::RequestingAuthorization) {
                params->insert(QStringLiteral("code_challenge"), QString::fromLatin1(challenge));
                params->insert(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
                // Offline access makes Google issue a refresh token, without which restore would
                // reject the saved record.
                params->insert(QStringLiteral("access_type"), QStringLiteral("offline"));
            } else if (stage == QAbstractOAuth::Stage::RequestingAccessToken) {
                // The flow percent-encodes the code it received once too often.
                const QString code = params->value(QStringLiteral("code")).toString();
                // The parameters are a multimap: inserting without removing would send two codes.
                // Decoding turns "4%2Fab" into "4/ab".
                params->remove(QStringLiteral("code"));
                params->insert(QStringLiteral("code"), QUrl::fromPercentEncoding(code.toUtf8()));
                params->insert(QStringLiteral("code_verifier"), QString::fromLatin1(verifier));
            }
        });

    // One failure can reach this twice, through the error signal and through the reply watcher,
    // and a cancelled flow may still emit before it is deleted. Comparing the promise lets the
    // first outcome win and keeps an old flow from ending a newer attempt.
    auto failWith = [this, promise, flow](const QString& text) {
        if (_pendingSignIn != promise)
            return;
        _pendingSignIn.reset();
        flow->deleteLater();
        promise->setException(std::make_exception_ptr(SyncException(text)));
        promise->finish();
    };
    connect(flow, &QAbstractOAuth::authorizeWithBrowser, this,
            [this](const QUrl& url) { _openBrowser(url); });
    connect(flow, &QAbstractOAuth2::error, this,
            [failWith](const QString& error, const QString& description, const QUrl&) {
                failWith(QStringLiteral("Google sign-in failed: ") +
                         (description.isEmpty() ? error : description));
            });
    // Token-endpoint failures raise no error signal in this Qt version: watch the replies.
    const QUrl tokenUrl = _endpoints.token;
    // With the flow as context, the watching stops when the flow is deleted, although the network
    // manager lives on and also carries the refresh requests.
    connect(_network, &QNetworkAccessManager::finished, flow,
            [failWith, tokenUrl](QNetworkReply* reply) {
                if (reply->url() != tokenUrl || reply->error() == QNetworkReply::NoError)
                    return;
                // Peeking leaves the body in the reply for its other readers. The message prefers
                // error_description, then error, then the network error text.
                const QJsonObject answer = QJsonDocument::fromJson(reply->peek(4096)).object();
                const QString description =
                    answer.value(QStringLiteral("error_description"))
                        .toString(answer.value(QStringLiteral("error")).toString());
                failWith(QStringLiteral("Google sign-in failed: ") +
                         (description.isEmpty() ? reply->errorString() : description));
            });
    connect(flow, &QAbstractOAuth::granted, this, [this, promise, flow] {
        if (_pendingSignIn != promise)
            return;
        _pendingSignIn.reset();
        GoogleCredentials credentials;
        credentials.data = flow->token();
        // Without a valid expiry from the flow, one hour from now is assumed, as in a refresh.
        credentials.expiry =
            flow->expirationAt().isValid() ? flow->expirationAt().toUTC() : _now().addSecs(3600);
        const QString refresh = flow->refreshToken();
        credentials.refreshToken = refresh.isEmpty() ? QString() : refresh;
        credentials.scopes = flow->scope().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        flow->deleteLater();
        // Adopted before saving, so the session works at once. A failed save does not fail the
        // sign-in; it only means that the new record is not there for a later restore.
        _adopt(credentials);
        whenDone(
            _save(credentials), this, [promise] { promise->finish(); },
            [promise](std::exception_ptr) { promise->finish(); });
    });
    // Comes last because it starts the flow, whose signals need the handlers connected above.
    flow->grant();
    return result;
}

// Gives true when a record with a refresh token was adopted. Everything else, including a store
// that cannot be read, gives false and not a failure. No request is sent here; an expired token is
// renewed at the first authorization().
QFuture<bool> GoogleAuthManager::restore() {
    if (!_config.isConfigured())
        return syncutil::ready(false);
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> result = promise->future();
    auto useRecord = [this, promise](const std::optional<QByteArray>& record) {
        std::optional<GoogleCredentials> credentials;
        if (record)
            credentials = GoogleCredentials::fromJson(*record);
        // A record without a refresh token would stop working when its access token expires, so it
        // counts as none.
        if (!credentials || credentials->refreshToken.isEmpty()) {
            promise->addResult(false);
            promise->finish();
            return;
        }
        // Runs only once a usable record is at hand, so a restore that finds nothing leaves a
        // present client or a running sign-in untouched.
        signOutLocal();
        _adopt(*credentials);
        promise->addResult(true);
        promise->finish();
    };
    whenDone(
        _store->read(), this,
        [this, useRecord](std::optional<QByteArray> record) {
            // A record in the store takes precedence, even if it proves unusable; the file is
            // looked at only when the store has none.
            if (record) {
                useRecord(record);
                return;
            }
            // A record left as plain JSON by an older version is read once; the next save
            // moves it into the secret store and removes the file.
            const QString file = _tokenFile();
            QByteArray bytes;
            if (!file.isEmpty() && QFileInfo::exists(file) && fileops::readAll(file, &bytes))
                useRecord(bytes);
            else
                useRecord(std::nullopt);
        },
        [useRecord](std::exception_ptr) { useRecord(std::nullopt); });
    return result;
}

// The future tells that the attempt is over, not that it succeeded: a store failure also finishes
// it normally.
QFuture<void> GoogleAuthManager::_save(const GoogleCredentials& credentials) {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> result = promise->future();
    whenDone(
        _store->write(credentials.toJson()), this,
        [this, promise](bool stored) {
            // Only once the record is safe in the secret store does the plain file go.
            const QString legacy = _tokenFile();
            // If the write reports false or fails, the file stays and a later restore can still
            // read it.
            if (stored && !legacy.isEmpty() && QFileInfo::exists(legacy))
                fileops::removeFile(legacy);
            promise->finish();
        },
        [promise](std::exception_ptr) { promise->finish(); });
    return result;
}

// Clears the session, the plain file and the store record, since restore would sign the user in
// again from either of the last two. The client goes first so that a running refresh cannot write
// a record back.
QFuture<void> GoogleAuthManager::signOut() {
    signOutLocal();
    const QString legacy = _tokenFile();
    if (!legacy.isEmpty() && QFileInfo::exists(legacy))
        fileops::removeFile(legacy);
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> result = promise->future();
    whenDone(
        _store->remove(), this, [promise] { promise->finish(); },
        [promise](std::exception_ptr) { promise->finish(); });
    return result;
}
