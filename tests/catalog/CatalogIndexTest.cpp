/*
 * Checks that a photo catalog survives being saved to a JSON index and loaded again, and that
 * damaged or unusual index files are refused without changing them. Most tests start from one
 * catalog with its fields filled in, encode it, alter the text with a regular expression and look
 * at the error that decoding gives. Loading reports a CatalogError, while the decoders below it
 * throw a JsonDecodeError. Saving keeps the previous index as a backup and leaves the old index
 * whole when a write fails. Decoding in parts is compared with decoding whole, as both must give
 * the same result or the same message.
 */
#include "catalog/CatalogCoding.h"
#include "catalog/CatalogErrors.h"
#include "catalog/CatalogRecords.h"
#include "support/FifoTrap.h"
#include "support/FileSizeLimit.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <regex>

namespace ulv {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// A catalog with every optional field present, odd numbers and non-ASCII text.
Catalog fullCatalog()
{
    // The regular expressions of the later cases look for values set here, such as "JPG",
    // "unsupported", "event", the width 6000 and the start of the first id. Changing one of them
    // means changing the patterns too.
    Catalog c;
    c.rootPath = "/home/ana/Fotos «viaje»";
    // 0.1 + 0.2 is 0.30000000000000004 as a double, so a writer that rounds to fewer digits would
    // lose the value.
    c.updated = Date{0.1 + 0.2};
    c.ignoredProposals = {"A:B", "C"};

    PhotoAsset a;
    a.id = *Uuid::fromString("0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3");
    // The quotes and the backslash must be escaped in JSON and come back as single characters.
    a.relativePath = "2023/07/Cumpleaños \"Ana\"\\1.jpg";
    a.fileIdentity = "2049:1234567";
    a.sha256 = std::string(64, 'a');
    // 9223372036854775807 does not fit a double exactly, so the number has to stay an integer all
    // the way through writing and reading.
    a.bytes = std::numeric_limits<std::int64_t>::max();
    a.modified = Date{700000000.123456789};
    a.kind = "JPG";
    a.state = AssetState::unsupported;
    a.metadataVersion = 2;
    a.changeStamp = "1700000000:123456789";
    auto& m = a.original;
    m.captureText = "2023:07:14 18:05:09";
    m.offset = "-05:00";
    m.dateSource = "EXIF · DateTimeOriginal";
    m.make = "Canon";
    m.model = "EOS R6";
    m.lens = "RF 24-105mm";
    m.aperture = 2.8;
    m.shutter = 1.0 / 250.0;
    m.iso = 6400;
    m.focal = 50;
    m.latitude = 19.4326;
    m.longitude = -99.1332;
    m.width = 6000;
    m.height = 4000;
    m.orientation = 6;
    m.duration = 12.345;
    // The smallest positive double, which turns into zero if it is rounded on the way.
    m.fileCreated = Date{5e-324};
    m.captureCandidates = std::vector<CaptureDateCandidate>{
        {"2023:07:14 18:05:09", "EXIF · DateTimeOriginal", std::string("-05:00"), false},
        {"2023:07:14 00:00:00", "IPTC · fecha de creación", std::nullopt, true}};
    // A stored false is not the same as an absent value, so it must be written and read back as
    // false.
    m.dateMetadataVerified = false;
    auto& p = a.personal;
    p.title = "Título";
    p.notes = "línea 1\nlínea 2\t😀";
    p.place = "México";
    p.tags = {"playa", "familia"};
    p.people = {"Ana"};
    p.favorite = true;
    p.hidden = true;
    p.edits.quarterTurns = -3;
    // With == on doubles, -0.0 equals 0.0, so a sign lost while loading can show only in the
    // comparison of the saved bytes.
    p.edits.exposure = -0.0;
    p.edits.colorMatch = ColorTransform{{1.1, 0.9, 1}, {0.01, -0.02, 1e-300}};
    p.dateAssignment =
        DateAssignment{std::string("2020:01:01 10:00:00"), Date{-63114076800.0}, Date{1.7976931348623157e308},
                       *Uuid::fromString("4A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3")};
    c.assets.push_back(a);

    // The counterpart of the full photo: its optional fields stay unset, so the tests also cover
    // leaving them out of the text.
    PhotoAsset bare;
    bare.id = *Uuid::fromString("1A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3");
    bare.relativePath = "b.mov";
    bare.kind = "video";
    c.assets.push_back(bare);

    Story s;
    s.id = *Uuid::fromString("2A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3");
    s.kind = StoryKind::event;
    s.title = "Viaje";
    s.start = Date{1.5};
    s.end = Date{2.5};
    s.photos = {a.id};
    s.moments = {*Uuid::fromString("3A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3")};
    s.coverID = a.id;
    s.proposed = true;
    c.stories.push_back(s);
    Story empty;
    empty.id = *Uuid::fromString("5A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3");
    c.stories.push_back(empty);
    return c;
}

// Walks the whole tree, lists included. The comparison is strict, so a key that occurs twice in
// one object fails as well as a wrong order.
void expectKeysSorted(const json::Value& v)
{
    if (v.IsObject()) {
        std::string previous;
        for (const auto& member : v.GetObject()) {
            const std::string key(member.name.GetString(), member.name.GetStringLength());
            EXPECT_LT(previous, key);
            previous = key;
            expectKeysSorted(member.value);
        }
    } else if (v.IsArray()) {
        for (const auto& item : v.GetArray()) {
            expectKeysSorted(item);
        }
    }
}

TEST(CatalogIndex, SaveLoadSaveIsByteIdenticalAndKeysAreSorted)
{
    TempDir dir;
    const auto first = dir / "Libraries/X/index.json";
    const auto second = dir / "again/index.json";
    const Catalog original = fullCatalog();
    // The folders of this path do not exist yet, so the save has to create them.
    original.save(first);

    const Catalog loaded = Catalog::load(first);
    EXPECT_EQ(loaded.assets, original.assets);
    EXPECT_EQ(loaded.stories, original.stories);
    EXPECT_EQ(loaded.ignoredProposals, original.ignoredProposals);
    EXPECT_EQ(loaded.rootPath, original.rootPath);
    // memcmp compares the bits of the doubles, which is stricter than ==.
    EXPECT_EQ(std::memcmp(&loaded.updated.seconds, &original.updated.seconds, sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(&loaded.assets[0].original.fileCreated->seconds,
                          &original.assets[0].original.fileCreated->seconds, sizeof(double)),
              0);

    loaded.save(second);
    // Saving the loaded catalog must give the same bytes, which also catches differences the
    // comparisons of the fields let through.
    const auto text = readFile(first);
    EXPECT_EQ(readFile(second), text);

    const auto doc = json::Document::parse(text);
    expectKeysSorted(doc.root());
    // Absent optionals are left out rather than written as null. The bare photo and the empty
    // story have several of them, and no text in the catalog contains the word.
    EXPECT_EQ(text.find("null"), std::string::npos);
    EXPECT_NE(text.find("\n  \"assets\""), std::string::npos) << "pretty-printed, one member per line";
}

TEST(CatalogIndex, MissingFileGivesEmptyCatalogAndWritesNothing)
{
    TempDir dir;
    // Taken before the load, so the check further down shows that a catalog made for a missing
    // file carries the current time.
    const auto before = Date::now();
    const Catalog c = Catalog::load(dir / "Libraries/X/index.json");
    EXPECT_EQ(c.schema, 1);
    EXPECT_TRUE(c.assets.empty());
    EXPECT_TRUE(c.rootPath.empty());
    EXPECT_GE(c.updated, before);
    EXPECT_FALSE(std::filesystem::exists(dir / "Libraries"));

    c.save(dir / "Libraries/X/index.json");
    EXPECT_TRUE(std::filesystem::exists(dir / "Libraries/X/index.json"));
    // There was no earlier index to keep, so the first save makes no backup.
    EXPECT_FALSE(std::filesystem::exists(dir / "Libraries/X/index.backup.json"));
}

TEST(CatalogIndex, BackupHoldsThePreviousIndexBytes)
{
    TempDir dir;
    const auto index = dir / "index.json";
    Catalog c = fullCatalog();
    c.save(index);
    const auto firstBytes = readFile(index);
    c.rootPath = "/otra";
    c.save(index);
    // The second save must take its backup from the file as it was on disk, byte for byte, and not
    // from the changed catalog in memory.
    EXPECT_EQ(readFile(dir / "index.backup.json"), firstBytes);
    EXPECT_NE(readFile(index), firstBytes);
}

TEST(CatalogIndex, NullableOptionalsDecodeAsAbsentAndAreLeftOutAgain)
{
    TempDir dir;
    Catalog c;
    c.stories.push_back(Story{});
    PhotoAsset a;
    a.relativePath = "a.jpg";
    c.assets.push_back(a);
    auto text = encodeCatalog(c);
    // An asset written before the newer fields existed, and a story whose cover is null.
    text = std::regex_replace(text, std::regex("\"proposed\""), "\"coverID\": null, \"proposed\"");
    writeFile(dir / "index.json", text);
    const auto loaded = Catalog::load(dir / "index.json");
    ASSERT_EQ(loaded.stories.size(), 1u);
    EXPECT_FALSE(loaded.stories[0].coverID);
    EXPECT_FALSE(loaded.assets[0].metadataVersion);
    EXPECT_FALSE(loaded.assets[0].original.dateMetadataVerified);
    // The null that was read must not come back: it became an absent value, and absent values are
    // not written.
    EXPECT_EQ(encodeCatalog(loaded).find("coverID"), std::string::npos);
}

// One way to damage a valid index. The name becomes part of the test's name, which googletest
// allows to hold only letters, digits and underscores.
struct BadIndex
{
    const char* name;
    std::string from; // regex applied to a valid index text
    std::string to;
    CatalogError::Case expected;
};

class CatalogIndexRejects : public ::testing::TestWithParam<BadIndex>
{};

TEST_P(CatalogIndexRejects, WholeFileFailsWithTheRightCase)
{
    TempDir dir;
    // regex_replace changes every match, so a pattern for a key such as "edits" hits both photos
    // at once.
    const auto text =
        std::regex_replace(encodeCatalog(fullCatalog()), std::regex(GetParam().from), GetParam().to);
    // Guards the cases themselves: if the format changed and a pattern no longer matched, the test
    // would otherwise look at an undamaged index.
    ASSERT_NE(text, encodeCatalog(fullCatalog())) << "the pattern must change the text";
    writeFile(dir / "index.json", text);
    try {
        (void)Catalog::load(dir / "index.json");
        FAIL() << "loaded";
    } catch (const CatalogError& error) {
        EXPECT_EQ(error.errorCase(), GetParam().expected);
    }
    EXPECT_EQ(readFile(dir / "index.json"), text) << "a failed load never touches the file";
}

// The case with schema 2 and a missing key expects corrupt, so the missing key wins over the wrong
// version, and format is left for an index that is otherwise whole. In its pattern [^] matches
// line breaks too, and $1 puts back the text between the two keys. It relies on the sorted keys,
// which place "noise" before "schema".
INSTANTIATE_TEST_SUITE_P(
    Cases, CatalogIndexRejects,
    ::testing::Values(
        BadIndex{"EditsMissing", "\"edits\": \\{", "\"editz\": {", CatalogError::Case::corrupt},
        BadIndex{"NoiseMissing", "\"noise\"", "\"noiz\"", CatalogError::Case::corrupt},
        BadIndex{"UnknownState", "\"unsupported\"", "\"lost\"", CatalogError::Case::corrupt},
        BadIndex{"UnknownStoryKind", "\"event\"", "\"trip\"", CatalogError::Case::corrupt},
        BadIndex{"NullRequired", "\"kind\": \"JPG\"", "\"kind\": null", CatalogError::Case::corrupt},
        BadIndex{"WrongType", "\"favorite\": true", "\"favorite\": \"true\"", CatalogError::Case::corrupt},
        BadIndex{"BadUuid", "\"id\": \"0A1B2C3D", "\"id\": \"XA1B2C3D", CatalogError::Case::corrupt},
        BadIndex{"FractionalInteger", "\"width\": 6000", "\"width\": 6000.5", CatalogError::Case::corrupt},
        BadIndex{"Truncated", "\\}\\s*$", "", CatalogError::Case::corrupt},
        BadIndex{"SchemaTwoAndKeyMissing", "\"noise\"([^]*)\"schema\": 1", "\"noiz\"$1\"schema\": 2",
                 CatalogError::Case::corrupt},
        BadIndex{"SchemaTwo", "\"schema\": 1", "\"schema\": 2", CatalogError::Case::format}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// A large index is parsed in parts: whatever the text, the result or the error is exactly that of
// parsing it whole. The cases change the index of several photos, one photo a part or a few.
struct PartsCase
{
    const char* name;
    std::string from; // regex applied to a valid index text; empty: left valid
    std::string to;
    bool inParts = false; // decoded in parts, not whole again
};

class CatalogIndexInParts : public ::testing::TestWithParam<PartsCase>
{};

// Nested lists as the value of a key no record reads, so that only the depth limit can refuse them.
std::string nestedLists(int depth)
{
    // The text ends with the key it replaces, so the value of "fileIdentity" still follows. Depth
    // 2 gives "deep": [[]], "fileIdentity".
    return "\"deep\": " + std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']') + ", \"fileIdentity\"";
}

TEST_P(CatalogIndexInParts, GivesWhatTheWholeParseGives)
{
    Catalog catalog = fullCatalog();
    // Adds copies of the full and the bare photo in turn, which makes six photos. New ids keep
    // them apart, so a pattern with the first photo's id still changes that photo only.
    for (int i = 0; i < 4; ++i) {
        PhotoAsset copy = catalog.assets[static_cast<std::size_t>(i) % 2];
        copy.id = Uuid::random();
        copy.personal.title = "copia " + std::to_string(i);
        catalog.assets.push_back(copy);
    }
    const std::string valid = encodeCatalog(catalog);
    const std::string text = GetParam().from.empty()
                                 ? valid
                                 : std::regex_replace(valid, std::regex(GetParam().from), GetParam().to);
    ASSERT_TRUE(GetParam().from.empty() || text != valid) << "the pattern must change the text";

    // Puts a decoded catalog and an error message into one kind of string, so a single comparison
    // covers both. Each decode gets a fresh buffer because it takes it by non-const reference and
    // may change the text.
    const auto outcomeOf = [&](const std::function<Catalog(LargeBuffer&)>& decode) {
        LargeBuffer buffer;
        buffer.append(text);
        try {
            return "decoded: " + encodeCatalog(decode(buffer), json::Layout::compact);
        } catch (const json::JsonDecodeError& error) {
            return std::string("refused: ") + error.what();
        }
    };
    const std::string whole = outcomeOf([](LargeBuffer& buffer) { return decodeCatalogText(buffer); });
    for (const std::size_t bytesPerPart : {std::size_t{1}, std::size_t{1500}}) {
        EXPECT_EQ(
            outcomeOf([&](LargeBuffer& buffer) { return decodeCatalogTextInParts(buffer, bytesPerPart); }),
            whole)
            << bytesPerPart;
    }
    // Agreement alone would also hold if both ways were wrong alike, so the untouched text is
    // checked against the catalog it came from.
    if (GetParam().from.empty()) {
        EXPECT_EQ(whole, "decoded: " + encodeCatalog(catalog, json::Layout::compact));
    }
}

// The nested lists sit inside the root object, the list of photos and a photo, which adds three
// levels: 125 gives 128 in all and 126 gives 129. The NUL case passes the length 6 because the
// string would otherwise end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, CatalogIndexInParts,
    ::testing::Values(PartsCase{"Valid", "", "", true},
                      PartsCase{"WrongTypeInAPhoto", "\"favorite\": true", "\"favorite\": \"true\""},
                      PartsCase{"BadUuidInAPhoto", "\"id\": \"0A1B2C3D", "\"id\": \"XA1B2C3D"},
                      PartsCase{"BrokenStory", "\"event\"", "\"trip\""},
                      PartsCase{"Truncated", "\\}\\s*$", ""},
                      PartsCase{"PhotoNotAnObject", "\"assets\": \\[", "\"assets\": [7,"},
                      PartsCase{"AssetsNotAList", "\"assets\": \\[", "\"assets\": null, \"assetz\": ["},
                      PartsCase{"SecondAssetsKeyIgnored", "\"ignoredProposals\"",
                                "\"assets\": [], \"ignoredProposals\"", true},
                      PartsCase{"TrailingCommaInTheList", "\\}\\s*\\],\\s*\"ignoredProposals\"",
                                "},], \"ignoredProposals\""},
                      PartsCase{"TwoCommasBetweenPhotos", "\\},(\\s*)\\{", "},,$1{"},
                      PartsCase{"NulInAPhoto", "\"JPG\"", std::string("\"J\0PG\"", 6)},
                      PartsCase{"BadEscapeInAPhoto", "\"JPG\"", "\"J\\qPG\""},
                      PartsCase{"NestedToTheLimit", "\"fileIdentity\"", nestedLists(125), true},
                      PartsCase{"NestedPastTheLimit", "\"fileIdentity\"", nestedLists(126)}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// Long photo lists are decoded in parts on several threads: the order stays, and of two broken photos
// in different parts the earlier one is reported, as when decoding in order.
TEST(CatalogIndex, PhotosDecodedInPartsKeepTheirOrderAndTheFirstFault)
{
    const PhotoAsset full = fullCatalog().assets.front();
    const PhotoAsset bare = fullCatalog().assets.back();
    std::vector<PhotoAsset> photos;
    // Every third photo is the bare one, so full and bare photos share parts in changing patterns.
    // The number in the path shows the place in the list.
    for (int i = 0; i < 23; ++i) {
        PhotoAsset photo = i % 3 == 0 ? bare : full;
        photo.id = Uuid::random();
        photo.relativePath = std::to_string(i) + ".jpg";
        photos.push_back(photo);
    }
    const auto textOf = [](const std::vector<PhotoAsset>& list) {
        json::JsonWriter out(json::Layout::compact, 4096);
        out.startArray();
        for (const PhotoAsset& photo : list) {
            encode(out, photo);
        }
        out.endArray();
        return std::string(out.view());
    };
    // With 23 photos these sizes give 23 parts, 12 parts with one photo in the last, 5 parts with
    // three in the last, and a single part.
    for (const std::size_t perPart : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{100}}) {
        // Built anew for each size, because parsing in situ writes into the string. The string
        // also has to outlive the document that points into it.
        std::string text = textOf(photos);
        EXPECT_EQ(decodePhotoAssets(json::Document::parseInSitu(text).root(), perPart), photos) << perPart;
    }

    std::vector<PhotoAsset> broken = photos;
    // The marker is unique in the text, so the replacement below turns just this photo's kind into
    // a number, which is the wrong type.
    broken[20].kind = "not-a-kind";
    const std::string text =
        std::regex_replace(textOf(broken), std::regex(R"("kind":"not-a-kind")"), R"("kind":7)");
    std::vector<std::string> messages;
    // The broken kind is at 20. An id broken at 4 comes before it and must be reported, while one
    // broken at 22 comes after it, so the kind must be reported instead. With two photos a part
    // the three lie in parts 2, 10 and 11, counted from zero.
    for (const std::size_t badId : {std::size_t{4}, std::size_t{22}}) {
        std::string withBadId = text;
        const std::string id = photos[badId].id.toString();
        // Replaces the first digit of the id by a letter that is no hexadecimal digit, so the
        // length stays right and only the content is wrong.
        withBadId.replace(withBadId.find(id), 1, "X");
        try {
            (void)decodePhotoAssets(json::Document::parseInSitu(withBadId).root(), 2);
            ADD_FAILURE() << "decoded";
        } catch (const json::JsonDecodeError& error) {
            messages.emplace_back(error.what());
        }
    }
    ASSERT_EQ(messages.size(), 2U);
    EXPECT_NE(messages[0].find(".id:"), std::string::npos) << messages[0];
    EXPECT_NE(messages[1].find(".kind:"), std::string::npos) << messages[1];
}

TEST(CatalogIndex, UnreadableOrNonJsonFilesAreCorrupt)
{
    TempDir dir;
    // The fourth text has a complete object, a NUL and more text: 12 + 1 + 7 = 20 bytes. It must
    // be refused, so reading cannot simply stop at the NUL.
    for (const std::string& bytes : {std::string(), std::string("not json"), std::string("[]"),
                                     std::string("{\"schema\":1}\0garbage", 20), std::string("\xff\xfe{}")}) {
        writeFile(dir / "index.json", bytes);
        EXPECT_THROW((void)Catalog::load(dir / "index.json"), CatalogError) << bytes;
    }
    std::filesystem::create_directories(dir / "folder/index.json");
    try {
        (void)Catalog::load(dir / "folder/index.json");
        FAIL();
    } catch (const CatalogError& error) {
        EXPECT_EQ(error.errorCase(), CatalogError::Case::corrupt);
    }
}

// Deep nesting used to overflow the stack of the recursive reader and crash every start-up.
TEST(CatalogIndex, DeeplyNestedTextIsCorruptNotACrash)
{
    TempDir dir;
    // Both kinds of nesting are tried, lists and objects, with a million levels that are never
    // closed.
    for (const std::string& open : {std::string("["), std::string("{\"assets\":")}) {
        std::string text;
        for (int i = 0; i < 1000000; ++i) {
            text += open;
        }
        writeFile(dir / "index.json", text);
        try {
            (void)Catalog::load(dir / "index.json");
            FAIL() << open;
        } catch (const CatalogError& error) {
            EXPECT_EQ(error.errorCase(), CatalogError::Case::corrupt) << open;
        }
    }
}

// The index is only ever written here by a rename, so anything else in its place is not an index:
// a link is not followed (to /dev/zero it would fill the memory), a pipe is not opened (it would
// wait for a writer).
TEST(CatalogIndex, OnlyARegularFileIsReadAsTheIndex)
{
    TempDir dir;
    fullCatalog().save(dir / "real" / "index.json");
    // Shows that the index itself is good, so the refusal through the link below is due to the
    // link and not to the content.
    ASSERT_NO_THROW((void)Catalog::load(dir / "real" / "index.json"));

    std::filesystem::create_directories(dir / "linked");
    std::filesystem::create_symlink(dir / "real" / "index.json", dir / "linked" / "index.json");
    std::filesystem::create_directories(dir / "endless");
    std::filesystem::create_symlink("/dev/zero", dir / "endless" / "index.json");
    const test::FifoTrap pipe(dir / "pipe" / "index.json");
    for (const char* folder : {"linked", "endless", "pipe"}) {
        try {
            (void)Catalog::load(dir / folder / "index.json");
            ADD_FAILURE() << folder;
        } catch (const CatalogError& error) {
            EXPECT_EQ(error.errorCase(), CatalogError::Case::corrupt) << folder;
        }
    }
    EXPECT_EQ(pipe.released(), 0);
}

TEST(CatalogIndex, UnencodableCatalogWritesNoFile)
{
    TempDir dir;
    // JSON has no form for NaN or infinity, so the encoder has to refuse them rather than write
    // text that cannot be loaded.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        Catalog c = fullCatalog();
        c.assets[0].personal.edits.exposure = bad;
        EXPECT_THROW(c.save(dir / "lib/index.json"), json::JsonEncodeError);
    }
    Catalog c = fullCatalog();
    // The byte C3 opens a two-byte UTF-8 sequence, but 28 is no continuation byte, so the title is
    // not valid UTF-8.
    c.assets[0].personal.title = "\xc3\x28";
    EXPECT_THROW(c.save(dir / "lib/index.json"), json::JsonEncodeError);
    // is_empty throws for a path that does not exist, so this also relies on the failed saves
    // having created the folder.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "lib"));
}

TEST(CatalogIndex, UnreadableExistingIndexFailsTheSaveAndKeepsTheBackup)
{
    TempDir dir;
    writeFile(dir / "index.backup.json", "old backup");
    std::filesystem::create_directories(dir / "index.json"); // exists, but cannot be read as a file
    // The old index has to be read before it can be backed up. That fails here, and the existing
    // backup must not be overwritten by then.
    EXPECT_THROW(fullCatalog().save(dir / "index.json"), std::system_error);
    EXPECT_EQ(readFile(dir / "index.backup.json"), "old backup");
}

TEST(CatalogIndex, FailedWriteLeavesThePreviousIndexWholeAndNoTemporaryFile)
{
    TempDir dir;
    const auto index = dir / "index.json";
    Catalog small;
    small.save(index);
    const auto before = readFile(index);

    Catalog big = fullCatalog();
    for (int i = 0; i < 200; ++i) {
        big.assets.push_back(big.assets[0]);
    }
    {
        // The limit leaves room for the old index with 100 bytes to spare, so the backup can still
        // be written, while the catalog with over 200 photos cannot. It lasts until the end of the
        // block.
        const test::FileSizeLimit limit(before.size() + 100);
        EXPECT_THROW(big.save(index), std::system_error);
    }
    EXPECT_EQ(readFile(index), before);
    // The backup step had already finished when the write failed, so both files now hold the old
    // bytes.
    EXPECT_EQ(readFile(dir / "index.backup.json"), before);
    // Index and backup make two, so any third entry would be a leftover of the failed write.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 2) << "no temporary file is left behind";
}

TEST(CatalogErrors, MessagesAreTheUserTexts)
{
    // The temporary error lives until the comparison is done, so the pointer from what() is still
    // valid there.
    EXPECT_STREQ(CatalogError(CatalogError::Case::format).what(),
                 "El archivo de organización no pertenece a una versión compatible de ULV Fotos.");
    EXPECT_STREQ(OrganizationError("Texto propio.").what(), "Texto propio.");
}

} // namespace
} // namespace ulv
