// The studio's long jobs stopped at every step of their work (support/StopPoints.h): the batch export
// ("Detener lote") and the comparison (a new key, or the sheet going).

#include "StudioTestSupport.h"
#include "ViewTestSupport.h"

#include "media/JpegCodec.h"
#include "media/StudioEngine.h"
#include "store/CountedNoun.h"
#include "studio/StudioBatch.h"
#include "studio/StudioPreview.h"
#include "studio/StudioSheetModel.h"
#include "support/JobStopSteps.h"
#include "support/MediaFixtures.h"
#include "support/StopPoints.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace ulv::studio {
namespace {

using test::LibraryFixture;
using test::StopPoint;
using test::waitUntil;

constexpr int kPhotos = 3;

// The photos' files, each read by a decoder of its own: a JPEG read whole before libjpeg decodes it,
// a RAW whose sensor data LibRaw reads before developing it, a PNG read by Qt as it decodes.
enum class PhotoFile
{
    jpeg,
    raw,
    png,
};

// One batch of three photos and the size it is exported at.
struct BatchCase
{
    const char* name;
    int photoWidth;
    int photoHeight;
    int width;
    int height;
    int encodings;                // the output's JPEG encoded at once or in bands of rows
    bool sharpened = false;       // edits that are not pixel by pixel: the output is made whole
    bool superResolution = false; // enlarged x4 by a fake network in tiles, each a step
    int tiles = 0;
    PhotoFile file = PhotoFile::jpeg;
};

// Writes the batch's i-th photo (from 0) into the library; returns its path there.
std::string writePhoto(const LibraryFixture& fixture, const BatchCase& batch, int i)
{
    const std::string stem = "2024/IMG_000" + std::to_string(i + 1);
    std::filesystem::create_directories(fixture.library / "2024");
    switch (batch.file) {
    case PhotoFile::raw: {
        test::DngFixture dng;
        dng.width = batch.photoWidth;
        dng.height = batch.photoHeight;
        dng.withPreview = false;
        test::makeDng(fixture.library / (stem + ".dng"), dng);
        return stem + ".dng";
    }
    case PhotoFile::png:
        test::makePng(fixture.library / (stem + ".png"), batch.photoWidth, batch.photoHeight,
                      QColor::fromHsv(i * 90, 180, 200));
        return stem + ".png";
    case PhotoFile::jpeg:
        break;
    }
    test::writeDetailedPhoto(fixture.library / (stem + ".jpg"), batch.photoWidth, batch.photoHeight,
                             static_cast<unsigned>(i + 1));
    return stem + ".jpg";
}

// How one export ended.
struct BatchEnd
{
    test::StepRecord record;
    std::string message;
    std::vector<std::string> states;
    std::filesystem::path folder;
};

class StudioBatchStop : public ::testing::TestWithParam<BatchCase>
{
protected:
    // Exports the batch, stopped with "Detener lote" at `at` (0: never), and checks what every
    // run must leave: a whole report, whole copies of the completed photos and nothing else in the
    // folder, the originals and the catalog as they were.
    BatchEnd exportStoppedAt(test::StopAt at)
    {
        const BatchCase& batch = GetParam();
        // A network that enlarges in tiles of 64 source pixels.
        auto upscaler = std::make_unique<test::FakeUpscaler>(4, TileLayout{64, 8});
        test::FakeUpscaler& network = *upscaler;
        StudioEngine engine(batch.superResolution ? std::move(upscaler) : nullptr);
        LibraryFixture fixture;
        std::vector<PhotoAsset> photos;
        for (int i = 0; i < kPhotos; ++i) {
            PhotoAsset photo = fixture.photo(writePhoto(fixture, batch, i));
            photo.personal.edits.sharpness = batch.sharpened ? 0.4 : 0;
            photos.push_back(std::move(photo));
        }
        fixture.setPhotos(photos);
        const test::FileContents originals = test::contentsBelow({fixture.library});
        const std::vector<PhotoAsset> catalog = fixture.store->catalog().assets;
        const std::filesystem::path folder = fixture.dir / "Exportadas";
        std::filesystem::create_directories(folder);

        BatchEnd end;
        end.folder = folder;
        {
            StudioSheetModel sheet(*fixture.store, engine);
            sheet.loadInitialState();
            sheet.setOutputSize(batch.width, batch.height);
            sheet.setSuperResolution(batch.superResolution);
            StopPoint point(at, [&sheet] { sheet.stop(); });
            const test::JobStopSteps jobSteps(point);
            network.onTile = [&point](int) { point.step(); };
            sheet.exportBatchTo(folder);
            EXPECT_TRUE(sheet.busy());
            EXPECT_TRUE(waitUntil([&] { return !sheet.busy() && !fixture.store->processingImages(); }));
            end.record = point.record();
            end.message = sheet.message();
            if (sheet.batch().report()) {
                end.states = test::states(*sheet.batch().report());
            }
        }

        // The report, whole, says what the summary says; beside it only the completed copies, whole.
        std::vector<std::string> reported;
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            names.push_back(name);
            if (name.starts_with("ULV-Lote-")) {
                const QJsonDocument report =
                    QJsonDocument::fromJson(QByteArray::fromStdString(test::readFile(entry)));
                EXPECT_TRUE(report.isObject()) << name << " is not a whole report";
                for (const QJsonValue& item : report.object()["items"].toArray()) {
                    reported.push_back(item.toObject()["state"].toString().toStdString());
                }
                continue;
            }
            const std::optional<Bitmap> copy = decodeJpeg(test::readFile(entry), 0);
            EXPECT_TRUE(copy && copy->width() == batch.width && copy->height() == batch.height)
                << name << " is not a whole copy";
        }
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < end.states.size(); ++i) {
            if (end.states[i] == kStateCompleted) {
                expected.push_back("IMG_000" + std::to_string(i + 1) + "-ULV.jpg");
            }
        }
        EXPECT_EQ(reported, end.states);
        EXPECT_EQ(names.size(), expected.size() + 1) << "the copies and one report, nothing else";
        for (const std::string& name : expected) {
            EXPECT_TRUE(std::find(names.begin(), names.end(), name) != names.end()) << name;
        }
        EXPECT_EQ(test::contentsBelow({fixture.library}), originals) << "an original changed";
        EXPECT_EQ(fixture.store->catalog().assets, catalog);
        return end;
    }
};

TEST_P(StudioBatchStop, EndsWithItsSummaryAndReportWhereverItIsStopped)
{
    const BatchEnd whole = exportStoppedAt(0);
    ASSERT_EQ(whole.states, std::vector<std::string>(kPhotos, kStateCompleted)) << whole.message;
    const BatchCase& batch = GetParam();
    // Each photo's file read, decoded, enlarged, encoded and its copy named; then the report named.
    // The encodings and the namings are writes.
    const test::LeastSteps least{kPhotos * (2 + batch.tiles + batch.encodings + 1) + 1,
                                 kPhotos * (batch.encodings + 1) + 1};
    ASSERT_TRUE(test::stepsReached(whole.record.steps, least.steps));
    ASSERT_EQ((whole.record.steps - 1) % kPhotos, 0) << "each photo takes the same steps";
    const int perPhoto = (whole.record.steps - 1) / kPhotos;
    test::forEachStop(whole.record, least, 16, [&](test::StopAt at) {
        const BatchEnd end = exportStoppedAt(at);
        // The photo being made or named when the stop came is cancelled, with every one after it; a
        // stop while the report is named comes after every copy.
        const int completed = (end.record.stoppedStep - 1) / perPhoto;
        std::vector<std::string> states(kPhotos, kStateCancelled);
        std::fill_n(states.begin(), completed, kStateCompleted);
        EXPECT_EQ(end.states, states);
        // The stop is taken at the step it came at, between a photo's read and its decoding too:
        // after it only the report is named, nothing when the stop came at the report.
        const bool atReport = end.record.stoppedStep == whole.record.steps;
        EXPECT_EQ(end.record.steps - end.record.stoppedStep, atReport ? 0 : 1)
            << "work went on after the stop";
        EXPECT_EQ(end.message, countedNoun(completed, "copia", "copias") + " · 0 con error · " +
                                   countedNoun(kPhotos - completed, "cancelada", "canceladas") +
                                   ". Informe guardado en " + end.folder.string());
        return end.record;
    });
}

INSTANTIATE_TEST_SUITE_P(Outputs, StudioBatchStop,
                         ::testing::Values(
                             // Scaled by 0.9: made and encoded in two bands of rows.
                             BatchCase{"ReducedByLessThanTwoInBands", 800, 600, 720, 540, 2},
                             // Decoded at 7/8, then scaled by 0.46: one band.
                             BatchCase{"ReducedByMoreThanTwo", 800, 600, 320, 240, 1},
                             // Sharpened: the output is made whole and encoded at once.
                             BatchCase{"ReducedByMoreThanTwoAndSharpened", 800, 600, 320, 240, 1, true},
                             // 160 x 120 in tiles of 64 source pixels makes six.
                             BatchCase{"EnlargedInTiles", 160, 120, 640, 480, 1, false, true, 6},
                             // Developed at half size, 400 x 300, then scaled by 0.8: one band.
                             BatchCase{"RawReduced", 800, 600, 320, 240, 1, false, false, 0, PhotoFile::raw},
                             // Read by Qt at the output's size: one band.
                             BatchCase{"PngReduced", 800, 600, 320, 240, 1, false, false, 0, PhotoFile::png}),
                         [](const ::testing::TestParamInfo<BatchCase>& info) { return info.param.name; });

// How the comparison is stopped: its key changes (another strength), or the sheet goes.
enum class ComparisonStop
{
    newKey,
    sheetGoes,
};

class ComparisonStopTest : public ::testing::TestWithParam<ComparisonStop>
{
protected:
    // Shows the comparison of the second photo against the first and stops its render at `at`
    // (0: never); returns what it showed of its steps. A render stopped by a new key
    // shows nothing, and the new key's render shows its pictures; one whose sheet went ends without a
    // trace. Nothing is written.
    test::StepRecord compareStoppedAt(test::StopAt at)
    {
        StudioEngine engine(nullptr);
        LibraryFixture fixture;
        std::vector<PhotoAsset> photos;
        for (int i = 0; i < 2; ++i) {
            const std::string path = "IMG_000" + std::to_string(i + 1) + ".jpg";
            test::writeDetailedPhoto(fixture.library / path, 800, 600, static_cast<unsigned>(i + 1));
            photos.push_back(fixture.photo(path));
        }
        fixture.setPhotos(photos);
        const test::FileContents before = test::contentsBelow({fixture.dir.path()});
        StudioSheetModel sheet(*fixture.store, engine);
        sheet.loadInitialState();
        sheet.setPreviewID(photos[1].id);
        {
            // "Antes" comes from the shared renderer, on its own threads, and is kept there once
            // drawn: drawn first, the steps below are the comparison's own, one after another.
            StudioPreview drawn(sheet, engine);
            drawn.refresh();
            EXPECT_TRUE(waitUntil([&] { return drawn.renders() > 0 || !drawn.error().empty(); }));
        }
        const qsizetype storeChildren = fixture.store->children().size();
        auto preview = std::make_unique<StudioPreview>(sheet, engine);
        StopPoint point(at, [&] {
            if (GetParam() == ComparisonStop::newKey) {
                sheet.setStrength(0.3);
            } else {
                preview.reset();
            }
        });
        test::StepRecord end;
        {
            const test::JobStopSteps jobSteps(point);
            preview->refresh();
            if (at.never() || GetParam() == ComparisonStop::newKey) {
                EXPECT_TRUE(waitUntil([&] { return preview->renders() > 0 || !preview->error().empty(); }));
                EXPECT_EQ(preview->error(), "");
                EXPECT_EQ(preview->renders(), 1) << "only the newest key's render is shown";
                EXPECT_EQ(preview->requests(), at.never() ? 1 : 2);
                EXPECT_EQ(preview->after().size(), previewSize(sheet.width(), sheet.height()));
                EXPECT_FALSE(preview->before().isNull());
            } else {
                // The store keeps the stopped render until it has ended.
                EXPECT_TRUE(waitUntil(
                    [&] { return point.stopped() && fixture.store->children().size() == storeChildren; }));
                EXPECT_FALSE(preview);
            }
            end = point.record();
        }
        EXPECT_EQ(test::contentsBelow({fixture.dir.path()}), before) << "a comparison writes nothing";
        return end;
    }
};

TEST_P(ComparisonStopTest, EndsWithoutATraceWhereverItIsStopped)
{
    // Both photos read, and the rows of the render made; nothing written.
    const test::StepRecord whole = compareStoppedAt(0);
    test::forEachStop(whole, {3, 0}, 24, [&](test::StopAt at) {
        const test::StepRecord end = compareStoppedAt(at);
        // The stop is taken at the step it came at, between a photo's read and its decoding too:
        // after it only the new key's render runs, whole, and nothing when the sheet went.
        EXPECT_EQ(end.steps - end.stoppedStep, GetParam() == ComparisonStop::newKey ? whole.steps : 0)
            << "work went on after the stop";
        return end;
    });
}

INSTANTIATE_TEST_SUITE_P(Stops, ComparisonStopTest,
                         ::testing::Values(ComparisonStop::newKey, ComparisonStop::sheetGoes),
                         [](const ::testing::TestParamInfo<ComparisonStop>& info) {
                             return info.param == ComparisonStop::newKey ? "NewKey" : "SheetGoes";
                         });

} // namespace
} // namespace ulv::studio
