#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>

// Runs the built `yorv` (path in YORV_BINARY) to completion with the given standard input.
// status is -1 when it did not start, did not finish in time or crashed.
namespace yorvtest {

struct YorvRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

inline YorvRun runYorv(const QStringList& args, const QByteArray& input = QByteArray()) {
    QProcess process;
    process.start(qEnvironmentVariable("YORV_BINARY"), args);
    YorvRun run;
    if (!process.waitForStarted(30000))
        return run;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000))
        return run;
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

} // namespace yorvtest
