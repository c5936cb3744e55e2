#include "platform/file_ops.h"

#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <io.h>
#endif

namespace fileops {

namespace {
void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

bool syncToDisk(QFile& file) {
    if (!file.flush())
        return false;
#ifdef Q_OS_UNIX
    return ::fsync(file.handle()) == 0;
#elif defined(Q_OS_WIN)
    return ::_commit(file.handle()) == 0;
#else
    return true;
#endif
}

std::filesystem::path toFsPath(const QString& path) {
    return std::filesystem::path(path.toStdU16String());
}
} // namespace

bool writeFlushed(const QString& path, const QByteArray& bytes, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        setError(error, file.errorString());
        return false;
    }
    if (file.write(bytes) != bytes.size() || !syncToDisk(file)) {
        setError(error, file.errorString());
        return false;
    }
    file.close();
    if (file.error() != QFileDevice::NoError) {
        setError(error, file.errorString());
        return false;
    }
    return true;
}

bool replaceFile(const QString& from, const QString& to, QString* error) {
    // std::filesystem::rename replaces an existing target atomically (rename(2) on POSIX,
    // MoveFileEx with MOVEFILE_REPLACE_EXISTING on Windows); QFile::rename refuses to.
    std::error_code ec;
    std::filesystem::rename(toFsPath(from), toFsPath(to), ec);
    if (ec) {
        setError(error, QString::fromStdString(ec.message()));
        return false;
    }
    return true;
}

bool readAll(const QString& path, QByteArray* out, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, file.errorString());
        return false;
    }
    *out = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        setError(error, file.errorString());
        return false;
    }
    return true;
}

bool removeFile(const QString& path) {
    if (!QFileInfo::exists(path))
        return true;
    return QFile::remove(path);
}

} // namespace fileops
