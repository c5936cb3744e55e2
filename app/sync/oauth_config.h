#pragma once

#include <QString>

// The OAuth client registration for Google sign-in. It is build configuration, not source text:
// register a desktop-application OAuth client in the Google Cloud console (APIs & Services →
// Credentials, with the Drive API enabled and the drive.file scope on the consent screen), then
// give its id and secret to the build, either as CMake cache variables
//     cmake -DGOOGLE_OAUTH_CLIENT_ID=… -DGOOGLE_OAUTH_CLIENT_SECRET=… build
// or in the build's environment file ".env" at the top of the source tree (never committed):
//     GOOGLE_OAUTH_CLIENT_ID=1234567890-abc….apps.googleusercontent.com
//     GOOGLE_OAUTH_CLIENT_SECRET=GOCSPX-…
// A build without them carries placeholders and offers no Google sync.
struct GoogleOAuthConfig {
    QString clientId;
    QString clientSecret;

    // The registration this build was configured with.
    static GoogleOAuthConfig fromBuild();
    // A build without a client id (empty or the placeholder) cannot sign in at all.
    bool isConfigured() const {
        return !clientId.trimmed().isEmpty() &&
               !clientId.startsWith(QLatin1String("REPLACE_WITH_"));
    }
    bool hasSecret() const {
        return !clientSecret.trimmed().isEmpty() &&
               !clientSecret.startsWith(QLatin1String("PASTE_"));
    }
};
