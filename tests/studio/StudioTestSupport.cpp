/*
 * Makes the photos the studio tests need, reads pictures back to check them, and replaces the
 * upscaling engine with a plain cubic resize. The fake upscaler numbers its frames and calls a
 * hook before enlarging each one. The held upscaler uses that hook to stop one chosen frame, so a
 * test waits until it is reached, checks what it needs and then releases it.
 */
#include "StudioTestSupport.h"

#include <QPainter>

#include <opencv2/imgproc.hpp>

#include <chrono>
#include <stdexcept>

namespace ulv::test {

namespace {

void save(const QImage& image, const std::filesystem::path& file)
{
    // Any other extension, ".jpeg" included, is written as PNG; -1 leaves the quality to Qt.
    const bool jpeg = file.extension() == ".jpg" || file.extension() == ".JPG";
    if (!image.save(QString::fromStdString(file.string()), jpeg ? "JPG" : "PNG", jpeg ? 95 : -1)) {
        throw std::runtime_error("could not write " + file.string());
    }
}

} // namespace

void writeFlatPhoto(const std::filesystem::path& file, int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    save(image, file);
}

void writeBandedPhoto(const std::filesystem::path& file, int width, int height, int band, QColor edge,
                      QColor middle)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(middle);
    QPainter painter(&image);
    // With height 60 and band 10, rows 0-9 and 50-59 get the edge colour.
    painter.fillRect(0, 0, width, band, edge);
    painter.fillRect(0, height - band, width, band, edge);
    painter.end();
    save(image, file);
}

QImage imageOf(const std::filesystem::path& file)
{
    return QImage(QString::fromStdString(file.string()));
}

QColor pixelOf(const std::filesystem::path& file, int x, int y)
{
    // An unreadable file gives a null image, and so an invalid colour.
    return imageOf(file).pixelColor(x, y);
}

std::vector<std::string> states(const studio::StudioBatchReport& report)
{
    std::vector<std::string> result;
    for (const studio::StudioBatchItem& item : report.items) {
        result.push_back(item.state);
    }
    return result;
}

NativeEngineStatus FakeUpscaler::status()
{
    return {kProcessorName, true, true, engineReadyMessage(m_scale), m_scale};
}

cv::Mat FakeUpscaler::enlarge(const cv::Mat& frame, const CancellationToken& /*cancel*/)
{
    // Counts from zero: index 3 means three frames came before.
    const int index = frames++;
    if (onTile) {
        onTile(index);
    }
    cv::Mat enlarged;
    cv::resize(frame, enlarged, {frame.cols * m_scale, frame.rows * m_scale}, 0, 0, cv::INTER_CUBIC);
    return enlarged;
}

HeldUpscaler::HeldUpscaler(int held, TileLayout tiles, int scale) : FakeUpscaler(scale, tiles)
{
    onTile = [this, held](int frame) {
        if (frame != held) {
            return;
        }
        std::unique_lock lock(m_mutex);
        m_reached = true;
        m_changed.notify_all();
        // Waiting frees the mutex, so release() can take it; if release() came first, the frame
        // passes without stopping.
        if (!m_changed.wait_for(lock, std::chrono::minutes(1), [this] { return m_released; })) {
            m_heldTooLong = true;
        }
    };
}

void HeldUpscaler::waitUntilReached()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_reached; });
}

void HeldUpscaler::release()
{
    const std::lock_guard lock(m_mutex);
    m_released = true;
    m_changed.notify_all();
}

bool HeldUpscaler::heldTooLong()
{
    const std::lock_guard lock(m_mutex);
    return m_heldTooLong;
}

} // namespace ulv::test
