/*
 * Turns document saves into a git add followed by a git commit, run as child processes whose
 * results arrive through futures. _commit appends a job to its repository's queue, and only the
 * front job of a queue runs: startFront stages the file, commitStaged commits, and success and
 * failure alike end in finishFront, which resolves the job's future and starts the next job.
 * Separate repositories have separate queues and can run side by side. The queues are the shared
 * state: a repository has an entry only while it has jobs.
 */
#include "plugins/bundled/git_sync_plugin.h"

#include "platform/owned_future.h"

#include "plugins/bundled/process_runner.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <algorithm>
#include <exception>

namespace {

const QString syncNowCommand = QStringLiteral("git-sync.sync-now");
const QString settingsCommand = QStringLiteral("git-sync.settings");

// What git prints (in the C locale) when a commit finds nothing staged: the saved file was
// already committed as it is.
const QStringList nothingToCommitPhrases = {QStringLiteral("nothing to commit"),
                                            QStringLiteral("nothing added to commit"),
                                            QStringLiteral("no changes added to commit")};

// The folder that identifies the repository holding folder: the nearest folder upwards with a
// ".git" entry, else folder itself. Two paths into one repository give the same answer.
QString repositoryOf(const QString& folder) {
    // Resolving symbolic links gives one queue key for different spellings of a path. The result
    // is empty for a folder that doesn't exist, and the path is then used as given.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    QDir dir(canonical.isEmpty() ? folder : canonical);
    do {
        // Tests for existence, not for a directory, because in linked worktrees and submodules
        // ".git" is a file.
        if (QFileInfo::exists(dir.filePath(QStringLiteral(".git"))))
            return dir.absolutePath();
    } while (dir.cdUp());
    return canonical.isEmpty() ? folder : canonical;
}

QString errorText(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

} // namespace

const QString GitSyncPlugin::commitMessageTemplate = QStringLiteral("Auto-save: {filename}");

GitSyncPlugin::GitSyncPlugin(QObject* parent) : QObject(parent), _runner(new ProcessRunner(this)) {
    connect(_runner, &ProcessRunner::started, this,
            [this](const QString&, const QStringList& arguments) { emit gitStarted(arguments); });
}

GitSyncPlugin::~GitSyncPlugin() {
    // A git still running is given time to finish while the plugin is whole.
    delete _runner;
}

void GitSyncPlugin::onLoad() {
    context->registerCommand(syncNowCommand, QStringLiteral("Git Sync: Sync now"),
                             QStringLiteral("Plugin"));
    context->registerCommand(settingsCommand, QStringLiteral("Git Sync: Settings"),
                             QStringLiteral("Plugin"));
}

void GitSyncPlugin::onCommand(const QString& commandId, const QVariantMap&) {
    if (commandId == syncNowCommand) {
        // Commits the last saved document again, which picks up a commit that failed earlier.
        if (_lastSavedPath.isEmpty()) {
            context->showNotification(QStringLiteral("Git: no document has been saved yet"),
                                      NotificationType::info);
            return;
        }
        _commit(QFileInfo(_lastSavedPath).absolutePath(), _lastSavedPath);
    } else if (commandId == settingsCommand) {
        context->showNotification(
            QStringLiteral("Git Sync commits every document you save to the git repository "
                           "that contains it."),
            NotificationType::info);
    }
}

void GitSyncPlugin::onDocumentSave(const DocumentInfo& info) {
    if (!info.path || info.path->isEmpty())
        return;
    const QFileInfo file(*info.path);
    // Remembered before the commit starts, so "Sync now" can repeat it even when this attempt
    // fails.
    _lastSavedPath = file.absoluteFilePath();
    _commit(file.absolutePath(), _lastSavedPath);
}

QFuture<void> GitSyncPlugin::_commit(const QString& folder, const QString& filePath) {
    Job job{folder, filePath, std::make_shared<QPromise<void>>()};
    job.done->start();
    // Taken before startFront runs, which can finish and remove the job at once when git is not
    // found.
    QFuture<void> done = job.done->future();
    const QString repository = repositoryOf(folder);
    QList<Job>& queue = _queues[repository];
    queue.append(job);
    // A size of 1 means nothing was running for this repository. With a size of 2 or more the job
    // waits until finishFront reaches it. After startFront the queue reference may be dangling, as
    // the entry can be erased.
    if (queue.size() == 1)
        startFront(repository);
    return done;
}

void GitSyncPlugin::startFront(const QString& repository) {
    // Needs a non-empty queue. The job is copied because the callbacks outlive this call, but it
    // stays at the front of the queue until finishFront, which marks the repository as occupied.
    const Job job = _queues.value(repository).constFirst();
    const QString git = QStandardPaths::findExecutable(QStringLiteral("git"));
    if (git.isEmpty()) {
        // reportError also ends the job, so calling finishFront here as well would remove the next
        // one.
        reportError(repository, QStringLiteral("git was not found on the program search path"));
        return;
    }
    // "--" keeps a file name that starts with "-" from being read as an option.
    onOwner(this, runGit(git, {QStringLiteral("-C"), job.folder, QStringLiteral("add"),
                               QStringLiteral("--"), job.filePath}))
        .then([this, repository, git, job](const ProcessResult& add) {
            // A non-zero exit is only logged, and the commit is skipped. Exceptions go to
            // onFailed, which shows a notification too.
            if (add.exitCode != 0) {
                log(QStringLiteral("git add failed: ") + add.standardError.trimmed());
                finishFront(repository);
                return;
            }
            commitStaged(repository, git, job);
        })
        .onFailed(
            [this, repository](const std::exception& e) { reportError(repository, errorText(e)); });
}

void GitSyncPlugin::commitStaged(const QString& repository, const QString& git, const Job& job) {
    const QString fileName = QFileInfo(job.filePath).fileName();
    QString message = commitMessageTemplate;
    // For "notes.md" the message becomes "Auto-save: notes.md"; the folder is left out.
    message.replace(QStringLiteral("{filename}"), fileName);
    onOwner(this, runGit(git, {QStringLiteral("-C"), job.folder, QStringLiteral("commit"),
                               QStringLiteral("-m"), message}))
        .then([this, repository, fileName](const ProcessResult& commit) {
            reportCommitResult(repository, fileName, commit);
        })
        .onFailed(
            [this, repository](const std::exception& e) { reportError(repository, errorText(e)); });
}

void GitSyncPlugin::reportCommitResult(const QString& repository, const QString& fileName,
                                       const ProcessResult& result) {
    // git commit exits with a non-zero code when there is nothing to commit, so the exit code
    // alone can't tell this from a failure. The phrases are looked for in standard output and
    // match because runGit fixes the locale.
    const bool nothingToCommit =
        std::any_of(nothingToCommitPhrases.begin(), nothingToCommitPhrases.end(),
                    [&](const QString& phrase) { return result.standardOutput.contains(phrase); });
    if (result.exitCode != 0 && !nothingToCommit) {
        log(QStringLiteral("git commit failed: ") + result.standardError.trimmed());
    } else {
        context->showNotification(QStringLiteral("Git: committed \"") + fileName + QLatin1Char('"'),
                                  NotificationType::success);
    }
    finishFront(repository);
}

void GitSyncPlugin::reportError(const QString& repository, const QString& message) {
    context->showNotification(QStringLiteral("Git sync error: ") + message,
                              NotificationType::error);
    log(QStringLiteral("Error: ") + message);
    finishFront(repository);
}

// Ends the front job and moves the queue on. It must run exactly once for each started job: a
// missing call would block the repository's later saves, and an extra one would drop a job that is
// still waiting or running.
void GitSyncPlugin::finishFront(const QString& repository) {
    auto found = _queues.find(repository);
    if (found == _queues.end() || found->isEmpty())
        return;
    const Job finished = found->takeFirst();
    // Empty lists are removed because busy() and the idle signal test only whether the hash has
    // entries.
    if (found->isEmpty())
        _queues.erase(found);
    finished.done->finish();
    // Starts the next job for this repository, if there is one. Otherwise idle is emitted only
    // when no other repository has jobs left.
    if (_queues.contains(repository))
        startFront(repository);
    else if (_queues.isEmpty())
        emit idle();
}

void GitSyncPlugin::log(const QString& message) {
    context->log(message);
}

QFuture<ProcessResult> GitSyncPlugin::runGit(const QString& git, const QStringList& arguments) {
    // git inherits the whole environment, so settings found through variables such as HOME still
    // apply; LC_ALL is the one value changed, and it overrides the other locale variables.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The outcome is read from git's messages, so they must not be translated.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    return _runner->run(git, arguments, environment);
}
