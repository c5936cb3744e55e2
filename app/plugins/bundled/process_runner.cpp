/*
 * Runs child processes and reports each outcome through a future. run() makes a QProcess owned by
 * the runner and connects two handlers that share one promise: a failed start ends it in the
 * first, an exit or crash in the second. Destroying the runner detaches the handlers, then waits
 * for the children that are still running.
 */
#include "plugins/bundled/process_runner.h"

#include <QFileInfo>
#include <QProcess>
#include <QPromise>

#include <memory>
#include <stdexcept>

namespace {
constexpr int shutdownGraceMs = 5000;
}

ProcessRunner::ProcessRunner(QObject* parent) : QObject(parent) {}

ProcessRunner::~ProcessRunner() {
    for (QProcess* process : findChildren<QProcess*>(QString(), Qt::FindDirectChildrenOnly)) {
        // Without this, waitForFinished() could deliver finished() to handlers of a runner that is
        // being destroyed.
        process->disconnect(this);
        if (process->state() == QProcess::NotRunning)
            continue;
        // Blocks for up to 5 seconds per child, one child after another.
        if (!process->waitForFinished(shutdownGraceMs)) {
            process->kill();
            process->waitForFinished(shutdownGraceMs);
        }
    }
}

QFuture<ProcessResult> ProcessRunner::run(const QString& program, const QStringList& arguments,
                                          const QProcessEnvironment& environment) {
    auto promise = std::make_shared<QPromise<ProcessResult>>();
    promise->start();
    QFuture<ProcessResult> future = promise->future();

    auto* process = new QProcess(this);
    process->setProgram(program);
    process->setArguments(arguments);
    process->setProcessEnvironment(environment);
    // A child that reads its input gets end of file at once and does not wait for input that never
    // comes.
    process->setStandardInputFile(QProcess::nullDevice());

    const QString name = QFileInfo(program).fileName();
    auto fail = [promise, process](const QString& message) {
        promise->setException(std::make_exception_ptr(std::runtime_error(message.toStdString())));
        promise->finish();
        // Deferred because this runs inside a signal of the process, which must not be deleted
        // before its emission returns.
        process->deleteLater();
    };
    connect(process, &QProcess::errorOccurred, this,
            [process, fail, name](QProcess::ProcessError error) {
                // Other errors are followed by finished(), which reports them.
                if (error == QProcess::FailedToStart)
                    fail(
                        QStringLiteral("could not start %1: %2").arg(name, process->errorString()));
            });
    connect(process, &QProcess::finished, this,
            [process, promise, fail, name](int exitCode, QProcess::ExitStatus status) {
                if (status == QProcess::CrashExit) {
                    fail(QStringLiteral("%1 stopped unexpectedly").arg(name));
                    return;
                }
                ProcessResult result;
                // A non-zero exit code is still a result, not an exception; the caller has to
                // check it.
                result.exitCode = exitCode;
                result.standardOutput = QString::fromUtf8(process->readAllStandardOutput());
                result.standardError = QString::fromUtf8(process->readAllStandardError());
                promise->addResult(result);
                promise->finish();
                process->deleteLater();
            });
    emit started(program, arguments);
    // Started last, so that a failure reported straight away already finds its handler.
    process->start();
    return future;
}
