// Confirmed names into the photos' people: what is written, what is taken out again, what the user
// typed stays, and the search finds the written names.

#include "faces/FaceNames.h"
#include "FaceTestSupport.h"
#include "faces/FaceGrouping.h"

#include <gtest/gtest.h>

namespace ulv::faces {
namespace {

class FaceNames : public ::testing::Test
{
protected:
    test::FacesFixture f;
    FaceLibrary faces;
    Uuid ana = Uuid::random();

    PhotoAsset addPhoto(const std::string& name, std::vector<std::string> people = {})
    {
        PhotoAsset asset = f.photo(name);
        asset.id = Uuid::random();
        asset.personal.people = std::move(people);
        std::vector<PhotoAsset> assets = f.store->catalog().assets;
        assets.push_back(asset);
        f.setPhotos(assets);
        return asset;
    }
    FaceSample& addFace(const PhotoAsset& photo, const Uuid& person, bool confirmed)
    {
        FaceSample sample;
        sample.assetID = photo.id;
        sample.groupID = person;
        sample.confirmed = confirmed;
        faces.samples.push_back(sample);
        return faces.samples.back();
    }
    std::vector<std::string> peopleOf(const PhotoAsset& photo) const
    {
        for (const PhotoAsset& asset : f.store->catalog().assets) {
            if (asset.id == photo.id) {
                return asset.personal.people;
            }
        }
        return {"(gone)"};
    }
    void apply()
    {
        f.features->setFaces(faces);
        applyFaceNames(*f.features, *f.store);
        faces = f.features->faces();
    }
    std::vector<std::string> appliedTo(const PhotoAsset& photo) const
    {
        return f.features->faces().appliedNames.at(photo.id.toString());
    }
};

TEST_F(FaceNames, ConfirmedNamesAreWrittenSortedOnceAndUnconfirmedOnesWait)
{
    const Uuid luis = Uuid::random();
    faces.people = {{ana, "Ana"}, {luis, "Luis"}};
    const PhotoAsset typed = addPhoto("a.jpg", {"Zoe", "ana", "Zoe"});
    const PhotoAsset twice = addPhoto("b.jpg");
    const PhotoAsset waiting = addPhoto("c.jpg");
    addFace(typed, luis, true);
    addFace(twice, ana, true);
    addFace(twice, ana, true);
    addFace(waiting, ana, false);
    apply();
    EXPECT_EQ(peopleOf(typed), (std::vector<std::string>{"Luis", "Zoe", "ana"}));
    EXPECT_EQ(peopleOf(twice), std::vector<std::string>{"Ana"});
    EXPECT_TRUE(peopleOf(waiting).empty());
    EXPECT_EQ(appliedTo(typed), std::vector<std::string>{"Luis"});
    EXPECT_FALSE(f.features->faces().appliedNames.contains(waiting.id.toString()));
    // The names are on disk with the index, and the catalog waits for its deferred save.
    EXPECT_TRUE(f.features->dirty().empty());
    EXPECT_TRUE(std::filesystem::exists(f.features->directory() / "faces.json"));
    EXPECT_TRUE(f.store->needsSave());

    // The search finds the photos by the written name.
    f.store->navigate(Destination::photos);
    f.store->setQuery("luis");
    const auto visible = f.store->visiblePhotos();
    ASSERT_EQ(visible.size(), 1u);
    EXPECT_EQ(visible.front()->id, typed.id);

    // Applying again changes nothing.
    const Catalog catalog = f.store->catalog();
    const FaceLibrary index = f.features->faces();
    applyFaceNames(*f.features, *f.store);
    EXPECT_EQ(f.store->catalog().assets, catalog.assets);
    EXPECT_EQ(f.features->faces(), index);
}

TEST_F(FaceNames, RenamingSplittingAndErasingTakeOutOnlyWhatWasApplied)
{
    faces.people = {{ana, ""}};
    const PhotoAsset handTyped = addPhoto("mano.jpg", {"Ana"});
    const PhotoAsset plain = addPhoto("simple.jpg", {"Pedro"});
    addFace(handTyped, ana, false);
    const Uuid plainFace = addFace(plain, ana, false).id;
    renamePerson(faces, ana, "Ana");
    apply();
    EXPECT_EQ(peopleOf(plain), (std::vector<std::string>{"Ana", "Pedro"}));
    // Typed before it was applied: never recorded as applied.
    EXPECT_TRUE(appliedTo(handTyped).empty());

    renamePerson(faces, ana, "Ana María");
    apply();
    EXPECT_EQ(peopleOf(plain), (std::vector<std::string>{"Ana María", "Pedro"}));
    EXPECT_EQ(peopleOf(handTyped), (std::vector<std::string>{"Ana", "Ana María"}));
    EXPECT_EQ(appliedTo(plain), std::vector<std::string>{"Ana María"});

    splitSample(faces, plainFace);
    apply();
    EXPECT_EQ(peopleOf(plain), std::vector<std::string>{"Pedro"});

    // The erase keeps only what was applied, so the photos lose exactly those names.
    FaceLibrary erased;
    erased.appliedNames = faces.appliedNames;
    faces = erased;
    apply();
    EXPECT_EQ(peopleOf(handTyped), std::vector<std::string>{"Ana"});
    EXPECT_EQ(peopleOf(plain), std::vector<std::string>{"Pedro"});
    EXPECT_TRUE(appliedTo(handTyped).empty());
}

TEST_F(FaceNames, EntriesOfPhotosThatLeftTheCatalogStay)
{
    const std::string gone = Uuid::random().toString();
    faces.appliedNames[gone] = {"Ana"};
    // A lower-case key names no photo.
    const PhotoAsset photo = addPhoto("x.jpg");
    faces.appliedNames[QString::fromStdString(photo.id.toString()).toLower().toStdString()] = {"Eva"};
    apply();
    EXPECT_EQ(f.features->faces().appliedNames.at(gone), std::vector<std::string>{"Ana"});
    EXPECT_TRUE(peopleOf(photo).empty());
}

TEST(NameOrder, ComparesComposedCodePoints)
{
    NameSet names{"Óscar", "oscar", "Zoe", "O\u0301scar", "ana"};
    // "O" + combining acute composes to "Ó": the same name. Accented capitals sort after ASCII.
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()),
              (std::vector<std::string>{"Zoe", "ana", "oscar", "Óscar"}));
}

} // namespace
} // namespace ulv::faces
