#pragma once

// What the sharing tests share: a noisy photo (every unpixelated block shows detail), a face detector
// that answers what the test tells it, and the measure of whether a part of a copy is pixelated.

#include "media/neural/FaceNetworks.h"
#include "sharing/ShareServices.h"

#include <QImage>
#include <QRectF>

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ulv::test {

// A JPEG of seeded random noise (quality 95), so any block left untouched shows strong detail.
void makeNoiseJpeg(const std::filesystem::path& file, int width, int height);

// Boxes given as unit rectangles of the picture it is shown (top-left origin) with their confidence;
// or, with `missing`, the error of a detector whose models are not installed.
class FakeFaceNetworks final : public neural::FaceNetworks
{
public:
    struct Face
    {
        QRectF unitBox;
        float confidence = 0.9f;
    };
    explicit FakeFaceNetworks(std::vector<Face> faces, bool missing = false)
        : m_faces(std::move(faces)), m_missing(missing)
    {}
    std::vector<neural::FaceCandidate> detect(const QImage& picture) override;
    std::array<float, neural::kFaceDescriptionLength> describe(const QImage&) override { return {}; }

    // Set, every detect() waits until the future is ready: the engine's one thread is held there.
    std::shared_future<void> gate;
    std::atomic<int> calls = 0;
    // The most calls of detect() that ran at the same time.
    std::atomic<int> mostAtOnce = 0;
    // Faces are found only in pictures whose longer side is at most this (a preview, not the copy).
    int largestPicture = std::numeric_limits<int>::max();
    // The threads detect() was called on.
    std::set<std::thread::id> threads() const;

private:
    std::vector<Face> m_faces;
    bool m_missing;
    std::atomic<int> m_running = 0;
    mutable std::mutex m_threadsLock;
    std::set<std::thread::id> m_threads;
};

// Records the programs the sharing services would start and answers as told.
class FakeLauncher final : public sharing::ProgramLauncher
{
public:
    struct Call
    {
        QString program;
        QStringList arguments;
    };
    bool launch(const QString& program, const QStringList& arguments) override
    {
        launched.push_back({program, arguments});
        return launchStarts;
    }
    void run(const QString& program, const QStringList& arguments,
             std::function<void(std::optional<int> exitCode)> done) override
    {
        ran.push_back({program, arguments});
        done(runExitCode);
    }

    bool launchStarts = true;
    std::optional<int> runExitCode = 0;
    std::vector<Call> launched;
    std::vector<Call> ran;
};

// Of the pixelation cells (the engine's grid for the hidden rectangle, by default the one measured),
// as far as they lie inside the rectangle (unit coordinates, bottom-left origin), the share that are
// flat: every pixel of the part's interior within a few levels of its mean. 0 when no cell has an
// interior there.
double pixelatedShare(const QImage& copy, const QRectF& unitBottomLeft, std::optional<QRectF> hidden = {});

// How many blocks the line through the rectangle's middle along its longer side crosses inside it:
// 1 more than the changes of colour along it.
int blocksAlongLongerSide(const QImage& copy, const QRectF& unitBottomLeft);

// How many different colours the rectangle holds: a few where it is pixelated.
int coloursIn(const QImage& picture, const QRectF& unitBottomLeft);

// The largest standard deviation of a channel over the rectangle: high for noise left untouched.
double detailLevel(const QImage& copy, const QRectF& unitBottomLeft);

// The JPEG's markers before its scan, as "FFxx" texts in order.
std::vector<std::string> jpegMarkers(const std::string& jpeg);

} // namespace ulv::test
