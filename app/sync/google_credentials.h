#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QString>
#include <QStringList>

#include <optional>

// One credential set from Google's token endpoint.
struct GoogleCredentials {
    QString type = QStringLiteral("Bearer");
    QString data;         // the access token
    QDateTime expiry;     // UTC
    QString refreshToken; // null when absent
    QStringList scopes;

    // The stored record: "type", "data", "expiry" (ISO 8601 UTC), "refreshToken" (or null) and
    // "scopes", in that order.
    QByteArray toJson() const;
    // Nothing when the record is malformed (wrong kinds of values, unparsable expiry).
    static std::optional<GoogleCredentials> fromJson(const QByteArray& json);
};

// Where the credential record rests between runs.
class TokenStore {
public:
    virtual ~TokenStore() = default;
    // The stored record, or nothing when none is stored or the store cannot be reached.
    virtual QFuture<std::optional<QByteArray>> read() = 0;
    // True when the record was stored.
    virtual QFuture<bool> write(const QByteArray& record) = 0;
    virtual QFuture<void> remove() = 0;
};

// The operating system's per-user secret store (Secret Service on Linux, the credential store on
// Windows, the keychain on macOS) through QtKeychain. Never falls back to plain text.
class KeychainTokenStore : public TokenStore {
public:
    explicit KeychainTokenStore(QString service = QStringLiteral("Yorv"),
                                QString key = QStringLiteral("google_tokens"))
        : _service(std::move(service)), _key(std::move(key)) {}

    QFuture<std::optional<QByteArray>> read() override;
    QFuture<bool> write(const QByteArray& record) override;
    QFuture<void> remove() override;

private:
    QString _service;
    QString _key;
};
