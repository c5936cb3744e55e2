/*
 * Turns a credential set into a compact JSON record and back, and keeps such a record as raw bytes
 * in the operating system's secret store. The two halves do not call each other: the store methods
 * neither parse nor check the bytes, so a caller has to pass what it reads through fromJson. Each
 * store call starts its own QtKeychain job, whose finished signal completes the future that was
 * returned.
 */
#include "sync/google_credentials.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>

#include <qt6keychain/keychain.h>

#include <memory>

namespace {
// QJsonDocument takes only an array or an object at the top level, so the value is wrapped in an
// array and the two brackets are cut off: ["a"] becomes "a", with quotes and escapes kept.
QByteArray jsonValue(const QJsonValue& value) {
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
}
} // namespace

QByteArray GoogleCredentials::toJson() const {
    QJsonArray scopeArray;
    for (const QString& scope : scopes)
        scopeArray.append(scope);
    // QJsonObject would sort its keys and put "type" last, so the record is joined by hand to keep
    // its order.
    QByteArray out = "{\"type\":" + jsonValue(type) + ",\"data\":" + jsonValue(data) +
                     ",\"expiry\":" + jsonValue(expiry.toUTC().toString(Qt::ISODateWithMs)) +
                     ",\"refreshToken\":" +
                     (refreshToken.isNull() ? QByteArray("null") : jsonValue(refreshToken)) +
                     ",\"scopes\":" + QJsonDocument(scopeArray).toJson(QJsonDocument::Compact) +
                     "}";
    return out;
}

std::optional<GoogleCredentials> GoogleCredentials::fromJson(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue type = object.value(QStringLiteral("type"));
    const QJsonValue data = object.value(QStringLiteral("data"));
    const QJsonValue expiry = object.value(QStringLiteral("expiry"));
    const QJsonValue refresh = object.value(QStringLiteral("refreshToken"));
    const QJsonValue scopes = object.value(QStringLiteral("scopes"));
    if (!type.isString() || !data.isString() || !expiry.isString())
        return std::nullopt;
    // A missing key reads as undefined, which is neither string nor null, so a record without
    // "refreshToken" is rejected while an explicit null is accepted.
    if (!refresh.isString() && !refresh.isNull())
        return std::nullopt;
    if (!scopes.isArray())
        return std::nullopt;
    GoogleCredentials out;
    out.type = type.toString();
    out.data = data.toString();
    out.expiry = QDateTime::fromString(expiry.toString(), Qt::ISODateWithMs);
    // toJson writes an invalid expiry as an empty string, so such a record ends here as nothing.
    if (!out.expiry.isValid())
        return std::nullopt;
    out.expiry = out.expiry.toUTC();
    out.refreshToken = refresh.isString() ? refresh.toString() : QString();
    for (const QJsonValue& scope : scopes.toArray()) {
        if (!scope.isString())
            return std::nullopt;
        out.scopes.append(scope.toString());
    }
    return out;
}

QFuture<std::optional<QByteArray>> KeychainTokenStore::read() {
    auto promise = std::make_shared<QPromise<std::optional<QByteArray>>>();
    promise->start();
    auto* job = new QKeychain::ReadPasswordJob(_service);
    job->setKey(_key);
    job->setInsecureFallback(false);
    // The lambda shares ownership of the promise and uses no member of the store. An absent entry
    // and a failed job both give an empty optional, not an exception.
    QObject::connect(job, &QKeychain::Job::finished, job, [promise](QKeychain::Job* done) {
        auto* read = static_cast<QKeychain::ReadPasswordJob*>(done);
        if (read->error() == QKeychain::NoError)
            promise->addResult(std::optional<QByteArray>(read->binaryData()));
        else
            promise->addResult(std::optional<QByteArray>());
        promise->finish();
    });
    job->start();
    return promise->future();
}

QFuture<bool> KeychainTokenStore::write(const QByteArray& record) {
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    auto* job = new QKeychain::WritePasswordJob(_service);
    job->setKey(_key);
    job->setInsecureFallback(false);
    job->setBinaryData(record);
    QObject::connect(job, &QKeychain::Job::finished, job, [promise](QKeychain::Job* done) {
        promise->addResult(done->error() == QKeychain::NoError);
        promise->finish();
    });
    job->start();
    return promise->future();
}

QFuture<void> KeychainTokenStore::remove() {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    auto* job = new QKeychain::DeletePasswordJob(_service);
    job->setKey(_key);
    job->setInsecureFallback(false);
    // The job's error is not passed on: the future finishes the same way whether or not an entry
    // was deleted.
    QObject::connect(job, &QKeychain::Job::finished, job,
                     [promise](QKeychain::Job*) { promise->finish(); });
    job->start();
    return promise->future();
}
