// Whatever a copy hides must stay hidden from the program's own face detector: a face that fills a
// close-up, or a small one in a tall copy of a portrait, hidden because the detector found it or
// because the user marked it, is pixelated so coarsely that the detector finds no face there any
// more; and no face of a group photo is left out. Real photos of the face package with the shipped networks;
// skipped when scripts/install-deps.sh has not fetched them.

#include "ShareTestSupport.h"

#include "media/JpegCodec.h"
#include "sharing/ShareEngine.h"
#include "sharing/ShareImaging.h"
#include "support/TempDir.h"

#include <QImage>
#include <QRandomGenerator>
#include <QTransform>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <stdexcept>

namespace ulv::sharing {
namespace {

const std::filesystem::path kModels = ULV_TEST_FACE_MODELS;
const std::filesystem::path kPackage = ULV_TEST_FACE_PACKAGE;

// The copy of `request` with what it hides pixelated; no face the detector finds in it may lie in the
// middle of a hidden area. `hideFaces` hides every face the detector sees in the plain copy, else a
// zone the user drew a little larger than the face seen nearest `face` (unit coordinates of the
// photo, bottom-left origin).
void expectNoFaceWhereHidden(neural::FaceNetworks& networks, ShareRequest request, bool hideFaces,
                             QPointF face = {0.5, 0.5})
{
    const ShareRender unhidden = renderShareCopy(request, &networks);
    const std::vector<QRectF> seen = detectFaceBoxes(networks, unhidden.image);
    ASSERT_FALSE(seen.empty()) << "the plain copy shows a face";

    std::vector<QRectF> hidden;
    if (hideFaces) {
        request.options.hideFaces = true;
        for (const QRectF& box : seen) {
            hidden.push_back(grownFaceBox(box));
        }
    } else {
        // The user's zone, in unit coordinates of the photo.
        const ImageRegion target = regionOnCanvas({Uuid(), face.x(), face.y(), 0, 0}, unhidden.layout);
        const auto distance = [&](const QRectF& box) {
            return std::hypot(box.center().x() - target.x, box.center().y() - target.y);
        };
        const QRectF onCanvas =
            grownFaceBox(*std::min_element(seen.begin(), seen.end(), [&](const QRectF& a, const QRectF& b) {
                return distance(a) < distance(b);
            }));
        const std::optional<ImageRegion> zone =
            regionOnPhoto({Uuid::random(), onCanvas.x(), onCanvas.y(), onCanvas.width(), onCanvas.height()},
                          unhidden.layout);
        ASSERT_TRUE(zone);
        request.zones = {*zone};
        hidden.push_back(onCanvas);
    }
    const ShareRender copy = renderShareCopy(request, &networks);
    const QImage written = QImage::fromData(QByteArray::fromStdString(copy.data), "JPEG");
    ASSERT_FALSE(written.isNull());
    for (const QRectF& found : detectFaceBoxes(networks, written)) {
        for (const QRectF& area : hidden) {
            EXPECT_FALSE(area.contains(found.center()))
                << "a face is still found at " << found.x() << ", " << found.y() << " (" << found.width()
                << " x " << found.height() << ") of a " << written.width() << " x " << written.height()
                << " copy";
        }
    }
}

struct CloseUpCase
{
    const char* name;
    const char* sample;
    int side;       // pixels of the close-up's longer side
    bool hideFaces; // else a zone the user drew over the face
    int maxSide;
};

void PrintTo(const CloseUpCase& c, std::ostream* out)
{
    *out << c.name;
}

// The shipped networks and a folder for the photos made from the samples.
class FacePackageTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(kModels / "ssd_mobilenetv1_model.bin") ||
            !std::filesystem::exists(kPackage / "demo" / "sample1.jpg")) {
            GTEST_SKIP() << "The face package is not installed (run scripts/install-deps.sh): " << kPackage;
        }
        networks = neural::makeFaceNetworks(QString::fromStdString(kModels.string()));
    }

    test::TempDir folder;
    std::unique_ptr<neural::FaceNetworks> networks;
};

// The engine asks the detector only where the faces are, without their landmarks: it finds the very
// faces, with the very boxes and scores, of the whole detection.
TEST_F(FacePackageTest, TheEngineFindsTheFacesOfTheWholeDetection)
{
    int faces = 0;
    for (int sample = 1; sample <= 6; ++sample) {
        const std::string name = "sample" + std::to_string(sample) + ".jpg";
        SCOPED_TRACE(name);
        const QImage photo(QString::fromStdString((kPackage / "demo" / name).string()));
        const std::vector<neural::FaceCandidate> whole = networks->detect(photo);
        const std::vector<neural::FaceCandidate> boxes = networks->detectBoxes(photo);
        ASSERT_EQ(boxes.size(), whole.size());
        for (std::size_t i = 0; i < whole.size(); ++i) {
            EXPECT_EQ(boxes[i].box, whole[i].box);
            EXPECT_EQ(boxes[i].confidence, whole[i].confidence);
        }
        faces += static_cast<int>(whole.size());
    }
    EXPECT_GE(faces, 20) << "the package's photos show 21 faces";
}

// A JPEG's rows as a copy's look hands them to the networks, each decoded as it is read.
class JpegRows final : public neural::PictureRows
{
public:
    explicit JpegRows(const std::string& jpeg) : m_rows(jpeg) {}
    QSize size() const override { return {m_rows.size().width, m_rows.size().height}; }
    const uchar* next() override
    {
        const uchar* row = m_rows.next();
        if (row == nullptr) {
            throw std::runtime_error("the JPEG ends early");
        }
        return row;
    }

private:
    JpegRgbRows m_rows;
};

// A sample photo scaled and turned, as one of the pictures a copy's look may meet.
struct RowsCase
{
    const char* name;
    const char* sample;
    int longerSide; // 0: as it is
    bool turned;    // a quarter to the right
};

void PrintTo(const RowsCase& c, std::ostream* out)
{
    *out << c.name;
}

class LookAtRows : public FacePackageTest, public testing::WithParamInterface<RowsCase>
{};

// A copy's look reads its JPEG row by row, never holding the decoded picture beside the canvas: the
// networks find there the very faces, boxes and scores, that they find in the picture decoded whole,
// with either search, on a picture they reduce or enlarge.
TEST_P(LookAtRows, FindTheVeryFacesOfThePictureDecodedWhole)
{
    const RowsCase& c = GetParam();
    QImage photo(QString::fromStdString((kPackage / "demo" / c.sample).string()));
    if (c.longerSide > 0) {
        photo = photo.scaled(c.longerSide, c.longerSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    if (c.turned) {
        photo = photo.transformed(QTransform().rotate(90));
    }
    const std::string jpeg = encodeJPEG(bitmapOf(photo));
    const std::optional<cv::Mat> decoded = decodeJpegRgb(jpeg);
    ASSERT_TRUE(decoded);
    const QImage picture(decoded->data, decoded->cols, decoded->rows,
                         static_cast<qsizetype>(decoded->step[0]), QImage::Format_RGB888);
    const auto everywhere = neural::makeFaceNetworks(QString::fromStdString(kModels.string()),
                                                     neural::FaceSearch::everyPlacement);
    std::size_t faces = 0;
    for (neural::FaceNetworks* judge : {networks.get(), everywhere.get()}) {
        const std::vector<neural::FaceCandidate> whole = judge->detectBoxes(picture);
        JpegRows rows(jpeg);
        const std::vector<neural::FaceCandidate> read = judge->detectBoxesInRows(rows);
        ASSERT_EQ(read.size(), whole.size());
        for (std::size_t i = 0; i < whole.size(); ++i) {
            const QRectF& box = whole[i].box;
            EXPECT_TRUE(read[i].box == box && read[i].confidence == whole[i].confidence)
                << "face " << i << " at " << box.x() << ", " << box.y() << " (" << box.width() << " x "
                << box.height() << ", " << whole[i].confidence << ") read as " << read[i].box.x() << ", "
                << read[i].box.y() << " (" << read[i].box.width() << " x " << read[i].box.height() << ", "
                << read[i].confidence << ")";
        }
        faces += whole.size();
    }
    EXPECT_GT(faces, 0u) << "the picture shows faces";
}

INSTANTIATE_TEST_SUITE_P(Pictures, LookAtRows,
                         testing::Values(RowsCase{"GroupPhoto", "sample4.jpg", 0, false},
                                         RowsCase{"GroupPhotoAt12MP", "sample4.jpg", 4000, false},
                                         RowsCase{"TurnedGroupPhoto", "sample4.jpg", 0, true},
                                         RowsCase{"TurnedPreview", "sample6.jpg", 1200, true},
                                         RowsCase{"SmallerThanTheInputs", "sample2.jpg", 499, false}),
                         [](const testing::TestParamInfo<RowsCase>& param) {
                             return std::string(param.param.name);
                         });

class HiddenFaces : public FacePackageTest, public testing::WithParamInterface<CloseUpCase>
{
protected:
    // A close-up of the sample's most confident face: the face fills about two thirds of its width.
    std::filesystem::path writeCloseUp(const CloseUpCase& c)
    {
        const QImage photo(QString::fromStdString((kPackage / "demo" / c.sample).string()));
        const std::vector<QRectF> faces = detectFaceBoxes(*networks, photo);
        if (faces.empty()) {
            return {};
        }
        const QRectF& face = faces.front(); // unit coordinates, bottom-left origin
        const QRectF pixels(face.x() * photo.width(), (1 - face.y() - face.height()) * photo.height(),
                            face.width() * photo.width(), face.height() * photo.height());
        const double side = pixels.width() * 1.5;
        const QRect crop =
            QRectF(pixels.center().x() - side / 2, pixels.center().y() - side * 0.6, side, side * 1.2)
                .toRect()
                .intersected(photo.rect());
        const QImage closeUp =
            photo.copy(crop).scaled(c.side, c.side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        const std::filesystem::path file = folder / (std::string(c.name) + ".jpg");
        closeUp.save(QString::fromStdString(file.string()), "JPEG", 95);
        return file;
    }
};

TEST_P(HiddenFaces, TheDetectorFindsNoFaceWhereTheCopyHidesOne)
{
    const CloseUpCase& c = GetParam();
    const std::filesystem::path closeUp = writeCloseUp(c);
    ASSERT_FALSE(closeUp.empty()) << "no face in " << c.sample;

    ShareRequest request{closeUp, Adjustments{}, PhotoShareOptions{}, {}, false};
    request.options.maxSide = c.maxSide;
    request.options.frame = ShareFrame::square;
    expectNoFaceWhereHidden(*networks, request, c.hideFaces);
}

INSTANTIATE_TEST_SUITE_P(
    CloseUps, HiddenFaces,
    testing::Values(CloseUpCase{"FoundFaceLargeCopy", "sample1.jpg", 2400, true, 2048},
                    CloseUpCase{"FoundFaceSmallPicture", "sample2.jpg", 700, true, 2048},
                    CloseUpCase{"MarkedFace", "sample6.jpg", 2400, false, 2048},
                    CloseUpCase{"MarkedFaceSmallPicture", "sample3.jpg", 900, false, 4096}),
    [](const testing::TestParamInfo<CloseUpCase>& param) { return std::string(param.param.name); });

// A face about 100 pixels wide in a copy 2048 pixels tall: a portrait photo (3:4) in each format.
struct SmallFaceCase
{
    const char* name;
    const char* sample;
    ShareFrame frame;
    double faceWidth; // pixels of the copy
    bool hideFaces;   // else a zone the user drew over the face
};

void PrintTo(const SmallFaceCase& c, std::ostream* out)
{
    *out << c.name;
}

class SmallHiddenFaces : public FacePackageTest, public testing::WithParamInterface<SmallFaceCase>
{
protected:
    static constexpr int kPhotoWidth = 1536;
    static constexpr int kPhotoHeight = 2048;
    // The face's middle, as a share of the photo's height from its top.
    static constexpr double kFaceHeight = 0.4;

    // The sample scaled so that its most confident face is `faceWidth` pixels wide in the copy, laid
    // on the portrait with that face in its middle; its mirror images fill the rest of the photo.
    std::filesystem::path writePortrait(const SmallFaceCase& c)
    {
        const QImage photo(QString::fromStdString((kPackage / "demo" / c.sample).string()));
        const std::vector<QRectF> faces = detectFaceBoxes(*networks, photo);
        if (faces.empty()) {
            return {};
        }
        const QRectF& face = faces.front(); // unit coordinates, bottom-left origin
        const FramedLayout layout = framedLayout(kPhotoWidth, kPhotoHeight, c.frame);
        const double copyScale = std::min(1.0, 2048 / std::max(layout.canvasWidth, layout.canvasHeight));
        const double scale = c.faceWidth / copyScale / (face.width() * photo.width());
        cv::Mat scaled;
        cv::resize(bitmapOf(photo).pixels, scaled, cv::Size(), scale, scale,
                   scale < 1 ? cv::INTER_AREA : cv::INTER_CUBIC);
        const double centreX = face.center().x() * photo.width() * scale;
        const double centreY = (1 - face.center().y()) * photo.height() * scale;
        const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, std::round(kPhotoWidth * 0.5 - centreX), 0, 1,
                               std::round(kPhotoHeight * kFaceHeight - centreY));
        cv::Mat portrait;
        cv::warpAffine(scaled, portrait, shift, cv::Size(kPhotoWidth, kPhotoHeight), cv::INTER_NEAREST,
                       cv::BORDER_REFLECT_101);
        const std::filesystem::path file = folder / (std::string(c.name) + ".jpg");
        pictureOf(Bitmap{portrait, false}).save(QString::fromStdString(file.string()), "JPEG", 95);
        return file;
    }
};

TEST_P(SmallHiddenFaces, TheDetectorFindsNoFaceWhereATallCopyHidesOne)
{
    const SmallFaceCase& c = GetParam();
    const std::filesystem::path portrait = writePortrait(c);
    ASSERT_FALSE(portrait.empty()) << "no face in " << c.sample;
    ShareRequest request{portrait, Adjustments{}, PhotoShareOptions{}, {}, false};
    request.options.frame = c.frame;
    expectNoFaceWhereHidden(*networks, request, c.hideFaces, {0.5, 1 - kFaceHeight});
}

INSTANTIATE_TEST_SUITE_P(
    AllFormats, SmallHiddenFaces,
    testing::Values(SmallFaceCase{"Original", "sample1.jpg", ShareFrame::original, 130, true},
                    SmallFaceCase{"Square", "sample1.jpg", ShareFrame::square, 120, true},
                    SmallFaceCase{"Portrait", "sample1.jpg", ShareFrame::portrait, 120, true},
                    SmallFaceCase{"Story", "sample1.jpg", ShareFrame::story, 120, true},
                    SmallFaceCase{"StoryOtherFaces", "sample6.jpg", ShareFrame::story, 100, true},
                    SmallFaceCase{"StoryMarkedFace", "sample6.jpg", ShareFrame::story, 115, false}),
    [](const testing::TestParamInfo<SmallFaceCase>& param) { return std::string(param.param.name); });

// A group photo: the face package's sample4.jpg, four women side by side. Framed tall, three faces
// are clear and the fourth is one the detector passes over beside them; the copy once left it
// uncovered, and the same detector found it there at 0.96.
struct GroupCase
{
    const char* name;
    ShareFrame frame;
    int maxSide;
    bool preview;
    bool weakFaceMissedAtFirst; // the analysis's search finds only three faces in the plain copy
};

void PrintTo(const GroupCase& c, std::ostream* out)
{
    *out << c.name;
}

class GroupPhoto : public FacePackageTest, public testing::WithParamInterface<GroupCase>
{};

TEST_P(GroupPhoto, TheDetectorFindsNoFaceInTheWrittenCopy)
{
    const GroupCase& c = GetParam();
    // The networks as the share engine makes them.
    const auto everywhere = neural::makeFaceNetworks(QString::fromStdString(kModels.string()),
                                                     neural::FaceSearch::everyPlacement);
    ShareRequest request{
        kPackage / "demo" / "sample4.jpg", Adjustments{}, PhotoShareOptions{}, {}, c.preview};
    request.options.frame = c.frame;
    request.options.maxSide = c.maxSide;

    const ShareRender plain = renderShareCopy(request, nullptr);
    EXPECT_EQ(detectFaceBoxes(*everywhere, plain.image).size(), 4u) << "every face, at once";
    if (c.weakFaceMissedAtFirst) {
        EXPECT_EQ(detectFaceBoxes(*networks, plain.image).size(), 3u) << "the fixture shows the weak face";
    }

    request.options.hideFaces = true;
    const ShareRender copy = renderShareCopy(request, everywhere.get());
    EXPECT_GE(copy.detectedFaces, 4);
    const QImage written = QImage::fromData(QByteArray::fromStdString(copy.data), "JPEG");
    ASSERT_FALSE(written.isNull());
    for (neural::FaceNetworks* judge : {everywhere.get(), networks.get()}) {
        for (const QRectF& found : detectFaceBoxes(*judge, written)) {
            ADD_FAILURE() << "a face is still found at " << found.x() << ", " << found.y() << " ("
                          << found.width() << " x " << found.height() << ") of a " << written.width() << " x "
                          << written.height() << " copy";
        }
    }
    if (c.weakFaceMissedAtFirst) {
        // With the analysis's search, the passes over the result find the weak face too.
        const ShareRender searchedLess = renderShareCopy(request, networks.get());
        EXPECT_TRUE(detectFaceBoxes(*everywhere, searchedLess.image).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(TallAndWide, GroupPhoto,
                         testing::Values(GroupCase{"Story2048", ShareFrame::story, 2048, false, true},
                                         GroupCase{"StoryPreview", ShareFrame::story, 2048, true, false},
                                         GroupCase{"Portrait4096", ShareFrame::portrait, 4096, false, false}),
                         [](const testing::TestParamInfo<GroupCase>& param) {
                             return std::string(param.param.name);
                         });

// A strip thousands of times longer than it is high: at the copy's size it is a row or two of
// pixels, which the detector's scans shrink to less than a pixel. It holds no face to find; the copy
// is written with its zones hidden.
struct StripCase
{
    const char* name;
    int width;
    int height;
    const char* format; // of the photo's file
    int maxSide;
};

void PrintTo(const StripCase& c, std::ostream* out)
{
    *out << c.name;
}

class ThinStrips : public FacePackageTest, public testing::WithParamInterface<StripCase>
{};

TEST_P(ThinStrips, AreCopiedWithTheirZonesHidden)
{
    const StripCase& c = GetParam();
    QImage photo(c.width, c.height, QImage::Format_RGB32);
    QRandomGenerator random(5);
    for (int y = 0; y < c.height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < c.width; ++x) {
            line[x] = qRgb(random.bounded(256), random.bounded(256), random.bounded(256));
        }
    }
    const std::filesystem::path file = folder / (std::string(c.name) + "." + c.format);
    ASSERT_TRUE(photo.save(QString::fromStdString(file.string()), c.format, 95));
    // A quarter of the strip's length, across its whole breadth; and a quarter left clear.
    const bool wide = c.width > c.height;
    const QRectF zone = wide ? QRectF(0.25, 0, 0.25, 1) : QRectF(0, 0.25, 1, 0.25);
    const QRectF clear = wide ? QRectF(0.6, 0, 0.25, 1) : QRectF(0, 0.6, 1, 0.25);
    ShareRequest request{file, Adjustments{}, PhotoShareOptions{}, {}, false};
    request.options.maxSide = c.maxSide;
    request.options.hideFaces = true;
    request.zones = {{Uuid::random(), zone.x(), zone.y(), zone.width(), zone.height()}};
    const auto everywhere = neural::makeFaceNetworks(QString::fromStdString(kModels.string()),
                                                     neural::FaceSearch::everyPlacement);

    const ShareRender copy = renderShareCopy(request, everywhere.get());

    EXPECT_FALSE(copy.facesUnavailable);
    EXPECT_EQ(copy.detectedFaces, 0);
    EXPECT_EQ(std::max(copy.image.width(), copy.image.height()), c.maxSide);
    EXPECT_LE(test::coloursIn(copy.image, zone), 3) << "the zone is pixelated";
    EXPECT_GT(test::coloursIn(copy.image, clear), 100) << "the rest is not";
    const QImage written = QImage::fromData(QByteArray::fromStdString(copy.data), "JPEG");
    EXPECT_EQ(written.size(), copy.image.size());
}

INSTANTIATE_TEST_SUITE_P(Shapes, ThinStrips,
                         testing::Values(StripCase{"WideAt4096", 65500, 8, "jpg", 4096},
                                         StripCase{"WideAt8192", 65500, 8, "jpg", 8192},
                                         StripCase{"WidestPngAt4096", 65535, 4, "png", 4096},
                                         StripCase{"TallAt8192", 8, 65500, "jpg", 8192},
                                         StripCase{"OnePixelHighAt2048", 9000, 1, "png", 2048}),
                         [](const testing::TestParamInfo<StripCase>& param) {
                             return std::string(param.param.name);
                         });

} // namespace
} // namespace ulv::sharing
