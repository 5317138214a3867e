// The People screen's state without widgets: the order of the cards and their texts, the known
// names, the person's page and its corrections, the erase of the index, and where a menu opens.

#include "faces/PeopleModel.h"
#include "FaceTestSupport.h"
#include "faces/FaceNames.h"

#include <gtest/gtest.h>

namespace ulv::faces {
namespace {

// Drives a PeopleModel over a real store and feature library from the fixture, with no widgets and
// no detection. Each test first calls makePeople to put people, faces and photos in place, then
// acts on the model and reads the outcome back from three places: the model, the feature library's
// faces and the store's catalog. The members are built in the order declared, so the fixture must
// stay above the model, which takes the store, the feature library and the engine from it.
class People : public ::testing::Test
{
protected:
    test::FacesFixture f;
    PeopleModel model{*f.store, *f.features, f.engine};
    std::vector<PhotoAsset> photos;

    // People with the given names and face counts; face i of every person lies in photo i.
    std::vector<Uuid> makePeople(const std::vector<std::pair<std::string, int>>& people,
                                 bool confirmed = false)
    {
        FaceLibrary faces;
        std::vector<Uuid> ids;
        for (const auto& [name, count] : people) {
            const FacePerson person{Uuid::random(), name};
            faces.people.push_back(person);
            ids.push_back(person.id);
            for (int i = 0; i < count; ++i) {
                // The photo list grows only when a person has more faces than there are photos so
                // far, so people share photos. Counts 3 and 2 give three photos: photos 0 and 1
                // show both people, photo 2 only the first.
                while (photos.size() <= static_cast<std::size_t>(i)) {
                    PhotoAsset photo = f.photo("foto" + std::to_string(photos.size()) + ".jpg");
                    // Faces point to their photo by this ID, so each photo needs its own.
                    photo.id = Uuid::random();
                    photos.push_back(photo);
                }
                FaceSample sample;
                sample.assetID = photos[static_cast<std::size_t>(i)].id;
                sample.groupID = person.id;
                sample.confirmed = confirmed;
                // All faces have the same embedding; who belongs to whom comes from groupID alone.
                sample.embedding = {1, 0};
                faces.samples.push_back(sample);
            }
        }
        f.setPhotos(photos);
        f.features->setFaces(faces);
        return ids;
    }
    std::vector<std::string> cardTitles() const
    {
        std::vector<std::string> titles;
        for (const PersonEntry& entry : model.sortedPeople()) {
            titles.push_back(PeopleModel::cardTitle(*entry.person) + " " + PeopleModel::cardCaption(entry));
        }
        return titles;
    }
};

TEST_F(People, CardsPutNamedPeopleFirstThenMoreFacesStably)
{
    // A name outranks any count: the unnamed person with 50 faces comes after Bea with one. Among
    // the named, Ana's two faces put her before Bea, who was given first; Bea and Cris tie and
    // keep their given order. No face is confirmed, so every caption counts all its faces as still
    // to review.
    makePeople({{"", 50}, {"Bea", 1}, {"Ana", 2}, {"Cris", 1}, {"", 3}});
    EXPECT_EQ(cardTitles(),
              (std::vector<std::string>{
                  "Ana 2 fotos · 2 por revisar", "Bea 1 foto · 1 por revisar", "Cris 1 foto · 1 por revisar",
                  "Asignar nombre 50 fotos · 50 por revisar", "Asignar nombre 3 fotos · 3 por revisar"}));
}

TEST_F(People, KnownNamesAreEveryDistinctNameByCodePoint)
{
    PhotoAsset a = f.photo("a.jpg");
    a.personal.people = {"Óscar", "ana", "Ana"};
    PhotoAsset b = f.photo("b.jpg");
    b.id = Uuid::random();
    b.personal.people = {"Zoe", "Ana"};
    // A hidden photo still contributes its names: Zoe appears nowhere else.
    b.personal.hidden = true;
    f.setPhotos({a, b});
    // "Ana" is in both photos but listed once, and "ana" is a different name. Capitals sort before
    // small letters and the accented capital comes last, so this is not alphabetical order as a
    // reader would expect.
    EXPECT_EQ(model.knownNames(), (std::vector<std::string>{"Ana", "Zoe", "ana", "Óscar"}));

    model.searchName("Zoe");
    EXPECT_EQ(f.store->destination(), Destination::photos);
    EXPECT_EQ(f.store->query(), "Zoe");
}

TEST_F(People, ConfirmingMergingAndSplittingFollowThePage)
{
    const auto ids = makePeople({{"", 3}, {"", 2}});
    model.selectPerson(ids[1]);
    ASSERT_TRUE(model.shownPerson());
    EXPECT_EQ(model.name(), "");
    EXPECT_FALSE(model.canConfirmName());
    model.setName("   ");
    EXPECT_FALSE(model.canConfirmName());
    const auto choices = model.mergeChoices();
    ASSERT_EQ(choices.size(), 1u);
    // The shown person is not offered as a target, which leaves the one with three faces.
    EXPECT_EQ(choices[0].title, "Persona sin nombre (3)");
    EXPECT_EQ(choices[0].face, model.sortedPeople()[0].samples.front()->id);

    model.setName("  Luis ");
    ASSERT_TRUE(model.canConfirmName());
    model.confirmPersonName();
    EXPECT_EQ(model.message(), kNameApplied);
    // The text field keeps the spaces as typed; only the stored name is trimmed.
    EXPECT_EQ(model.name(), "  Luis ");
    EXPECT_EQ(model.shownPerson()->person->name, "Luis");
    EXPECT_EQ(model.shownPerson()->unconfirmed, 0);
    EXPECT_EQ(f.store->catalog().assets[0].personal.people, std::vector<std::string>{"Luis"});

    // Merging the unnamed person into Luis: the page moves to Luis, the moved faces unconfirmed.
    model.selectPerson(ids[0]);
    // The shown person is merged into the one passed, not the other way round. Luis's two
    // confirmed faces and the three moved ones make five, of which three are unconfirmed.
    model.mergePerson(ids[1]);
    EXPECT_EQ(model.selectedPerson(), ids[1]);
    EXPECT_EQ(model.name(), "Luis");
    EXPECT_EQ(model.sortedPeople().size(), 1u);
    EXPECT_EQ(model.shownPerson()->samples.size(), 5u);
    EXPECT_EQ(model.shownPerson()->unconfirmed, 3);
    EXPECT_FALSE(model.canMerge());

    // "No es esta persona" on a face of photo 0 takes Luis out of photo 0 only where no other
    // confirmed face of Luis remains.
    const auto& faces = model.shownPerson()->samples;
    // After the merge photo 0 holds two faces of Luis, one confirmed and one moved in unconfirmed.
    // Rejecting the confirmed one must take the name off the photo, since an unconfirmed face does
    // not keep it there.
    const auto confirmed = std::find_if(faces.begin(), faces.end(), [&](const FaceSample* s) {
        return s->confirmed && s->assetID == photos[0].id;
    });
    ASSERT_NE(confirmed, faces.end());
    // The ID is copied before the rejection, so that nothing afterwards relies on the sample
    // pointer.
    const Uuid face = (*confirmed)->id;
    model.rejectFaceSample(face);
    EXPECT_EQ(model.sortedPeople().size(), 2u);
    EXPECT_EQ(model.shownPerson()->samples.size(), 4u);
    EXPECT_TRUE(f.store->catalog().assets[0].personal.people.empty());
    EXPECT_EQ(f.store->catalog().assets[1].personal.people, std::vector<std::string>{"Luis"});

    // The face now belongs to another person than the one shown, yet its photo can still be
    // opened.
    model.openSamplePhoto(face);
    EXPECT_EQ(f.store->focusedID(), photos[0].id);
}

// Splitting and merging have no text of their own: the message line keeps what it said, the name
// confirmation's text or none.
TEST_F(People, SplittingAndMergingLeaveTheMessageAsItWas)
{
    const auto ids = makePeople({{"", 3}, {"", 1}, {"", 1}});
    model.selectPerson(ids[0]);
    model.rejectFaceSample(model.shownPerson()->samples[2]->id);
    EXPECT_FALSE(model.message());
    model.setName("Ana");
    model.confirmPersonName();
    ASSERT_EQ(model.message(), kNameApplied);
    model.rejectFaceSample(model.shownPerson()->samples[1]->id);
    EXPECT_EQ(model.message(), kNameApplied);
    model.mergePerson(ids[1]);
    EXPECT_EQ(model.message(), kNameApplied);
    // Changing the page does not clear the message either.
    model.selectPerson(ids[2]);
    model.mergePerson(ids[1]);
    EXPECT_EQ(model.message(), kNameApplied);
}

TEST_F(People, SplittingTheOnlyFaceReturnsToTheOverview)
{
    const auto ids = makePeople({{"Eva", 1}});
    model.selectPerson(ids[0]);
    model.rejectFaceSample(model.shownPerson()->samples[0]->id);
    EXPECT_FALSE(model.shownPerson());
    // Eva is no longer listed once she has no faces; the one person left is the new unnamed one
    // holding the rejected face.
    ASSERT_EQ(model.sortedPeople().size(), 1u);
    EXPECT_EQ(model.sortedPeople()[0].person->name, "");
    // A photo that left the catalog names its tiles "Fotografía no disponible".
    f.setPhotos({});
    EXPECT_EQ(model.sampleTitle(*model.sortedPeople()[0].samples[0]), kPhotoUnavailable);
}

TEST_F(People, CorrectionsWaitWhileAnyImageJobRuns)
{
    const auto ids = makePeople({{"", 1}, {"", 1}});
    model.selectPerson(ids[0]);
    // The name is typed before the job starts, so only the job can be what blocks confirming. The
    // second person likewise makes a merge possible otherwise.
    model.setName("Ana");
    f.store->setProcessingImages(true);
    EXPECT_FALSE(model.canConfirmName());
    EXPECT_FALSE(model.canMerge());
    EXPECT_FALSE(model.menuEnabled());
    const FaceLibrary before = f.features->faces();
    // The corrections are called although the model reports them unavailable: each method has to
    // refuse by itself, not rely on a disabled button.
    model.confirmPersonName();
    model.mergePerson(ids[1]);
    model.rejectFaceSample(before.samples[0].id);
    model.eraseFaceIndex();
    EXPECT_EQ(f.features->faces(), before);
    f.store->setProcessingImages(false);
    // The typed name outlasts the job and can be confirmed without typing it again.
    EXPECT_TRUE(model.canConfirmName());
}

TEST_F(People, EraseEmptiesTheIndexAndRemovesCropsAndBackup)
{
    const auto ids = makePeople({{"Ana", 2}}, true);
    f.features->save();
    model.selectPerson(ids[0]);
    f.features->setFaces(f.features->faces()); // a second save leaves a backup
    f.features->save();
    std::filesystem::create_directories(f.cropFolder());
    test::writeFile(f.cropFolder() / "x.jpg", "jpeg");
    const auto apply = f.features->faces();
    model.eraseFaceIndex();
    EXPECT_EQ(model.message(), kIndexErased);
    EXPECT_FALSE(model.selectedPerson());
    EXPECT_TRUE(model.sortedPeople().empty());
    EXPECT_FALSE(std::filesystem::exists(f.cropFolder()));
    EXPECT_FALSE(std::filesystem::exists(f.features->directory() / "faces.json.backup"));
    EXPECT_TRUE(f.features->faces().samples.empty());
    // With nothing left to remove it still succeeds.
    model.eraseFaceIndex();
    EXPECT_EQ(model.message(), kIndexErased);
}

TEST_F(People, EraseChangesNothingWhenTheEmptiedIndexCannotBeWritten)
{
    const auto ids = makePeople({{"Ana", 1}}, true);
    // makePeople fills only the face index. This call carries the confirmed name into the photo,
    // so the test can later tell whether a failed erase took it away.
    applyFaceNames(*f.features, *f.store);
    ASSERT_EQ(f.store->catalog().assets[0].personal.people, std::vector<std::string>{"Ana"});
    model.selectPerson(ids[0]);
    std::filesystem::create_directories(f.cropFolder());
    test::writeFile(f.cropFolder() / "x.jpg", "jpeg");
    // faces.json becomes a folder: the write fails.
    const auto file = f.features->directory() / "faces.json";
    std::filesystem::remove(file);
    // The inner folder keeps faces.json from being empty, so a plain remove cannot clear it out of
    // the way.
    std::filesystem::create_directories(file / "bloqueo");
    const FaceLibrary before = f.features->faces();
    model.eraseFaceIndex();
    EXPECT_EQ(model.message(), kEraseNotSaved);
    EXPECT_TRUE(f.features->storageError());
    // The photos keep the names the index on disk still records, and the screen still shows it.
    EXPECT_EQ(f.store->catalog().assets[0].personal.people, std::vector<std::string>{"Ana"});
    EXPECT_EQ(f.features->faces(), before);
    EXPECT_EQ(model.selectedPerson(), ids[0]);
    // The crops must outlast the failure too, so they may be deleted only once the emptied index
    // has been written.
    EXPECT_TRUE(std::filesystem::exists(f.cropFolder() / "x.jpg"));
}

} // namespace
} // namespace ulv::faces
