#pragma once

#include <QByteArray>
#include <QString>

// Small synchronous file-system steps shared by the settings store and the file service.
// They run on worker threads; the UI thread never calls them directly.
namespace fileops {

// Writes bytes to path (creating or truncating it) and forces them to disk before returning.
// On failure returns false and, when error is given, a one-line reason.
bool writeFlushed(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Moves from over to, replacing an existing file in one step where the platform allows it.
bool replaceFile(const QString& from, const QString& to, QString* error = nullptr);

// Reads a whole file; false (with a reason) when it cannot be read.
bool readAll(const QString& path, QByteArray* out, QString* error = nullptr);

// Removes a file; true when it is gone afterwards.
bool removeFile(const QString& path);

} // namespace fileops
