#pragma once

// One studio action (a batch export, applying a look, preparing the engine) as the store's image
// job. It starts only when no other job holds the store's image-job slot, holds that slot for as
// long as its own work runs, and frees it only when that work has ended: closing the sheet cancels
// the work but leaves the slot taken until then, so the window cannot close over a copy still being
// written. The job is a child of the store and outlives the sheet that started it.
//
// Threads: made, cancelled and finished on the main thread; the work runs on a thread of its own
// and hands steps back to the main thread with post().

#include "platform/Cancellation.h"

#include <QFuture>
#include <QObject>
#include <QThreadPool>

#include <exception>
#include <functional>
#include <string>

namespace ulv {
class PhotoStore;
} // namespace ulv

namespace ulv::studio {

inline constexpr const char* kStudioBusyRefusal =
    "Termina o detén el procesamiento actual antes de usar el Estudio.";

class StudioJob : public QObject
{
public:
    // Runs `function` on the main thread after the steps posted before it; dropped when the job is
    // gone. Any thread.
    using Post = std::function<void(std::function<void()> function)>;
    using Work = std::function<void(const CancellationToken& cancel, const Post& post)>;
    // Main thread, after every posted step; the failure is empty when the work returned.
    using Finished = std::function<void(std::exception_ptr failure)>;

    // Nothing is started (nullptr) while the store's image-job slot is taken.
    static StudioJob* start(PhotoStore& store, std::string title, Work work, Finished finished);

    // Cancels the work and waits for it.
    ~StudioJob() override;

    void cancel() { m_token.cancel(); }
    const CancellationToken& token() const { return m_token; }

private:
    StudioJob(PhotoStore& store, Finished finished);
    void run(std::string title, Work work);
    void complete(std::exception_ptr failure);

    PhotoStore& m_store;
    CancellationToken m_token;
    Finished m_finished;
    // The work waits for the studio engine, which another caller may hold while Qt splits its image
    // conversions over the global pool: on that pool the work would hold the thread they wait for
    // (the only one with one processor).
    QThreadPool m_thread;
    QFuture<void> m_work;
};

} // namespace ulv::studio
