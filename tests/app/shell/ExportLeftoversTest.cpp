// Every export removes, in the folder it writes to, what a killed export left there while its file
// waited for its name (a hidden ".ulv-<UUID>.tmp" an hour old, held by no one), and leaves the
// user's own files of a like name alone: the book's PDF, the restored copy, the detail's JPEG copy,
// the organisation's copy and the studio's batch alike.

#include "ChosenCopyPlace.h"
#include "ViewTestSupport.h"
#include "books/BookPdf.h"
#include "detail/views/CopyExport.h"
#include "restoration/RestorationExport.h"
#include "restoration/RestorationRecipes.h"
#include "store/ExportDestination.h"
#include "store/FeatureLibrary.h"
#include "studio/StudioBatch.h"
#include "support/TempDir.h"

#include <QImage>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace ulv {
namespace {

// A library with one photo, its features, and the folder the exports write to.
struct ExportEnvironment
{
    // Members are initialised in the order they are declared, and the library, folder, desktop,
    // store, features and photo below are all built from the fixture, so it has to stay first.
    test::LibraryFixture fixture;
    std::filesystem::path library = fixture.library;
    std::filesystem::path folder = fixture.dir / "Copias";
    std::shared_ptr<test::FakeDesktop> desktop = fixture.desktop;
    PhotoStore* store = fixture.store.get();
    FeatureLibrary features{fixture.dir / "data"};
    PhotoAsset photo = fixture.photo("2024/playa.jpg");

    ExportEnvironment()
    {
        // QImage::save makes no folders, so "2024" has to exist before the picture is written to
        // 2024/playa.jpg.
        std::filesystem::create_directories(library / "2024");
        std::filesystem::create_directories(folder);
        QImage picture(120, 90, QImage::Format_RGB32);
        picture.fill(QColor(90, 140, 60));
        // A constructor cannot use ASSERT_TRUE, which returns from the function; a failed save is
        // recorded here and the set-up goes on.
        EXPECT_TRUE(picture.save(QString::fromStdString((library / photo.relativePath).string()), "JPEG"));
        fixture.setPhotos({photo});
        features.activate(*store);
    }
};

struct ExportCase
{
    // Also the last part of the test's name, so it must be unique among the cases and hold only
    // letters, digits and underscores.
    const char* name;
    // Runs the export into the environment's folder to its end; the file it wrote there.
    std::function<std::string(ExportEnvironment&)> run;

    // GoogleTest finds this by argument-dependent lookup and shows the case by its name; without
    // it a failure would print the struct's raw bytes.
    friend void PrintTo(const ExportCase& c, std::ostream* out) { *out << c.name; }
};

class EveryExport : public testing::TestWithParam<ExportCase>
{};

// Made an hour ago and held by no one.
void writeAged(const std::filesystem::path& file)
{
    // The content goes in first, since writing after the time is set would make the file new
    // again.
    test::writeFile(file, "a medias");
    std::filesystem::last_write_time(file,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
}

TEST_P(EveryExport, RemovesWhatAKilledExportLeftInItsFolder)
{
    ExportEnvironment environment;
    const std::string leftover = ".ulv-" + Uuid::random().toString() + ".tmp";
    writeAged(environment.folder / leftover);
    // Same prefix, suffix, age and content as the leftover: only "notas", which is no UUID, tells
    // the two apart, so a clean-up that matched on ".ulv-" and ".tmp" alone would fail here.
    writeAged(environment.folder / ".ulv-notas.tmp");

    const std::string written = GetParam().run(environment);

    // Shows that the export got as far as placing its file, which some of the cases do not check
    // themselves.
    EXPECT_TRUE(std::filesystem::is_regular_file(environment.folder / written)) << written;
    EXPECT_FALSE(std::filesystem::exists(environment.folder / leftover));
    // Comparing the text catches a file emptied or written over as well as one removed.
    EXPECT_EQ(test::readFile(environment.folder / ".ulv-notas.tmp"), "a medias");
    EXPECT_EQ(environment.store->error(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Exports, EveryExport,
    testing::Values(
        ExportCase{"BookPdf",
                   [](ExportEnvironment& environment) {
                       // Empty until the callback runs, then its verdict: a failed export also
                       // ends the wait below, and is told apart afterwards.
                       std::optional<bool> succeeded;
                       PhotoBookProject project;
                       project.title = "Verano";
                       // The callback writes to a local by reference, so the case has to wait for
                       // it before returning.
                       EXPECT_NE(books::BookPdfExport::start(
                                     *environment.store, project, {}, environment.folder / "Libro.pdf",
                                     [&](const QString&, bool ok) { succeeded = ok; }),
                                 nullptr);
                       EXPECT_TRUE(test::waitUntil([&] { return succeeded.has_value(); }));
                       // An optional equals true only when it holds true, so both a failure and a
                       // callback that never came fail here.
                       EXPECT_EQ(succeeded, true);
                       return std::string("Libro.pdf");
                   }},
        ExportCase{"RestoredCopy",
                   [](ExportEnvironment& environment) {
                       std::optional<bool> succeeded;
                       EXPECT_NE(restoration::RestorationExport::start(
                                     *environment.store, environment.features, environment.photo, {},
                                     environment.folder / "playa-restaurada.jpg",
                                     [&](const std::string&, bool ok) { succeeded = ok; }),
                                 nullptr);
                       EXPECT_TRUE(test::waitUntil([&] { return succeeded.has_value(); }));
                       EXPECT_EQ(succeeded, true);
                       return std::string("playa-restaurada.jpg");
                   }},
        ExportCase{"DetailJpegCopy",
                   [](ExportEnvironment& environment) {
                       test::ChosenCopyPlace chooser(environment.folder / "playa-copia.jpg");
                       CopyExport* job = CopyExport::start(*environment.store, environment.photo, chooser);
                       EXPECT_NE(job, nullptr);
                       bool finished = false;
                       // The signal is taken only as the end of the job; whether the copy
                       // succeeded is left to the test's checks of the file and of the store's
                       // error.
                       QObject::connect(job, &CopyExport::finished, [&] { finished = true; });
                       EXPECT_TRUE(test::waitUntil([&] { return finished; }));
                       return std::string("playa-copia.jpg");
                   }},
        ExportCase{"OrganisationCopy",
                   [](ExportEnvironment& environment) {
                       // The chosen path is queued before the export is called, because the file
                       // is expected to be there as soon as that call returns.
                       environment.desktop->saveFiles.push_back(environment.folder / "organizacion.json");
                       environment.store->exportOrganization();
                       return std::string("organizacion.json");
                   }},
        ExportCase{"StudioBatch",
                   [](ExportEnvironment& environment) {
                       const studio::StudioBatchInput input{
                           environment.photo.id, environment.library / environment.photo.relativePath, {}};
                       // The batch runs to its end inside this call, so nothing is waited for. The
                       // last argument supplies the bytes to write: four letters, not a real
                       // picture, which is enough as the test never decodes the result.
                       const studio::StudioBatchReport report = studio::runStudioBatch(
                           {input}, environment.folder, originalsFolders(*environment.store),
                           StudioOutputSettings{160, 120, false, false}, {}, {},
                           [](const studio::StudioBatchInput&, const CancellationToken&) {
                               return std::string("JPEG");
                           });
                       // One item in the report means the photo was dealt with, not that it was
                       // written; the test's check of the file settles that.
                       EXPECT_EQ(report.items.size(), 1u);
                       // The batch is given only a folder and names the file itself: playa.jpg
                       // comes out as playa-ULV.jpg.
                       return std::string("playa-ULV.jpg");
                   }}),
    [](const testing::TestParamInfo<ExportCase>& item) { return std::string(item.param.name); });

} // namespace
} // namespace ulv
