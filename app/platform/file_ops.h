#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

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

// Whether anything (file or folder) exists at path.
bool exists(const QString& path);

// The file-system steps a document write is made of. The real ones are the functions above;
// tests replace single steps to make a rename or a write fail on purpose.
struct FileSteps {
    std::function<bool(const QString& path, const QByteArray& bytes, QString* error)> write =
        writeFlushed;
    std::function<bool(const QString& from, const QString& to, QString* error)> rename =
        replaceFile;
    std::function<bool(const QString& path)> remove = removeFile;
    std::function<bool(const QString& path)> exists = fileops::exists;
};

// Replaces path with bytes so that a failure at any point never leaves a half-written
// document: the bytes go to path + ".tmp" (flushed), which is renamed over path. When that
// rename is refused, the old file is moved aside to path + ".bak" (or deleted when even that
// is refused) and the rename tried once more; if it is refused again the old file is put back.
// On failure returns false with the first error that matters; the clean-up steps never
// replace it. Leaves no ".tmp" or ".bak" behind, except that the ".tmp" stays when it is the
// only copy of the content left on disk.
bool writeAtomically(const QString& path, const QByteArray& bytes, const FileSteps& steps,
                     QString* error = nullptr);

} // namespace fileops
