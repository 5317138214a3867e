#include "faces/FaceEngine.h"

#include "catalog/CatalogErrors.h"
#include "media/MediaDecoding.h"
#include "media/PhotoRenderer.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace ulv::faces {

namespace {

std::optional<QPointF> centroidOf(const std::array<QPointF, 68>& landmarks, int first, int last)
{
    return landmarkCentroid(
        std::span<const QPointF>(landmarks.data() + first, static_cast<std::size_t>(last - first + 1)));
}

QPointF upwards(QPointF point, double height)
{
    return {point.x(), height - point.y()};
}

// A box in unit coordinates (origin bottom left) intersected with the unit square; empty sides stay 0.
ImageRegion clippedToUnit(double x, double y, double width, double height)
{
    const double left = std::clamp(x, 0.0, 1.0);
    const double bottom = std::clamp(y, 0.0, 1.0);
    const double right = std::clamp(x + width, 0.0, 1.0);
    const double top = std::clamp(y + height, 0.0, 1.0);
    ImageRegion region;
    region.x = left;
    region.y = bottom;
    region.width = std::max(right - left, 0.0);
    region.height = std::max(top - bottom, 0.0);
    return region;
}

std::vector<float> unitLength(const std::array<float, neural::kFaceDescriptionLength>& values)
{
    float squares = 0;
    for (float value : values) {
        squares += value * value;
    }
    if (!(squares > 0) || !std::isfinite(squares)) {
        throw CatalogError(CatalogError::Case::format);
    }
    const float length = std::sqrt(squares);
    std::vector<float> embedding(values.begin(), values.end());
    for (float& value : embedding) {
        value /= length;
    }
    return embedding;
}

// The network describes a face and its mirror image differently (0.76 to 0.96 between the two on
// the face package's sample faces), so a photo and its mirror image (a front camera's selfie) could
// fall into different people, and two people into one. The sum of both descriptions is the same for
// either side: the five points are taken in order of x (the eyes, the mouth corners), so the face of
// the mirrored photo aligns as the mirror image of the face of the photo (to the template's own
// slight asymmetry).
std::vector<float> describeBothWays(neural::FaceNetworks& networks, const Bitmap& face)
{
    Bitmap mirrored;
    mirrored.hasAlpha = face.hasAlpha;
    cv::flip(face.pixels, mirrored.pixels, 1);
    std::array<float, neural::kFaceDescriptionLength> values = networks.describe(toQImage(face));
    const std::array<float, neural::kFaceDescriptionLength> other = networks.describe(toQImage(mirrored));
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] += other[i];
    }
    return unitLength(values);
}

} // namespace

std::optional<QPointF> landmarkCentroid(std::span<const QPointF> points)
{
    if (points.empty()) {
        return std::nullopt;
    }
    double x = 0;
    double y = 0;
    for (const QPointF& point : points) {
        x += point.x();
        y += point.y();
    }
    return QPointF(x / static_cast<double>(points.size()), y / static_cast<double>(points.size()));
}

std::array<QPointF, 5> fivePoints(const std::array<QPointF, 68>& landmarks, double height)
{
    QPointF firstEye = upwards(*centroidOf(landmarks, 36, 41), height);
    QPointF secondEye = upwards(*centroidOf(landmarks, 42, 47), height);
    if (secondEye.x() < firstEye.x()) {
        std::swap(firstEye, secondEye);
    }
    const QPointF nose = upwards(*centroidOf(landmarks, 27, 35), height);
    // The outer lips: the first point of smallest x and the first of largest x.
    int left = 48;
    int right = 48;
    for (int i = 49; i <= 59; ++i) {
        if (landmarks[static_cast<std::size_t>(i)].x() < landmarks[static_cast<std::size_t>(left)].x()) {
            left = i;
        }
        if (landmarks[static_cast<std::size_t>(i)].x() > landmarks[static_cast<std::size_t>(right)].x()) {
            right = i;
        }
    }
    return {firstEye, secondEye, nose, upwards(landmarks[static_cast<std::size_t>(left)], height),
            upwards(landmarks[static_cast<std::size_t>(right)], height)};
}

std::optional<std::array<double, 4>> similarityToTemplate(std::span<const QPointF> source,
                                                          std::span<const QPointF> target)
{
    const std::size_t n = source.size();
    if (n <= 2 || n != target.size()) {
        return std::nullopt;
    }
    const QPointF ms = *landmarkCentroid(source);
    const QPointF mt = *landmarkCentroid(target);
    double d = 0;
    double a = 0;
    double b = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const QPointF s = source[i] - ms;
        const QPointF t = target[i] - mt;
        d += s.x() * s.x() + s.y() * s.y();
        a += s.x() * t.x() + s.y() * t.y();
        b += s.x() * t.y() - s.y() * t.x();
    }
    if (!(d > kMinimumLandmarkSpread)) {
        return std::nullopt;
    }
    a /= d;
    b /= d;
    return std::array<double, 4>{a, b, mt.x() - a * ms.x() + b * ms.y(), mt.y() - b * ms.x() - a * ms.y()};
}

const std::array<QPointF, 5>& descriptionTemplate()
{
    static const std::array<QPointF, 5> points = [] {
        const auto& t = kAlignmentTemplate;
        const QPointF firstEye = t[0];
        const QPointF secondEye = t[1];
        const QPointF mouth = (t[3] + t[4]) / 2;
        const auto distance = [](QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); };
        const double side = (distance(mouth, firstEye) + distance(mouth, secondEye)) / 2 / 0.45;
        const QPointF centre = (firstEye + secondEye + mouth) / 3.0;
        // y counts upwards: the square's top lies 0.43 of a side above the centre.
        const QPointF topLeft(centre.x() - 0.5 * side, centre.y() + 0.43 * side);
        const double scale = kDescribedFaceSide / side;
        std::array<QPointF, 5> placed;
        for (std::size_t i = 0; i < placed.size(); ++i) {
            placed[i] = QPointF((t[i].x() - topLeft.x()) * scale,
                                kDescribedFaceSide + (t[i].y() - topLeft.y()) * scale);
        }
        return placed;
    }();
    return points;
}

std::optional<Bitmap> alignFace(const Bitmap& picture, std::span<const QPointF> source,
                                std::span<const QPointF> target, int side)
{
    const auto transform = similarityToTemplate(source, target);
    if (!transform) {
        return std::nullopt;
    }
    const auto [a, b, tx, ty] = *transform;
    const double height = picture.height();
    // The same map between top-left pixel grids (y flips on both sides), pixel edges on whole numbers:
    // source (x, y) goes to (a x + b y + dx, -b x + a y + dy).
    const double dx = tx - b * height;
    const double dy = side - a * height - ty;
    const double det = a * a + b * b;
    const Bitmap source8 = toDepth8(picture);
    const cv::Mat& pixels = source8.pixels;
    const int channels = pixels.channels();
    Bitmap aligned;
    aligned.pixels.create(side, side, pixels.type());
    // Each output pixel's centre taken back into the picture and read bilinearly between the four
    // pixel centres around it, in double and rounded once, as the networks' reference does; what lies
    // outside the picture is the opaque black canvas. (warpAffine rounds positions to 1/32 of a pixel,
    // which moved the descriptions by up to 0.0035 a value.)
    const auto at = [&](int y, int x, int c) -> double {
        if (x < 0 || y < 0 || x >= pixels.cols || y >= pixels.rows) {
            return c == 3 ? 255.0 : 0.0;
        }
        return pixels.ptr<std::uint8_t>(y)[x * channels + c];
    };
    for (int v = 0; v < side; ++v) {
        auto* row = aligned.pixels.ptr<std::uint8_t>(v);
        for (int u = 0; u < side; ++u) {
            const double px = u + 0.5 - dx;
            const double py = v + 0.5 - dy;
            const double x = (a * px - b * py) / det - 0.5;
            const double y = (b * px + a * py) / det - 0.5;
            const int x0 = static_cast<int>(std::floor(x));
            const int y0 = static_cast<int>(std::floor(y));
            const double fx = x - x0;
            const double fy = y - y0;
            for (int c = 0; c < channels; ++c) {
                const double upper = at(y0, x0, c) * (1 - fx) + at(y0, x0 + 1, c) * fx;
                const double lower = at(y0 + 1, x0, c) * (1 - fx) + at(y0 + 1, x0 + 1, c) * fx;
                row[u * channels + c] =
                    static_cast<std::uint8_t>(std::floor(upper * (1 - fy) + lower * fy + 0.5));
            }
        }
    }
    if (source8.hasAlpha) {
        // What the photo leaves transparent shows the black canvas.
        std::vector<cv::Mat> planes;
        cv::split(aligned.pixels, planes);
        for (int c = 0; c < 3; ++c) {
            planes[static_cast<std::size_t>(c)] =
                planes[static_cast<std::size_t>(c)].mul(planes[3], 1.0 / 255);
        }
        planes[3].setTo(255);
        cv::merge(planes, aligned.pixels);
    }
    return aligned;
}

bool cutByEdge(neural::FaceNetworks& networks, const Bitmap& picture, const QRectF& box)
{
    // The networks' boxes end on the edge they reach (the detector clips them to the picture).
    constexpr double kEdge = 1;
    const double width = picture.width();
    const double height = picture.height();
    if (box.left() > kEdge && box.top() > kEdge && box.right() < width - kEdge &&
        box.bottom() < height - kEdge) {
        return false;
    }
    const double margin = (kLookAgainGrowth - 1) / 2;
    const QRectF around = box.adjusted(-margin * box.width(), -margin * box.height(), margin * box.width(),
                                       margin * box.height());
    const double scale = std::min(1.0, kLookAgainSize / std::max(around.width(), around.height()));
    const cv::Rect region(
        static_cast<int>(std::floor(around.left())), static_cast<int>(std::floor(around.top())),
        static_cast<int>(std::ceil(around.width())), static_cast<int>(std::ceil(around.height())));
    const cv::Rect shown = region & cv::Rect(0, 0, picture.width(), picture.height());
    if (shown.empty()) {
        return true;
    }
    // The canvas at `scale`: what the picture shows of the region, black around it.
    const auto scaled = [&](int length) {
        return std::max(1, static_cast<int>(std::lround(length * scale)));
    };
    Bitmap canvas;
    canvas.hasAlpha = picture.hasAlpha;
    canvas.pixels =
        cv::Mat(scaled(region.height), scaled(region.width), picture.pixels.type(), cv::Scalar(0, 0, 0, 255));
    const cv::Mat part = picture.pixels(shown);
    const cv::Rect placed = cv::Rect(static_cast<int>(std::lround((shown.x - region.x) * scale)),
                                     static_cast<int>(std::lround((shown.y - region.y) * scale)),
                                     scaled(shown.width), scaled(shown.height)) &
                            cv::Rect(0, 0, canvas.width(), canvas.height());
    if (placed.empty()) {
        return true;
    }
    cv::resize(part, canvas.pixels(placed), placed.size(), 0, 0,
               scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    // The face found nearest the middle of the canvas, within half its box of it.
    const QPointF middle = (box.center() - QPointF(region.x, region.y)) * scale;
    const std::vector<neural::FaceCandidate> found = networks.detect(toQImage(canvas));
    const neural::FaceCandidate* again = nullptr;
    double nearest = box.width() * scale / 2;
    for (const neural::FaceCandidate& candidate : found) {
        const double distance =
            std::hypot(candidate.box.center().x() - middle.x(), candidate.box.center().y() - middle.y());
        if (distance <= nearest) {
            nearest = distance;
            again = &candidate;
        }
    }
    if (!again) {
        return true;
    }
    // The nose (27 to 35), the eyes (36 to 47) and the mouth (48 to 67), each of their points.
    const auto inside = [&](const QPointF& point) {
        const QPointF at = point / scale + QPointF(region.x, region.y);
        return at.x() >= 0 && at.x() <= width && at.y() >= 0 && at.y() <= height;
    };
    return !std::all_of(again->landmarks.begin() + 27, again->landmarks.end(), inside);
}

cv::Rect displayCropRect(const ImageRegion& box, int width, int height)
{
    const ImageRegion grown =
        clippedToUnit(box.x - kCropGrowth * box.width, box.y - kCropGrowth * box.height,
                      box.width * (1 + 2 * kCropGrowth), box.height * (1 + 2 * kCropGrowth));
    const int left = static_cast<int>(std::floor(grown.x * width));
    const int top = static_cast<int>(std::floor((1 - (grown.y + grown.height)) * height));
    const int right = static_cast<int>(std::ceil((grown.x + grown.width) * width));
    const int bottom = static_cast<int>(std::ceil((1 - grown.y) * height));
    return cv::Rect(left, top, right - left, bottom - top) & cv::Rect(0, 0, width, height);
}

FaceEngine::FaceEngine(std::unique_ptr<neural::FaceNetworks> networks) : m_networks(std::move(networks)) {}

std::vector<DetectedFace> FaceEngine::detectFaces(const std::filesystem::path& file,
                                                  const CancellationToken& cancel)
{
    std::optional<Bitmap> picture = decodeStill(file, kAnalysisImageSize);
    if (!picture || picture->width() == 0 || picture->height() == 0) {
        throw OrganizationError(kUnreadablePhoto);
    }
    return detectFaces(toDepth8(std::move(*picture)), cancel);
}

std::vector<DetectedFace> FaceEngine::detectFaces(const Bitmap& picture, const CancellationToken& cancel)
{
    const std::lock_guard lock(m_mutex);
    const double width = picture.width();
    const double height = picture.height();
    const std::vector<neural::FaceCandidate> candidates = m_networks->detect(toQImage(picture));
    std::vector<DetectedFace> faces;
    for (const neural::FaceCandidate& candidate : candidates) {
        cancel.throwIfCancelled();
        if (!(candidate.confidence >= kMinimumConfidence) || !(candidate.box.width() >= kMinimumFaceSide) ||
            !(candidate.box.height() >= kMinimumFaceSide)) {
            continue;
        }
        const std::array<QPointF, 5> points = fivePoints(candidate.landmarks, height);
        std::optional<Bitmap> aligned = alignFace(picture, points);
        if (!aligned) {
            continue;
        }
        ImageRegion detected;
        detected.x = candidate.box.left() / width;
        detected.y = 1 - candidate.box.bottom() / height;
        detected.width = candidate.box.width() / width;
        detected.height = candidate.box.height() / height;
        DetectedFace face;
        // The crop grows the detector's own box; only the stored box is clipped first.
        const cv::Rect crop = displayCropRect(detected, picture.width(), picture.height());
        ImageRegion box = clippedToUnit(detected.x, detected.y, detected.width, detected.height);
        face.image.pixels = crop.empty() ? aligned->pixels.clone() : picture.pixels(crop).clone();
        // The recognition network describes the face on the square it learnt faces in, not on the
        // template's tighter 112 pixels, where one person's similarities spread below the join
        // threshold and two people's reached above it.
        const std::optional<Bitmap> describedFace =
            alignFace(picture, points, descriptionTemplate(), kDescribedFaceSide);
        face.embedding = describeBothWays(*m_networks, *describedFace);
        face.cut = cutByEdge(*m_networks, picture, candidate.box);
        box.id = Uuid::random();
        face.box = box;
        faces.push_back(std::move(face));
    }
    return faces;
}

} // namespace ulv::faces
