#pragma once

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>

#include <exception>
#include <optional>

// The records and failures that pass between the sync engine and its remote side.

struct SyncAccount {
    QString label; // the account's e-mail address, or a fallback text
};

struct SyncFolder {
    QString id;
    QString name;
};

struct RemoteFile {
    QString path; // relative to the vault, "/"-separated, as recorded remotely
    QString id;
    QString md5; // lower-case hexadecimal
};

// Base of the failures the sync layer raises itself; carries a user-facing text.
class SyncException : public std::exception {
public:
    explicit SyncException(QString message)
        : _message(std::move(message)), _utf8(_message.toUtf8()) {}
    const QString& message() const { return _message; }
    const char* what() const noexcept override { return _utf8.constData(); }

private:
    QString _message;
    QByteArray _utf8;
};

// The user must sign in again or choose a folder.
class SyncAuthException : public SyncException {
public:
    using SyncException::SyncException;
};

// The network could not be reached: a socket-level failure or a time-out.
class SyncOfflineException : public SyncException {
public:
    enum class Kind { socket, timeout };
    SyncOfflineException(Kind kind, QString message)
        : SyncException(std::move(message)), _kind(kind) {}
    Kind kind() const { return _kind; }

private:
    Kind _kind;
};

// The remote side of a sync. All operations are asynchronous; failures travel as exceptions
// inside the futures.
class SyncBackend {
public:
    virtual ~SyncBackend() = default;

    virtual QFuture<SyncAccount> signIn() = 0;
    virtual QFuture<bool> restoreSession() = 0;
    virtual QFuture<void> signOut() = 0;
    virtual QFuture<QList<RemoteFile>> listRemote() = 0;
    // Creates a file when existingId is empty, else replaces that file's content.
    virtual QFuture<RemoteFile> upload(const QString& path, const QByteArray& bytes,
                                       const QString& existingId) = 0;
    virtual QFuture<QByteArray> download(const QString& id) = 0;
    virtual QFuture<void> remove(const QString& id) = 0;
    virtual QFuture<SyncFolder> createSyncFolder(const QString& name) = 0;
    virtual QFuture<QList<SyncFolder>> listSyncFolders() = 0;
    virtual std::optional<SyncAccount> account() const = 0;
    // Gives up a sign-in that waits for the browser: its listener closes and signIn fails.
    virtual void cancelSignIn() {}
};
