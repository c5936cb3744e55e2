#pragma once

#include <QByteArray>
#include <QException>
#include <QFuture>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// A file chosen in the open picker, with its content.
struct FileResult {
    QString path;
    QString content;
};

// A place chosen in the save or folder picker.
struct PickedPath {
    QString path;
    QString name;
};

// One entry of a folder listing.
struct FolderEntry {
    QString path;
    QString name;
    bool isDirectory = false;

    bool operator==(const FolderEntry&) const = default;
};

enum class FileChangeKind { modified, deleted };

struct FileChangeEvent {
    FileChangeKind kind = FileChangeKind::modified;
};

// The failure carried by the file service's futures; what() is the one-line reason (UTF-8).
class FileError : public QException {
public:
    explicit FileError(const QString& message) : _message(message), _utf8(message.toUtf8()) {}
    QString message() const { return _message; }
    const char* what() const noexcept override { return _utf8.constData(); }
    void raise() const override { throw *this; }
    FileError* clone() const override { return new FileError(*this); }

private:
    QString _message;
    QByteArray _utf8;
};

// Stops the events of one watchFile when destroyed.
class FileWatch {
public:
    virtual ~FileWatch() = default;
};

// The application's only door to documents on disk. Operations returning a future run off the
// user-interface thread; their results, failures (FileError) and the watch events arrive on the
// thread that called them.
class FileService {
public:
    using ChangeHandler = std::function<void(const FileChangeEvent&)>;

    static constexpr int maxRecentFiles = 12;
    static inline const QString recentFilesKey = QStringLiteral("vestrel.recent_files");

    virtual ~FileService() = default;

    // The desktop implementation.
    static std::unique_ptr<FileService> create();

    // The file decoded as UTF-8, a byte-order mark kept as U+FEFF; fails when it cannot be read,
    // is not valid UTF-8 or holds binary data (a NUL byte).
    virtual QFuture<QString> readFile(const QString& path) = 0;
    // Atomic write of content as UTF-8, then the path becomes the most recent file.
    virtual QFuture<void> writeFile(const QString& path, const QString& content) = 0;

    // The stored recent files at which a file exists now, most recent first.
    virtual QFuture<QStringList> recentFiles() = 0;
    // Moves or adds path to the front of the stored list (at most 12 entries are kept).
    virtual QFuture<void> addToRecentFiles(const QString& path) = 0;

    // Calls onChange for every outside change of the file until the returned watch is dropped.
    virtual std::unique_ptr<FileWatch> watchFile(const QString& path, ChangeHandler onChange) = 0;

    // One level of a folder without write leftovers: folders first, then by name ignoring case.
    virtual QFuture<QList<FolderEntry>> listFolder(const QString& path) = 0;

    // The open picker (".md", ".markdown", ".mdown", ".txt"); the chosen file is read and
    // remembered. Nothing when cancelled.
    virtual QFuture<std::optional<FileResult>> pickAndOpenFile() = 0;
    // The save picker titled "Save file"; bytes are written to the chosen path, which is
    // remembered. Nothing when cancelled.
    virtual QFuture<std::optional<PickedPath>>
    saveWithPicker(const QString& suggestedName, const QByteArray& bytes,
                   const QStringList& allowedExtensions) = 0;
    // The folder picker, with title as its caption ("Choose folder" when empty). Nothing when
    // cancelled.
    virtual QFuture<std::optional<PickedPath>> pickFolder(const QString& title = QString()) = 0;

    // The last segment of a path; backslashes count as separators.
    static QString _basename(const QString& path);
    // A ".tmp" or ".bak" leftover of an interrupted write.
    static bool _isWriteArtifact(const QString& path);
    // Folders first, then names compared case-insensitively.
    static void sortEntries(QList<FolderEntry>& entries);
};
