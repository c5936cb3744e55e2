#pragma once

#include "platform/owned_future.h"

#include <QFuture>
#include <QObject>
#include <QPromise>

#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

// Small helpers for chaining asynchronous steps on the UI thread. Kept out of any Q_OBJECT file
// because moc mis-reads "if constexpr" with templates.
namespace syncutil {

// A future that has already failed with the given exception.
template <typename T, typename E> QFuture<T> failed(E exception) {
    QPromise<T> promise;
    promise.start();
    promise.setException(std::make_exception_ptr(std::move(exception)));
    promise.finish();
    return promise.future();
}

template <typename T> QFuture<T> ready(T value) {
    QPromise<T> promise;
    promise.start();
    promise.addResult(std::move(value));
    promise.finish();
    return promise.future();
}

inline QFuture<void> readyVoid() {
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

// Calls ok(value) (or ok() for void) or fail(exception_ptr) on context's thread once future
// finishes. A cancelled future counts as a failure. Nothing runs when context is gone.
template <typename T, typename Ok, typename Fail>
void whenDone(QFuture<T> future, QObject* context, Ok ok, Fail fail) {
    onOwner(context, future)
        .then([ok = std::move(ok), fail = std::move(fail)](QFuture<T> done) mutable {
            std::exception_ptr error;
            if constexpr (std::is_void_v<T>) {
                try {
                    done.waitForFinished();
                    if (done.isCanceled())
                        throw std::runtime_error("The operation was cancelled.");
                } catch (...) {
                    error = std::current_exception();
                }
                if (!error) {
                    ok();
                    return;
                }
            } else {
                std::optional<T> value;
                try {
                    if (done.isCanceled() && done.resultCount() == 0) {
                        done.waitForFinished(); // rethrows a stored exception first
                        throw std::runtime_error("The operation was cancelled.");
                    }
                    value = done.result();
                } catch (...) {
                    error = std::current_exception();
                }
                if (value) {
                    ok(std::move(*value));
                    return;
                }
            }
            fail(error);
        });
}

// Passes the outcome of future to promise (result or failure).
template <typename T>
void forward(QFuture<T> future, QObject* context, std::shared_ptr<QPromise<T>> promise) {
    whenDone(
        future, context,
        [promise](auto&&... value) {
            if constexpr (sizeof...(value) > 0)
                promise->addResult(std::forward<decltype(value)>(value)...);
            promise->finish();
        },
        [promise](std::exception_ptr error) {
            promise->setException(error);
            promise->finish();
        });
}

} // namespace syncutil
