#pragma once

// Pictures and backends for the studio tests: flat and banded photos drawn with Qt, and fake
// super-resolution models that count their calls.

#include "media/Upscaling.h"
#include "studio/StudioBatchRecords.h"

#include <QColor>
#include <QImage>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace ulv::test {

// A photo of one colour, saved as PNG (exact colours) or JPEG by its extension.
void writeFlatPhoto(const std::filesystem::path& file, int width, int height, QColor color);
// A photo whose top and bottom `band` rows are `edge` and whose middle is `middle`.
void writeBandedPhoto(const std::filesystem::path& file, int width, int height, int band, QColor edge,
                      QColor middle);
// The decoded pixel (8-bit) of a JPEG or PNG file.
QColor pixelOf(const std::filesystem::path& file, int x, int y);
QImage imageOf(const std::filesystem::path& file);
// The state of each item, in order.
std::vector<std::string> states(const studio::StudioBatchReport& report);

// A model that enlarges each frame with bicubic resampling, ready at the given scale. `onTile` runs
// before each frame is enlarged (tests cancel from there); `finished` keeps every tile progress told.
class FakeUpscaler : public SuperResolutionBackend
{
public:
    explicit FakeUpscaler(int scale = 2, TileLayout tiles = {}) : m_scale(scale), m_tiles(tiles) {}

    NativeEngineStatus status() override;
    void prepare() override {}
    cv::Mat enlarge(const cv::Mat& frame, const CancellationToken& cancel) override;
    TileLayout layout() const override { return m_tiles; }

    std::atomic<int> frames{0};
    std::function<void(int frame)> onTile;

private:
    int m_scale;
    TileLayout m_tiles;
};

// A model that holds frame `held` (the first by default) until release(), so a run can be caught
// half-way. It holds a minute at most: code that waits on the test's own thread for the held frame
// then fails its test (heldTooLong) instead of hanging it.
class HeldUpscaler : public FakeUpscaler
{
public:
    explicit HeldUpscaler(int held = 0, TileLayout tiles = {}, int scale = 2);
    // Blocks until the run reached its first frame.
    void waitUntilReached();
    void release();
    // The frame went on by itself, unreleased.
    bool heldTooLong();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_reached = false;
    bool m_released = false;
    bool m_heldTooLong = false;
};

} // namespace ulv::test
