#pragma once

#include <QFuture>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// What a child process left behind when it ran to completion.
struct ProcessResult {
    int exitCode = 0;
    QString standardOutput;
    QString standardError;
};

// Runs programs as child processes, with an argument list and never through a shell, without
// blocking the calling thread. Lives on the UI thread.
class ProcessRunner : public QObject {
    Q_OBJECT
public:
    explicit ProcessRunner(QObject* parent = nullptr);
    // Lets a running child finish for a short while, so that a tool such as git is not cut off
    // while it holds a lock, then stops it.
    ~ProcessRunner() override;

    // Starts program (a full path) with arguments and the given environment; standard input is
    // empty. The future resolves when the program exits and fails with std::runtime_error when
    // it cannot be started or crashes.
    QFuture<ProcessResult> run(const QString& program, const QStringList& arguments,
                               const QProcessEnvironment& environment);

signals:
    // A child was started with these arguments.
    void started(const QString& program, const QStringList& arguments);
};
