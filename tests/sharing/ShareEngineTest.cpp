// The share engine on real files: sizes of each format, zones that stay on the part of the photo the
// user covered, faces from the detector, the colour profile and the bad input a user can bring.

#include "ShareTestSupport.h"
#include "StoreTestSupport.h"

#include "catalog/CatalogErrors.h"
#include "media/JpegCodec.h"
#include "sharing/ShareEngine.h"
#include "sharing/ShareImaging.h"
#include "support/MediaFixtures.h"
#include "support/TempDir.h"

#include <QColorSpace>
#include <QRandomGenerator>

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <ostream>
#include <thread>
#include <unistd.h>

namespace ulv::sharing {
namespace {

using test::FakeFaceNetworks;
using test::TempDir;

ImageRegion zone(double x, double y, double width, double height)
{
    return ImageRegion{Uuid::random(), x, y, width, height};
}

// Whether the thread of this process sleeps in the system (a wait on a lock or a condition), as
// /proc tells it: the state after the command's name in parentheses.
bool asleep(pid_t thread)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S';
}

struct SizeCase
{
    const char* name;
    int width;
    int height;
    ShareFrame frame;
    int maxSide;
    bool preview;
    int expectedWidth;
    int expectedHeight;
};

void PrintTo(const SizeCase& c, std::ostream* out)
{
    *out << c.name;
}

class ShareSizes : public testing::TestWithParam<SizeCase>
{};

TEST_P(ShareSizes, CopyHasTheFormatsProportionsWithinTheLimit)
{
    const SizeCase& c = GetParam();
    TempDir dir;
    test::makeJpeg(dir / "photo.jpg", c.width, c.height);
    ShareRequest request{dir / "photo.jpg", Adjustments{}, PhotoShareOptions{}, {}, c.preview};
    request.options.frame = c.frame;
    request.options.maxSide = c.maxSide;
    const ShareRender render = renderShareCopy(request, nullptr);
    EXPECT_EQ(render.image.width(), c.expectedWidth);
    EXPECT_EQ(render.image.height(), c.expectedHeight);
    const QImage decoded = QImage::fromData(QByteArray::fromStdString(render.data), "JPEG");
    EXPECT_EQ(decoded.size(), render.image.size()) << "the bytes encode the returned picture";
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ShareSizes,
    testing::Values(
        SizeCase{"PortraitBarsAboveAndBelow", 4000, 3000, ShareFrame::portrait, 2048, false, 1638, 2048},
        SizeCase{"OriginalNeverEnlarged", 1000, 800, ShareFrame::original, 2048, false, 1000, 800},
        SizeCase{"SquarePhotoInSquare", 3000, 3000, ShareFrame::square, 2048, false, 2048, 2048},
        SizeCase{"StoryOfALandscape", 1600, 900, ShareFrame::story, 2048, false, 1152, 2048},
        SizeCase{"PreviewCappedAt1200", 3000, 2000, ShareFrame::original, 8192, true, 1200, 800}),
    [](const testing::TestParamInfo<SizeCase>& param) { return std::string(param.param.name); });

TEST(ShareFrames, NamesAreExactAndLayoutsCentreThePhoto)
{
    for (const ShareFrame frame : kShareFrames) {
        EXPECT_EQ(shareFrameNamed(shareFrameName(frame)), frame);
    }
    EXPECT_FALSE(shareFrameNamed("cuadrado"));
    EXPECT_FALSE(shareFrameNamed(""));
    const FramedLayout portrait = framedLayout(2048, 1536, ShareFrame::portrait);
    EXPECT_EQ(portrait.canvasWidth, 2048);
    EXPECT_EQ(portrait.canvasHeight, 2560);
    EXPECT_EQ(portrait.photo, QRectF(0, 512, 2048, 1536));
    EXPECT_DOUBLE_EQ(pixelationBlock(2048), 2048 / 45.0);
    EXPECT_DOUBLE_EQ(pixelationBlock(900), 22.0);
}

TEST(ShareZones, AZoneStaysOnThePartOfThePhotoItCoveredWhateverTheFormat)
{
    // The left third of the photo is hidden; in every format the same photo pixels are pixelated and
    // the grey bars and the rest of the photo are not touched.
    TempDir dir;
    test::makeNoiseJpeg(dir / "photo.jpg", 1200, 800);
    const ImageRegion leftThird = zone(0, 0, 1.0 / 3, 1);
    for (const ShareFrame frame : kShareFrames) {
        SCOPED_TRACE(std::string(shareFrameName(frame)));
        ShareRequest request{dir / "photo.jpg", Adjustments{}, PhotoShareOptions{}, {leftThird}, false};
        request.options.frame = frame;
        const ShareRender render = renderShareCopy(request, nullptr);
        const ImageRegion onCanvas = regionOnCanvas(leftThird, render.layout);
        const QRectF hidden(onCanvas.x, onCanvas.y, onCanvas.width, onCanvas.height);
        EXPECT_GT(test::pixelatedShare(render.image, hidden), 0.95);
        const ImageRegion rest = regionOnCanvas(zone(0.45, 0, 0.55, 1), render.layout);
        EXPECT_GT(test::detailLevel(render.image, QRectF(rest.x, rest.y, rest.width, rest.height)), 20);
    }
}

TEST(ShareZones, CanvasRectanglesBecomePhotoZonesCutAtThePhoto)
{
    const FramedLayout story = framedLayout(1600, 900, ShareFrame::story);
    // A drag wholly on the grey bar above the photo hides nothing of it.
    EXPECT_FALSE(regionOnPhoto(zone(0.1, 0.9, 0.5, 0.05), story));
    // A drag that starts on the photo and ends far outside is cut at the photo's border.
    const std::optional<ImageRegion> cut = regionOnPhoto(zone(0.5, 0.5, 5, 5), story);
    ASSERT_TRUE(cut);
    EXPECT_NEAR(cut->x + cut->width, 1.0, 1e-9);
    EXPECT_NEAR(cut->y + cut->height, 1.0, 1e-9);
    // Back and forth between photo and canvas keeps the rectangle.
    const ImageRegion original = zone(0.2, 0.3, 0.4, 0.25);
    const std::optional<ImageRegion> back = regionOnPhoto(regionOnCanvas(original, story), story);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->id, original.id);
    EXPECT_NEAR(back->x, original.x, 1e-9);
    EXPECT_NEAR(back->y, original.y, 1e-9);
    EXPECT_NEAR(back->width, original.width, 1e-9);
    EXPECT_NEAR(back->height, original.height, 1e-9);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(regionOnPhoto(zone(nan, 0, 1, 1), story));
}

TEST(ShareFaces, ConfidentFacesArePixelatedWithTheirSurroundings)
{
    TempDir dir;
    test::makeNoiseJpeg(dir / "photo.jpg", 1000, 1000);
    // Top-left origin for the detector: one sure face at the top left, one doubtful at the bottom.
    FakeFaceNetworks networks({{QRectF(0.1, 0.1, 0.2, 0.2), 0.5f}, {QRectF(0.6, 0.6, 0.2, 0.2), 0.49f}});
    ShareRequest request{dir / "photo.jpg", Adjustments{}, PhotoShareOptions{}, {}, false};
    request.options.hideFaces = true;
    const ShareRender render = renderShareCopy(request, &networks);
    EXPECT_EQ(render.detectedFaces, 1);
    EXPECT_FALSE(render.facesUnavailable);
    // The sure face, grown by 18 % and 22 % on each side, in bottom-left coordinates.
    const QRectF grown = grownFaceBox(QRectF(0.1, 0.7, 0.2, 0.2));
    EXPECT_NEAR(grown.width(), 0.2 * 1.36, 1e-9);
    EXPECT_NEAR(grown.height(), 0.2 * 1.44, 1e-9);
    EXPECT_GT(test::pixelatedShare(render.image, grown), 0.95);
    EXPECT_GT(test::detailLevel(render.image, QRectF(0.6, 0.2, 0.2, 0.2)), 40) << "0.49 is below the floor";
    EXPECT_EQ(grownFaceBox(QRectF(0.9, 0.4, 0.1, 0.1)).right(), 1.0) << "cut at the right edge";
}

// A face the detector passes over beside a clearer one: it is found only once the clear one no longer
// shows. Each call also finds a face at a new place when asked to, so the passes must stop.
class HiddenBehindOthers final : public neural::FaceNetworks
{
public:
    std::vector<neural::FaceCandidate> detect(const QImage& picture) override
    {
        ++calls;
        const auto box = [&](const QRectF& unit, float confidence) {
            neural::FaceCandidate face;
            face.box = QRectF(unit.x() * picture.width(), unit.y() * picture.height(),
                              unit.width() * picture.width(), unit.height() * picture.height());
            face.confidence = confidence;
            return face;
        };
        std::vector<neural::FaceCandidate> found{box(kClear, 0.98f)};
        // The clear face pixelated (a few colours where there was noise): its neighbour stands out.
        if (test::coloursIn(picture, QRectF(0.15, 0.75, 0.1, 0.1)) < 10) {
            found.push_back(box(weak, 0.96f));
        }
        if (endless) {
            found.push_back(box(QRectF(0.05 * calls, 0.8, 0.04, 0.04), 0.9f));
        }
        return found;
    }
    std::array<float, neural::kFaceDescriptionLength> describe(const QImage&) override { return {}; }

    static constexpr QRectF kClear{0.1, 0.1, 0.2, 0.2}; // top-left origin, as the detector reports
    static constexpr QRectF kWeak{0.6, 0.15, 0.15, 0.15};
    QRectF weak = kWeak;
    bool endless = false;
    int calls = 0;
};

// In a group photo the detector ran once and a face it had passed over beside clearer ones stayed
// in the copy, where the same detector found it at 0.96. It now looks again at what it pixelated.
TEST(ShareFaces, AFaceFoundOnceTheOthersAreHiddenIsHiddenTooInBoundedPasses)
{
    TempDir dir;
    test::makeNoiseJpeg(dir / "group.jpg", 1200, 900);
    HiddenBehindOthers networks;
    ShareRequest request{dir / "group.jpg", Adjustments{}, PhotoShareOptions{}, {}, false};
    request.options.hideFaces = true;
    const ShareRender render = renderShareCopy(request, &networks);
    EXPECT_EQ(render.detectedFaces, 2);
    for (const QRectF& face : {HiddenBehindOthers::kClear, HiddenBehindOthers::kWeak}) {
        const QRectF hidden = grownFaceBox(QRectF(face.x(), 1 - face.bottom(), face.width(), face.height()));
        EXPECT_GT(test::pixelatedShare(render.image, hidden), 0.95) << face.x();
    }
    ASSERT_EQ(render.faces.size(), 2u) << "both boxes are handed back for the copies";
    EXPECT_NEAR(render.faces[1].x(), HiddenBehindOthers::kWeak.x(), 1e-9);
    EXPECT_NEAR(render.faces[1].y(), 1 - HiddenBehindOthers::kWeak.bottom(), 1e-9);
    EXPECT_EQ(networks.calls, 3) << "the first look, the one that found the second face, one that found none";

    // A detector that finds something new each time is asked a bounded number of times.
    HiddenBehindOthers endless;
    endless.endless = true;
    renderShareCopy(request, &endless);
    EXPECT_EQ(endless.calls, 1 + kMostFaceRechecks);
}

// A face found once its neighbour was hidden counted as hidden already when half of it lay in the
// neighbour's grown box, and its other half stayed clear. Only a face the hidden rectangles cover
// wholly (nine tenths of its box) is passed over; the clear face, found again inside its own
// blocks, is.
TEST(ShareFaces, AFaceHalfInsideItsNeighboursHiddenBoxIsHiddenWhole)
{
    TempDir dir;
    test::makeNoiseJpeg(dir / "group.jpg", 1200, 900);
    HiddenBehindOthers networks;
    // Its left half within the clear face's grown box (which ends at x 0.336).
    networks.weak = QRectF(0.21, 0.12, 0.25, 0.2);
    ShareRequest request{dir / "group.jpg", Adjustments{}, PhotoShareOptions{}, {}, false};
    request.options.hideFaces = true;
    const ShareRender render = renderShareCopy(request, &networks);
    EXPECT_EQ(render.detectedFaces, 2);
    const QRectF& weak = networks.weak;
    const QRectF clearHalf(0.34, 1 - weak.bottom(), weak.right() - 0.34, weak.height());
    EXPECT_GT(
        test::pixelatedShare(render.image, clearHalf,
                             grownFaceBox(QRectF(weak.x(), 1 - weak.bottom(), weak.width(), weak.height()))),
        0.95)
        << "the half outside the neighbour's blocks";
    EXPECT_EQ(networks.calls, 3) << "the clear face, lying in its own blocks, is not hidden again";
}

// Faces the preview hid are hidden in the copy even where the detector finds nothing in the larger
// picture; with faces not asked for, they are not.
TEST(ShareFaces, FacesItsPreviewHidAreHiddenInTheCopy)
{
    TempDir dir;
    test::makeNoiseJpeg(dir / "photo.jpg", 2400, 1600);
    FakeFaceNetworks networks({{QRectF(0.4, 0.3, 0.1, 0.15), 0.9f}});
    networks.largestPicture = kPreviewMaxSide;
    ShareRequest request{dir / "photo.jpg", Adjustments{}, PhotoShareOptions{}, {}, true};
    request.options.hideFaces = true;
    request.options.frame = ShareFrame::portrait;
    const ShareRender preview = renderShareCopy(request, &networks);
    ASSERT_EQ(preview.detectedFaces, 1);
    ASSERT_EQ(preview.faces.size(), 1u);
    // Handed back in unit coordinates of the photo, not of the framed canvas the detector saw.
    const QRectF onCanvas(0.4, 1 - 0.45, 0.1, 0.15);
    const std::optional<ImageRegion> onPhoto = regionOnPhoto(
        {Uuid(), onCanvas.x(), onCanvas.y(), onCanvas.width(), onCanvas.height()}, preview.layout);
    ASSERT_TRUE(onPhoto);
    EXPECT_NEAR(preview.faces[0].x(), onPhoto->x, 1e-9);
    EXPECT_NEAR(preview.faces[0].y(), onPhoto->y, 1e-9);
    EXPECT_NEAR(preview.faces[0].height(), onPhoto->height, 1e-9);
    EXPECT_GT(std::abs(onPhoto->y - onCanvas.y()), 0.01) << "the bars make the two differ";

    request.preview = false;
    const QRectF hidden = grownFaceBox(onCanvas);
    ASSERT_TRUE(preview.look);
    request.previewLook = preview.look;
    const ShareRender copy = renderShareCopy(request, &networks);
    EXPECT_EQ(copy.detectedFaces, 0) << "the stand-in finds nothing in the 2048-pixel copy";
    EXPECT_GT(test::pixelatedShare(copy.image, hidden), 0.95);
    EXPECT_EQ(copy.faces.size(), 1u) << "the face found by both looks is one face";

    // A copy whose preview was never shown looks at the photo as its preview would: at the preview's
    // very picture (the photo decoded and framed for the preview), whose face lies within a pixel of
    // the copy's.
    request.previewLook.reset();
    const ShareRender unseen = renderShareCopy(request, &networks);
    EXPECT_GT(test::pixelatedShare(unseen.image, hidden), 0.95);
    ASSERT_EQ(unseen.faces.size(), 1u);
    EXPECT_NEAR(unseen.faces[0].y(), preview.faces[0].y(), 1.0 / unseen.layout.photo.height());
    // A face the preview hid is hidden even where no look finds it again.
    FakeFaceNetworks blind({});
    request.previewLook = preview.look;
    EXPECT_GT(test::pixelatedShare(renderShareCopy(request, &blind).image, hidden), 0.95);

    request.options.hideFaces = false;
    EXPECT_LT(test::pixelatedShare(renderShareCopy(request, &networks).image, hidden), 0.1);
}

// A JPEG's pixels as the engine shows them to the detector.
QImage writtenPicture(const std::string& jpeg)
{
    const std::optional<cv::Mat> rgb = decodeJpegRgb(jpeg);
    if (!rgb) {
        ADD_FAILURE() << "the copy does not decode";
        return {};
    }
    return QImage(rgb->data, rgb->cols, rgb->rows, static_cast<qsizetype>(rgb->step[0]),
                  QImage::Format_RGB888)
        .copy();
}

// Finds one face (top-left origin) on exactly one picture, every pixel alike, and nothing on any
// other: a face the real detector scores just above its floor on that picture and below it on any
// picture a little different.
class OnlyOnThePicture final : public neural::FaceNetworks
{
public:
    OnlyOnThePicture(const QImage& picture, const QRectF& face)
        : m_picture(picture.convertToFormat(QImage::Format_RGB888)), m_face(face)
    {}
    std::vector<neural::FaceCandidate> detect(const QImage& picture) override
    {
        if (picture.convertToFormat(QImage::Format_RGB888) != m_picture) {
            return {};
        }
        neural::FaceCandidate face;
        face.box = QRectF(m_face.x() * picture.width(), m_face.y() * picture.height(),
                          m_face.width() * picture.width(), m_face.height() * picture.height());
        face.confidence = 0.6f;
        return {face};
    }
    std::array<float, neural::kFaceDescriptionLength> describe(const QImage&) override { return {}; }

private:
    QImage m_picture;
    QRectF m_face;
};

// A copy whose photo was never shown looked for faces on its own picture reduced to the preview's
// size, not on the photo decoded for the preview, and kept clear a face its preview would hide (a
// child's, beside grown-ups', found only on the preview's pixels). It looks at the preview's very
// picture, besides its own.
TEST(ShareFaces, ANeverPreviewedCopyHidesAFaceFoundOnlyOnThePreviewsVeryPicture)
{
    TempDir dir;
    test::makeNoiseJpeg(dir / "group.jpg", 3000, 2250);
    ShareRequest request{dir / "group.jpg", Adjustments{}, PhotoShareOptions{}, {}, true};
    request.options.frame = ShareFrame::portrait;
    // What the preview looks at: its picture before anything is hidden, as written.
    const QImage previewPicture = writtenPicture(renderShareCopy(request, nullptr).data);
    const QRectF child(0.55, 0.4, 0.05, 0.06);
    OnlyOnThePicture networks(previewPicture, child);
    request.options.hideFaces = true;
    ASSERT_EQ(renderShareCopy(request, &networks).detectedFaces, 1) << "the preview hides the face";

    request.preview = false;
    const QRectF hidden = grownFaceBox(QRectF(child.x(), 1 - child.bottom(), child.width(), child.height()));
    for (const int maxSide : {2048, 4096}) {
        SCOPED_TRACE(maxSide);
        request.options.maxSide = maxSide;
        const ShareRender copy = renderShareCopy(request, &networks);
        EXPECT_GT(test::pixelatedShare(copy.image, hidden), 0.95) << "the child's face is left clear";
        EXPECT_EQ(copy.faces.size(), 1u);
    }
}

// Finds one face (top-left origin) on every picture, and a second on exactly one picture; keeps every
// picture it is shown.
class AndOnThePicture final : public neural::FaceNetworks
{
public:
    AndOnThePicture(const QRectF& always, const QImage& picture, const QRectF& only)
        : m_always(always), m_picture(picture.convertToFormat(QImage::Format_RGB888)), m_only(only)
    {}
    std::vector<neural::FaceCandidate> detect(const QImage& picture) override
    {
        const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
        seen.push_back(rgb);
        std::vector<neural::FaceCandidate> found;
        std::vector<QRectF> faces{m_always};
        if (rgb == m_picture) {
            faces.push_back(m_only);
        }
        for (const QRectF& face : faces) {
            neural::FaceCandidate candidate;
            candidate.box = QRectF(face.x() * rgb.width(), face.y() * rgb.height(),
                                   face.width() * rgb.width(), face.height() * rgb.height());
            candidate.confidence = 0.9f;
            found.push_back(candidate);
        }
        return found;
    }
    std::array<float, neural::kFaceDescriptionLength> describe(const QImage&) override { return {}; }

    std::vector<QImage> seen;

private:
    QRectF m_always;
    QImage m_picture;
    QRectF m_only;
};

// A copy never previewed looked at the preview's picture only before anything was hidden, and kept
// clear a face its preview found once another was pixelated (a child's beside a grown-up's).
TEST(ShareFaces, ANeverPreviewedCopyHidesAFaceItsPreviewFindsOnlyOnceAnotherIsHidden)
{
    TempDir dir;
    test::makeNoiseJpeg(dir / "group.jpg", 3000, 2250);
    ShareRequest request{dir / "group.jpg", Adjustments{}, PhotoShareOptions{}, {}, true};
    request.options.hideFaces = true;
    const QRectF grownUp(0.2, 0.2, 0.15, 0.2);
    const QRectF child(0.6, 0.45, 0.05, 0.06);
    // What the preview's second look sees: its picture with the grown-up's face pixelated, as written.
    AndOnThePicture recording(grownUp, QImage(), child);
    renderShareCopy(request, &recording);
    ASSERT_GE(recording.seen.size(), 2u) << "the preview looks again once a face is hidden";
    AndOnThePicture networks(grownUp, recording.seen[1], child);
    ASSERT_EQ(renderShareCopy(request, &networks).faces.size(), 2u) << "the preview hides both faces";

    request.preview = false;
    const QRectF hidden = grownFaceBox(QRectF(child.x(), 1 - child.bottom(), child.width(), child.height()));
    for (const int maxSide : {2048, 4096}) {
        SCOPED_TRACE(maxSide);
        request.options.maxSide = maxSide;
        const ShareRender copy = renderShareCopy(request, &networks);
        EXPECT_GT(test::pixelatedShare(copy.image, hidden), 0.95) << "the child's face is left clear";
    }
}

// Finds one face (top-left origin) on a picture of the size of `canvas` whose pixels there are not
// those of `canvas` and are not pixelated: a face the real detector scores under its floor on the
// canvas a copy is encoded from and at 0.521 on the JPEG written of it.
class OnlyAsWritten final : public neural::FaceNetworks
{
public:
    OnlyAsWritten(const QImage& canvas, const QRectF& face)
        : m_canvas(canvas.convertToFormat(QImage::Format_RGB888)), m_face(face)
    {}
    std::vector<neural::FaceCandidate> detect(const QImage& picture) override
    {
        const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
        const QRect box(
            static_cast<int>(m_face.x() * rgb.width()), static_cast<int>(m_face.y() * rgb.height()),
            static_cast<int>(m_face.width() * rgb.width()), static_cast<int>(m_face.height() * rgb.height()));
        const QRectF hidden =
            grownFaceBox(QRectF(m_face.x(), 1 - m_face.bottom(), m_face.width(), m_face.height()));
        if (rgb.size() != m_canvas.size() || rgb.copy(box) == m_canvas.copy(box) ||
            test::pixelatedShare(picture, hidden) > 0.5) {
            return {};
        }
        neural::FaceCandidate face;
        face.box = QRectF(box);
        face.confidence = 0.521f;
        return {face};
    }
    std::array<float, neural::kFaceDescriptionLength> describe(const QImage&) override { return {}; }

private:
    QImage m_canvas;
    QRectF m_face;
};

// A photo of two people turned a quarter by the editor, in "Cuadrado": the detector found nothing on
// the canvas the copy was encoded from, and a face at 0.521 on the JPEG written, left clear. The
// detector looks at the copy as written.
struct TurnCase
{
    const char* name;
    int quarterTurns;
    ShareFrame frame;
    bool previewed;
};

void PrintTo(const TurnCase& c, std::ostream* out)
{
    *out << c.name;
}

class AsWritten : public testing::TestWithParam<TurnCase>
{};

TEST_P(AsWritten, AFaceTheWrittenCopyShowsIsHidden)
{
    const TurnCase& c = GetParam();
    TempDir dir;
    test::makeNoiseJpeg(dir / "pareja.jpg", 1600, 1000);
    ShareRequest request{dir / "pareja.jpg", Adjustments{}, PhotoShareOptions{}, {}, false};
    request.edits.quarterTurns = c.quarterTurns;
    request.options.frame = c.frame;
    const QRectF face(0.45, 0.35, 0.1, 0.12);
    OnlyAsWritten networks(renderShareCopy(request, nullptr).image, face);
    request.options.hideFaces = true;
    if (c.previewed) {
        request.preview = true;
        request.previewLook = renderShareCopy(request, &networks).look;
        request.preview = false;
    }
    const ShareRender copy = renderShareCopy(request, &networks);
    EXPECT_GT(test::pixelatedShare(
                  copy.image, grownFaceBox(QRectF(face.x(), 1 - face.bottom(), face.width(), face.height()))),
              0.95)
        << "the face is left clear";
    EXPECT_EQ(copy.faces.size(), 1u);
    EXPECT_TRUE(copy.data == encodeJPEG(bitmapOf(copy.image))) << "the JPEG is of the picture handed back";
}

INSTANTIATE_TEST_SUITE_P(QuarterTurns, AsWritten,
                         testing::Values(TurnCase{"SquareTurnedRight", 1, ShareFrame::square, false},
                                         TurnCase{"SquareTurnedLeftPreviewed", 3, ShareFrame::square, true},
                                         TurnCase{"OriginalTurnedRight", 1, ShareFrame::original, false}),
                         [](const testing::TestParamInfo<TurnCase>& param) {
                             return std::string(param.param.name);
                         });

// A copy looked at its photo at the preview's size again, decoding it a second time, even when its
// preview had just looked at that very picture: each copy took more than twice its time. It takes
// the preview's look when the preview saw the very same: the file unchanged, its edits, the zones
// and every option; anything different, and it looks again, never trusting what was seen of another
// picture.
struct LookCase
{
    const char* name;
    std::function<void(ShareRequest& copy, const std::filesystem::path& folder)> change;
    bool looksAgain;
};

void PrintTo(const LookCase& c, std::ostream* out)
{
    *out << c.name;
}

class PreviewLooks : public testing::TestWithParam<LookCase>
{};

TEST_P(PreviewLooks, ACopyTakesItsPreviewsLookOnlyWhenItSawTheVerySame)
{
    const LookCase& c = GetParam();
    TempDir dir;
    test::makeNoiseJpeg(dir / "photo.jpg", 2400, 1600);
    // The stand-in finds this face only in a picture of the preview's size (top-left origin).
    const QRectF found(0.4, 0.3, 0.1, 0.15);
    FakeFaceNetworks networks({{found, 0.9f}});
    networks.largestPicture = kPreviewMaxSide;
    ShareRequest request{
        dir / "photo.jpg", Adjustments{}, PhotoShareOptions{}, {zone(0.7, 0.1, 0.1, 0.1)}, true};
    request.options.hideFaces = true;
    request.options.frame = ShareFrame::portrait;
    const ShareRender preview = renderShareCopy(request, &networks);
    ASSERT_TRUE(preview.look);
    ASSERT_EQ(preview.look->faces.size(), 1u);
    // What the copy takes from the look shows in the copy: a face the preview never found.
    const QRectF elsewhere(0.1, 0.55, 0.12, 0.15); // unit coordinates of the photo, bottom-left origin
    PreviewLook look = *preview.look;
    look.faces = {elsewhere};

    request.preview = false;
    request.previewLook = look;
    c.change(request, dir.path());
    const ShareRender copy = renderShareCopy(request, &networks);
    const ImageRegion taken = regionOnCanvas(
        {Uuid(), elsewhere.x(), elsewhere.y(), elsewhere.width(), elsewhere.height()}, copy.layout);
    const double takenShare =
        test::pixelatedShare(copy.image, grownFaceBox(QRectF(taken.x, taken.y, taken.width, taken.height)));
    const double foundShare = test::pixelatedShare(
        copy.image, grownFaceBox(QRectF(found.x(), 1 - found.bottom(), found.width(), found.height())));
    if (c.looksAgain) {
        EXPECT_GT(foundShare, 0.95) << "the copy looked at its photo at the preview's size";
        EXPECT_LT(takenShare, 0.1) << "what the preview saw of another picture is not hidden";
    } else {
        EXPECT_GT(takenShare, 0.95) << "the preview's look is the copy's";
        EXPECT_LT(foundShare, 0.1) << "the copy did not look at its photo at the preview's size again";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Differences, PreviewLooks,
    testing::Values(
        LookCase{"TheVerySame", [](ShareRequest&, const std::filesystem::path&) {}, false},
        LookCase{"MetadataKept", [](ShareRequest& r, const auto&) { r.options.removeMetadata = false; },
                 true},
        LookCase{"AnotherFormat", [](ShareRequest& r, const auto&) { r.options.frame = ShareFrame::square; },
                 true},
        LookCase{"AnotherSize", [](ShareRequest& r, const auto&) { r.options.maxSide = 4096; }, true},
        LookCase{"Edited", [](ShareRequest& r, const auto&) { r.edits.exposure = 0.5; }, true},
        LookCase{"AnotherZone",
                 [](ShareRequest& r, const auto&) { r.zones.push_back(zone(0.2, 0.1, 0.1, 0.1)); }, true},
        LookCase{"FileSavedAgain",
                 [](ShareRequest& r, const auto&) {
                     std::filesystem::last_write_time(r.file, std::filesystem::last_write_time(r.file) +
                                                                  std::chrono::seconds(5));
                 },
                 true},
        LookCase{"AnotherFile",
                 [](ShareRequest& r, const std::filesystem::path& folder) {
                     std::filesystem::copy_file(r.file, folder / "same-pixels.jpg");
                     r.file = folder / "same-pixels.jpg";
                 },
                 true}),
    [](const testing::TestParamInfo<LookCase>& param) { return std::string(param.param.name); });

// A photo smaller than the preview's size was looked at twice for its copy on the very pixels its
// preview had just looked at. A copy whose picture is the one its preview's look saw (size, layout
// and every pixel) is pixelated in the preview's steps into the pixels of the preview's last look,
// and the detector is not run again; any other picture is looked at. A copy never previewed looks
// at the preview's picture as the preview does (again once its face is hidden) and at its own, and
// again at what it pixelated.
struct RunsCase
{
    const char* name;
    int width;
    int height;
    ShareFrame frame;
    bool previewed;
    std::function<void(PreviewLook&)> change; // of the look the copy carries
    int copyRuns;
};

void PrintTo(const RunsCase& c, std::ostream* out)
{
    *out << c.name;
}

class DetectorRuns : public testing::TestWithParam<RunsCase>
{};

TEST_P(DetectorRuns, NoRunIsSpentTwiceOnTheSamePixels)
{
    const RunsCase& c = GetParam();
    TempDir dir;
    test::makeNoiseJpeg(dir / "photo.jpg", c.width, c.height);
    const QRectF face(0.3, 0.2, 0.2, 0.25); // top-left origin, found on every picture
    FakeFaceNetworks networks({{face, 0.9f}});
    ShareRequest request{
        dir / "photo.jpg", Adjustments{}, PhotoShareOptions{}, {zone(0.7, 0.1, 0.1, 0.1)}, true};
    request.options.hideFaces = true;
    request.options.frame = c.frame;
    const ShareRender preview = renderShareCopy(request, &networks);
    ASSERT_TRUE(preview.look);
    request.preview = false;
    if (c.previewed) {
        request.previewLook = preview.look;
        if (c.change) {
            c.change(*request.previewLook);
        }
    }
    networks.calls = 0;
    const ShareRender copy = renderShareCopy(request, &networks);
    EXPECT_EQ(networks.calls, c.copyRuns);
    EXPECT_GT(test::pixelatedShare(
                  copy.image, grownFaceBox(QRectF(face.x(), 1 - face.bottom(), face.width(), face.height()))),
              0.95);
    if (c.copyRuns == 0) {
        EXPECT_TRUE(copy.image == preview.image) << "the copy is the picture the preview's last look saw";
        EXPECT_EQ(copy.faces, preview.faces);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Copies, DetectorRuns,
    testing::Values(RunsCase{"SmallPhotoPreviewed", 900, 600, ShareFrame::original, true, {}, 0},
                    RunsCase{"SmallPhotoSquarePreviewed", 700, 1000, ShareFrame::square, true, {}, 0},
                    RunsCase{
                        "SmallPhotoFramedPastThePreviewsSize", 1000, 900, ShareFrame::story, true, {}, 2},
                    RunsCase{"LargePhotoPreviewed", 2400, 1600, ShareFrame::original, true, {}, 2},
                    RunsCase{"AnotherPictureOfTheSameSize", 900, 600, ShareFrame::original, true,
                             [](PreviewLook& look) { look.picture->digest[5] ^= 1; }, 2},
                    RunsCase{"NoPictureKept", 900, 600, ShareFrame::original, true,
                             [](PreviewLook& look) { look.picture.reset(); }, 2},
                    RunsCase{"SmallPhotoNeverPreviewed", 900, 600, ShareFrame::original, false, {}, 2},
                    RunsCase{"LargePhotoNeverPreviewed", 2400, 1600, ShareFrame::original, false, {}, 4}),
    [](const testing::TestParamInfo<RunsCase>& param) { return std::string(param.param.name); });

struct HiddenAreaCase
{
    const char* name;
    int width;
    int height;
    int maxSide;
    QRectF face; // unit coordinates, top-left origin, as the detector reports it
    bool marked; // hidden by a zone the user drew instead of by the detector
};

void PrintTo(const HiddenAreaCase& c, std::ostream* out)
{
    *out << c.name;
}

class FewBlocksAcross : public testing::TestWithParam<HiddenAreaCase>
{};

// A face that fills a close-up was hidden by 30 blocks of a 2048-pixel copy, eyes and mouth still
// legible; a hidden face or zone now shows only a few blocks across, whatever the copy's size.
TEST_P(FewBlocksAcross, AHiddenFaceShowsOnlyAFewBlocksAcrossWhateverItsSize)
{
    const HiddenAreaCase& c = GetParam();
    TempDir dir;
    test::makeNoiseJpeg(dir / "close-up.jpg", c.width, c.height);
    FakeFaceNetworks networks({{c.face, 0.9f}});
    ShareRequest request{dir / "close-up.jpg", Adjustments{}, PhotoShareOptions{}, {}, false};
    request.options.maxSide = c.maxSide;
    const QRectF onPicture(c.face.x(), 1 - c.face.y() - c.face.height(), c.face.width(), c.face.height());
    const QRectF hidden = c.marked ? onPicture : grownFaceBox(onPicture);
    if (c.marked) {
        request.zones = {zone(onPicture.x(), onPicture.y(), onPicture.width(), onPicture.height())};
    } else {
        request.options.hideFaces = true;
    }
    const ShareRender render = renderShareCopy(request, &networks);
    const int blocks = test::blocksAlongLongerSide(render.image, hidden);
    EXPECT_GE(blocks, 2) << "still a mosaic, not one flat colour";
    EXPECT_LE(blocks, 3);
    EXPECT_GT(test::pixelatedShare(render.image, hidden), 0.9);
}

INSTANTIATE_TEST_SUITE_P(
    CloseUpsAndCrowds, FewBlocksAcross,
    testing::Values(
        HiddenAreaCase{"FaceFillingACopy", 2048, 2048, 2048, QRectF(0.2, 0.15, 0.6, 0.65), false},
        HiddenAreaCase{"FaceFillingASmallPicture", 700, 900, 2048, QRectF(0.15, 0.1, 0.7, 0.6), false},
        HiddenAreaCase{"FaceFillingAWholeCopy", 4000, 3000, 8192, QRectF(0.3, 0.1, 0.4, 0.7), false},
        HiddenAreaCase{"ZoneOverAFaceInAPreview", 2400, 1800, 1200, QRectF(0.25, 0.2, 0.5, 0.6), true},
        HiddenAreaCase{"SmallFaceInACrowd", 2048, 1536, 2048, QRectF(0.4, 0.4, 0.08, 0.1), false}),
    [](const testing::TestParamInfo<HiddenAreaCase>& param) { return std::string(param.param.name); });

// The blocks of a hidden rectangle were laid from the copy's corner, so a face three blocks tall
// usually spanned four, its features split over more cells than promised. Wherever a rectangle lies
// and whatever its size, its longer side now holds at most three blocks, each one colour.
TEST(SharePixelation, AHiddenRectangleSpansAtMostThreeBlocksAlongItsLongerSideWhereverItLies)
{
    QRandomGenerator random(56);
    for (const QSize size : {QSize(1638, 2048), QSize(900, 600), QSize(4000, 3000)}) {
        cv::Mat noise(size.height(), size.width(), CV_8UC4);
        cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(256));
        for (int i = 0; i < 60; ++i) {
            // From a face in a crowd to most of the copy, anywhere on it.
            const double width = 0.03 + random.bounded(0.5);
            const double height = width * size.width() / size.height() * (0.6 + random.bounded(1.0));
            const QRectF hidden(random.bounded(1.0 - width), random.bounded(std::max(0.01, 1.0 - height)),
                                width, std::min(height, 0.99));
            SCOPED_TRACE(testing::Message()
                         << size.width() << " x " << size.height() << ", " << hidden.x() << ", " << hidden.y()
                         << " (" << hidden.width() << " x " << hidden.height() << ")");
            cv::Mat canvas = noise.clone();
            pixelateRegions(canvas, {hidden});
            const QImage picture = pictureOf(Bitmap{canvas, false});
            const int blocks = test::blocksAlongLongerSide(picture, hidden);
            EXPECT_LE(blocks, 3);
            EXPECT_GE(blocks, 1);
            EXPECT_DOUBLE_EQ(test::pixelatedShare(picture, hidden), 1.0);
        }
    }
}

TEST(ShareFaces, MissingModelsLeaveTheZonesWorking)
{
    TempDir dir;
    test::makeNoiseJpeg(dir / "photo.jpg", 900, 600);
    FakeFaceNetworks missing({}, true);
    const ImageRegion marked = zone(0.5, 0.5, 0.5, 0.5);
    ShareRequest request{dir / "photo.jpg", Adjustments{}, PhotoShareOptions{}, {marked}, false};
    request.options.hideFaces = true;
    const ShareRender render = renderShareCopy(request, &missing);
    EXPECT_TRUE(render.facesUnavailable);
    EXPECT_EQ(render.detectedFaces, 0);
    EXPECT_GT(test::pixelatedShare(render.image, QRectF(0.5, 0.5, 0.5, 0.5)), 0.95);
    request.options.hideFaces = false;
    EXPECT_EQ(missing.calls, 1);
    EXPECT_FALSE(renderShareCopy(request, &missing).facesUnavailable);
    EXPECT_EQ(missing.calls, 1) << "no detection when faces are not asked for";
}

// A portrait's copy once came out as a dozen flat blocks, "16 rostros detectados en esta vista": a
// thread that waited for a render still queued behind another took it out of the engine's queue and
// made it itself, beside the one running, on the engine's one set of face networks, whose buffers
// then mixed the two pictures. Whoever waits, the renders run one at a time on the engine's thread.
// The engine is let go only once the waiting thread is asleep in its wait (the system says so): let
// go before that, the copy was taken from the queue by the engine itself and the fault went unseen.
TEST(SharePrivateEngine, ARenderWaitedForRunsAfterTheOneRunningNeverBesideIt)
{
    TempDir dir;
    test::makeNoiseJpeg(dir / "photo.jpg", 600, 400);
    std::promise<void> release;
    std::atomic<FakeFaceNetworks*> made = nullptr;
    PrivateShareEngine engine([&] {
        auto networks = std::make_unique<FakeFaceNetworks>(std::vector<FakeFaceNetworks::Face>{});
        networks->gate = release.get_future().share();
        made = networks.get();
        return networks;
    });
    ShareRequest request{dir / "photo.jpg", Adjustments{}, PhotoShareOptions{}, {}, true};
    request.options.hideFaces = true;
    // The preview holds the engine in its face search; the copy queues behind it.
    const QFuture<ShareRenderResult> preview = engine.render(request);
    ASSERT_TRUE(test::waitUntil([&] { return made.load() != nullptr && made.load()->calls == 1; }));
    request.preview = false;
    QFuture<ShareRenderResult> copy = engine.render(request);

    // The preparation's way: a worker waits for the copy.
    std::atomic<pid_t> worker = 0;
    std::thread waiting([&] {
        worker = ::gettid();
        copy.waitForFinished();
    });
    ASSERT_TRUE(test::waitUntil([&] { return worker.load() != 0 && asleep(worker.load()); }))
        << "the worker never waited";
    release.set_value();
    waiting.join();
    EXPECT_NO_THROW(preview.result().take());
    EXPECT_NO_THROW(copy.result().take());
    EXPECT_EQ(made.load()->calls, 2);
    EXPECT_EQ(made.load()->mostAtOnce, 1) << "the copy's faces were looked for during the preview's";
    EXPECT_EQ(made.load()->threads().size(), 1u) << "a render ran on the thread that waited for it";
}

TEST(ShareImaging, LoadsUprightConvertsToSrgbAndEncodesOnlyPixels)
{
    TempDir dir;
    test::makeJpeg(dir / "sideways.jpg", 300, 200);
    test::tagWithExiftool(dir / "sideways.jpg", {"-IFD0:Orientation#=6"});
    const Bitmap upright = loadDownsampledImage(dir / "sideways.jpg", 150);
    EXPECT_EQ(upright.width(), 100);
    EXPECT_EQ(upright.height(), 150);

    // A photo in Adobe RGB: its colours are converted, not relabelled.
    QImage flat(64, 64, QImage::Format_RGB32);
    flat.fill(qRgb(60, 170, 90));
    flat.save(QString::fromStdString((dir / "adobe.jpg").string()), "JPEG", 100);
    test::writeFile(dir / "adobe.icc", QColorSpace(QColorSpace::AdobeRgb).iccProfile().toStdString());
    test::tagWithExiftool(dir / "adobe.jpg", {"-ICC_Profile<=" + (dir / "adobe.icc").string()});
    const QImage converted = pictureOf(loadDownsampledImage(dir / "adobe.jpg", 64));
    QImage expected(1, 1, QImage::Format_RGB32);
    expected.fill(qRgb(60, 170, 90));
    expected.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    expected.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    const QRgb want = expected.pixel(0, 0);
    ASSERT_GT(std::abs(qRed(want) - 60), 10) << "the fixture's colour must differ between the spaces";
    const QRgb got = converted.pixel(32, 32);
    EXPECT_NEAR(qRed(got), qRed(want), 4);
    EXPECT_NEAR(qGreen(got), qGreen(want), 4);
    EXPECT_NEAR(qBlue(got), qBlue(want), 4);

    const std::string jpeg = encodeJPEG(upright);
    for (const std::string& marker : test::jpegMarkers(jpeg)) {
        EXPECT_TRUE(marker == "FFE0" || marker == "FFDB" || marker == "FFC0" || marker == "FFC4" ||
                    marker == "FFDA")
            << "unexpected segment " << marker;
    }
}

// ---- Bad input ----------------------------------------------------------------------------------

TEST(ShareBadInput, UnreadableFilesSayWhyByName)
{
    TempDir dir;
    test::writeFile(dir / "noise.jpg", std::string("\xFF\xD8\xFF\xE0 not really a picture", 24));
    test::writeFile(dir / "empty.jpg", "");
    // A JPEG that declares 40000 x 40000 pixels is refused before anything is allocated for it.
    test::makeJpeg(dir / "huge.jpg", 64, 48);
    std::string huge = test::readFile(dir / "huge.jpg");
    const std::size_t frame = huge.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    huge[frame + 5] = char(0x9C), huge[frame + 6] = char(0x40), huge[frame + 7] = char(0x9C),
                 huge[frame + 8] = char(0x40);
    test::writeFile(dir / "huge.jpg", huge);
    const std::string unreadable = ": el archivo está dañado o no se puede abrir.";
    const struct
    {
        const char* name;
        std::string said;
    } cases[] = {
        {"noise.jpg", "No se pudo leer la foto «noise.jpg»" + unreadable},
        {"empty.jpg", "No se pudo leer la foto «empty.jpg»" + unreadable},
        {"huge.jpg", "No se pudo leer la foto «huge.jpg»" + unreadable},
        {"missing.jpg", "No se encontró la foto «missing.jpg»: se movió o se borró de su carpeta."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShareRequest request{dir / c.name, Adjustments{}, PhotoShareOptions{}, {}, true};
        try {
            renderShareCopy(request, nullptr);
            ADD_FAILURE() << "rendered";
        } catch (const OrganizationError& error) {
            EXPECT_EQ(error.what(), c.said);
        }
    }
}

TEST(ShareBadInput, HeicRendersAndZonesOutsideThePictureAreCut)
{
    TempDir dir;
    test::makeHeic(dir / "photo.heic", 640, 480);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ShareRequest request{
        dir / "photo.heic",
        Adjustments{},
        PhotoShareOptions{},
        {zone(-3, -3, 10, 10), zone(nan, 0, 1, 1), zone(2, 2, 1, 1), zone(0.5, 0.5, -1, 0.2)},
        false};
    request.options.frame = ShareFrame::square;
    request.options.removeMetadata = false;
    const ShareRender render = renderShareCopy(request, nullptr);
    EXPECT_EQ(render.image.size(), QSize(640, 640));
    // The whole-picture zone pixelated the photo; the bars stay plain grey.
    const ImageRegion photo = regionOnCanvas(zone(0, 0, 1, 1), render.layout);
    EXPECT_GT(test::pixelatedShare(render.image, QRectF(photo.x, photo.y, photo.width, photo.height)), 0.9);
    EXPECT_EQ(qGray(render.image.pixel(320, 5)), 247);
}

} // namespace
} // namespace ulv::sharing
