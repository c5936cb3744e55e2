#pragma once

#include "plugin_api/vestrel_plugin.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QStringList>

#include <memory>

class ProcessRunner;
struct ProcessResult;

// Records every explicit save of a document as a commit in the git repository that holds it.
// git runs as a child process on the UI thread's event loop; the UI never waits for it.
// Commit sequences for one repository run one after another, so quick successive saves never
// meet on git's index lock.
class GitSyncPlugin : public QObject, public VestrelPlugin {
    Q_OBJECT
public:
    static const QString commitMessageTemplate;

    explicit GitSyncPlugin(QObject* parent = nullptr);
    ~GitSyncPlugin() override;

    void onLoad() override;
    void onCommand(const QString& commandId, const QVariantMap& args) override;
    void onDocumentSave(const DocumentInfo& info) override;

    // Stages and commits filePath in the repository that holds folder, after any sequences
    // already queued for that repository. The outcome is reported through the context; the
    // future resolves when the sequence has ended, whatever its outcome.
    QFuture<void> _commit(const QString& folder, const QString& filePath);

    // True while a commit sequence is queued or running.
    bool busy() const { return !_queues.isEmpty(); }

signals:
    // git was started with these arguments.
    void gitStarted(const QStringList& arguments);
    // The last queued commit sequence has ended.
    void idle();

private:
    struct Job {
        QString folder;
        QString filePath;
        std::shared_ptr<QPromise<void>> done;
    };

    void startFront(const QString& repository);
    void finishFront(const QString& repository);
    void commitStaged(const QString& repository, const QString& git, const Job& job);
    void reportCommitResult(const QString& repository, const QString& fileName,
                            const ProcessResult& result);
    void reportError(const QString& repository, const QString& message);
    void log(const QString& message);
    QFuture<ProcessResult> runGit(const QString& git, const QStringList& arguments);

    ProcessRunner* _runner;
    // Pending sequences per repository; the front one is running.
    QHash<QString, QList<Job>> _queues;
    QString _lastSavedPath;
};
