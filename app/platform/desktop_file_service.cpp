/*
 * Reads, writes, lists and watches files on disk, and shows the file dialogs, handing results back
 * through futures. Failures are thrown as FileError inside the worker tasks and surface through
 * the future. The single writer thread is the meeting point: document saves, picker saves and the
 * recent-files list all pass through it, so a task already on that thread calls the direct helper
 * instead of queueing another task and waiting for it. Pickers chain their file work onto the
 * dialog's future, with an empty optional meaning that the user cancelled.
 */
#include "platform/desktop_file_service.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPromise>
#include <QSettings>
#include <QStringDecoder>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

// ----- Path helpers shared by every implementation -----

QString FileService::_basename(const QString& path) {
    // Both kinds of slash count as separators on every platform, and empty segments are skipped:
    // "C:\docs\a.md" gives "a.md" and "/docs/" gives "docs". A path of slashes alone has no
    // segment and is returned as it came.
    QString normalized = path;
    normalized.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList segments = normalized.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return segments.isEmpty() ? path : segments.last();
}

// Judges by the ending alone, in any letter case, so "Notes.BAK" matches as well. Folder listings
// leave out whatever matches, folders included.
bool FileService::_isWriteArtifact(const QString& path) {
    const QString lower = path.toLower();
    return lower.endsWith(QStringLiteral(".tmp")) || lower.endsWith(QStringLiteral(".bak"));
}

void FileService::sortEntries(QList<FolderEntry>& entries) {
    // Folders come before files, then names are compared without regard to case. Folder "zoo"
    // precedes file "Alpha", and "A.md" precedes "a.md" through the last comparison.
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
        if (a.isDirectory != b.isDirectory)
            return a.isDirectory;
        const QString la = a.name.toLower();
        const QString lb = b.name.toLower();
        if (la != lb)
            return la < lb;
        return a.name < b.name; // names equal but for case: a fixed order all the same
    });
}

std::unique_ptr<FileService> FileService::create() {
    return std::make_unique<DesktopFileService>();
}

// ----- Watching one file -----

namespace {

// Follows one path rather than one inode: a program that saves by renaming a new file over
// the old one (or by deleting and re-creating it) produces a modification and the watch goes
// on with the new file. Raw events settle for a moment so that one save gives one event.
class DesktopFileWatch : public QObject, public FileWatch {
public:
    // The starting state is recorded without calling the handler. A path that does not exist yet
    // is accepted: its folder is watched, and the file's first appearance is reported as modified.
    DesktopFileWatch(const QString& path, FileService::ChangeHandler onChange)
        : _path(path), _onChange(std::move(onChange)) {
        _settle.setSingleShot(true);
        _settle.setInterval(DesktopFileService::settleMs);
        connect(&_settle, &QTimer::timeout, this, [this] { _deliver(); });
        connect(&_watcher, &QFileSystemWatcher::fileChanged, this, [this] { _rawEvent(); });
        // A folder signals changes to its other entries too, so this counts only when the awaited
        // file has turned up.
        connect(&_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
            if (_missing && QFileInfo::exists(_path))
                _rawEvent();
        });
        _missing = !QFileInfo::exists(_path);
        _rebind();
    }

private:
    void _rawEvent() {
        // A rename-over leaves the watch on the old inode: bind it to whatever is there now.
        _rebind();
        // A running timer is left alone, so the delay counts from the first event: with events at
        // 0, 40 and 90 ms the report comes at about 100 ms. Restarting it each time would let a
        // steady stream of writes put the report off without end.
        if (!_settle.isActive())
            _settle.start();
    }

    void _rebind() {
        // Removed and added again even when the path is unchanged, since a watch still listed may
        // belong to the replaced file.
        _watcher.removePath(_path);
        const bool present = QFileInfo::exists(_path);
        if (present)
            _watcher.addPath(_path);
        // While the file is missing, its folder tells when it comes back.
        const QString folder = QFileInfo(_path).absolutePath();
        // The folder watch is dropped once the file is back, and the check below keeps repeated
        // calls from adding it twice.
        if (present)
            _watcher.removePath(folder);
        else if (!_watcher.directories().contains(folder))
            _watcher.addPath(folder);
    }

    // Looks at the disk again, as the file may have gone or come back while the timer ran. A file
    // deleted and re-created within that time is reported as one modification; one that stays away
    // is reported as deleted once, and its later return as modified.
    void _deliver() {
        _rebind();
        const bool present = QFileInfo::exists(_path);
        if (!present && _missing)
            return; // already reported
        // Updated before the handler is called, so the next report is judged against what the
        // handler was last told.
        _missing = !present;
        _onChange(FileChangeEvent{present ? FileChangeKind::modified : FileChangeKind::deleted});
    }

    QString _path;
    FileService::ChangeHandler _onChange;
    QFileSystemWatcher _watcher;
    QTimer _settle;
    bool _missing = false;
};

// Builds the dialog's filter text: label "Text" with md and txt gives "Text (*.md *.txt)".
QString filterFor(const QString& label, const QStringList& extensions) {
    QStringList patterns;
    for (const QString& ext : extensions)
        patterns << QStringLiteral("*.") + ext;
    return QStringLiteral("%1 (%2)").arg(label, patterns.join(QLatin1Char(' ')));
}

} // namespace

// ----- DesktopFileService -----

DesktopFileService::DesktopFileService() : DesktopFileService(Options{}) {}

DesktopFileService::DesktopFileService(Options options) : _options(std::move(options)) {
    // One thread makes the pool a queue: tasks run in the order they were started, which the
    // writes and the recent-files list rely on.
    _writer.setMaxThreadCount(1);
}

DesktopFileService::~DesktopFileService() {
    // The queued tasks capture this object and use its options, so they have to end before its
    // members are destroyed.
    _writer.waitForDone();
}

// Each refusal is a FileError, which reaches a caller of readFile through the future. The order of
// the checks decides the message: UTF-16 text usually holds NUL bytes as well, so its byte-order
// mark is looked for first and the user hears about the encoding rather than about binary data.
QString DesktopFileService::readDocument(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        throw FileError(QStringLiteral("No such file"));
    if (info.isDir())
        throw FileError(QStringLiteral("Is a folder, not a file"));
    QByteArray bytes;
    QString error;
    if (!fileops::readAll(path, &bytes, &error))
        throw FileError(error);
    // Text in another encoding is refused rather than read with replacement characters, which
    // a save would then write over the file's own bytes.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        throw FileError(QStringLiteral("Not valid UTF-8 text"));
    // No text file holds a NUL byte; a picture or an archive almost always does.
    if (bytes.contains('\0'))
        throw FileError(QStringLiteral("Not a text file: it holds binary data"));
    // A byte-order mark stays in the text: the reader passes over it and a save keeps it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw FileError(QStringLiteral("Not valid UTF-8 text"));
    return text;
}

QFuture<QString> DesktopFileService::readFile(const QString& path) {
    return QtConcurrent::run([path] { return readDocument(path); });
}

// Path and text are captured by value, since the caller's strings may be gone when the task runs.
// A failed write throws before the recent list is touched, so a path enters the list only after
// its content is on disk.
QFuture<void> DesktopFileService::writeFile(const QString& path, const QString& content) {
    return QtConcurrent::run(&_writer, [this, path, content] {
        QString error;
        if (!fileops::writeAtomically(path, content.toUtf8(), _options.steps, &error))
            throw FileError(error);
        _addToRecentNow(path);
    });
}

std::unique_ptr<QSettings> DesktopFileService::_preferences() const {
    if (!_options.preferencesFile.isEmpty())
        return std::make_unique<QSettings>(_options.preferencesFile, QSettings::IniFormat);
    return std::make_unique<QSettings>(QStringLiteral("Yorv"), QStringLiteral("Yorv"));
}

void DesktopFileService::_addToRecentNow(const QString& path) const {
    auto store = _preferences();
    QStringList list = store->value(recentFilesKey).toStringList();
    // An earlier entry is taken out before the path goes to the front, so adding c to a, b, c
    // gives c, a, b. Paths are compared exactly, and the oldest entries beyond maxRecentFiles fall
    // off the end.
    const qsizetype at = list.indexOf(path);
    if (at >= 0)
        list.removeAt(at);
    list.prepend(path);
    store->setValue(recentFilesKey, list.mid(0, maxRecentFiles));
    store->sync();
}

QFuture<QStringList> DesktopFileService::recentFiles() {
    // On the writer thread, so a list read after a write or an addition sees it.
    return QtConcurrent::run(&_writer, [this] {
        // Files that are absent now are left out of the answer but stay in the store, so one on a
        // drive that is plugged in again reappears.
        const QStringList stored = _preferences()->value(recentFilesKey).toStringList();
        QStringList present;
        for (const QString& path : stored)
            if (QFileInfo(path).isFile())
                present << path;
        return present;
    });
}

QFuture<void> DesktopFileService::addToRecentFiles(const QString& path) {
    return QtConcurrent::run(&_writer, [this, path] { _addToRecentNow(path); });
}

std::unique_ptr<FileWatch> DesktopFileService::watchFile(const QString& path,
                                                         ChangeHandler onChange) {
    return std::make_unique<DesktopFileWatch>(path, std::move(onChange));
}

QList<FolderEntry> DesktopFileService::listFolderNow(const QString& path) {
    const QDir dir(path);
    // A missing folder gives an empty list, not an error, so callers can't tell it from an empty
    // one.
    if (!dir.exists())
        return {};
    QList<FolderEntry> entries;
    const QFileInfoList infos =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& info : infos) {
        const QString full = QDir::toNativeSeparators(info.absoluteFilePath());
        if (_isWriteArtifact(full))
            continue;
        entries.append(FolderEntry{full, _basename(full), info.isDir()});
    }
    sortEntries(entries);
    return entries;
}

QFuture<QList<FolderEntry>> DesktopFileService::listFolder(const QString& path) {
    return QtConcurrent::run([path] { return listFolderNow(path); });
}

// Returns at once with the dialog open; the future finishes when the user closes it. Has to be
// called on the GUI thread, as it creates a widget. The two modes are QFileDialog enum values
// passed as int, which spares the header that include.
QFuture<std::optional<QString>> DesktopFileService::_showFileDialog(int acceptMode, int fileMode,
                                                                    const QString& title,
                                                                    const QString& filter,
                                                                    const QString& suggestedName,
                                                                    const QString& defaultSuffix) {
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    auto* dialog = new QFileDialog(_dialogParent, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptMode(acceptMode));
    dialog->setFileMode(QFileDialog::FileMode(fileMode));
    if (fileMode == QFileDialog::Directory)
        dialog->setOption(QFileDialog::ShowDirsOnly);
    if (!filter.isEmpty())
        dialog->setNameFilter(filter);
    if (!defaultSuffix.isEmpty())
        dialog->setDefaultSuffix(defaultSuffix);
    if (!suggestedName.isEmpty())
        dialog->selectFile(suggestedName);
    // Emitted for accepting and for cancelling alike, so a closed dialog yields one result. The
    // handler shares ownership of the promise and keeps it alive after this function returns; if
    // the dialog is destroyed unfinished, the promise goes with it and the future is cancelled.
    connect(dialog, &QFileDialog::finished, dialog, [dialog, promise](int result) {
        const QStringList chosen = dialog->selectedFiles();
        if (result == QDialog::Accepted && !chosen.isEmpty() && !chosen.first().isEmpty())
            promise->addResult(std::optional<QString>(QDir::toNativeSeparators(chosen.first())));
        else
            promise->addResult(std::optional<QString>());
        promise->finish();
    });
    dialog->open();
    return promise->future();
}

// The continuation runs on a pool thread, because reading and then waiting for the recent list
// would block the GUI. It must not run on the writer thread either: that thread would wait for a
// task queued behind itself. A file that can't be read throws before it is added to the list.
QFuture<std::optional<FileResult>> DesktopFileService::pickAndOpenFile() {
    const QStringList extensions{QStringLiteral("md"), QStringLiteral("markdown"),
                                 QStringLiteral("mdown"), QStringLiteral("txt")};
    return _showFileDialog(QFileDialog::AcceptOpen, QFileDialog::ExistingFile,
                           QStringLiteral("Open file"),
                           filterFor(QStringLiteral("Markdown and text"), extensions), {}, {})
        .then(QtFuture::Launch::Async, [this](std::optional<QString> path) {
            if (!path)
                return std::optional<FileResult>();
            FileResult result{*path, readDocument(*path)};
            addToRecentFiles(*path).waitForFinished();
            return std::optional<FileResult>(std::move(result));
        });
}

QFuture<std::optional<PickedPath>>
DesktopFileService::saveWithPicker(const QString& suggestedName, const QByteArray& bytes,
                                   const QStringList& allowedExtensions) {
    // An empty extension list gives an empty default suffix, which the dialog setup then skips.
    // The continuation is queued on the writer, so this save takes its turn with writeFile and may
    // update the recent list directly.
    return _showFileDialog(QFileDialog::AcceptSave, QFileDialog::AnyFile,
                           QStringLiteral("Save file"),
                           filterFor(QStringLiteral("Markdown and text"), allowedExtensions),
                           suggestedName, allowedExtensions.value(0))
        .then(&_writer, [this, bytes](std::optional<QString> path) {
            if (!path)
                return std::optional<PickedPath>();
            QString error;
            if (!fileops::writeFlushed(*path, bytes, &error))
                throw FileError(error);
            _addToRecentNow(*path);
            return std::optional<PickedPath>(PickedPath{*path, _basename(*path)});
        });
}

QFuture<std::optional<PickedPath>> DesktopFileService::pickFolder(const QString& title) {
    // No file is read or written here, so the continuation needs no thread of its own. Choosing
    // the root "/" gives "/" as the name too.
    return _showFileDialog(QFileDialog::AcceptOpen, QFileDialog::Directory,
                           title.isEmpty() ? QStringLiteral("Choose folder") : title, {}, {}, {})
        .then([](std::optional<QString> path) {
            if (!path)
                return std::optional<PickedPath>();
            return std::optional<PickedPath>(PickedPath{*path, _basename(*path)});
        });
}
