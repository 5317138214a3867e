/*
 * Counts the steps a job reports from its threads, runs a stop action on the main thread at one
 * chosen step, and drives repeated runs of the job over a chosen set of such steps. The record of
 * an unstopped run feeds stopPlaces, and forEachStop hands each resulting place to the caller's
 * callback, then checks the record that comes back. Atomic counters and a mutex around the list of
 * writes let steps arrive on several threads. The remaining functions make a photo to work on and
 * take a snapshot of folders for comparison.
 */
#include "support/StopPoints.h"

#include <QCoreApplication>
#include <QImage>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>

namespace ulv::test {

StopPoint::StopPoint(StopAt at, std::function<void()> stop)
    : m_at(at), m_stop(std::make_shared<const std::function<void()>>(std::move(stop)))
{}

void StopPoint::step(StepKind kind)
{
    // The atomic increment gives each call its own number from 1, so at most one call matches a
    // chosen step and 0 matches none.
    const int step = ++m_steps;
    int write = 0;
    if (kind == StepKind::write) {
        const std::lock_guard lock(m_writesMutex);
        m_writes.push_back(step);
        write = static_cast<int>(m_writes.size());
    }
    // Work steps keep write at 0, so without the test for m_at.write == 0 a point with no chosen
    // write would stop at every one of them.
    if (step != m_at.step && (m_at.write == 0 || write != m_at.write)) {
        return;
    }
    // Both places are stored before m_stopped turns true, so record() never sees a stopped run
    // without them.
    m_stoppedStep = step;
    m_stoppedWrite = write;
    QCoreApplication* application = QCoreApplication::instance();
    // On the main thread a queued call could not run while this function waits for it, so the stop
    // is called directly.
    if (QThread::currentThread() == application->thread()) {
        (*m_stop)();
        m_stopped = true;
        return;
    }
    // The queued call shares ownership of the promise and of the stop, so both are still alive if
    // it runs after the wait has timed out.
    auto ran = std::make_shared<std::promise<void>>();
    std::future<void> done = ran->get_future();
    QMetaObject::invokeMethod(
        application,
        [stop = m_stop, ran] {
            (*stop)();
            ran->set_value();
        },
        Qt::QueuedConnection);
    // Bounded only so that a test whose main thread never runs its events fails instead of hanging.
    if (done.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
        ADD_FAILURE() << "the main thread never ran the stop of step " << step;
        return;
    }
    m_stopped = true;
}

StepRecord StopPoint::record() const
{
    StepRecord record;
    record.steps = m_steps.load();
    {
        const std::lock_guard lock(m_writesMutex);
        record.writes = m_writes;
    }
    // Steps taken on several threads at once are counted in the order they came.
    std::sort(record.writes.begin(), record.writes.end());
    record.stopped = m_stopped.load();
    if (record.stopped) {
        record.stoppedStep = m_stoppedStep.load();
        record.stoppedWrite = m_stoppedWrite.load();
    }
    return record;
}

std::vector<StopAt> stopPlaces(const StepRecord& whole, int most)
{
    std::vector<StopAt> places;
    std::vector<int> others;
    for (int k = 1; k <= whole.steps; ++k) {
        // The binary search needs ascending writes, which record() provides by sorting them.
        if (!std::binary_search(whole.writes.begin(), whole.writes.end(), k)) {
            others.push_back(k);
        }
    }
    const int writes = static_cast<int>(whole.writes.size());
    // At least two other steps are asked for even when the writes alone reach `most`, so the total
    // can exceed it: 12 writes with `most` 10 still leave 2.
    const int spread = std::min(static_cast<int>(others.size()), std::max(most - writes, 2));
    int last = 0;
    for (int i = 0; i < spread; ++i) {
        // With 20 other steps and a spread of 6 the indices are 0, 3, 7, 11, 15 and 19, so both
        // ends are included. A spread of 1 is handled apart because it would divide by zero.
        const std::size_t index =
            spread == 1 ? 0
                        : static_cast<std::size_t>(static_cast<long long>(i) *
                                                   static_cast<long long>(others.size() - 1) / (spread - 1));
        if (others[index] != last) {
            last = others[index];
            places.emplace_back(last);
        }
    }
    for (int write = 1; write <= writes; ++write) {
        places.push_back(StopAt::atWrite(write));
    }
    return places;
}

bool stepsReached(int steps, int least)
{
    // A minimum of zero would let a run with no working hook pass, so it counts as a mistake in
    // the test.
    if (least <= 0) {
        ADD_FAILURE() << "a stop test must know steps of its job without its hooks";
        return false;
    }
    if (steps < least) {
        ADD_FAILURE() << "the whole run saw " << steps << " steps of the " << least
                      << " at least that the job takes: a hook of its steps does not fire";
        return false;
    }
    return true;
}

void forEachStop(const StepRecord& whole, LeastSteps least, int most,
                 const std::function<StepRecord(StopAt at)>& stoppedAt)
{
    // Places are worked out and recorded before the checks, so a run that fails them still reports
    // its counts.
    const std::vector<StopAt> places = stopPlaces(whole, most);
    ::testing::Test::RecordProperty("steps", whole.steps);
    ::testing::Test::RecordProperty("writes", static_cast<int>(whole.writes.size()));
    ::testing::Test::RecordProperty("stops", static_cast<int>(places.size()));
    if (!stepsReached(whole.steps, least.steps)) {
        return;
    }
    if (static_cast<int>(whole.writes.size()) < least.writes) {
        ADD_FAILURE() << "the whole run wrote at " << whole.writes.size() << " steps of the " << least.writes
                      << " at least that the job writes at: a hook of its writes does not fire";
        return;
    }
    std::set<int> writesStopped;
    for (const StopAt& at : places) {
        SCOPED_TRACE(at.write != 0 ? "stopped at write " + std::to_string(at.write) + " of " +
                                         std::to_string(whole.writes.size())
                                   : "stopped at step " + std::to_string(at.step) + " of " +
                                         std::to_string(whole.steps));
        const StepRecord run = stoppedAt(at);
        EXPECT_TRUE(run.stopped) << "the run was not stopped";
        // A place chosen by step number can land on a write when threads interleave differently,
        // so what counts is the write the run reports, not the one asked for.
        if (run.stoppedWrite != 0) {
            writesStopped.insert(run.stoppedWrite);
        }
    }
    for (int write = 1; write <= static_cast<int>(whole.writes.size()); ++write) {
        EXPECT_TRUE(writesStopped.contains(write))
            << "no run was stopped at write " << write << " (step "
            << whole.writes[static_cast<std::size_t>(write - 1)] << " of the whole run)";
    }
}

FileContents contentsBelow(const std::vector<std::filesystem::path>& folders)
{
    FileContents contents;
    for (const std::filesystem::path& folder : folders) {
        // A folder that does not exist adds nothing, so it compares equal to an empty one.
        if (!std::filesystem::exists(folder)) {
            continue;
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            // Links are tested first because is_regular_file() follows them. Storing the target
            // makes a redirected link show up as a change.
            if (entry.is_symlink()) {
                contents[entry.path()] = "-> " + std::filesystem::read_symlink(entry.path()).string();
            } else if (entry.is_regular_file()) {
                std::ifstream in(entry.path(), std::ios::binary);
                std::ostringstream bytes;
                bytes << in.rdbuf();
                contents[entry.path()] = bytes.str();
            }
        }
    }
    return contents;
}

void writeDetailedPhoto(const std::filesystem::path& file, int width, int height, unsigned seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-48, 48);
    for (int y = 0; y < height; ++y) {
        // Format_RGB32 keeps each pixel in 32 bits, which is what lets a scan line be written as
        // QRgb values.
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Halfway across, the red base is about 127 and the noise moves it between 79 and 175;
            // near the edges the clamp keeps the sum within a byte.
            const auto level = [&](int base) { return std::clamp(base + noise(random), 0, 255); };
            row[x] = qRgb(level(255 * x / width), level(255 * y / height), level(128));
        }
    }
    // QImage::save does not create missing folders.
    std::filesystem::create_directories(file.parent_path());
    if (!image.save(QString::fromStdString(file.string()), "JPG", 92)) {
        throw std::runtime_error("could not write " + file.string());
    }
}

} // namespace ulv::test
