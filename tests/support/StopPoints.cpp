#include "support/StopPoints.h"

#include <QCoreApplication>
#include <QImage>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <stdexcept>

namespace ulv::test {

StopPoint::StopPoint(int at, std::function<void()> stop)
    : m_at(at), m_stop(std::make_shared<const std::function<void()>>(std::move(stop)))
{}

void StopPoint::step()
{
    if (++m_steps != m_at) {
        return;
    }
    QCoreApplication* application = QCoreApplication::instance();
    if (QThread::currentThread() == application->thread()) {
        (*m_stop)();
        m_stopped = true;
        return;
    }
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
        ADD_FAILURE() << "the main thread never ran the stop of step " << m_at;
        return;
    }
    m_stopped = true;
}

std::vector<int> stopSteps(int count, int most)
{
    std::vector<int> steps;
    if (count <= most) {
        for (int k = 1; k <= count; ++k) {
            steps.push_back(k);
        }
        return steps;
    }
    for (int i = 0; i < most; ++i) {
        const int k = 1 + static_cast<int>(static_cast<long long>(i) * (count - 1) / (most - 1));
        if (steps.empty() || steps.back() != k) {
            steps.push_back(k);
        }
    }
    return steps;
}

bool stepsReached(int steps, int least)
{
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

void forEachStop(int steps, int least, int most, const std::function<bool(int at)>& stoppedAt)
{
    const std::vector<int> stops = stopSteps(steps, most);
    ::testing::Test::RecordProperty("steps", steps);
    ::testing::Test::RecordProperty("stops", static_cast<int>(stops.size()));
    if (!stepsReached(steps, least)) {
        return;
    }
    for (const int at : stops) {
        SCOPED_TRACE("stopped at step " + std::to_string(at) + " of " + std::to_string(steps));
        EXPECT_TRUE(stoppedAt(at)) << "the run was not stopped at step " << at;
    }
}

FileContents contentsBelow(const std::vector<std::filesystem::path>& folders)
{
    FileContents contents;
    for (const std::filesystem::path& folder : folders) {
        if (!std::filesystem::exists(folder)) {
            continue;
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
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
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const auto level = [&](int base) { return std::clamp(base + noise(random), 0, 255); };
            row[x] = qRgb(level(255 * x / width), level(255 * y / height), level(128));
        }
    }
    std::filesystem::create_directories(file.parent_path());
    if (!image.save(QString::fromStdString(file.string()), "JPG", 92)) {
        throw std::runtime_error("could not write " + file.string());
    }
}

} // namespace ulv::test
