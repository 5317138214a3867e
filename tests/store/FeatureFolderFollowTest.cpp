// A renamed library folder's feature folder (books, faces, placements, restorations) follows it:
// a move that fails is remembered and completed at the next start, and a feature folder already
// under the new name is never replaced nor merged, and the user is told.

#include "StoreTestSupport.h"

#include "store/FeatureLibrary.h"
#include "store/LibraryPreferences.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <system_error>
#include <utility>

namespace ulv {
namespace {

using test::readFile;
using test::waitUntil;
using test::writeFile;

// The real file system, except that renaming a folder aside fails with `failure` while `failing` is
// set.
class FailingPublish : public FileOperations
{
public:
    bool failing = true;
    int failure = EIO;
    void publish(const std::filesystem::path& from, const std::filesystem::path& to) override
    {
        if (failing) {
            throw std::system_error(failure, std::generic_category(), "rename " + from.string());
        }
        FileOperations::publish(from, to);
    }
};

class FeatureFolderFollow : public ::testing::Test
{
protected:
    test::TempDir dir;
    std::filesystem::path data = dir / "data";
    std::filesystem::path before = dir / "Fotos";
    std::filesystem::path after = dir / "Fotos 2019";
    std::filesystem::path oldFeatures = data / "Features" / featureFolderKey(before, false);
    std::filesystem::path newFeatures = data / "Features" / featureFolderKey(after, false);
    std::shared_ptr<test::FakeDesktop> desktop = std::make_shared<test::FakeDesktop>();
    FailingPublish files;

    std::unique_ptr<PhotoStore> makeStore()
    {
        PhotoStoreOptions options = test::testOptions();
        options.desktop = desktop;
        options.organizer.files = &files;
        return std::make_unique<PhotoStore>(data, std::nullopt, options);
    }

    // A library chosen at "Fotos" with a feature file, then the folder renamed and chosen again.
    std::unique_ptr<PhotoStore> renameAndChooseAgain()
    {
        std::filesystem::create_directories(before);
        auto store = makeStore();
        desktop->folders = {before};
        store->chooseLibraryFolder();
        EXPECT_TRUE(waitUntil([&] { return !store->openingLibrary() && !store->scanning(); }));
        writeFile(oldFeatures / "faces.json", "personas");
        std::filesystem::rename(before, after);
        desktop->folders = {after};
        store->chooseLibraryFolder();
        EXPECT_TRUE(waitUntil([&] { return !store->openingLibrary() && !store->scanning(); }));
        return store;
    }

    LibraryReference storedEntry()
    {
        const LibraryPreferences list = decodeLibraryPreferences(readFile(data / "libraries.json"));
        EXPECT_EQ(list.libraries.size(), 1u);
        return list.libraries.empty() ? LibraryReference{} : list.libraries.front();
    }
};

TEST_F(FeatureFolderFollow, AFailedMoveIsCompletedAtTheNextStart)
{
    auto store = renameAndChooseAgain();
    EXPECT_EQ(store->root(), after);
    ASSERT_TRUE(store->error());
    EXPECT_NE(store->error()->find("siguen guardados con el nombre anterior"), std::string::npos)
        << *store->error();
    EXPECT_NE(store->error()->find("Se volverá a intentar"), std::string::npos) << *store->error();
    EXPECT_EQ(storedEntry().lastPath, after.string());
    EXPECT_EQ(storedEntry().featuresPath, before.string()) << "remembered until the folder has moved";
    EXPECT_EQ(readFile(oldFeatures / "faces.json"), "personas");

    // The next start, where the rename works, completes the move and forgets the former path.
    store->shutdown();
    store.reset();
    files.failing = false;
    auto again = makeStore();
    EXPECT_EQ(again->root(), after);
    EXPECT_FALSE(again->error());
    EXPECT_EQ(readFile(newFeatures / "faces.json"), "personas");
    EXPECT_FALSE(std::filesystem::exists(oldFeatures));
    EXPECT_EQ(storedEntry().featuresPath, std::nullopt);
}

// The system's reason reaches the user in Spanish, with the folder it concerns.
class FeatureFolderFollowFailure : public FeatureFolderFollow,
                                   public ::testing::WithParamInterface<std::pair<int, const char*>>
{};

TEST_P(FeatureFolderFollowFailure, TheReasonIsToldInSpanish)
{
    files.failure = GetParam().first;
    auto store = renameAndChooseAgain();
    ASSERT_TRUE(store->error());
    const std::string& error = *store->error();
    EXPECT_NE(error.find(std::string(": ") + GetParam().second + ". (" + oldFeatures.string() + ")"),
              std::string::npos)
        << error;
    EXPECT_EQ(error.find(::strerrordesc_np(GetParam().first)), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Reasons, FeatureFolderFollowFailure,
                         ::testing::Values(std::pair(ENOSPC, "No queda espacio en el disco"),
                                           std::pair(EXDEV,
                                                     "El origen y el destino están en discos distintos"),
                                           std::pair(EBUSY, "El archivo o el disco está en uso")));

TEST_F(FeatureFolderFollow, AFeatureFolderAlreadyUnderTheNewNameIsNeitherReplacedNorMerged)
{
    files.failing = false;
    writeFile(newFeatures / "books.json", "otros libros");
    auto store = renameAndChooseAgain();
    ASSERT_TRUE(store->error());
    EXPECT_NE(store->error()->find("ya tiene datos propios"), std::string::npos) << *store->error();
    EXPECT_NE(store->error()->find("No se mezclan ni se reemplazan"), std::string::npos);
    EXPECT_EQ(readFile(oldFeatures / "faces.json"), "personas");
    EXPECT_EQ(readFile(newFeatures / "books.json"), "otros libros");
    EXPECT_FALSE(std::filesystem::exists(newFeatures / "faces.json"));
    EXPECT_EQ(storedEntry().featuresPath, before.string());

    // Once the folder in the way is gone, the next start moves the library's own.
    store->shutdown();
    store.reset();
    std::filesystem::remove_all(newFeatures);
    auto again = makeStore();
    EXPECT_FALSE(again->error());
    EXPECT_EQ(readFile(newFeatures / "faces.json"), "personas");
    EXPECT_EQ(storedEntry().featuresPath, std::nullopt);
}

TEST(LibraryPreferencesCoding, KeepsThePathTheFeaturesStillFollow)
{
    LibraryPreferences preferences;
    preferences.libraries.push_back({Uuid::random(), "b", "/home/ana/Fotos 2019", "/home/ana/Fotos"});
    preferences.libraries.push_back({Uuid::random(), "c", "/home/ana/Otras"});
    EXPECT_EQ(decodeLibraryPreferences(encodeLibraryPreferences(preferences)), preferences);
}

} // namespace
} // namespace ulv
