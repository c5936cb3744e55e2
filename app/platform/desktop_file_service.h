#pragma once

#include "platform/file_ops.h"
#include "platform/file_service.h"

#include <QObject>
#include <QPointer>
#include <QThreadPool>

class QSettings;
#include <QWidget>

// File access on the local disk. Reads and listings run on the global thread pool; writes and
// changes of the recent-files list run one after another on a writer thread of their own, so
// two saves of one file never interleave and the recent list is never updated from two threads
// at once. Futures finish on those threads: callers continue with .then(context, ...).
class DesktopFileService : public QObject, public FileService {
    Q_OBJECT
public:
    struct Options {
        // The file-system steps of a document write (tests make single steps fail).
        fileops::FileSteps steps;
        // An INI file holding the recent-files list instead of the platform's preferences
        // store (organisation and application "Yorv").
        QString preferencesFile;
    };

    DesktopFileService();
    explicit DesktopFileService(Options options);
    // Waits for writes still running: a save that was started is never cut short.
    ~DesktopFileService() override;

    // The window the pickers belong to.
    void setDialogParent(QWidget* parent) { _dialogParent = parent; }

    QFuture<QString> readFile(const QString& path) override;
    QFuture<void> writeFile(const QString& path, const QString& content) override;
    QFuture<QStringList> recentFiles() override;
    QFuture<void> addToRecentFiles(const QString& path) override;
    std::unique_ptr<FileWatch> watchFile(const QString& path, ChangeHandler onChange) override;
    QFuture<QList<FolderEntry>> listFolder(const QString& path) override;
    QFuture<std::optional<FileResult>> pickAndOpenFile() override;
    QFuture<std::optional<PickedPath>>
    saveWithPicker(const QString& suggestedName, const QByteArray& bytes,
                   const QStringList& allowedExtensions) override;
    QFuture<std::optional<PickedPath>> pickFolder(const QString& title = QString()) override;

    // Synchronous pieces, run on worker threads (public for the tests and the crash helper).
    static QString readDocument(const QString& path);
    static QList<FolderEntry> listFolderNow(const QString& path);

    // A watch reports a missing file as deleted only when it is still missing after this
    // long, so that programs which delete and re-create a file on save count as a change.
    static constexpr int settleMs = 100;

private:
    std::unique_ptr<QSettings> _preferences() const;
    void _addToRecentNow(const QString& path) const;
    QFuture<std::optional<QString>> _showFileDialog(int acceptMode, int fileMode,
                                                    const QString& title, const QString& filter,
                                                    const QString& suggestedName,
                                                    const QString& defaultSuffix);

    Options _options;
    QThreadPool _writer;
    QPointer<QWidget> _dialogParent;
};
