#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QSignalSpy>
#include <QTest>

#include "common/test_main.h"

// Waits for a future while the event loop runs (continuations on the UI thread need it).
// Fails the current test when the future does not finish within the time-out.
namespace yorvtest {

inline bool waitFor(const QFuture<void>& future, int timeoutMs = budgetMs(10000)) {
    if (future.isFinished())
        return true;
    QFutureWatcher<void> watcher;
    QSignalSpy finished(&watcher, &QFutureWatcherBase::finished);
    watcher.setFuture(future);
    return future.isFinished() || finished.wait(timeoutMs);
}

template <typename T> T await(const QFuture<T>& future, int timeoutMs = budgetMs(10000)) {
    const bool done = waitFor(QFuture<void>(future), timeoutMs);
    if (!done)
        QTest::qFail("future did not finish in time", __FILE__, __LINE__);
    return future.result();
}

inline void await(const QFuture<void>& future, int timeoutMs = budgetMs(10000)) {
    if (!waitFor(future, timeoutMs))
        QTest::qFail("future did not finish in time", __FILE__, __LINE__);
}

} // namespace yorvtest
