/*
 * Lets a test decide when a file operation ends and how. Reads and recent-file calls return
 * futures that are already finished, while pickers and held writes return futures whose promise
 * waits in a list. The test takes an entry from that list and finishes its promise, which runs the
 * continuations attached to the future. Written content goes into the same map that reads use, so
 * a read after a completed save gives the new text.
 */
#pragma once

#include "platform/file_service.h"

#include <QHash>
#include <QMap>
#include <QPromise>

#include <memory>

// A file service held entirely in memory and driven by the test: files are a map, pickers wait
// until the test answers them, writes can be held until the test completes or fails them, and
// outside changes are raised by the test. Futures finish on the test's thread.
class TestFileService : public FileService {
public:
    enum class PickerKind { open, save, folder };

    struct PickerRequest {
        PickerKind kind;
        QString suggestedName; // the save picker's suggested name, the folder picker's title
        QByteArray bytes;
        QStringList extensions;
        // Shared because a QPromise can't be copied, while requests are copied into the list.
        std::shared_ptr<QPromise<std::optional<QString>>> answer;
    };

    struct HeldWrite {
        QString path;
        QString content;
        std::shared_ptr<QPromise<void>> promise;
    };

    QHash<QString, QString> files;
    // Reading these paths fails with the given reason.
    QHash<QString, QString> readErrors;
    // When set, writes wait in heldWrites until completeWrite or failWrite.
    bool holdWrites = false;
    // When not empty, every write fails at once with this reason.
    QString failWritesWith;
    QList<HeldWrite> heldWrites;
    QList<PickerRequest> pickers;
    QStringList storedRecent;
    // Counts the calls of writeFile, including those that fail; saves through the picker are not
    // counted.
    int writeCount = 0;

    // A reason in readErrors wins over the map, so a file that exists can still be made
    // unreadable.
    QFuture<QString> readFile(const QString& path) override {
        if (readErrors.contains(path))
            return QtFuture::makeExceptionalFuture<QString>(FileError(readErrors.value(path)));
        if (!files.contains(path))
            return QtFuture::makeExceptionalFuture<QString>(
                FileError(QStringLiteral("No such file")));
        return QtFuture::makeReadyFuture(files.value(path));
    }

    QFuture<void> writeFile(const QString& path, const QString& content) override {
        ++writeCount;
        if (!failWritesWith.isEmpty())
            return QtFuture::makeExceptionalFuture(FileError(failWritesWith));
        // This local copy keeps the promise alive: without holdWrites, completeWrite takes the
        // entry off the list before the future is returned.
        HeldWrite write{path, content, std::make_shared<QPromise<void>>()};
        write.promise->start();
        heldWrites.append(write);
        if (!holdWrites)
            completeWrite(heldWrites.size() - 1);
        return write.promise->future();
    }

    // The index must be valid; zero is the oldest held write. The map and the recent list change
    // before finish, so a continuation already sees the new content.
    void completeWrite(qsizetype index = 0) {
        const HeldWrite write = heldWrites.takeAt(index);
        files.insert(write.path, write.content);
        remember(write.path);
        write.promise->finish();
    }

    void failWrite(const QString& reason, qsizetype index = 0) {
        const HeldWrite write = heldWrites.takeAt(index);
        write.promise->setException(FileError(reason));
        write.promise->finish();
    }

    QFuture<QStringList> recentFiles() override {
        QStringList present;
        for (const QString& path : storedRecent)
            if (files.contains(path))
                present << path;
        return QtFuture::makeReadyFuture(present);
    }

    QFuture<void> addToRecentFiles(const QString& path) override {
        remember(path);
        return QtFuture::makeReadyFuture();
    }

    // Moves the path to the front without leaving a duplicate: with a, b, c stored, remembering c
    // gives c, a, b. Entries beyond maxRecentFiles fall off the end.
    void remember(const QString& path) {
        storedRecent.removeOne(path);
        storedRecent.prepend(path);
        storedRecent = storedRecent.mid(0, maxRecentFiles);
    }

    std::unique_ptr<FileWatch> watchFile(const QString& path, ChangeHandler onChange) override {
        const int key = ++_nextWatch;
        _watches->insert(key, {path, std::move(onChange)});
        return std::make_unique<Watch>(_watches, key);
    }

    int watchCount(const QString& path) const {
        int count = 0;
        for (const auto& watch : *_watches)
            count += watch.first == path ? 1 : 0;
        return count;
    }

    // Another program changed (or deleted) the file.
    void changeOnDisk(const QString& path, const std::optional<QString>& content) {
        // The map changes before the handlers run, so a handler that reads the file gets its new
        // state.
        if (content)
            files.insert(path, *content);
        else
            files.remove(path);
        const auto watches = *_watches; // a handler may cancel watches
        for (const auto& watch : watches)
            if (watch.first == path)
                watch.second(
                    FileChangeEvent{content ? FileChangeKind::modified : FileChangeKind::deleted});
    }

    QFuture<QList<FolderEntry>> listFolder(const QString&) override {
        return QtFuture::makeReadyFuture(QList<FolderEntry>());
    }

    QFuture<std::optional<FileResult>> pickAndOpenFile() override {
        return _ask(PickerKind::open, {}, {}, {}).then([this](std::optional<QString> path) {
            if (!path)
                return std::optional<FileResult>();
            // The call to result() doesn't wait, as readFile returns a finished future. If that
            // future holds an error, result() throws, remember is skipped and the error moves on
            // to the future returned by pickAndOpenFile.
            const QString content = readFile(*path).result();
            remember(*path);
            return std::optional<FileResult>(FileResult{*path, content});
        });
    }

    QFuture<std::optional<PickedPath>> saveWithPicker(const QString& suggestedName,
                                                      const QByteArray& bytes,
                                                      const QStringList& extensions) override {
        return _ask(PickerKind::save, suggestedName, bytes, extensions)
            .then([this, bytes](std::optional<QString> path) {
                if (!path)
                    return std::optional<PickedPath>();
                // Tested only after the answer, so a test can still set the failure while the
                // picker is open. holdWrites has no effect on this path.
                if (!failWritesWith.isEmpty())
                    throw FileError(failWritesWith);
                files.insert(*path, QString::fromUtf8(bytes));
                remember(*path);
                return std::optional<PickedPath>(PickedPath{*path, _basename(*path)});
            });
    }

    QFuture<std::optional<PickedPath>> pickFolder(const QString& title = QString()) override {
        return _ask(PickerKind::folder, title, {}, {}).then([](std::optional<QString> path) {
            return path ? std::optional<PickedPath>(PickedPath{*path, _basename(*path)})
                        : std::optional<PickedPath>();
        });
    }

    // Answers the oldest open picker: a path, or nothing for cancel.
    void answerPicker(const std::optional<QString>& path) {
        // At least one picker must be open. The request leaves the list before its promise
        // finishes, so a continuation can open another picker without disturbing the order.
        const PickerRequest request = pickers.takeFirst();
        request.answer->addResult(path);
        request.answer->finish();
    }

private:
    using Watches = QMap<int, std::pair<QString, ChangeHandler>>;

    class Watch : public FileWatch {
    public:
        Watch(std::shared_ptr<Watches> watches, int key)
            : _watches(std::move(watches)), _key(key) {}
        ~Watch() override { _watches->remove(_key); }

    private:
        // Shared with the service, so that a handle destroyed later than the service still has a
        // map to remove its key from.
        std::shared_ptr<Watches> _watches;
        int _key;
    };

    QFuture<std::optional<QString>> _ask(PickerKind kind, const QString& suggestedName,
                                         const QByteArray& bytes, const QStringList& extensions) {
        PickerRequest request{kind, suggestedName, bytes, extensions,
                              std::make_shared<QPromise<std::optional<QString>>>()};
        request.answer->start();
        pickers.append(request);
        return request.answer->future();
    }

    std::shared_ptr<Watches> _watches = std::make_shared<Watches>();
    int _nextWatch = 0;
};
