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

bool exists(const QString& path) {
    return QFileInfo::exists(path);
}

bool writeAtomically(const QString& path, const QByteArray& bytes, const FileSteps& steps,
                     QString* error) {
    const QString temp = path + QStringLiteral(".tmp");
    const QString bak = path + QStringLiteral(".bak");

    if (!steps.write(temp, bytes, error)) {
        // The target was never touched; a partial temporary file is worth nothing.
        steps.remove(temp);
        return false;
    }

    QString renameError;
    bool written = steps.rename(temp, path, &renameError);
    bool targetDeleted = false;
    if (!written) {
        // Some platforms refuse to rename over a file that another program holds open:
        // move the old file out of the way and try once more.
        bool movedAside = false;
        if (steps.exists(path)) {
            if (steps.exists(bak))
                steps.remove(bak);
            movedAside = steps.rename(path, bak, nullptr);
            if (!movedAside)
                targetDeleted = steps.remove(path);
        }
        written = steps.rename(temp, path, &renameError);
        if (!written && movedAside && steps.exists(bak))
            steps.rename(bak, path, nullptr);
    }

    if (!written) {
        // With the old file deleted and nothing in its place, the temporary file is the only
        // copy of the content: keep it.
        if (!targetDeleted && steps.exists(temp))
            steps.remove(temp);
        setError(error, renameError);
        return false;
    }

    if (steps.exists(temp))
        steps.remove(temp);
    if (steps.exists(bak))
        steps.remove(bak);
    return true;
}

} // namespace fileops
