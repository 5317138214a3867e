#pragma once

// Background workers of the photo store and the continuations that bring their results back.
//
// A worker runs a function on one of the store's thread pools and reports a WorkOutcome through a
// QPromise: the value, or the user's text of the error it threw, or the fact that it noticed its
// cancellation. The continuation runs on the thread of a context object (the store) when the worker
// ends, unless the context is gone or the handle was cancelled first: a released store is never
// written to, and a cancelled handle never delivers. Generation tokens decide the rest.
//
// Threads: startWorker and whenFinished are called on the context's thread; the work function runs on
// a pool thread and must touch nothing but the copies it captured.

#include "platform/Cancellation.h"
#include "store/ErrorText.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace ulv {

template <typename T> struct WorkOutcome
{
    std::optional<T> value;
    std::string error;            // the user's text when the work threw (empty otherwise)
    std::exception_ptr exception; // what it threw, for callers that map errors themselves
    bool cancelled = false;       // the work stopped because its token was cancelled
};

// The handle of one worker and of the continuation waiting for it. Empty when nothing runs.
class WorkHandle
{
public:
    WorkHandle() = default;
    WorkHandle(QFuture<void> future, CancellationToken token, QObject* continuation)
        : m_future(std::move(future)), m_token(std::move(token)), m_continuation(continuation)
    {}

    // Asks the worker to stop; its continuation still receives what it then returns.
    void requestStop() const { m_token.cancel(); }
    // Asks the worker to stop and drops the continuation, so that nothing is delivered any more.
    void cancel()
    {
        m_token.cancel();
        m_future.cancel();
        if (m_continuation) {
            m_continuation->disconnect();
            m_continuation->deleteLater();
        }
        m_continuation = nullptr;
    }
    // The worker has not finished yet.
    bool isRunning() const { return m_future.isValid() && !m_future.isFinished(); }
    const CancellationToken& token() const { return m_token; }
    // Blocks until the worker has returned (used at destruction only).
    void waitForWorker()
    {
        if (m_future.isValid()) {
            m_future.waitForFinished();
        }
    }

private:
    QFuture<void> m_future;
    CancellationToken m_token;
    QPointer<QObject> m_continuation;
};

// Runs work(const CancellationToken&) -> T on the pool.
template <typename T, typename Work>
std::pair<QFuture<WorkOutcome<T>>, CancellationToken> startWorker(QThreadPool& pool, Work work)
{
    CancellationToken token;
    QFuture<WorkOutcome<T>> future =
        QtConcurrent::run(&pool, [token, work = std::move(work)](QPromise<WorkOutcome<T>>& promise) {
            WorkOutcome<T> outcome;
            try {
                token.throwIfCancelled();
                outcome.value.emplace(work(token));
            } catch (const CancelledError&) {
                outcome.cancelled = true;
            } catch (...) {
                outcome.error = describeCurrentError();
                outcome.exception = std::current_exception();
            }
            promise.addResult(std::move(outcome));
        });
    return {future, token};
}

// Calls then(WorkOutcome<T>) on the context's thread when the worker ends. Returns the handle that
// cancels both.
template <typename T, typename Then>
WorkHandle whenFinished(QObject* context, std::pair<QFuture<WorkOutcome<T>>, CancellationToken> worker,
                        Then then)
{
    auto* watcher = new QFutureWatcher<WorkOutcome<T>>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, then = std::move(then)]() mutable {
                         watcher->deleteLater();
                         QFuture<WorkOutcome<T>> future = watcher->future();
                         if (future.isCanceled() || future.resultCount() == 0) {
                             return;
                         }
                         then(future.takeResult());
                     });
    watcher->setFuture(worker.first);
    return WorkHandle(QFuture<void>(worker.first), std::move(worker.second), watcher);
}

} // namespace ulv
