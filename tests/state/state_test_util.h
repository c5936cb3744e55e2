#pragma once

#include "common/await.h"
#include "platform/file_service.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <type_traits>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

// Small file helpers for the state tests.
namespace statetest {

inline QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The error a future failed with, or an empty text when it succeeded.
template <typename T> QString failureOf(QFuture<T> future) {
    if (!yorvtest::waitFor(QFuture<void>(future)))
        return QStringLiteral("<timed out>");
    try {
        future.waitForFinished();
        if constexpr (!std::is_void_v<T>)
            (void)future.result();
    } catch (const FileError& error) {
        return error.message();
    }
    return {};
}

// The folder's entries, for asserting on leftovers.
inline QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                  QDir::Name);
}

// While alive, the process runs as an ordinary user, so that file permissions apply even when
// the tests run as root (which may read any file). Its folders must be traversable by others.
class AsOrdinaryUser {
public:
    AsOrdinaryUser() {
#ifdef Q_OS_UNIX
        if (::geteuid() == 0)
            _switched = ::seteuid(65534) == 0;
#endif
    }
    ~AsOrdinaryUser() {
#ifdef Q_OS_UNIX
        if (_switched)
            (void)::seteuid(0);
#endif
    }
    AsOrdinaryUser(const AsOrdinaryUser&) = delete;
    AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

private:
    bool _switched = false;
};

} // namespace statetest
