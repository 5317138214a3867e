// Exporting restored copies: a new file with the restored picture and the recipe saved, never a file
// of the catalog (the originals' bytes are compared before and after), and every failure reported
// with the image-job slot freed.

#include "restoration/RestorationExport.h"
#include "RestorationTestSupport.h"
#include "StoreTestSupport.h"
#include "ViewTestSupport.h"
#include "catalog/CatalogErrors.h"
#include "platform/Sha256.h"
#include "restoration/RestorationRecipes.h"
#include "store/FeatureLibrary.h"
#include "support/FileSizeLimit.h"
#include "support/UnflushableFolders.h"

#include <gtest/gtest.h>

#include <chrono>

namespace ulv::restoration {
namespace {

class RestorationExportTest : public testing::Test
{
protected:
    test::LibraryFixture fixture;
    FeatureLibrary features{fixture.dir / "data"};
    PhotoAsset beach = fixture.photo("Viajes/playa.jpg");
    PhotoAsset house = fixture.photo("Casa/casa.jpg");
    std::optional<std::pair<std::string, bool>> finished;

    void SetUp() override
    {
        test::writeJpeg(fixture.library / beach.relativePath,
                        test::agedPicture(test::landscapePicture(360, 240)).picture);
        test::writeJpeg(fixture.library / house.relativePath, test::landscapePicture(200, 150));
        fixture.setPhotos({beach, house});
        features.activate(*fixture.store);
    }

    std::map<std::string, std::string> originalHashes() const
    {
        return {{beach.relativePath, sha256OfFile(fixture.library / beach.relativePath)},
                {house.relativePath, sha256OfFile(fixture.library / house.relativePath)}};
    }

    RestorationExport* start(const std::filesystem::path& destination, std::string* refused = nullptr,
                             RestorationRecipe recipe = {})
    {
        return RestorationExport::start(
            *fixture.store, features, beach, std::move(recipe), destination,
            [this](const std::string& message, bool succeeded) {
                finished = {message, succeeded};
            },
            refused);
    }

    void waitForEnd()
    {
        ASSERT_TRUE(test::waitUntil([&] { return finished.has_value(); }));
        EXPECT_FALSE(fixture.store->processingImages());
        EXPECT_FALSE(fixture.store->imageTask().has_value());
    }
};

TEST_F(RestorationExportTest, WritesTheRestoredCopyAndSavesTheRecipe)
{
    const auto before = originalHashes();
    const std::filesystem::path destination = fixture.dir / "playa-restaurada.jpg";
    RestorationRecipe recipe;
    recipe.strokes = test::agedPicture(test::landscapePicture(360, 240)).scratches;
    ASSERT_NE(start(destination, nullptr, recipe), nullptr);
    EXPECT_TRUE(fixture.store->processingImages());
    EXPECT_EQ(fixture.store->imageTaskTitle(), kExportJobTitle);
    waitForEnd();
    EXPECT_EQ(finished->first, "Copia restaurada guardada · playa-restaurada.jpg");
    EXPECT_TRUE(finished->second);

    // Exactly the restore's JPEG, at full size, and the recipe that made it is the photo's now.
    const RestorationOutput expected =
        restorePhoto(fixture.library / beach.relativePath, beach.personal.edits, recipe, false);
    EXPECT_EQ(test::readFile(destination), expected.data.toStdString());
    EXPECT_EQ(savedRecipe(features, beach.id), recipe);
    EXPECT_EQ(originalHashes(), before);
}

// What a killed export left beside the copy's place (its hidden file, an hour old) goes with this
// export; a file of the user's named like it stays. The full table of what stays is the books'.
TEST_F(RestorationExportTest, ALeftoverOfAKilledExportBesideThePlaceGoes)
{
    const std::filesystem::path folder = fixture.dir / "Copias";
    const std::string leftover = ".ulv-" + Uuid::random().toString() + ".tmp";
    for (const std::string& name : {leftover, std::string(".ulv-notas.tmp")}) {
        test::writeFile(folder / name, "a medias");
        std::filesystem::last_write_time(folder / name, std::filesystem::file_time_type::clock::now() -
                                                            std::chrono::hours(1));
    }
    ASSERT_NE(start(folder / "playa-restaurada.jpg"), nullptr);
    waitForEnd();
    EXPECT_TRUE(finished->second) << finished->first;
    EXPECT_FALSE(std::filesystem::exists(folder / leftover));
    EXPECT_EQ(test::readFile(folder / ".ulv-notas.tmp"), "a medias");
}

struct RefusalCase
{
    const char* name;
    std::string destination; // inside the library
    bool link;               // the destination is a symbolic link to it
    const char* message;
};

class ExportRefusal : public RestorationExportTest, public testing::WithParamInterface<RefusalCase>
{};

TEST_P(ExportRefusal, NeverWritesOverAnOriginal)
{
    const auto before = originalHashes();
    std::filesystem::path destination = fixture.library / GetParam().destination;
    if (GetParam().link) {
        const std::filesystem::path link = fixture.dir / "enlace.jpg";
        std::filesystem::create_symlink(destination, link);
        destination = link;
    }
    std::string refused;
    EXPECT_EQ(start(destination, &refused), nullptr);
    EXPECT_EQ(refused, GetParam().message);
    EXPECT_FALSE(fixture.store->processingImages());
    EXPECT_EQ(originalHashes(), before);
    EXPECT_TRUE(features.restorations().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Destinations, ExportRefusal,
    testing::Values(RefusalCase{"ownOriginal", "Viajes/playa.jpg", false, kOwnOriginalRefusal},
                    RefusalCase{"ownThroughLink", "Viajes/playa.jpg", true, kOwnOriginalRefusal},
                    RefusalCase{"ownWithDots", "Casa/../Viajes/./playa.jpg", false, kOwnOriginalRefusal},
                    RefusalCase{"otherOriginal", "Casa/casa.jpg", false, kOtherOriginalRefusal},
                    RefusalCase{"otherInOtherCase", "Casa/CASA.JPG", false, kOtherOriginalRefusal}),
    [](const testing::TestParamInfo<RefusalCase>& item) { return std::string(item.param.name); });

TEST_F(RestorationExportTest, TheCopyGoesToTheFolderChosenWhereverItsPathLeadsLater)
{
    const auto before = originalHashes();
    const std::filesystem::path chosen = fixture.dir / "Salida";
    std::filesystem::create_directories(chosen);
    ASSERT_NE(start(chosen / "casa.jpg"), nullptr);
    // While the photo is restored the folder is moved away and a link to an original's folder put
    // in its place.
    std::filesystem::rename(chosen, fixture.dir / "Salida-antes");
    std::filesystem::create_directory_symlink(fixture.library / "Casa", chosen);
    waitForEnd();
    EXPECT_TRUE(finished->second) << finished->first;
    EXPECT_EQ(originalHashes(), before);
    EXPECT_TRUE(std::filesystem::exists(fixture.dir / "Salida-antes" / "casa.jpg"));
}

TEST_F(RestorationExportTest, RefusesWhileAnotherImageJobRuns)
{
    fixture.store->setProcessingImages(true);
    std::string refused;
    EXPECT_EQ(start(fixture.dir / "copia.jpg", &refused), nullptr);
    EXPECT_EQ(refused, kExportBusyRefusal);
    fixture.store->setProcessingImages(false);
}

TEST_F(RestorationExportTest, ACancelledExportWritesNothing)
{
    const std::filesystem::path destination = fixture.dir / "copia.jpg";
    RestorationExport* job = start(destination);
    ASSERT_NE(job, nullptr);
    // The window's "Cancelar" cancels the slot's task, which is this export.
    fixture.store->imageTask()->cancel();
    waitForEnd();
    EXPECT_EQ(finished->first, kExportCancelled);
    EXPECT_FALSE(std::filesystem::exists(destination));
    EXPECT_TRUE(features.restorations().empty());
}

TEST_F(RestorationExportTest, FailuresAreShownAndTheSlotFreed)
{
    // A folder that does not exist: nothing starts, the error is the system's, nothing is saved.
    std::string refused;
    EXPECT_EQ(start(fixture.dir / "no-existe" / "copia.jpg", &refused), nullptr);
    EXPECT_FALSE(refused.empty());
    EXPECT_FALSE(fixture.store->processingImages());
    EXPECT_FALSE(finished);

    // The folder goes while the photo is restored: the write fails, the error is the system's.
    const std::filesystem::path removed = fixture.dir / "quitada";
    std::filesystem::create_directories(removed);
    ASSERT_NE(start(removed / "copia.jpg"), nullptr);
    std::filesystem::remove_all(removed);
    waitForEnd();
    EXPECT_FALSE(finished->second);
    EXPECT_FALSE(finished->first.empty());
    EXPECT_EQ(finished->first.find("Copia restaurada guardada"), std::string::npos);
    EXPECT_TRUE(features.restorations().empty());

    // An original no longer at its place: what happened, never the catalog's words for an
    // organisation file of another version.
    const std::filesystem::path original = fixture.library / beach.relativePath;
    std::filesystem::rename(original, fixture.dir / "apartada.jpg");
    finished.reset();
    ASSERT_NE(start(fixture.dir / "copia.jpg"), nullptr);
    waitForEnd();
    EXPECT_FALSE(finished->second);
    EXPECT_EQ(finished->first, "No se encontró la foto «" + original.filename().string() +
                                   "»: se movió o se borró de su carpeta.");
    EXPECT_FALSE(std::filesystem::exists(fixture.dir / "copia.jpg"));

    // An original that cannot be read: named as the JPEG copy names it.
    test::writeFile(original, "dañado");
    finished.reset();
    ASSERT_NE(start(fixture.dir / "copia.jpg"), nullptr);
    waitForEnd();
    EXPECT_FALSE(finished->second);
    EXPECT_EQ(finished->first, "No se pudo leer la foto «" + original.filename().string() +
                                   "»: el archivo está dañado o no se puede abrir.");
}

// The disk fills while the copy is written: files of this process may not grow past 16 KB, as on a
// disk with that much room left. The earlier file of that name and the original stay as they were.
TEST_F(RestorationExportTest, ADiskThatFillsLeavesTheEarlierFileAndSaysSo)
{
    const auto before = originalHashes();
    const std::filesystem::path destination = fixture.dir / "copia.jpg";
    test::writeFile(destination, "la copia anterior");
    {
        const test::FileSizeLimit limit(16 * 1024);
        ASSERT_NE(start(destination), nullptr);
        waitForEnd();
    }

    EXPECT_FALSE(finished->second);
    EXPECT_EQ(finished->first, "No queda espacio en el disco. (" + destination.string() + ")");
    EXPECT_EQ(test::readFile(destination), "la copia anterior");
    EXPECT_EQ(originalHashes(), before);
    EXPECT_TRUE(features.restorations().empty());
}

TEST_F(RestorationExportTest, ACopyWrittenWhileTheFeatureFilesAreBlockedSaysTheRecipeWasNotSaved)
{
    test::writeFile(features.directory() / FeatureLibrary::kRestorationsFile, "[{]");
    FeatureLibrary blocked(fixture.dir / "data");
    blocked.activate(*fixture.store);
    ASSERT_TRUE(blocked.blocked());
    ASSERT_NE(RestorationExport::start(*fixture.store, blocked, beach, {}, fixture.dir / "copia.jpg",
                                       [this](const std::string& message, bool succeeded) {
                                           finished = {message, succeeded};
                                       }),
              nullptr);
    waitForEnd();
    EXPECT_TRUE(finished->second);
    EXPECT_NE(finished->first.find("No se pudo abrir la organización adicional"), std::string::npos)
        << finished->first;
}

// The copy took its name but its folder could not be flushed: it is there, so the recipe that made
// it is saved, and the message says what is unsure.
TEST_F(RestorationExportTest, ACopyWhoseFolderCannotBeFlushedIsSavedWithItsRecipe)
{
    const std::filesystem::path destination = fixture.dir / "copia.jpg";
    RestorationRecipe recipe;
    recipe.strokes = test::agedPicture(test::landscapePicture(360, 240)).scratches;
    test::UnflushableFolders files;
    ASSERT_NE(RestorationExport::start(
                  *fixture.store, features, beach, recipe, destination,
                  [this](const std::string& message, bool succeeded) {
                      finished = {message, succeeded};
                  },
                  nullptr, nullptr, files),
              nullptr);
    waitForEnd();
    EXPECT_TRUE(finished->second);
    EXPECT_EQ(finished->first, "Se guardó " + destination.string() +
                                   ", pero no se pudo confirmar su escritura en el disco: Error de lectura o "
                                   "escritura en el disco.");
    EXPECT_EQ(files.tries, 1);
    EXPECT_TRUE(test::readFile(destination).starts_with("\xFF\xD8"));
    EXPECT_EQ(savedRecipe(features, beach.id), recipe);
}

} // namespace
} // namespace ulv::restoration
