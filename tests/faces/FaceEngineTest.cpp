// The engine's rules on top of scripted networks: which faces are kept, the five points and the
// alignment onto the template, the box and the crop, the description's length, the analysis size,
// cancellation between faces and photos that cannot be read.

#include "faces/FaceEngine.h"
#include "FaceTestSupport.h"
#include "catalog/CatalogErrors.h"
#include "faces/FaceGrouping.h"
#include "media/MediaDecoding.h"
#include "media/PhotoRenderer.h"
#include "platform/Json.h"
#include "support/TempDir.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace ulv::faces {
namespace {

using test::ScriptedNetworks;
using test::templateFace;

Bitmap picture(int width, int height, const QColor& color = Qt::gray)
{
    Bitmap bitmap;
    bitmap.pixels =
        cv::Mat(height, width, CV_8UC4, cv::Scalar(color.blue(), color.green(), color.red(), 255));
    return bitmap;
}

struct Engine
{
    ScriptedNetworks* networks;
    FaceEngine engine;

    Engine() : Engine(std::make_unique<ScriptedNetworks>()) {}
    explicit Engine(std::unique_ptr<ScriptedNetworks> made) : networks(made.get()), engine(std::move(made)) {}
};

struct Candidate
{
    const char* name;
    QRectF box;
    float confidence;
    bool kept;
};

class FaceFilter : public ::testing::TestWithParam<Candidate>
{};

TEST_P(FaceFilter, KeepsConfidentFacesOfAtLeast48Pixels)
{
    Engine e;
    const Candidate& c = GetParam();
    e.networks->onDetect = [&](const QImage&) {
        return std::vector<neural::FaceCandidate>{templateFace(c.box, c.confidence)};
    };
    EXPECT_EQ(e.engine.detectFaces(picture(640, 480)).size(), c.kept ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, FaceFilter,
                         ::testing::Values(Candidate{"Confident", QRectF(100, 100, 120, 120), 0.65f, true},
                                           Candidate{"Unsure", QRectF(100, 100, 120, 120), 0.649f, false},
                                           Candidate{"Smallest", QRectF(10, 10, 48, 48), 0.9f, true},
                                           Candidate{"FiftyBy47", QRectF(10, 10, 50, 47), 0.9f, false},
                                           Candidate{"NarrowerThan48", QRectF(10, 10, 47.9, 80), 0.9f,
                                                     false}),
                         [](const auto& param) { return std::string(param.param.name); });

// A face whose box reaches the photo's edge is looked at again on a black canvas around it, where the
// networks place its features past the edge when the photo cuts them (instead of squeezing a whole
// face into what the photo shows). It is cut when a point of its eyes, nose or mouth then lies outside
// the photo, or when the networks do not find it there again. A face inside the photo is not looked at again.
struct EdgeFace
{
    const char* name;
    QRectF box;                  // as the detector finds it in the 640 x 480 photo
    std::optional<QRectF> again; // where the second look places the face, in the photo's pixels
    bool cut;
};

class FacesAtTheEdge : public ::testing::TestWithParam<EdgeFace>
{};

TEST_P(FacesAtTheEdge, AreCutWhenTheEdgeRunsThroughTheirFeatures)
{
    const EdgeFace& c = GetParam();
    Engine e;
    const QSize photo(640, 480);
    e.networks->onDetect = [&](const QImage& shown) {
        if (shown.size() == photo) {
            return std::vector{templateFace(c.box)};
        }
        // The canvas lies around the box the detector found: its middle is that box's middle.
        std::vector<neural::FaceCandidate> found;
        if (c.again) {
            const QPointF middle(shown.width() / 2.0, shown.height() / 2.0);
            found.push_back(templateFace(c.again->translated(middle - c.box.center())));
        }
        return found;
    };
    const std::vector<DetectedFace> faces = e.engine.detectFaces(picture(photo.width(), photo.height()));
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(faces[0].cut, c.cut);
    const bool inside = c.box.left() > 1 && c.box.top() > 1 && c.box.right() < 639 && c.box.bottom() < 479;
    EXPECT_EQ(e.networks->detectCalls, inside ? 1 : 2);
    EXPECT_EQ(e.networks->lastPictureSize.width(), inside ? 640 : std::ceil(2 * c.box.width()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FacesAtTheEdge,
    ::testing::Values(
        EdgeFace{"Inside", QRectF(100, 100, 120, 120), std::nullopt, false},
        // A close-up against the left edge: the features lie inside.
        EdgeFace{"WholeAgainstTheEdge", QRectF(0, 100, 120, 120), QRectF(0, 100, 120, 120), false},
        // The photo ends under the eyes: the mouth lies below it.
        EdgeFace{"CutUnderTheEyes", QRectF(200, 400, 120, 80), QRectF(200, 400, 120, 120), true},
        // The photo ends over the eyes, at the top: the eyes lie above it.
        EdgeFace{"CutThroughTheEyes", QRectF(200, 0, 120, 60), QRectF(200, -60, 120, 120), true},
        // The photo ends at the right under the chin's side: the mouth corner lies inside.
        EdgeFace{"OnlyTheCheekCut", QRectF(530, 100, 110, 120), QRectF(530, 100, 120, 120), false},
        EdgeFace{"NotFoundAgain", QRectF(0, 100, 120, 120), std::nullopt, true},
        EdgeFace{"FoundAgainElsewhere", QRectF(0, 100, 120, 120), QRectF(100, 100, 120, 120), true}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(FaceEngine, SkipsFacesWhoseLandmarksCoincide)
{
    Engine e;
    e.networks->onDetect = [](const QImage&) {
        neural::FaceCandidate face = templateFace(QRectF(50, 50, 100, 100));
        face.landmarks.fill(QPointF(90.2, 90.3));
        return std::vector<neural::FaceCandidate>{face};
    };
    EXPECT_TRUE(e.engine.detectFaces(picture(300, 300)).empty());
    EXPECT_EQ(e.networks->describeCalls, 0);
}

// The recognition network is given the face aligned on the square it learnt faces in (150 pixels,
// the face smaller than on the 112-pixel template): on the template, one person's faces spread
// below the join threshold and two people's reached above it. It describes that face and its
// mirror image, and the face's description is the sum of the two.
TEST(FaceEngine, DescribesTheFaceAlignedOnTheNetworksSquareAndItsMirrorImage)
{
    Engine e;
    const neural::FaceCandidate face = templateFace(QRectF(60, 40, 160, 160));
    e.networks->onDetect = [&](const QImage&) { return std::vector<neural::FaceCandidate>{face}; };
    std::vector<QImage> pictures;
    e.networks->onDescribe = [&](const QImage& image) {
        pictures.push_back(image.convertToFormat(QImage::Format_RGB32));
        std::array<float, neural::kFaceDescriptionLength> values{};
        values[pictures.size() - 1] = pictures.size() == 1 ? 3 : 4;
        return values;
    };
    // Every pixel tells where it is: red its column, green its row.
    Bitmap photo = picture(400, 300);
    for (int y = 0; y < photo.height(); ++y) {
        for (int x = 0; x < photo.width(); ++x) {
            auto* pixel = photo.pixels.ptr<std::uint8_t>(y) + 4 * x;
            pixel[2] = static_cast<std::uint8_t>(std::min(x, 255));
            pixel[1] = static_cast<std::uint8_t>(std::min(y, 255));
        }
    }
    const auto faces = e.engine.detectFaces(photo);
    ASSERT_EQ(faces.size(), 1u);
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_FLOAT_EQ(faces[0].embedding[0], 0.6f);
    EXPECT_FLOAT_EQ(faces[0].embedding[1], 0.8f);
    const QImage& described = pictures[0];
    ASSERT_EQ(described.size(), QSize(kDescribedFaceSide, kDescribedFaceSide));
    EXPECT_EQ(pictures[1], described.mirrored(true, false));
    // Where the template puts the eyes and the nose, the described face shows the photo's landmarks
    // (a pixel's value is its left or top edge's coordinate, the bilinear reading of a ramp within
    // a level or two).
    const std::array<QPointF, 3> source = {face.landmarks[36], face.landmarks[42], face.landmarks[27]};
    for (std::size_t i = 0; i < 3; ++i) {
        const QPointF at = descriptionTemplate()[i];
        const QRgb pixel =
            described.pixel(static_cast<int>(at.x()), kDescribedFaceSide - 1 - static_cast<int>(at.y()));
        EXPECT_NEAR(qRed(pixel), source[i].x(), 2.0) << "point " << i;
        EXPECT_NEAR(qGreen(pixel), source[i].y(), 2.0) << "point " << i;
    }
}

TEST(FaceAlignment, MapsTheLandmarksOntoTheTemplateWhateverTheEyeOrder)
{
    // A face turned 20 degrees, twice the template's size, somewhere in a 640 x 480 picture (origin
    // bottom left): the similarity must undo exactly that.
    const double turn = 20 * M_PI / 180;
    const auto place = [&](QPointF t) {
        return QPointF(2 * (std::cos(turn) * t.x() - std::sin(turn) * t.y()) + 300,
                       2 * (std::sin(turn) * t.x() + std::cos(turn) * t.y()) + 120);
    };
    std::array<QPointF, 5> source;
    for (std::size_t i = 0; i < 5; ++i) {
        source[i] = place(kAlignmentTemplate[i]);
    }
    const auto similarity = similarityToTemplate(source, kAlignmentTemplate);
    ASSERT_TRUE(similarity);
    const auto [a, b, tx, ty] = *similarity;
    for (std::size_t i = 0; i < 5; ++i) {
        const QPointF s = source[i];
        EXPECT_NEAR(a * s.x() - b * s.y() + tx, kAlignmentTemplate[i].x(), 1e-9);
        EXPECT_NEAR(b * s.x() + a * s.y() + ty, kAlignmentTemplate[i].y(), 1e-9);
    }
    EXPECT_NEAR(std::hypot(a, b), 0.5, 1e-12);

    // The drawn picture: red at the first eye, blue at the second, on grey. Landmarks come from the
    // detector in top-left coordinates and with the eyes in swapped groups.
    QImage drawn(640, 480, QImage::Format_RGB32);
    drawn.fill(Qt::gray);
    QPainter painter(&drawn);
    painter.setPen(Qt::NoPen);
    const auto topLeft = [](QPointF p) { return QPointF(p.x(), 480 - p.y()); };
    painter.setBrush(Qt::red);
    painter.drawEllipse(topLeft(source[0]), 8, 8);
    painter.setBrush(Qt::blue);
    painter.drawEllipse(topLeft(source[1]), 8, 8);
    painter.end();
    std::array<QPointF, 68> landmarks{};
    landmarks.fill(topLeft(source[2]));
    for (int i = 36; i <= 41; ++i) {
        landmarks[static_cast<std::size_t>(i)] = topLeft(source[1]);
        landmarks[static_cast<std::size_t>(i + 6)] = topLeft(source[0]);
    }
    landmarks[50] = topLeft(source[3]);
    landmarks[57] = topLeft(source[4]);
    const std::array<QPointF, 5> five = fivePoints(landmarks, 480);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(five[i].x(), source[i].x(), 1e-9) << i;
        EXPECT_NEAR(five[i].y(), source[i].y(), 1e-9) << i;
    }
    Bitmap bitmap;
    bitmap.pixels =
        cv::Mat(480, 640, CV_8UC4, drawn.bits(), static_cast<std::size_t>(drawn.bytesPerLine())).clone();
    const auto aligned = alignFace(bitmap, five);
    ASSERT_TRUE(aligned);
    ASSERT_EQ(aligned->width(), 112);
    ASSERT_EQ(aligned->height(), 112);
    const QImage face = toQImage(*aligned);
    const auto at = [&](QPointF t) {
        return face.pixelColor(static_cast<int>(t.x()), static_cast<int>(112 - t.y()));
    };
    EXPECT_EQ(at(kAlignmentTemplate[0]), QColor(Qt::red));
    EXPECT_EQ(at(kAlignmentTemplate[1]), QColor(Qt::blue));
    EXPECT_EQ(at(kAlignmentTemplate[2]), QColor(Qt::gray));
}

TEST(FaceAlignment, LeavesWhatThePhotoDoesNotCoverBlack)
{
    // A face at the very corner: part of the aligned canvas lies outside the photo.
    const neural::FaceCandidate corner = templateFace(QRectF(-40, -40, 100, 100));
    const Bitmap photo = picture(300, 200, Qt::white);
    const auto aligned = alignFace(photo, fivePoints(corner.landmarks, photo.height()));
    ASSERT_TRUE(aligned);
    const QImage seen = toQImage(*aligned);
    EXPECT_EQ(seen.size(), QSize(112, 112));
    EXPECT_EQ(seen.pixelColor(2, 2), QColor(Qt::black));
    EXPECT_EQ(seen.pixelColor(110, 110), QColor(Qt::white));

    Engine e;
    e.networks->onDetect = [&](const QImage&) { return std::vector<neural::FaceCandidate>{corner}; };
    const auto faces = e.engine.detectFaces(photo);
    ASSERT_EQ(faces.size(), 1u);

    // The box is the detector's, clipped to the unit square (origin bottom left); the crop grows it
    // by a fifth on every side and is clipped to the photo.
    const ImageRegion& box = faces[0].box;
    EXPECT_DOUBLE_EQ(box.x, 0.0);
    EXPECT_DOUBLE_EQ(box.y + box.height, 1.0);
    EXPECT_DOUBLE_EQ(box.width, 60.0 / 300);
    EXPECT_DOUBLE_EQ(box.height, 60.0 / 200);
    EXPECT_EQ(faces[0].image.width(), 80);  // 60 + 20 grown on the right
    EXPECT_EQ(faces[0].image.height(), 80); // 60 + 20 grown below
}

// The networks' reference (scripts/face-reference.mjs) aligned two faces of the package's sample
// photos from its own landmarks, on the template and on the recognition network's square; the engine,
// given the same photo and landmarks, must sample the same pixels: the descriptions then agree to
// the reference's rounding.
TEST(FaceAlignment, SamplesAsTheNetworksReferenceDoes)
{
    const std::filesystem::path fixtures = ULV_TEST_NEURAL_FIXTURES;
    const std::filesystem::path package = ULV_TEST_FACE_PACKAGE;
    if (!std::filesystem::exists(package / "demo" / "sample1.jpg")) {
        GTEST_SKIP() << "The face package is not installed (run scripts/install-deps.sh): " << package;
    }
    const auto document = json::Document::parse(test::readFile(fixtures / "reference.json"));
    const json::ObjectReader reference(document.root(), "reference");
    const auto& photos = reference.array("photos");
    const auto& faces = reference.array("faces");
    ASSERT_GT(faces.Size(), 0u);
    for (rapidjson::SizeType i = 0; i < faces.Size(); ++i) {
        // The photo and face the fixture was aligned from.
        const json::ObjectReader fixture(faces[i], "fixture");
        const json::ObjectReader photo(photos[static_cast<rapidjson::SizeType>(fixture.integer("photo"))],
                                       "photo");
        const json::ObjectReader face(
            photo.array("faces")[static_cast<rapidjson::SizeType>(fixture.integer("face"))], "face");
        const QImage decoded = test::decodeWithFfmpeg(package / "demo" / photo.string("name"));
        ASSERT_FALSE(decoded.isNull());
        Bitmap bitmap;
        const QImage rgb32 = decoded.convertToFormat(QImage::Format_RGB32);
        bitmap.pixels = cv::Mat(rgb32.height(), rgb32.width(), CV_8UC4, const_cast<uchar*>(rgb32.constBits()),
                                static_cast<std::size_t>(rgb32.bytesPerLine()));
        const auto values = face.numberArray("landmarks");
        std::array<QPointF, 68> landmarks{};
        for (std::size_t p = 0; p < landmarks.size(); ++p) {
            landmarks[p] = QPointF(values[2 * p], values[2 * p + 1]);
        }
        const auto five = fivePoints(landmarks, bitmap.height());
        // The face on the template, and the face the recognition network is given.
        const std::pair<std::optional<Bitmap>, const char*> pairs[] = {
            {alignFace(bitmap, five), "aligned"},
            {alignFace(bitmap, five, descriptionTemplate(), kDescribedFaceSide), "file"}};
        for (const auto& [aligned, key] : pairs) {
            ASSERT_TRUE(aligned);
            const QImage expected(QString::fromStdString((fixtures / fixture.string(key)).string()));
            ASSERT_EQ(expected.size(), QSize(aligned->width(), aligned->height())) << key;
            int largest = 0;
            int differing = 0;
            for (int y = 0; y < expected.height(); ++y) {
                for (int x = 0; x < expected.width(); ++x) {
                    const QRgb want = expected.pixel(x, y);
                    const auto* got = aligned->pixels.ptr<std::uint8_t>(y) + 4 * x;
                    const int difference =
                        std::max({std::abs(got[2] - qRed(want)), std::abs(got[1] - qGreen(want)),
                                  std::abs(got[0] - qBlue(want))});
                    largest = std::max(largest, difference);
                    differing += difference > 0 ? 1 : 0;
                }
            }
            // The reference's landmarks are kept to four decimals: a value on a rounding edge may flip.
            EXPECT_LE(largest, 1) << "face " << i << " " << key;
            EXPECT_LT(differing, expected.width() * expected.height() / 100) << "face " << i << " " << key;
        }
    }
}

// A photo and its mirror image (a front camera's selfie and the same picture the right way round):
// given the detector's landmarks of each face, mirrored with the photo, the engine describes the
// package's sample faces alike on both sides. The network alone scores these faces against their
// mirror images 0.76 to 0.96, and two men of a labelled set shared a group once its pictures were
// mirrored. (The detector run on the mirror image finds its landmarks a few pixels apart, which
// this leaves out.)
TEST(FaceEngine, APhotoAndItsMirrorImageDescribeEveryFaceAlike)
{
    const std::filesystem::path package = ULV_TEST_FACE_PACKAGE;
    const std::filesystem::path models = ULV_TEST_FACE_MODELS;
    if (!std::filesystem::exists(package / "demo" / "sample1.jpg") ||
        !std::filesystem::exists(models / "face_recognition_model.bin")) {
        GTEST_SKIP() << "The face package is not installed (run scripts/install-deps.sh): " << package;
    }
    const std::shared_ptr<neural::FaceNetworks> networks =
        neural::makeFaceNetworks(QString::fromStdString(models.string()));
    Engine e;
    e.networks->onDescribe = [&](const QImage& face) { return networks->describe(face); };
    float lowest = 1;
    for (const char* name : {"sample1.jpg", "sample2.jpg", "sample4.jpg", "sample5.jpg"}) {
        const std::optional<Bitmap> decoded = decodeStill(package / "demo" / name, kAnalysisImageSize);
        ASSERT_TRUE(decoded) << name;
        const Bitmap photo = toDepth8(*decoded);
        Bitmap mirrored;
        cv::flip(photo.pixels, mirrored.pixels, 1);
        const std::vector<neural::FaceCandidate> found = networks->detect(toQImage(photo));
        std::vector<neural::FaceCandidate> mirrorFound = found;
        for (neural::FaceCandidate& face : mirrorFound) {
            face.box =
                QRectF(photo.width() - face.box.right(), face.box.top(), face.box.width(), face.box.height());
            for (QPointF& point : face.landmarks) {
                point.setX(photo.width() - point.x());
            }
        }
        e.networks->onDetect = [&](const QImage&) { return found; };
        const std::vector<DetectedFace> faces = e.engine.detectFaces(photo);
        e.networks->onDetect = [&](const QImage&) { return mirrorFound; };
        const std::vector<DetectedFace> mirrorFaces = e.engine.detectFaces(mirrored);
        ASSERT_GE(faces.size(), 3u) << name;
        ASSERT_EQ(faces.size(), mirrorFaces.size()) << name;
        for (std::size_t i = 0; i < faces.size(); ++i) {
            const float similarity = cosineSimilarity(faces[i].embedding, mirrorFaces[i].embedding);
            EXPECT_GE(similarity, 0.99f) << name << " face " << i;
            lowest = std::min(lowest, similarity);
        }
    }
    RecordProperty("lowest", std::to_string(lowest));
}

TEST(DisplayCrop, GrowsByAFifthAndRoundsOutwards)
{
    ImageRegion box;
    box.x = 0.25;
    box.y = 0.5;
    box.width = 0.2;
    box.height = 0.3;
    // Pixels of 1001 x 499: x from 210.21 to 490.49, y from (1 - 0.86) * 499 = 69.86 to 0.56 * 499.
    EXPECT_EQ(displayCropRect(box, 1001, 499), cv::Rect(210, 69, 281, 211));
    box.x = 0.95;
    EXPECT_EQ(displayCropRect(box, 1001, 499).br().x, 1001);
}

TEST(FaceEngine, DescriptionsAreMadeUnitLengthAndEmptyOnesFail)
{
    Engine e;
    e.networks->onDetect = [](const QImage&) {
        return std::vector<neural::FaceCandidate>{templateFace(QRectF(50, 50, 100, 100))};
    };
    e.networks->onDescribe = [](const QImage&) {
        std::array<float, neural::kFaceDescriptionLength> values{};
        values[0] = 3;
        values[5] = 4;
        return values;
    };
    const auto faces = e.engine.detectFaces(picture(300, 300));
    ASSERT_EQ(faces.size(), 1u);
    ASSERT_EQ(faces[0].embedding.size(), 128u);
    EXPECT_FLOAT_EQ(faces[0].embedding[0], 0.6f);
    EXPECT_FLOAT_EQ(faces[0].embedding[5], 0.8f);

    e.networks->onDescribe = [](const QImage&) {
        return std::array<float, neural::kFaceDescriptionLength>{};
    };
    try {
        e.engine.detectFaces(picture(300, 300));
        ADD_FAILURE() << "an empty description was accepted";
    } catch (const CatalogError& error) {
        EXPECT_EQ(error.errorCase(), CatalogError::Case::format);
    }
}

TEST(FaceEngine, StopsBetweenFacesWhenCancelled)
{
    Engine e;
    CancellationToken token;
    e.networks->onDetect = [](const QImage&) {
        return std::vector<neural::FaceCandidate>{templateFace(QRectF(20, 20, 100, 100)),
                                                  templateFace(QRectF(160, 20, 100, 100))};
    };
    e.networks->onDescribe = [&](const QImage& aligned) {
        token.cancel();
        return test::colourDescription(aligned);
    };
    EXPECT_THROW(e.engine.detectFaces(picture(300, 200), token), CancelledError);
    // The first face and its mirror image, nothing of the second.
    EXPECT_EQ(e.networks->describeCalls, 2);
}

TEST(FaceEngine, ReadsPhotosAtMost2200PixelsAndRefusesUnreadableOnes)
{
    test::TempDir dir;
    Engine e;
    test::writeColouredPhoto(dir / "ancha.png", Qt::green, 3000, 1000);
    EXPECT_TRUE(e.engine.detectFaces(dir / "ancha.png").empty());
    EXPECT_EQ(e.networks->lastPictureSize, QSize(2200, 733));

    test::writeFile(dir / "vacia.jpg", "");
    test::writeFile(dir / "danada.jpg", "\xFF\xD8\xFF\xE0 not a picture");
    test::writeColouredPhoto(dir / "cortada.png", Qt::red, 800, 600);
    const std::string whole = test::readFile(dir / "cortada.png");
    test::writeFile(dir / "cortada.png", whole.substr(0, whole.size() / 3));
    // A picture that declares 12,000 x 9,000 pixels (108 MP): refused before its pixels are read.
    test::writeColouredPhoto(dir / "enorme.png", Qt::blue, 16, 16);
    std::string huge = test::readFile(dir / "enorme.png");
    const auto bigEndian = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            huge[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
        }
    };
    bigEndian(16, 12000);
    bigEndian(20, 9000);
    std::uint32_t crc = 0xFFFFFFFFu; // over the chunk's type and data
    for (std::size_t i = 12; i < 29; ++i) {
        crc ^= static_cast<unsigned char>(huge[i]);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    bigEndian(29, ~crc);
    test::writeFile(dir / "enorme.png", huge);
    for (const char* name : {"vacia.jpg", "danada.jpg", "cortada.png", "enorme.png", "no-existe.jpg"}) {
        try {
            e.engine.detectFaces(dir / name);
            ADD_FAILURE() << name << " was read";
        } catch (const OrganizationError& error) {
            EXPECT_STREQ(error.what(), kUnreadablePhoto) << name;
        }
    }
}

TEST(FaceEngine, PassesTheMissingModelErrorOn)
{
    FaceEngine engine(neural::makeFaceNetworks(QStringLiteral("/nonexistent")));
    try {
        engine.detectFaces(picture(200, 200));
        ADD_FAILURE() << "the absent networks answered";
    } catch (const OrganizationError& error) {
        EXPECT_NE(std::string(error.what()).find("No se encontró el modelo de reconocimiento facial"),
                  std::string::npos);
    }
}

} // namespace
} // namespace ulv::faces
