// The shipped face networks against the reference outputs of the same models under TensorFlow.js
// (scripts/face-reference.mjs), their behaviour on faces of the sample photos, and what a missing or
// damaged model does.

#include "FaceSupport.h"

#include "catalog/CatalogErrors.h"
#include "platform/Json.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QFile>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <ostream>

namespace ulv::test {
namespace {

using neural::FaceCandidate;
using neural::makeFaceNetworks;

constexpr const char* kMissingModel = "No se encontró el modelo de reconocimiento facial incluido en ULV "
                                      "Fotos. Reinstala la aplicación completa.";

#define REQUIRE_FACE_MODELS()                                                                                \
    if (!faceModelsInstalled()) {                                                                            \
        GTEST_SKIP() << "The face models are not installed; scripts/install-deps.sh fetches them.";          \
    }

const json::Document& reference()
{
    static const json::Document document = [] {
        const auto text = readFile(std::filesystem::path(ULV_TEST_NEURAL_FIXTURES) / "reference.json");
        return json::Document::parse(text);
    }();
    return document;
}

std::vector<double> numbers(const json::Value& object, const char* key)
{
    return json::ObjectReader(object, "reference").numberArray(key);
}

std::unique_ptr<neural::FaceNetworks> shippedNetworks()
{
    return makeFaceNetworks(QString::fromStdString(faceModelFolder().string()));
}

// A sample photo keeping every `factor`-th pixel across and down, on a grey 2200 x 1600 canvas at
// column 600, row 300: the reference script's photos with small faces.
QImage shrunkOnCanvas(const QImage& photo, int factor)
{
    QImage canvas(2200, 1600, QImage::Format_RGB888);
    canvas.fill(QColor(128, 128, 120));
    for (int y = 0; y * factor < photo.height(); ++y) {
        const uchar* from = photo.constScanLine(y * factor);
        uchar* to = canvas.scanLine(y + 300) + 600 * 3;
        for (int x = 0; x * factor < photo.width(); ++x) {
            std::copy_n(from + x * factor * 3, 3, to + x * 3);
        }
    }
    return canvas;
}

class FaceAgreementTest : public ::testing::TestWithParam<int>
{};

TEST_P(FaceAgreementTest, BoxesScoresAndLandmarksMatchTheReference)
{
    REQUIRE_FACE_MODELS();
    const auto& photos = json::ObjectReader(reference().root(), "reference").array("photos");
    ASSERT_EQ(photos.Size(), 10u);
    const auto& photo = photos[GetParam()];
    const json::ObjectReader reader(photo, "photo");
    const auto name = reader.string("name");
    auto picture = decodeLikeReference(faceSamplePhoto(name));
    ASSERT_FALSE(picture.isNull()) << name;
    if (const auto factor = reader.optInteger("shrink")) {
        picture = shrunkOnCanvas(picture, static_cast<int>(*factor));
    }
    if (reader.optArray("crop")) {
        const auto crop = reader.numberArray("crop");
        ASSERT_EQ(crop.size(), 4u);
        picture = picture.copy(static_cast<int>(crop[0]), static_cast<int>(crop[1]),
                               static_cast<int>(crop[2]), static_cast<int>(crop[3]));
    }

    const auto faces = shippedNetworks()->detect(picture);

    const auto& expected = reader.array("faces");
    ASSERT_EQ(faces.size(), expected.Size()) << name;
    for (rapidjson::SizeType i = 0; i < expected.Size(); ++i) {
        SCOPED_TRACE(name + " face " + std::to_string(i));
        const auto box = numbers(expected[i], "box");
        const auto& found = faces[i].box;
        EXPECT_NEAR(found.x(), box[0], 1.0);
        EXPECT_NEAR(found.y(), box[1], 1.0);
        EXPECT_NEAR(found.width(), box[2], 1.0);
        EXPECT_NEAR(found.height(), box[3], 1.0);
        EXPECT_NEAR(faces[i].confidence, json::ObjectReader(expected[i], "face").number("score"), 1e-3);
        const auto landmarks = numbers(expected[i], "landmarks");
        ASSERT_EQ(landmarks.size(), 136u);
        for (std::size_t p = 0; p < 68; ++p) {
            EXPECT_NEAR(faces[i].landmarks[p].x(), landmarks[2 * p], 1.0) << "point " << p;
            EXPECT_NEAR(faces[i].landmarks[p].y(), landmarks[2 * p + 1], 1.0) << "point " << p;
        }
    }
}

// The six sample photos, two of them with small faces, and two close-ups whose face only the
// zoomed-out placement finds.
INSTANTIATE_TEST_SUITE_P(SamplePhotos, FaceAgreementTest, ::testing::Range(0, 10));

TEST(FaceDescriptionTest, DescribedFacesMatchTheReferenceDescriptions)
{
    REQUIRE_FACE_MODELS();
    auto networks = shippedNetworks();
    const auto& faces = json::ObjectReader(reference().root(), "reference").array("faces");
    ASSERT_GT(faces.Size(), 0u);
    for (const auto& face : faces.GetArray()) {
        const auto file = json::ObjectReader(face, "face").string("file");
        QImage described(
            QString::fromStdString((std::filesystem::path(ULV_TEST_NEURAL_FIXTURES) / file).string()));
        ASSERT_FALSE(described.isNull()) << file;
        const auto expected = numbers(face, "description");
        const auto description = networks->describe(described);
        double length = 0;
        for (std::size_t i = 0; i < description.size(); ++i) {
            EXPECT_NEAR(description[i], expected[i], 1e-4) << file << " value " << i;
            length += static_cast<double>(description[i]) * description[i];
        }
        EXPECT_NEAR(length, 1.0, 1e-5);
    }
}

// Every usable face of a picture, described as the face analysis describes it.
// Candidate means are measured with networks given the mean's values (bench/faces): the shipped
// values describe exactly as the shipped file does, and other values are not refused for their digest.
TEST(FaceDescriptionTest, AGivenMeanTakesThePlaceOfTheShippedFile)
{
    REQUIRE_FACE_MODELS();
    const auto text = readFile(faceModelFolder() / "mean-descriptor.json");
    const auto values = numbers(json::Document::parse(text).root(), "mean");
    ASSERT_EQ(values.size(), static_cast<std::size_t>(neural::kFaceDescriptionLength));
    std::array<float, neural::kFaceDescriptionLength> mean{};
    std::transform(values.begin(), values.end(), mean.begin(),
                   [](double v) { return static_cast<float>(v); });
    const QImage described(QString::fromStdString(
        (std::filesystem::path(ULV_TEST_NEURAL_FIXTURES) / "described-1.ppm").string()));
    ASSERT_FALSE(described.isNull());
    const auto shipped = shippedNetworks()->describe(described);
    const QString folder = QString::fromStdString(faceModelFolder().string());

    EXPECT_EQ(makeFaceNetworks(folder, mean)->describe(described), shipped);

    std::reverse(mean.begin(), mean.end());
    const auto other = makeFaceNetworks(folder, mean)->describe(described);
    double difference = 0;
    for (std::size_t i = 0; i < other.size(); ++i) {
        difference = std::max(difference, static_cast<double>(std::abs(other[i] - shipped[i])));
    }
    EXPECT_GT(difference, 0.01);
}

struct DescribedFace
{
    std::string photo;
    QRectF box;
    std::array<float, neural::kFaceDescriptionLength> description;
};

std::vector<DescribedFace> describeUsableFaces(neural::FaceNetworks& networks, const std::string& photo,
                                               const QImage& picture)
{
    std::vector<DescribedFace> described;
    for (const auto& face : networks.detect(picture)) {
        if (face.confidence >= 0.65f && face.box.width() >= 48 && face.box.height() >= 48) {
            described.push_back({photo, face.box, networks.describe(describedFace(picture, face.landmarks))});
        }
    }
    return described;
}

// The same people in another photo: nine tenths the size, set off by a grey margin.
constexpr double kCopyScale = 0.9;
const QPointF kCopyOffset(37, 53);

QImage anotherPhoto(const QImage& picture)
{
    const auto smaller = picture.scaled(static_cast<int>(picture.width() * kCopyScale),
                                        static_cast<int>(picture.height() * kCopyScale),
                                        Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage other(smaller.width() + 2 * static_cast<int>(kCopyOffset.x()),
                 smaller.height() + 2 * static_cast<int>(kCopyOffset.y()), QImage::Format_RGB888);
    other.fill(Qt::gray);
    for (int y = 0; y < smaller.height(); ++y) {
        std::copy_n(smaller.constScanLine(y), smaller.width() * 3,
                    other.scanLine(y + static_cast<int>(kCopyOffset.y())) +
                        static_cast<int>(kCopyOffset.x()) * 3);
    }
    return other;
}

TEST(FaceDescriptionTest, SameFaceAgreesAcrossPhotosAndDifferentPeopleStayApart)
{
    REQUIRE_FACE_MODELS();
    auto networks = shippedNetworks();
    std::vector<DescribedFace> everyone;
    std::vector<double> sameFace;
    for (int i = 1; i <= 6; ++i) {
        const auto name = "sample" + std::to_string(i) + ".jpg";
        const auto picture = decodeLikeReference(faceSamplePhoto(name));
        ASSERT_FALSE(picture.isNull()) << name;
        const auto faces = describeUsableFaces(*networks, name, picture);
        ASSERT_FALSE(faces.empty()) << name;
        const auto copies = describeUsableFaces(*networks, name, anotherPhoto(picture));
        for (const auto& face : faces) {
            const QRectF where(face.box.topLeft() * kCopyScale + kCopyOffset, face.box.size() * kCopyScale);
            const auto copy = std::find_if(copies.begin(), copies.end(), [&](const DescribedFace& c) {
                const auto common = c.box.intersected(where);
                return common.width() * common.height() > 0.5 * where.width() * where.height();
            });
            ASSERT_NE(copy, copies.end()) << name << ": a face is not found again in the smaller photo";
            sameFace.push_back(cosine(face.description, copy->description));
        }
        everyone.insert(everyone.end(), faces.begin(), faces.end());
    }
    const auto sameAverage =
        std::accumulate(sameFace.begin(), sameFace.end(), 0.0) / static_cast<double>(sameFace.size());
    // About 0.96 on average and above 0.9 for every face but one: the half-turned face of sample2.jpg,
    // whose mouth the landmark network places 20 pixels higher in the copy, scores 0.554 (it scored
    // over 0.7 on the 112-pixel template, which the labelled set of bench/README.md found far worse
    // between photos of the same people). That is just under the 0.56 at which the grouping joins two
    // faces (0.58 with the mean of the sample faces alone): the shipped mean, which keeps two people
    // apart, lowers one person's similarities too, and such a face starts a group of its own.
    EXPECT_GT(sameAverage, 0.93);
    EXPECT_LE(std::count_if(sameFace.begin(), sameFace.end(), [](double s) { return s < 0.9; }), 1);
    EXPECT_GT(*std::min_element(sameFace.begin(), sameFace.end()), 0.55);
    double highest = -1;
    for (std::size_t a = 0; a < everyone.size(); ++a) {
        for (std::size_t b = a + 1; b < everyone.size(); ++b) {
            const auto similarity = cosine(everyone[a].description, everyone[b].description);
            highest = std::max(highest, similarity);
            EXPECT_LT(similarity, 0.56) << everyone[a].photo << " face against " << everyone[b].photo;
        }
    }
    RecordProperty("same_face_average", std::to_string(sameAverage));
    RecordProperty("highest_between_people", std::to_string(highest));
}

// The sample photos shrunk onto a 2200-pixel canvas, so their faces are `side` pixels wide: the main
// detector sees them at a quarter of that, and the small-face pass has to find them.
class SmallFaceTest : public ::testing::TestWithParam<int>
{};

TEST_P(SmallFaceTest, FacesFromFortyEightPixelsAreFound)
{
    REQUIRE_FACE_MODELS();
    auto networks = shippedNetworks();
    int expected = 0;
    int found = 0;
    for (int i = 1; i <= 6; ++i) {
        const auto name = "sample" + std::to_string(i) + ".jpg";
        const auto picture = decodeLikeReference(faceSamplePhoto(name));
        ASSERT_FALSE(picture.isNull()) << name;
        std::vector<QRectF> faces;
        for (const auto& face : networks->detect(picture)) {
            if (face.confidence >= 0.65f) {
                faces.push_back(face.box);
            }
        }
        if (faces.empty()) {
            continue;
        }
        double width = 0;
        for (const auto& face : faces) {
            width += face.width() / static_cast<double>(faces.size());
        }
        const double scale = GetParam() / width;
        const auto small = picture.scaled(static_cast<int>(picture.width() * scale),
                                          static_cast<int>(picture.height() * scale), Qt::IgnoreAspectRatio,
                                          Qt::SmoothTransformation);
        QImage canvas(2200, 1600, QImage::Format_RGB888);
        canvas.fill(QColor(128, 128, 120));
        for (int y = 0; y < small.height(); ++y) {
            std::copy_n(small.constScanLine(y), small.width() * 3, canvas.scanLine(y + 300) + 600 * 3);
        }
        const auto again = networks->detect(canvas);
        for (const auto& face : faces) {
            const QRectF where(face.topLeft() * scale + QPointF(600, 300), face.size() * scale);
            ++expected;
            found += std::any_of(again.begin(), again.end(), [&](const FaceCandidate& c) {
                const auto common = c.box.intersected(where);
                return common.width() * common.height() > 0.4 * where.width() * where.height();
            });
        }
    }
    RecordProperty("found", std::to_string(found) + " of " + std::to_string(expected));
    EXPECT_GE(found, expected * 8 / 10)
        << found << " of " << expected << " faces of " << GetParam() << " pixels";
}

INSTANTIATE_TEST_SUITE_P(Widths, SmallFaceTest, ::testing::Values(56, 80, 110));

TEST(SmallFaces, OnlyAUsableMainFaceHidesASmallCandidate)
{
    const QRectF face(100, 100, 80, 80);
    const QRectF beside(105, 95, 82, 84); // overlaps `face` by about 0.8
    struct Case
    {
        float mainScore;
        std::size_t kept;
    };
    for (const Case c : {Case{0.6f, 2}, Case{0.649f, 2}, Case{0.65f, 1}, Case{0.9f, 1}}) {
        const auto merged = neural::withSmallFaces({{face, c.mainScore}}, {{beside, 0.88f}});
        EXPECT_EQ(merged.size(), c.kept) << "main score " << c.mainScore;
    }
    // A candidate of 120 pixels or more is the main detector's to find; one elsewhere is kept.
    EXPECT_EQ(neural::withSmallFaces({}, {{QRectF(0, 0, 120, 90), 0.9f}}).size(), 0u);
    EXPECT_EQ(neural::withSmallFaces({{face, 0.9f}}, {{QRectF(400, 100, 60, 60), 0.9f}}).size(), 2u);
}

// A model folder with one file changed, the rest copied from the shipped one.
void copyModels(const std::filesystem::path& to)
{
    std::filesystem::create_directories(to);
    for (const auto& entry : std::filesystem::directory_iterator(faceModelFolder())) {
        std::filesystem::copy_file(entry.path(), to / entry.path().filename());
    }
}

struct DamageCase
{
    const char* name;
    const char* file;
    // Bytes kept from the start of the file; negative: the file is removed.
    long keep;
    // When not negative, the whole file is kept but this byte has its lowest bit flipped.
    long flip = -1;
};

void PrintTo(const DamageCase& c, std::ostream* out)
{
    *out << c.name;
}

class DamagedModelTest : public ::testing::TestWithParam<DamageCase>
{};

TEST_P(DamagedModelTest, ReportsTheMissingModelAndRecoversOnceRepaired)
{
    REQUIRE_FACE_MODELS();
    TempDir temp;
    const auto folder = temp / "faces";
    copyModels(folder);
    const auto damaged = folder / GetParam().file;
    const auto original = readFile(damaged);
    if (GetParam().flip >= 0) {
        auto flipped = original;
        flipped[static_cast<std::size_t>(GetParam().flip)] ^= 1;
        writeFile(damaged, flipped);
    } else if (GetParam().keep < 0) {
        std::filesystem::remove(damaged);
    } else {
        writeFile(damaged, original.substr(0, static_cast<std::size_t>(GetParam().keep)));
    }
    auto networks = makeFaceNetworks(QString::fromStdString(folder.string()));
    const auto face = QImage(
        QString::fromStdString((std::filesystem::path(ULV_TEST_NEURAL_FIXTURES) / "face-1.ppm").string()));
    const bool forDetection = std::string(GetParam().file).find("recognition") == std::string::npos &&
                              std::string(GetParam().file) != "mean-descriptor.json";
    auto call = [&] {
        if (forDetection) {
            networks->detect(face);
        } else {
            networks->describe(face);
        }
    };
    try {
        call();
        FAIL() << "a damaged model was used";
    } catch (const OrganizationError& error) {
        EXPECT_STREQ(error.what(), kMissingModel);
    }
    // The same object reads the files again once they are whole.
    writeFile(damaged, original);
    EXPECT_NO_THROW(call());
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedModelTest,
    ::testing::Values(
        DamageCase{"DetectorWeightsMissing", "ssd_mobilenetv1_model.bin", -1},
        DamageCase{"DetectorWeightsCutShort", "ssd_mobilenetv1_model.bin", 100000},
        DamageCase{"SmallFaceManifestCutShort", "tiny_face_detector_model-weights_manifest.json", 200},
        DamageCase{"LandmarkWeightsEmpty", "face_landmark_68_model.bin", 0},
        DamageCase{"DescriptionWeightsCutShort", "face_recognition_model.bin", 4096},
        DamageCase{"MeanDescriptionMissing", "mean-descriptor.json", -1},
        DamageCase{"MeanDescriptionCutShort", "mean-descriptor.json", 300},
        DamageCase{"DetectorWeightsOneBitFlipped", "ssd_mobilenetv1_model.bin", 0, 4000000},
        DamageCase{"LandmarkShapeChanged", "face_landmark_68_model-weights_manifest.json", 0, 81},
        DamageCase{"DescriptionWeightsOneBitFlipped", "face_recognition_model.bin", 0, 17},
        DamageCase{"MeanDescriptionOneBitFlipped", "mean-descriptor.json", 0, 40}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(FaceNetworksTest, AbsentFolderReportsTheMissingModelForEveryCall)
{
    TempDir temp;
    auto networks = makeFaceNetworks(QString::fromStdString((temp / "nothing here").string()));
    QImage picture(64, 64, QImage::Format_RGB888);
    picture.fill(Qt::white);
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            networks->detect(picture);
            FAIL() << "detected without models";
        } catch (const OrganizationError& error) {
            EXPECT_STREQ(error.what(), kMissingModel);
        }
        try {
            networks->describe(picture);
            FAIL() << "described without models";
        } catch (const OrganizationError& error) {
            EXPECT_STREQ(error.what(), kMissingModel);
        }
    }
}

TEST(FaceNetworksTest, PicturesWithoutFacesOrPixels)
{
    REQUIRE_FACE_MODELS();
    auto networks = shippedNetworks();
    QImage plain(900, 600, QImage::Format_ARGB32);
    plain.fill(QColor(90, 140, 200));
    EXPECT_TRUE(networks->detect(plain).empty());
    QImage tiny(3, 1, QImage::Format_Grayscale8);
    tiny.fill(128);
    EXPECT_TRUE(networks->detect(tiny).empty());
    EXPECT_THROW(networks->detect(QImage()), CatalogError);
    EXPECT_THROW(networks->describe(QImage()), CatalogError);
}

// A picture's rows handed over one at a time, as a JPEG decoded row by row hands them.
class HeldRows final : public neural::PictureRows
{
public:
    explicit HeldRows(const QImage& picture) : m_picture(picture.convertToFormat(QImage::Format_RGB888)) {}
    QSize size() const override { return m_picture.size(); }
    const uchar* next() override { return m_picture.constScanLine(m_next++); }

private:
    QImage m_picture;
    int m_next = 0;
};

// A strip far longer than it is high: a private copy of a panorama thousands of pixels long and a few
// high. The main detector's square and the small-face scan shrink it to less than a pixel across once
// it is over 1,024 and 2,560 times longer than it is high.
struct StripCase
{
    const char* name;
    int width;
    int height;
};

void PrintTo(const StripCase& c, std::ostream* out)
{
    *out << c.name << " (" << c.width << " x " << c.height << ")";
}

class ThinStripTest : public ::testing::TestWithParam<StripCase>
{};

TEST_P(ThinStripTest, HoldsNoFaceWholeOrRowByRow)
{
    REQUIRE_FACE_MODELS();
    const StripCase& c = GetParam();
    QImage strip(c.width, c.height, QImage::Format_RGB888);
    cv::Mat pixels(c.height, c.width, CV_8UC3, strip.bits(), static_cast<std::size_t>(strip.bytesPerLine()));
    cv::RNG(3).fill(pixels, cv::RNG::UNIFORM, 0, 256);
    const auto networks = makeFaceNetworks(QString::fromStdString(faceModelFolder().string()),
                                           neural::FaceSearch::everyPlacement);

    EXPECT_TRUE(networks->detect(strip).empty());
    EXPECT_TRUE(networks->detectBoxes(strip).empty());
    HeldRows rows(strip);
    EXPECT_TRUE(networks->detectBoxesInRows(rows).empty());
}

INSTANTIATE_TEST_SUITE_P(Shapes, ThinStripTest,
                         ::testing::Values(StripCase{"CopyAt4096", 4096, 1}, StripCase{"CopyAt8192", 8192, 1},
                                           StripCase{"TallCopyAt8192", 1, 8192},
                                           StripCase{"ThreeRowsAt8192", 8192, 3},
                                           StripCase{"LastCoveredByTheScan", 2560, 1},
                                           StripCase{"FirstNotCoveredByTheScan", 2561, 1},
                                           StripCase{"ThinForTheMainDetectorOnly", 1100, 1},
                                           StripCase{"OnePixel", 1, 1}),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace
} // namespace ulv::test
