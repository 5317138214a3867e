/*
 * Supplies the sharing tests with a repeatable noise photo, a scripted face detector and
 * measurements of a rendered copy. The measurements take rectangles as fractions with a
 * bottom-left origin and turn them into pixels through one helper, so they agree on which pixels
 * belong to an area. Flatness and detail both rest on the same per-channel standard deviation. The
 * detector may be called from several threads: its counters are atomic and its thread set is
 * locked, but its gate and size limit are plain fields to be set before detection starts.
 */
#include "ShareTestSupport.h"

#include "catalog/CatalogErrors.h"
#include "sharing/ShareEngine.h"

#include <QRandomGenerator>
#include <QScopeGuard>

#include <cmath>
#include <cstdio>
#include <set>
#include <stdexcept>

namespace ulv::test {

namespace {

// Rounds inwards, so that pixels only partly covered are left out, and flips y. In a 100 by 100
// image, x 0.125 and width 0.25 give columns 13 to 36; the same numbers for y and height give rows
// 63 to 86.
QRect pixelsOf(const QImage& image, const QRectF& unit)
{
    const int left = static_cast<int>(std::ceil(unit.x() * image.width()));
    const int right = static_cast<int>(std::floor((unit.x() + unit.width()) * image.width()));
    const int top = static_cast<int>(std::ceil((1.0 - unit.y() - unit.height()) * image.height()));
    const int bottom = static_cast<int>(std::floor((1.0 - unit.y()) * image.height()));
    // QRect includes both corner points, hence the minus one on the exclusive right and bottom
    // edges.
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)).intersected(image.rect());
}

// Takes the worst channel rather than an average, so detail in a single colour is enough to count.
double deviation(const QImage& image, const QRect& area)
{
    double worst = 0;
    for (int channel = 0; channel < 3; ++channel) {
        double sum = 0;
        double squares = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                const int value = channel == 0 ? qRed(pixel) : channel == 1 ? qGreen(pixel) : qBlue(pixel);
                sum += value;
                squares += double(value) * value;
            }
        }
        const double count = double(area.width()) * area.height();
        const double mean = sum / count;
        // Mean of the squares minus the square of the mean: 10 and 20 give 250 - 225 = 25, so 5.
        // Rounding can push a flat area slightly below zero, which the clamp keeps out of the
        // square root.
        worst = std::max(worst, std::sqrt(std::max(0.0, squares / count - mean * mean)));
    }
    return worst;
}

} // namespace

void makeNoiseJpeg(const std::filesystem::path& file, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The fixed seed repeats the same noise on every run.
    QRandomGenerator random(27);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            line[x] = qRgb(random.bounded(256), random.bounded(256), random.bounded(256));
        }
    }
    std::filesystem::create_directories(file.parent_path());
    if (!image.save(QString::fromStdString(file.string()), "JPEG", 95)) {
        throw std::runtime_error("could not write " + file.string());
    }
}

std::vector<neural::FaceCandidate> FakeFaceNetworks::detect(const QImage& picture)
{
    ++calls;
    {
        const std::lock_guard lock(m_threadsLock);
        m_threads.insert(std::this_thread::get_id());
    }
    // Counts this call too. The guard below lowers it again on every way out, including the throw.
    const int running = ++m_running;
    const auto leaving = qScopeGuard([this] { --m_running; });
    // A failed exchange reloads most, so the loop ends once this count is stored or another thread
    // has recorded one at least as high.
    for (int most = mostAtOnce; running > most && !mostAtOnce.compare_exchange_weak(most, running);) {
    }
    // A default-constructed future is not valid and must not be waited on. The call is counted and
    // its thread recorded before this point, so a test can see a call that is being held.
    if (gate.valid()) {
        gate.wait();
    }
    // The shipped networks read the picture as 8-bit RGB; Qt converts a large one in pieces on its
    // global thread pool, and the caller waits for them.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    if (m_missing) {
        throw OrganizationError("No se encontró el modelo de reconocimiento facial incluido en ULV Fotos.");
    }
    std::vector<neural::FaceCandidate> found;
    if (std::max(rgb.width(), rgb.height()) > largestPicture) {
        return found;
    }
    for (const Face& face : m_faces) {
        neural::FaceCandidate candidate;
        candidate.box = QRectF(face.unitBox.x() * rgb.width(), face.unitBox.y() * rgb.height(),
                               face.unitBox.width() * rgb.width(), face.unitBox.height() * rgb.height());
        candidate.confidence = face.confidence;
        found.push_back(candidate);
    }
    return found;
}

std::set<std::thread::id> FakeFaceNetworks::threads() const
{
    const std::lock_guard lock(m_threadsLock);
    return m_threads;
}

double pixelatedShare(const QImage& copy, const QRectF& unitBottomLeft, std::optional<QRectF> hidden)
{
    const QRect area = pixelsOf(copy, unitBottomLeft);
    int cells = 0;
    int flat = 0;
    // The grid must start from the whole hidden rectangle: one laid from a smaller measured part
    // would straddle the real blocks.
    for (const cv::Rect& block :
         sharing::pixelationCells(hidden.value_or(unitBottomLeft), copy.width(), copy.height())) {
        // JPEG blocks of 8 ring at the cell's edges; the interior is what pixelation flattens.
        const QRect interior =
            QRect(block.x, block.y, block.width, block.height).intersected(area).adjusted(4, 4, -4, -4);
        // The inset takes 8 pixels from each dimension, so an overlap of 12 by 12 still counts
        // with 4 by 4 left, while 11 is skipped.
        if (interior.width() < 4 || interior.height() < 4) {
            continue;
        }
        ++cells;
        if (deviation(copy, interior) < 6.0) {
            ++flat;
        }
    }
    // Without a measurable cell the answer is 0, so an empty measurement cannot pass for
    // pixelation.
    return cells == 0 ? 0.0 : double(flat) / cells;
}

int blocksAlongLongerSide(const QImage& copy, const QRectF& unitBottomLeft)
{
    const QRect area = pixelsOf(copy, unitBottomLeft);
    if (area.isEmpty()) {
        return 0;
    }
    const bool across = area.width() >= area.height();
    const QPoint step = across ? QPoint(1, 0) : QPoint(0, 1);
    const QPoint start =
        across ? QPoint(area.left(), area.center().y()) : QPoint(area.center().x(), area.top());
    const int length = across ? area.width() : area.height();
    int blocks = 1;
    for (int i = 1; i < length; ++i) {
        // Compares exact colours: A A B B C gives 3 blocks, and equal neighbouring blocks count as
        // one.
        if (copy.pixel(start + step * i) != copy.pixel(start + step * (i - 1))) {
            ++blocks;
        }
    }
    return blocks;
}

int coloursIn(const QImage& picture, const QRectF& unitBottomLeft)
{
    const QRect area = pixelsOf(picture, unitBottomLeft);
    std::set<QRgb> colours;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            colours.insert(picture.pixel(x, y));
        }
    }
    return static_cast<int>(colours.size());
}

double detailLevel(const QImage& copy, const QRectF& unitBottomLeft)
{
    return deviation(copy, pixelsOf(copy, unitBottomLeft));
}

std::vector<std::string> jpegMarkers(const std::string& jpeg)
{
    std::vector<std::string> markers;
    // Skips the two-byte start marker.
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
        const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
        char name[8];
        std::snprintf(name, sizeof name, "FF%02X", marker);
        markers.emplace_back(name);
        if (marker == 0xDA) {
            break;
        }
        // Big-endian, and it counts its own two bytes but not the marker's: 00 10 is 16, so the
        // next segment starts 18 bytes on.
        const std::size_t length =
            (static_cast<unsigned char>(jpeg[at + 2]) << 8) | static_cast<unsigned char>(jpeg[at + 3]);
        at += 2 + length;
    }
    return markers;
}

} // namespace ulv::test
