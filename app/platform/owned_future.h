#pragma once

#include <QCoreApplication>
#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QThread>

#include <exception>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

// Continuations that belong to an object on the UI thread: they run on that thread, and only
// while their owner lives. When the owner is gone by the time the work finishes, nothing runs
// and the derived future is cancelled. An owner that is being destroyed counts as gone.
//
// QFuture::then(context, f) is not enough: a context destroyed before the future finishes trips
// an assertion inside Qt, and a release build leaves the derived future unfinished. Here the
// continuation is handed to the application object, which outlives every owner, and the owner
// is checked on the UI thread just before the continuation runs, where it cannot be destroyed
// concurrently.
//
//     onOwner(this, writeFile(path, text))
//         .then([this] { markClean(); })
//         .onFailed([this](const std::exception& e) { report(e.what()); });
//
// A continuation takes the parent's value (nothing for void) or the parent QFuture itself;
// a failure handler takes nothing or one exception type, as with QFuture.
template <typename T> class OwnedFuture;

namespace owned_future_detail {

template <typename F> struct Args : Args<decltype(&std::decay_t<F>::operator())> {};
template <typename C, typename R, typename... A> struct Args<R (C::*)(A...) const> {
    using type = std::tuple<A...>;
};
template <typename C, typename R, typename... A> struct Args<R (C::*)(A...)> {
    using type = std::tuple<A...>;
};

template <typename X> struct FutureValue;
template <typename U> struct FutureValue<QFuture<U>> { using type = U; };

template <typename T, typename F> constexpr bool takesFuture = std::is_invocable_v<F&, QFuture<T>>;

template <typename T, typename F, typename = void> struct ThenResult {
    using type = std::invoke_result_t<F&, T>;
};
template <typename F> struct ThenResult<void, F> { using type = std::invoke_result_t<F&>; };

template <typename T, typename F>
using ThenResultT =
    typename std::conditional_t<takesFuture<T, F>, std::invoke_result<F&, QFuture<T>>,
                                ThenResult<T, F>>::type;

// Calls make() and stores what it returns in promise (nothing for void).
template <typename R, typename Make> void fulfil(QPromise<R>& promise, Make&& make) {
    if constexpr (std::is_void_v<R>)
        make();
    else
        promise.addResult(make());
}

// Runs body(parent, promise) on the UI thread once parent finishes, if owner still lives;
// the returned future finishes when body has run, and is cancelled when it never will.
template <typename R, typename T, typename Body>
QFuture<R> runOnOwner(const QFuture<T>& parent, const QPointer<QObject>& owner, Body body) {
    QCoreApplication* app = QCoreApplication::instance();
    Q_ASSERT_X(app, "onOwner", "continuations need the application object");
    Q_ASSERT_X(!owner || owner->thread() == app->thread(), "onOwner",
               "the owner must live on the UI thread");
    // The owner's class now. An owner half way through its destructor is no longer of that class
    // (a widget deletes its children in ~QWidget, while pointers to it are still set), so the
    // class (the nearest one with Q_OBJECT) is checked as well as the pointer.
    const QMetaObject* ownerClass = owner ? owner->metaObject() : nullptr;
    auto promise = std::make_shared<QPromise<R>>();
    promise->start();
    QFuture<R> result = promise->future();
    auto run = [promise, owner, ownerClass, body = std::move(body)](QFuture<T> done) mutable {
        if (!owner || !owner->metaObject()->inherits(ownerClass)) {
            promise->future().cancel();
        } else {
            try {
                body(done, *promise);
            } catch (...) {
                promise->setException(std::current_exception());
            }
        }
        promise->finish();
    };
    QFuture<T> source = parent;
    source.then(QtFuture::Launch::Sync, [app, run = std::move(run)](QFuture<T> done) mutable {
        // Posted to the UI thread (or run at once when already there). If the event is never
        // delivered, the promise it holds is destroyed unfinished, which cancels the derived
        // future.
        QMetaObject::invokeMethod(app, [run = std::move(run), done]() mutable { run(done); });
    });
    return result;
}

} // namespace owned_future_detail

template <typename T> class OwnedFuture {
public:
    OwnedFuture(QObject* owner, QFuture<T> future) : _owner(owner), _future(std::move(future)) {}

    // fn(value), fn() for void, or fn(QFuture<T>) which also runs after a failure.
    template <typename F> auto then(F fn) const {
        using namespace owned_future_detail;
        using R = ThenResultT<T, F>;
        auto body = [fn = std::move(fn)](QFuture<T> done, QPromise<R>& promise) mutable {
            if constexpr (takesFuture<T, F>) {
                fulfil(promise, [&] { return fn(done); });
            } else {
                done.waitForFinished(); // rethrows the parent's failure
                if (done.isCanceled()) {
                    promise.future().cancel();
                    return;
                }
                if constexpr (std::is_void_v<T>)
                    fulfil(promise, [&] { return fn(); });
                else
                    fulfil(promise, [&] { return fn(done.result()); });
            }
        };
        return OwnedFuture<R>(_owner, runOnOwner<R>(_future, _owner, std::move(body)));
    }

    // handler() for any failure, or handler(const E&) for failures of type E (others pass on).
    // For a non-void T the handler returns the value to go on with.
    template <typename F> OwnedFuture<T> onFailed(F handler) const {
        using namespace owned_future_detail;
        using HandlerArgs = typename Args<F>::type;
        auto body = [handler = std::move(handler)](QFuture<T> done, QPromise<T>& promise) mutable {
            try {
                done.waitForFinished();
                if (done.isCanceled()) {
                    promise.future().cancel();
                    return;
                }
                if constexpr (!std::is_void_v<T>)
                    promise.addResult(done.result());
            } catch (...) {
                if constexpr (std::tuple_size_v<HandlerArgs> == 0) {
                    fulfil(promise, [&] { return handler(); });
                } else {
                    using E = std::decay_t<std::tuple_element_t<0, HandlerArgs>>;
                    try {
                        throw;
                    } catch (const E& error) {
                        fulfil(promise, [&] { return handler(error); });
                    }
                }
            }
        };
        return OwnedFuture<T>(_owner, runOnOwner<T>(_future, _owner, std::move(body)));
    }

    // For continuations that return a future: the inner future, still owned.
    auto unwrap() const {
        QFuture<T> outer = _future;
        auto inner = outer.unwrap();
        using Inner = typename owned_future_detail::FutureValue<decltype(inner)>::type;
        return OwnedFuture<Inner>(_owner, inner);
    }

    QFuture<T> future() const { return _future; }
    operator QFuture<T>() const { return _future; }

private:
    QPointer<QObject> _owner;
    QFuture<T> _future;
};

// The future, with continuations that run for owner (see above).
template <typename T> OwnedFuture<T> onOwner(QObject* owner, QFuture<T> future) {
    return OwnedFuture<T>(owner, std::move(future));
}
