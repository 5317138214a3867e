/*
 * Runs one piece of work on a private thread while the store's image-job slot is marked as taken.
 * start tests the slot, run takes it and launches the work, and complete, reached through the
 * watcher, frees it, calls the finished callback and schedules the job's deletion. An exception
 * thrown by the work travels to complete in a shared pointer.
 */
#include "studio/StudioJob.h"

#include "store/PhotoStore.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace ulv::studio {

StudioJob* StudioJob::start(PhotoStore& store, std::string title, Work work, Finished finished)
{
    if (store.processingImages()) {
        return nullptr;
    }
    auto* job = new StudioJob(store, std::move(finished));
    job->run(std::move(title), std::move(work));
    return job;
}

StudioJob::StudioJob(PhotoStore& store, Finished finished)
    : QObject(&store), m_store(store), m_finished(std::move(finished))
{}

StudioJob::~StudioJob()
{
    m_token.cancel();
    m_work.waitForFinished();
}

void StudioJob::run(std::string title, Work work)
{
    m_store.setProcessingImages(true);
    m_store.setImageTaskTitle(std::move(title));
    m_store.setImageTask(m_token);
    auto* watcher = new QFutureWatcher<void>(this);
    auto failure = std::make_shared<std::exception_ptr>();
    // Connected before setFuture below, so the end of even a very short work is not missed.
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, failure] { complete(*failure); });
    const QPointer<StudioJob> self(this);
    Post post = [self](std::function<void()> function) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, function = std::move(function)] {
                if (self) {
                    function();
                }
            },
            Qt::QueuedConnection);
    };
    m_thread.setMaxThreadCount(1);
    m_work = QtConcurrent::run(&m_thread, [work = std::move(work), token = m_token, post, failure] {
        try {
            work(token, post);
        } catch (...) {
            *failure = std::current_exception();
        }
    });
    watcher->setFuture(m_work);
}

void StudioJob::complete(std::exception_ptr failure)
{
    // The slot was this job's from its start; it is freed now that the work has ended.
    m_store.setProcessingImages(false);
    // The slot is given back before the callback runs, so the callback finds it free.
    m_store.setImageTask(std::nullopt);
    if (m_finished) {
        m_finished(failure);
    }
    // Not a plain delete: this runs inside a signal of the watcher, which is a child of this job.
    deleteLater();
}

} // namespace ulv::studio
