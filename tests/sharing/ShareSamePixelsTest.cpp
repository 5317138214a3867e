// The share engine builds its copy without painting a whole grey canvas, copying it for the detector
// and for the result, or cloning it to pixelate. Its pixels must stay exactly those of the plain way:
// the photo laid on a canvas painted grey, the canvas reduced by area averaging, every hidden cell
// painted with the mean of the unpixelated render, the blocks laid from each hidden rectangle's corner.
// The plain way is written out here as the reference.

#include "ShareTestSupport.h"

#include "sharing/ShareEngine.h"
#include "sharing/ShareImaging.h"
#include "support/TempDir.h"

#include <QPainter>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>

namespace ulv::sharing {
namespace {

// What the engine renders, the plain way.
QImage referenceCopy(const std::filesystem::path& file, const ShareRequest& request,
                     const std::vector<QRectF>& faces)
{
    const int limit =
        request.preview ? std::min(request.options.maxSide, kPreviewMaxSide) : request.options.maxSide;
    const Bitmap photo = loadDownsampledImage(file, limit);
    FramedLayout layout = framedLayout(photo.width(), photo.height(), request.options.frame);
    const double grey = 0.97 * 255.0;
    cv::Mat canvas(static_cast<int>(layout.canvasHeight), static_cast<int>(layout.canvasWidth), CV_8UC4,
                   cv::Scalar(grey, grey, grey, 255));
    photo.pixels.copyTo(canvas(cv::Rect(static_cast<int>(layout.photo.x()),
                                        static_cast<int>(layout.photo.y()), photo.width(), photo.height())));
    const double scale = limit / std::max(layout.canvasWidth, layout.canvasHeight);
    if (scale < 1) {
        cv::Mat smaller;
        const cv::Size size(static_cast<int>(std::round(layout.canvasWidth * scale)),
                            static_cast<int>(std::round(layout.canvasHeight * scale)));
        cv::resize(canvas, smaller, size, 0, 0, cv::INTER_AREA);
        const double sx = size.width / layout.canvasWidth;
        const double sy = size.height / layout.canvasHeight;
        layout = {double(size.width), double(size.height),
                  QRectF(layout.photo.x() * sx, layout.photo.y() * sy, layout.photo.width() * sx,
                         layout.photo.height() * sy)};
        canvas = smaller;
    }
    std::vector<QRectF> hidden;
    for (const ImageRegion& zone : request.zones) {
        // A zone is cut at the photo's border first.
        const QRectF cut = QRectF(zone.x, zone.y, zone.width, zone.height).intersected(QRectF(0, 0, 1, 1));
        const ImageRegion onCanvas =
            regionOnCanvas({zone.id, cut.x(), cut.y(), cut.width(), cut.height()}, layout);
        hidden.emplace_back(onCanvas.x, onCanvas.y, onCanvas.width, onCanvas.height);
    }
    for (const QRectF& face : faces) {
        hidden.push_back(
            grownFaceBox(QRectF(face.x(), 1 - face.y() - face.height(), face.width(), face.height())));
    }
    // Coarser blocks last, every mean from the untouched render.
    std::stable_sort(hidden.begin(), hidden.end(), [&](const QRectF& a, const QRectF& b) {
        return pixelationBlock(canvas.cols, canvas.rows, a) < pixelationBlock(canvas.cols, canvas.rows, b);
    });
    const cv::Mat untouched = canvas.clone();
    for (const QRectF& unit : hidden) {
        const int left = static_cast<int>(std::floor(unit.x() * canvas.cols));
        const int right = static_cast<int>(std::ceil((unit.x() + unit.width()) * canvas.cols));
        const int top = static_cast<int>(std::floor((1.0 - unit.y() - unit.height()) * canvas.rows));
        const int bottom = static_cast<int>(std::ceil((1.0 - unit.y()) * canvas.rows));
        // Three blocks along the longer side, unless the copy's own block is larger.
        const double block =
            std::max(pixelationBlock(canvas.cols), std::max(right - left, bottom - top) / 3.0);
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                // The cell [start + floor(i * block), start + floor((i + 1) * block)) that holds the
                // pixel, the grid laid from the rectangle's corner.
                const auto edge = [&](int start, int index) {
                    return start + static_cast<int>(std::floor(index * block + 1e-6));
                };
                const auto cellOf = [&](int start, int at) {
                    int index = 0;
                    while (edge(start, index + 1) <= at) {
                        ++index;
                    }
                    return index;
                };
                const int column = cellOf(left, x);
                const int row = cellOf(top, y);
                const cv::Rect cell(cv::Point(edge(left, column), edge(top, row)),
                                    cv::Point(std::min(canvas.cols, edge(left, column + 1)),
                                              std::min(canvas.rows, edge(top, row + 1))));
                const cv::Scalar mean = cv::mean(untouched(cell));
                cv::Vec4b& pixel = canvas.at<cv::Vec4b>(y, x);
                for (int c = 0; c < 4; ++c) {
                    pixel[c] = cv::saturate_cast<uchar>(mean[c]);
                }
            }
        }
    }
    return pictureOf(Bitmap{canvas, false}).convertToFormat(QImage::Format_RGB32);
}

struct SameCase
{
    const char* name;
    int width;
    int height;
    ShareFrame frame;
    int maxSide;
    bool preview;
};

void PrintTo(const SameCase& c, std::ostream* out)
{
    *out << c.name;
}

class SamePixels : public testing::TestWithParam<SameCase>
{};

TEST_P(SamePixels, TheCopyIsThePlainWaysPixelForPixel)
{
    const SameCase& c = GetParam();
    test::TempDir dir;
    const std::filesystem::path file = dir / "photo.jpg";
    test::makeNoiseJpeg(file, c.width, c.height);
    const std::vector<QRectF> faces{QRectF(0.1, 0.2, 0.3, 0.35), QRectF(0.6, 0.55, 0.05, 0.06)};
    test::FakeFaceNetworks networks({{faces[0], 0.9f}, {faces[1], 0.8f}});
    ShareRequest request{file, Adjustments{}, PhotoShareOptions{}, {}, c.preview};
    request.options.frame = c.frame;
    request.options.maxSide = c.maxSide;
    request.options.hideFaces = true;
    request.zones = {{Uuid::random(), 0.5, 0.1, 0.4, 0.2}, {Uuid::random(), 0.05, 0.05, 0.3, 0.5}};

    const ShareRender render = renderShareCopy(request, &networks);
    const QImage expected = referenceCopy(file, request, faces);
    const QImage got = render.image.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(got.size(), expected.size());
    int differing = 0;
    for (int y = 0; y < got.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(got.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
        differing += static_cast<int>(std::mismatch(a, a + got.width(), b).first != a + got.width());
    }
    EXPECT_EQ(differing, 0) << "rows that differ";
    // The JPEG holds that very bitmap.
    EXPECT_TRUE(render.data == encodeJPEG(bitmapOf(expected)));
}

INSTANTIATE_TEST_SUITE_P(
    Copies, SamePixels,
    testing::Values(SameCase{"OriginalWithinTheLimit", 900, 600, ShareFrame::original, 2048, false},
                    SameCase{"OriginalReduced", 1300, 900, ShareFrame::original, 1024, false},
                    SameCase{"PortraitReduced", 1000, 750, ShareFrame::portrait, 1024, false},
                    SameCase{"StoryWithinTheLimit", 800, 600, ShareFrame::story, 2048, false},
                    SameCase{"SquareOfAPortraitPhoto", 600, 900, ShareFrame::square, 2048, false},
                    SameCase{"PortraitPreview", 1600, 1200, ShareFrame::portrait, 8192, true}),
    [](const testing::TestParamInfo<SameCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace ulv::sharing
