#pragma once

#include "sync/google_credentials.h"
#include "sync/oauth_config.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QOAuth2AuthorizationCodeFlow;
class QOAuthHttpServerReplyHandler;
template <typename T> class QPromise;

// Google's OAuth endpoints; tests point them at a loopback server.
struct GoogleOAuthEndpoints {
    QUrl authorization{QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth")};
    QUrl token{QStringLiteral("https://oauth2.googleapis.com/token")};
};

inline constexpr const char* googleDriveFileScope = "https://www.googleapis.com/auth/drive.file";

// An HTTP client's authorisation that refreshes its own access token when it has expired and
// reports every new credential set.
class GoogleAuthorizedClient : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    GoogleAuthorizedClient(GoogleCredentials credentials, GoogleOAuthConfig config, QUrl tokenUrl,
                           QNetworkAccessManager* network, Clock clock, QObject* parent = nullptr);

    // The value of the Authorization header for the next request ("Bearer …"), refreshing the
    // access token first when it has expired. A refresh the token endpoint refuses keeps the old
    // token, so the request fails with 401 and the user is asked to sign in again.
    QFuture<QByteArray> authorization();
    const GoogleCredentials& credentials() const { return _credentials; }
    QNetworkAccessManager* network() const { return _network; }

signals:
    void credentialsChanged(const GoogleCredentials& credentials);

private:
    GoogleCredentials _credentials;
    GoogleOAuthConfig _config;
    QUrl _tokenUrl;
    QNetworkAccessManager* _network;
    Clock _clock;
    std::shared_ptr<QFuture<QByteArray>> _refreshing;
};

// Obtains and keeps the user's authorisation to use Google Drive: the installed-application
// authorisation-code flow with PKCE (S256) and a loopback redirect, the system browser for
// consent, tokens kept in the operating system's secret store.
class GoogleAuthManager : public QObject {
    Q_OBJECT
public:
    using BrowserOpener = std::function<void(const QUrl& url)>;
    using Clock = std::function<QDateTime()>;

    // supportFolder: where a legacy plain "google_tokens.json" may be found (the
    // application-support folder when empty). store: the secret store (the OS one when null).
    explicit GoogleAuthManager(GoogleOAuthConfig config = GoogleOAuthConfig::fromBuild(),
                               GoogleOAuthEndpoints endpoints = {},
                               std::shared_ptr<TokenStore> store = nullptr,
                               QString supportFolder = QString(), QObject* parent = nullptr);
    ~GoogleAuthManager() override;

    void setBrowserOpener(BrowserOpener opener) { _openBrowser = std::move(opener); }
    void setClockForTesting(Clock clock) { _clock = std::move(clock); }

    const GoogleOAuthConfig& config() const { return _config; }
    QNetworkAccessManager* network() const { return _network; }

    // Interactive sign-in; fails with a message when the build is not configured or the flow
    // fails.
    QFuture<void> signIn();
    // Abandons a sign-in still waiting for the browser's redirect: the loopback listener closes
    // and the pending signIn fails with "Sign-in was cancelled.".
    void cancelSignIn() { _cancelPendingSignIn(); }
    // Brings back a saved sign-in; never fails.
    QFuture<bool> restore();
    QFuture<void> signOut();
    void signOutLocal();

    // Present after a successful signIn or restore.
    GoogleAuthorizedClient* authorizedClient() const { return _client; }

    QFuture<void> _save(const GoogleCredentials& credentials);
    // The legacy token file's location.
    QString _tokenFile() const;

    static QString notConfiguredMessage();
    static QString missingSecretMessage();

signals:
    void signedInChanged();

private:
    void _adopt(const GoogleCredentials& credentials);
    void _cancelPendingSignIn();
    QDateTime _now() const { return _clock ? _clock() : QDateTime::currentDateTimeUtc(); }

    GoogleOAuthConfig _config;
    GoogleOAuthEndpoints _endpoints;
    std::shared_ptr<TokenStore> _store;
    QString _supportFolder;
    QNetworkAccessManager* _network;
    BrowserOpener _openBrowser;
    Clock _clock;
    QPointer<GoogleAuthorizedClient> _client;
    QPointer<QOAuth2AuthorizationCodeFlow> _flow;
    std::shared_ptr<QPromise<void>> _pendingSignIn;
};
