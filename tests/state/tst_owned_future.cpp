#include "common/await.h"
#include "common/test_main.h"
#include "platform/owned_future.h"

#include <QCoreApplication>
#include <QPromise>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <stdexcept>
#include <thread>

using namespace yorvtest;

namespace {

// A future that finishes on a pool thread once release() is called.
struct Gate {
    QSemaphore semaphore;
    QFuture<int> value(int v) {
        return QtConcurrent::run([this, v] {
            semaphore.acquire();
            return v;
        });
    }
    // QtConcurrent::run would wrap the exception in QUnhandledException; a promise keeps it.
    template <typename T = void> QFuture<T> failure(const char* message) {
        auto promise = std::make_shared<QPromise<T>>();
        promise->start();
        QtConcurrent::run([this, promise, message] {
            semaphore.acquire();
            promise->setException(std::make_exception_ptr(std::runtime_error(message)));
            promise->finish();
        });
        return promise->future();
    }
    void release() { semaphore.release(); }
};

class OwnerWidget : public QWidget {
    Q_OBJECT
};

// Finishes a promise when it is destroyed, as a question's overlay answers "no" when its window
// goes away.
class FinishingChild : public QWidget {
public:
    FinishingChild(std::shared_ptr<QPromise<void>> promise, QWidget* parent)
        : QWidget(parent), _promise(std::move(promise)) {}
    ~FinishingChild() override { _promise->finish(); }

private:
    std::shared_ptr<QPromise<void>> _promise;
};

} // namespace

class OwnedFutureTest : public QObject {
    Q_OBJECT
private slots:
    void runsOnTheUiThreadWithTheValue() {
        QObject owner;
        Gate gate;
        QThread* ranOn = nullptr;
        QObject* child = nullptr;
        QFuture<int> doubled = onOwner(&owner, gate.value(21)).then([&](int v) {
            ranOn = QThread::currentThread();
            // Objects made here belong to the UI thread and may have the owner as parent.
            child = new QObject(&owner);
            return v * 2;
        });
        gate.release();
        QCOMPARE(await(doubled), 42);
        QCOMPARE(ranOn, QCoreApplication::instance()->thread());
        QVERIFY(child && child->parent() == &owner);
    }

    void anOwnerGoneBeforeTheWorkEndsRunsNothing() {
        auto owner = std::make_unique<QObject>();
        Gate gate;
        int ran = 0;
        QFuture<void> next =
            onOwner(owner.get(), gate.value(1)).then([&](int) { ++ran; }).onFailed([&] { ++ran; });
        owner.reset();
        gate.release();
        QVERIFY(waitFor(next));
        QVERIFY(next.isCanceled());
        QCOMPARE(ran, 0);
    }

    void anOwnerGoneWhileTheContinuationIsQueuedRunsNothing() {
        // The work finishes first; the owner goes before the UI thread gets to the continuation.
        auto owner = std::make_unique<QObject>();
        int ran = 0;
        QPromise<int> late;
        late.start();
        QFuture<void> next = onOwner(owner.get(), late.future()).then([&](int) { ++ran; });
        // A thread of its own: waiting on a pool task may run it on this thread instead.
        std::thread finisher([&late] {
            late.addResult(1);
            late.finish();
        });
        finisher.join();
        owner.reset(); // the continuation is posted and not delivered yet
        QVERIFY(waitFor(next));
        QVERIFY(next.isCanceled());
        QCOMPARE(ran, 0);
    }

    void anOwnerBeingDestroyedCountsAsGone() {
        // A widget deletes its children in ~QWidget, while pointers to it still look valid; a
        // child that answers a question on its way out must not reach the half-destroyed owner.
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        auto* owner = new OwnerWidget;
        new FinishingChild(promise, owner);
        int ran = 0;
        QFuture<void> next = onOwner(owner, promise->future()).then([&ran] { ++ran; });
        delete owner;
        QVERIFY(waitFor(next));
        QVERIFY(next.isCanceled());
        QCOMPARE(ran, 0);
    }

    void failuresReachTheHandlerOfTheirType() {
        QObject owner;
        Gate gate;
        QString caught;
        int skipped = 0;
        QFuture<void> done =
            onOwner(&owner, gate.failure("disk full"))
                .then([&] { ++skipped; })
                .onFailed([&](const std::logic_error&) { caught = QStringLiteral("logic"); })
                .onFailed(
                    [&](const std::runtime_error& e) { caught = QString::fromUtf8(e.what()); });
        gate.release();
        QVERIFY(waitFor(done));
        QCOMPARE(caught, QStringLiteral("disk full"));
        QCOMPARE(skipped, 0);
        QVERIFY(!done.isCanceled());
    }

    void aHandlerWithoutArgumentsTakesAnyFailure() {
        QObject owner;
        bool handled = false;
        QFuture<void> done =
            onOwner(&owner, QtConcurrent::run([] { throw 7; })).onFailed([&] { handled = true; });
        QVERIFY(waitFor(done));
        QVERIFY(handled);
    }

    void aContinuationTakingTheFutureSeesFailuresToo() {
        QObject owner;
        Gate gate;
        QString seen;
        QFuture<void> done = onOwner(&owner, gate.failure<int>("gone")).then([&](QFuture<int> f) {
            try {
                f.result();
            } catch (const std::runtime_error& e) {
                seen = QString::fromUtf8(e.what());
            }
        });
        gate.release();
        QVERIFY(waitFor(done));
        QCOMPARE(seen, QStringLiteral("gone"));
    }

    void unwrapFollowsAnInnerFuture() {
        QObject owner;
        Gate gate;
        QFuture<int> result =
            onOwner(&owner, QtConcurrent::run([] { return 2; }))
                .then([&](int v) { return gate.value(20).then([v](int w) { return v + w; }); })
                .unwrap()
                .then([](int sum) { return sum * 2; });
        gate.release();
        QCOMPARE(await(result), 44);
    }

    void aFinishedFutureOnTheUiThreadContinuesAtOnce() {
        // Same order as QFuture::then(context, ...): no extra trip through the event loop.
        QObject owner;
        bool ran = false;
        onOwner(&owner, QtFuture::makeReadyFuture()).then([&] { ran = true; });
        QVERIFY(ran);
    }
};

YORV_TEST(OwnedFutureTest)
#include "tst_owned_future.moc"
