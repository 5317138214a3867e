// The per-library feature files and the records they hold.

#include "StoreTestSupport.h"

#include "platform/Json.h"
#include "platform/ReadFile.h"
#include "platform/Sha256.h"
#include "store/FeatureLibrary.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace ulv {
namespace {

using test::readFile;
using test::TempDir;
using test::testOptions;
using test::waitUntil;
using test::writeFile;

template <typename Record, typename Decode> Record roundTrip(const Record& record, Decode decode)
{
    json::JsonWriter out(json::Layout::pretty);
    encode(out, record);
    const json::Document document = json::Document::parse(out.take());
    return decode(document.root());
}

FaceLibrary sampleFaces()
{
    FaceLibrary faces;
    FacePerson person{Uuid::random(), ""};
    FaceSample sample;
    sample.assetID = Uuid::random();
    sample.revision = "123-4.0";
    sample.box = ImageRegion{Uuid::random(), 0.1, 0.2, 0.3, 0.4};
    for (int i = 0; i < 128; ++i) {
        sample.embedding.push_back(static_cast<float>(i) / 127.0f - 0.3333333f);
    }
    sample.groupID = person.id;
    sample.confirmed = true;
    faces.samples.push_back(sample);
    faces.people.push_back(person);
    faces.revisions[sample.assetID.toString()] = sample.revision;
    faces.appliedNames[sample.assetID.toString()] = {"Ana", "Luis"};
    return faces;
}

TEST(FeatureRecords, FaceLibraryRoundTripsExactlyAndNeedsEveryKey)
{
    const FaceLibrary faces = sampleFaces();
    EXPECT_EQ(roundTrip(faces, decodeFaceLibrary), faces);
    json::JsonWriter empty(json::Layout::compact);
    encode(empty, FaceLibrary{});
    EXPECT_EQ(empty.take(), R"({"appliedNames":{},"people":[],"revisions":{},"samples":[]})");
    for (
        const char* text :
        {R"({"people":[],"revisions":{},"samples":[]})", R"({"appliedNames":{},"people":[],"samples":[]})",
         R"({"appliedNames":{"X":"Ana"},"people":[],"revisions":{},"samples":[]})",
         R"({"appliedNames":{},"people":[{"id":"0B0A2E4C-1111-4222-8333-944455556666"}],"revisions":{},"samples":[]})"}) {
        EXPECT_THROW(decodeFaceLibrary(json::Document::parse(text).root()), json::JsonDecodeError) << text;
    }
    FaceLibrary otherBox = faces;
    otherBox.samples[0].box.id = Uuid::random();
    EXPECT_NE(otherBox, faces);
}

// Each face keeps the version of the description that made its embedding. An index written before
// faces kept it reads with version 0 and is written back in its own form; a version that is not a
// positive whole number makes the file unreadable, as any wrong value does.
TEST(FeatureRecords, FacesKeepTheirDescriptionVersionAndOlderIndexesReadWithout)
{
    FaceLibrary faces = sampleFaces();
    faces.samples[0].descriptionVersion = 3;
    EXPECT_EQ(roundTrip(faces, decodeFaceLibrary), faces);
    json::JsonWriter out(json::Layout::compact);
    encode(out, faces);
    const std::string text = out.take();
    EXPECT_NE(text.find(R"("confirmed":true,"descriptionVersion":3,"embedding":[)"), std::string::npos)
        << text;

    const std::size_t key = text.find(R"("descriptionVersion":3,)");
    std::string older = text;
    older.erase(key, std::string_view(R"("descriptionVersion":3,)").size());
    const FaceLibrary read = decodeFaceLibrary(json::Document::parse(older).root());
    EXPECT_EQ(read.samples[0].descriptionVersion, 0);
    json::JsonWriter again(json::Layout::compact);
    encode(again, read);
    EXPECT_EQ(again.take(), older);

    for (const char* version : {"0", "-1", "1.5", "\"1\"", "4294967297"}) {
        std::string wrong = text;
        wrong.replace(key, std::string_view(R"("descriptionVersion":3,)").size(),
                      std::string(R"("descriptionVersion":)") + version + ",");
        EXPECT_THROW(decodeFaceLibrary(json::Document::parse(wrong).root()), json::JsonDecodeError) << wrong;
    }
}

// A person keeps the people the user told it apart from. An index written before people kept them
// reads with none and is written back in its own form; a list that is not of UUIDs makes the file
// unreadable.
TEST(FeatureRecords, PeopleKeepWhomTheyWereToldApartFromAndOlderIndexesReadWithout)
{
    FaceLibrary faces = sampleFaces();
    const Uuid other = Uuid::fromString("0B0A2E4C-1111-4222-8333-944455556666").value();
    faces.people[0].apartFrom = {other};
    EXPECT_EQ(roundTrip(faces, decodeFaceLibrary), faces);
    json::JsonWriter out(json::Layout::compact);
    encode(out, faces);
    const std::string text = out.take();
    const std::string member = R"("apartFrom":[")" + other.toString() + R"("],)";
    const std::size_t key = text.find(member);
    ASSERT_NE(key, std::string::npos) << text;

    std::string older = text;
    older.erase(key, member.size());
    const FaceLibrary read = decodeFaceLibrary(json::Document::parse(older).root());
    EXPECT_TRUE(read.people[0].apartFrom.empty());
    json::JsonWriter again(json::Layout::compact);
    encode(again, read);
    EXPECT_EQ(again.take(), older);

    for (const char* list : {R"("apartFrom":["Ana"],)", R"("apartFrom":"Ana",)", R"("apartFrom":[1],)"}) {
        std::string wrong = text;
        wrong.replace(key, member.size(), list);
        EXPECT_THROW(decodeFaceLibrary(json::Document::parse(wrong).root()), json::JsonDecodeError) << wrong;
    }
}

// A face the photo's edge cuts says so; the others, and every face of an index written before faces
// kept it, are written without the key, as they were read.
TEST(FeatureRecords, FacesKeepWhetherThePhotoCutsThemAndOlderIndexesReadWithout)
{
    FaceLibrary faces = sampleFaces();
    faces.samples[0].cut = true;
    EXPECT_EQ(roundTrip(faces, decodeFaceLibrary), faces);
    json::JsonWriter out(json::Layout::compact);
    encode(out, faces);
    const std::string text = out.take();
    const std::string member = R"("cut":true,)";
    const std::size_t key = text.find(R"("confirmed":true,)" + member);
    ASSERT_NE(key, std::string::npos) << text;

    std::string older = text;
    older.erase(key + std::string_view(R"("confirmed":true,)").size(), member.size());
    const FaceLibrary read = decodeFaceLibrary(json::Document::parse(older).root());
    EXPECT_FALSE(read.samples[0].cut);
    json::JsonWriter again(json::Layout::compact);
    encode(again, read);
    EXPECT_EQ(again.take(), older);

    std::string wrong = text;
    wrong.replace(wrong.find(member), member.size(), R"("cut":"yes",)");
    EXPECT_THROW(decodeFaceLibrary(json::Document::parse(wrong).root()), json::JsonDecodeError) << wrong;
}

TEST(FeatureRecords, RestorationAndBookRecordsFollowTheirFileFormats)
{
    RestorationProject project;
    project.id = Uuid::random();
    project.recipe.noise = 1.7;
    EXPECT_EQ(roundTrip(project, decodeRestorationProject), project);
    json::JsonWriter out(json::Layout::compact);
    encode(out, project);
    EXPECT_NE(out.take().find(R"("strokes":[])"), std::string::npos);
    project.recipe.strokes.push_back(HealingStroke{Uuid::random(), {{0, 1}, {0.5, 0.25}}, 0.02});
    EXPECT_EQ(roundTrip(project, decodeRestorationProject), project);
    EXPECT_THROW(decodeRestorationProject(
                     json::Document::parse(R"({"id":"0B0A2E4C-1111-4222-8333-944455556666","modified":0,)"
                                           R"("recipe":{"noise":0,"color":0,"strokes":[]}})")
                         .root()),
                 json::JsonDecodeError);

    PhotoBookProject book;
    book.title = "";
    book.bookTemplate = BookTemplate::instant;
    book.photos = {Uuid::random()};
    EXPECT_EQ(roundTrip(book, decodePhotoBookProject), book);
    const std::string base = R"("id":"0B0A2E4C-1111-4222-8333-944455556666","title":"t","subtitle":"",)"
                             R"("photos":[],"updated":0)";
    EXPECT_NO_THROW(decodePhotoBookProject(
        json::Document::parse("{" + base + R"(,"captions":true,"template":"Lino","extra":1})").root()));
    EXPECT_THROW(decodePhotoBookProject(json::Document::parse("{" + base + R"(,"template":"Lino"})").root()),
                 json::JsonDecodeError);
    EXPECT_THROW(decodePhotoBookProject(
                     json::Document::parse("{" + base + R"(,"captions":true,"template":"lino"})").root()),
                 json::JsonDecodeError);
}

TEST(FeatureFolderKey, NamesTheLibraryByItsStandardizedPath)
{
    EXPECT_EQ(featureFolderKey(std::nullopt, true), sha256Hex("demonstration"));
    EXPECT_EQ(featureFolderKey(std::filesystem::path("/home/ana/Fotos"), true), sha256Hex("demonstration"));
    EXPECT_EQ(featureFolderKey(std::nullopt, false), sha256Hex("disconnected"));
    EXPECT_EQ(featureFolderKey(std::filesystem::path("/home/ana/Fotos/"), false),
              sha256Hex("/home/ana/Fotos"));
    EXPECT_EQ(featureFolderKey(std::filesystem::path("/home/ana/./x/../Fotos"), false),
              sha256Hex("/home/ana/Fotos"));
    TempDir dir;
    std::filesystem::create_directories(dir / "Fotos");
    std::filesystem::create_symlink(dir / "Fotos", dir / "enlace");
    EXPECT_NE(featureFolderKey(dir / "enlace", false), featureFolderKey(dir / "Fotos", false));
    EXPECT_EQ(featureFolderKey(dir / "Fotos", false).size(), 64u);
}

class Features : public ::testing::Test
{
protected:
    TempDir dir;
    std::filesystem::path data = dir / "data";
    std::filesystem::path folder = dir / "Fotos";
    std::unique_ptr<PhotoStore> store;
    std::unique_ptr<FeatureLibrary> features;

    void SetUp() override
    {
        std::filesystem::create_directories(folder);
        PhotoStoreOptions options = testOptions({"--demo"});
        options.scanner = [](const std::filesystem::path&, const std::vector<PhotoAsset>&,
                             const CancellationToken&) { return ScanResult{}; };
        store = std::make_unique<PhotoStore>(data, std::nullopt, options);
        features = std::make_unique<FeatureLibrary>(data);
    }

    void openFolder()
    {
        store->openLibrary(folder, LibraryReference{Uuid::random(), "", folder.string()});
        ASSERT_TRUE(waitUntil([&] { return !store->openingLibrary(); }));
    }

    std::filesystem::path folderFile(const std::string& name)
    {
        return data / "Features" / featureFolderKey(folder, false) / name;
    }
};

TEST_F(Features, StartsEmptyAndWritesNothingUntilAFeatureSaves)
{
    EXPECT_EQ(features->directory(), data / "Features");
    features->activate(*store);
    EXPECT_EQ(features->directory(), data / "Features" / sha256Hex("demonstration"));
    EXPECT_TRUE(features->learning().enabled);
    EXPECT_TRUE(features->learning().placements.empty());
    EXPECT_TRUE(features->dirty().empty());
    features->save();
    EXPECT_FALSE(std::filesystem::exists(features->directory()));
}

TEST_F(Features, SavesOnlyChangedFilesAndKeepsThePreviousContentAsBackup)
{
    openFolder();
    features->activate(*store);
    PhotoBookProject book;
    features->setBooks({book});
    EXPECT_EQ(features->dirty(), std::set<std::string>{"books.json"});
    features->save();
    EXPECT_TRUE(features->dirty().empty());
    const std::string first = readFile(folderFile("books.json"));
    EXPECT_NE(first.find("\n  {\n    \"captions\": true,"), std::string::npos) << first;
    EXPECT_FALSE(std::filesystem::exists(folderFile("books.json.backup")));
    EXPECT_FALSE(std::filesystem::exists(folderFile("faces.json")));

    book.title = "Segundo";
    features->setBooks({book});
    features->save();
    EXPECT_EQ(readFile(folderFile("books.json.backup")), first);

    // Another feature folder and back: the files are read again.
    store->openDemo();
    features->activate(*store);
    EXPECT_TRUE(features->books().empty());
    openFolder();
    features->activate(*store);
    ASSERT_EQ(features->books().size(), 1u);
    EXPECT_EQ(features->books().front().title, "Segundo");
}

TEST_F(Features, ActivatingTheSameLibraryAgainReadsNothing)
{
    openFolder();
    features->activate(*store);
    const FaceLibrary faces = sampleFaces();
    features->setFaces(faces);
    features->save();
    writeFile(folderFile("faces.json"), "changed on disk");
    features->activate(*store);
    EXPECT_EQ(features->faces(), faces);
    EXPECT_FALSE(features->blocked());
}

TEST_F(Features, UnreadableFileBlocksTheFolderAndIsNeverOverwritten)
{
    openFolder();
    features->activate(*store);
    const FaceLibrary faces = sampleFaces();
    features->setBooks({PhotoBookProject{}});
    features->setFaces(faces);
    features->setRestorations({RestorationProject{}});
    features->save();
    const std::string brokenLearning = R"({"enabled": true})";
    writeFile(folderFile("learning.json"), brokenLearning);

    store->openDemo();
    features->activate(*store);
    openFolder();
    features->activate(*store);
    EXPECT_TRUE(features->blocked());
    ASSERT_TRUE(features->storageError());
    EXPECT_TRUE(features->storageError()->starts_with(
        "No se pudo abrir la organización adicional. Se conserva el archivo original: "))
        << *features->storageError();
    EXPECT_EQ(features->books().size(), 1u) << "loaded before the failing file";
    EXPECT_EQ(features->faces(), faces);
    EXPECT_TRUE(features->restorations().empty()) << "after the failing file: defaults";
    EXPECT_TRUE(features->learning().enabled);

    const std::string books = readFile(folderFile("books.json"));
    const std::string booksBackup = readFile(folderFile("books.json.backup"));
    features->setBooks({});
    features->setLearning(InboxLearning{});
    features->save();
    EXPECT_EQ(readFile(folderFile("books.json")), books);
    EXPECT_EQ(readFile(folderFile("books.json.backup")), booksBackup);
    EXPECT_EQ(readFile(folderFile("learning.json")), brokenLearning);
    EXPECT_TRUE(features->dirty().contains("books.json"));
}

// A feature file is one this program wrote in the folder: a link in its place is not followed, and
// a file larger than any real face index is not read; either blocks the folder with its reason.
TEST_F(Features, LinkedAndOversizedFilesBlockTheFolderWithTheirReason)
{
    openFolder();
    features->activate(*store);
    features->setFaces(sampleFaces());
    features->save();
    std::filesystem::rename(folderFile("faces.json"), dir / "faces-elsewhere.json");
    std::filesystem::create_symlink(dir / "faces-elsewhere.json", folderFile("faces.json"));
    const auto reopen = [&] {
        store->openDemo();
        features->activate(*store);
        openFolder();
        features->activate(*store);
    };

    reopen();
    EXPECT_TRUE(features->blocked());
    EXPECT_TRUE(features->faces().samples.empty());
    ASSERT_TRUE(features->storageError());
    EXPECT_NE(features->storageError()->find("faces.json: es un enlace"), std::string::npos)
        << *features->storageError();

    std::filesystem::remove(folderFile("faces.json"));
    writeFile(folderFile("books.json"), "");
    std::filesystem::resize_file(folderFile("books.json"), kCatalogSizedFileLimit + 1); // sparse
    reopen();
    EXPECT_TRUE(features->blocked());
    ASSERT_TRUE(features->storageError());
    EXPECT_NE(features->storageError()->find("books.json: es demasiado grande"), std::string::npos)
        << *features->storageError();
}

TEST_F(Features, FailedSaveStopsAtTheFailingFileAndKeepsItAndTheLaterOnesDirty)
{
    openFolder();
    features->activate(*store);
    features->setBooks({PhotoBookProject{}});
    features->setFaces(sampleFaces());
    features->setLearning(InboxLearning{false, {}});
    features->setRestorations({});
    std::filesystem::create_directories(folderFile("faces.json") / "x");
    features->save();
    EXPECT_TRUE(std::filesystem::exists(folderFile("books.json")));
    EXPECT_EQ(features->dirty(), (std::set<std::string>{"faces.json", "learning.json", "restorations.json"}));
    ASSERT_TRUE(features->storageError());
    EXPECT_TRUE(features->storageError()->starts_with("No se pudieron guardar los cambios: "));

    std::filesystem::remove_all(folderFile("faces.json"));
    features->save();
    EXPECT_TRUE(features->dirty().empty());
    EXPECT_TRUE(features->storageError()) << "a successful save keeps the earlier message";
    EXPECT_FALSE(
        decodeInboxLearning(json::Document::parse(readFile(folderFile("learning.json"))).root()).enabled);
}

} // namespace
} // namespace ulv
