// The saved inbox state, the timeline period and the inbox photo list.

#include "StoreTestSupport.h"

#include "platform/IcuDates.h"
#include "store/Bookmark.h"
#include "store/InboxPreferences.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace ulv {
namespace {

using test::makeAsset;
using test::readFile;
using test::TempDir;
using test::testOptions;
using test::writeFile;

// Checks how a PhotoStore restores its saved inbox position and writes it back, and how the
// timeline period, the inbox list and the folder status texts are worked out. The restoring tests
// put a JSON file in a temporary data directory, build a store over it and read the result through
// the store's getters. The saving tests go the other way: they change the store, then decode the
// file it wrote. Periods, photo filters and status texts are tested as plain values, without a
// store.
class InboxState : public ::testing::Test
{
protected:
    TempDir dir;
    // Built from dir, so it has to be declared after it: members are initialised in the order of
    // declaration.
    std::filesystem::path data = dir / "data";

    // The file has to be written before the store is constructed, because the tests expect the
    // restored values as soon as the constructor returns. A second call in one test replaces the
    // file and gives an independent store over the same directory.
    std::unique_ptr<PhotoStore> storeWithState(const std::string& text)
    {
        writeFile(data / "inbox-state.json", text);
        return std::make_unique<PhotoStore>(data, std::nullopt, testOptions({"--demo"}));
    }
};

// A scale as it stands in the file, and the one the store must report after reading it.
struct ScaleCase
{
    int stored;
    int restored;
};

// InboxState already derives from testing::Test, so only the parameter interface is added here;
// TestWithParam would bring in a second Test base.
class InboxStateScale : public InboxState, public ::testing::WithParamInterface<ScaleCase>
{};

// A number outside 0 to 5 is moved to the nearest end and does not make the file invalid: 9 is
// restored as 5 and -3 as 0, while 0, 2 and 5 stay as they are.
TEST_P(InboxStateScale, IsClampedToTheSixScales)
{
    auto store =
        storeWithState(R"({"anchor":0,"inboxMode":true,"scale":)" + std::to_string(GetParam().stored) + "}");
    EXPECT_EQ(store->timelineScale(), GetParam().restored);
}

INSTANTIATE_TEST_SUITE_P(Cases, InboxStateScale,
                         ::testing::Values(ScaleCase{9, 5}, ScaleCase{-3, 0}, ScaleCase{0, 0},
                                           ScaleCase{5, 5}, ScaleCase{2, 2}));

// A period needs both its start and its precision. With only periodStart present the store has no
// period, yet anchor, mode and scale are still applied. A precision that is present but unknown is
// treated more strictly: it discards the whole file, as the unknownPrecision case below shows.
TEST_F(InboxState, PeriodStartWithoutPrecisionLeavesThePeriodAndRestoresTheRest)
{
    auto store = storeWithState(R"({"anchor":1000.5,"inboxMode":false,"periodStart":5000,"scale":1})");
    // The fraction shows that the anchor is not rounded to a whole number on the way in.
    EXPECT_EQ(store->timeAnchor(), Date{1000.5});
    EXPECT_FALSE(store->inboxMode());
    EXPECT_EQ(store->timelineScale(), 1);
    EXPECT_FALSE(store->timelinePeriod());
    EXPECT_EQ(store->destination(), Destination::time) << "the saved state was read, even without a bookmark";
}

// The name becomes part of the test's name, and the text is the whole content of the state file.
struct IgnoredFileCase
{
    const char* name;
    const char* text;
};

class InboxStateIgnored : public InboxState, public ::testing::WithParamInterface<IgnoredFileCase>
{};

// Nothing is taken from a file that fails to decode, not even its readable fields. The JSON cases
// store inboxMode false, and where they have a scale it is 1, so a partly applied file would show
// against the defaults checked here: scale 4, inbox mode on and the photos destination.
TEST_P(InboxStateIgnored, FileThatDoesNotDecodeIsIgnoredAsAWhole)
{
    auto store = storeWithState(GetParam().text);
    EXPECT_EQ(store->timelineScale(), 4);
    EXPECT_TRUE(store->inboxMode());
    EXPECT_EQ(store->destination(), Destination::photos);
    EXPECT_EQ(store->timeAnchor(), appCalendar().date(2026, 11, 5, 14));
    // Start-up must not write defaults over a file it could not decode; its content stays byte for
    // byte.
    EXPECT_EQ(readFile(data / "inbox-state.json"), GetParam().text);
}

// Each JSON case spoils one thing in an otherwise acceptable state, and the last is not JSON at
// all. The lambda turns the case name into the test name, so names may hold only letters, digits
// and underscores and must differ from one another.
INSTANTIATE_TEST_SUITE_P(
    Cases, InboxStateIgnored,
    ::testing::Values(
        IgnoredFileCase{"unknownPrecision",
                        R"({"anchor":0,"inboxMode":false,"periodStart":0,"precision":"Week","scale":1})"},
        IgnoredFileCase{"noScale", R"({"anchor":0,"inboxMode":false})"},
        IgnoredFileCase{"wrongType", R"({"anchor":"hoy","inboxMode":false,"scale":1})"},
        IgnoredFileCase{"badBookmark", R"({"anchor":0,"bookmark":"***","inboxMode":false,"scale":1})"},
        IgnoredFileCase{"notJson", "inbox"}),
    [](const auto& param) { return std::string(param.param.name); });

// A bookmark that decodes but leads nowhere does not invalidate the file. The store reports a
// failed scan, has no staging root and holds on to the bookmark data.
TEST_F(InboxState, InboxFolderThatCannotBeReachedShowsAsAFailedScan)
{
    InboxPreferences saved;
    saved.anchor = Date{0};
    saved.bookmark = makeBookmark(dir.path());
    saved.lastPath = "/media/usb/Buzón";
    saved.bookmark->back() = '#'; // the path no longer names a folder
    auto store = storeWithState(encodeInboxPreferences(saved));
    // The path in the message comes from lastPath, not from the bookmark: the bookmark was made
    // for the temporary folder, which is a different path.
    EXPECT_EQ(
        store->stagingScanState(),
        FolderPreviewState::failed("Vuelve a elegir tu buzón para reconectar la carpeta: /media/usb/Buzón"));
    EXPECT_FALSE(store->stagingRoot());
    EXPECT_EQ(store->inboxBookmark(), saved.bookmark) << "the data is kept";

    // Without a remembered path the message falls back to the words "carpeta anterior".
    saved.lastPath.reset();
    auto without = storeWithState(encodeInboxPreferences(saved));
    EXPECT_EQ(without->stagingScanState().statusText(),
              "Vuelve a elegir tu buzón para reconectar la carpeta: carpeta anterior");
}

// A matching path is not enough to accept a folder as the inbox. The bookmarked folder is renamed
// to "unidad" and a new, empty one is created under the old name, so the path exists but leads to
// a different folder.
TEST_F(InboxState, AnotherFolderAtTheInboxPathIsNotReadAndTheBookmarkIsKept)
{
    // A drive that is not mounted leaves its empty mount point where the inbox was.
    const std::filesystem::path inbox = dir / "Buzón";
    std::filesystem::create_directories(inbox);
    InboxPreferences saved;
    saved.anchor = Date{0};
    saved.bookmark = makeBookmark(inbox);
    saved.lastPath = inbox.string();
    std::filesystem::rename(inbox, dir / "unidad");
    std::filesystem::create_directories(inbox);
    // Makes sure the setup really gives a bookmark that still resolves but is stale; otherwise the
    // checks below would be testing some other case.
    ASSERT_TRUE(resolveBookmark(*saved.bookmark)->stale);
    const std::string text = encodeInboxPreferences(saved);
    auto store = storeWithState(text);
    EXPECT_FALSE(store->stagingRoot());
    EXPECT_EQ(store->stagingScanState(),
              FolderPreviewState::failed("La carpeta del buzón («" + inbox.string() +
                                         "») ya no está donde estaba o fue sustituida: elígela de nuevo."));
    EXPECT_EQ(store->destination(), Destination::time);
    EXPECT_EQ(readFile(data / "inbox-state.json"), text) << "the restore itself writes nothing";
    // Changing the mode makes the store write its state, and the file is read back straight after
    // the call. The bookmark must survive this write although the store has no staging root at
    // this point.
    store->setInboxMode(false);
    const InboxPreferences written = decodeInboxPreferences(readFile(data / "inbox-state.json"));
    EXPECT_EQ(written.bookmark, saved.bookmark)
        << "kept, so the folder is found again once its drive is back";
}

TEST_F(InboxState, FailedWriteIsReportedInTheStatusLine)
{
    auto store = std::make_unique<PhotoStore>(data, std::nullopt, testOptions({"--demo"}));
    // A directory with something in it now holds the file's name, so a plain file can be neither
    // opened for writing there nor renamed over it. It is made after the store, so that only the
    // later write runs into it.
    std::filesystem::create_directories(data / "inbox-state.json" / "x");
    store->setTimelineScale(1);
    EXPECT_EQ(store->status(), "No se pudo recordar la posición del buzón");
}

// One selection changes three things together: the period, the anchor and the mode, which leaves
// the inbox. The same three must then be found in the file.
TEST_F(InboxState, SelectingAPeriodSavesPeriodAnchorAndMode)
{
    auto store = std::make_unique<PhotoStore>(data, std::nullopt, testOptions({"--demo"}));
    const Date date = appCalendar().date(2024, 3, 20, 15, 42, 10);
    store->selectTimelinePeriod(date, DropPrecision::week);
    ASSERT_TRUE(store->timelinePeriod());
    // 20 March 2024 is a Wednesday, so its week starts on Monday the 18th at midnight. The anchor
    // keeps the exact moment, 15:42:10, and is not moved to the start of the period.
    EXPECT_EQ(store->timelinePeriod()->start, appCalendar().date(2024, 3, 18));
    EXPECT_EQ(store->timeAnchor(), date);
    EXPECT_FALSE(store->inboxMode());
    const InboxPreferences written = decodeInboxPreferences(readFile(data / "inbox-state.json"));
    EXPECT_EQ(written.periodStart, appCalendar().date(2024, 3, 18));
    EXPECT_EQ(written.precision, DropPrecision::week);
    EXPECT_EQ(written.anchor, date);
    EXPECT_FALSE(written.inboxMode);
    // No inbox was ever chosen in this test, so neither a bookmark nor a path may be written.
    EXPECT_FALSE(written.bookmark);
    EXPECT_FALSE(written.lastPath);
}

// The title and bounds expected for one precision. The end is exclusive: it is the first moment of
// the next period.
struct PeriodCase
{
    DropPrecision precision;
    const char* title;
    Date start;
    Date end;
};

class TimelinePeriods : public ::testing::TestWithParam<PeriodCase>
{};

// Every case starts from the same moment, 17 March 2024 at 14:05:30, and only the precision
// varies. The start is that moment cut down to the precision: the hour begins at 14:00 and the
// minute at 14:05.
TEST_P(TimelinePeriods, HoldTheDateAndHaveSpanishTitles)
{
    const TimelinePeriod period(appCalendar().date(2024, 3, 17, 14, 5, 30), GetParam().precision);
    EXPECT_EQ(period.start, GetParam().start);
    EXPECT_EQ(period.end, GetParam().end);
    EXPECT_EQ(period.title(), GetParam().title);
}

// The expected bounds come from this calendar and the tested date from appCalendar(), so the cases
// hold only while both give the same instant for the same date and time.
const AppCalendar kCalendar;

// The week's title names its last day, Sunday the 17th, whereas its end is the midnight after it,
// the 18th.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimelinePeriods,
    ::testing::Values(PeriodCase{DropPrecision::year, "2024", kCalendar.date(2024, 1, 1),
                                 kCalendar.date(2025, 1, 1)},
                      PeriodCase{DropPrecision::month, "marzo 2024", kCalendar.date(2024, 3, 1),
                                 kCalendar.date(2024, 4, 1)},
                      // 17 March 2024 is a Sunday: its week began on Monday the 11th.
                      PeriodCase{DropPrecision::week, "Semana del 11 mar al 17 mar 2024",
                                 kCalendar.date(2024, 3, 11), kCalendar.date(2024, 3, 18)},
                      PeriodCase{DropPrecision::day, "17 de marzo de 2024", kCalendar.date(2024, 3, 17),
                                 kCalendar.date(2024, 3, 18)},
                      PeriodCase{DropPrecision::hour, "17 mar 2024 · 14:00", kCalendar.date(2024, 3, 17, 14),
                                 kCalendar.date(2024, 3, 17, 15)},
                      PeriodCase{DropPrecision::minute, "17 mar 2024 · 14:05",
                                 kCalendar.date(2024, 3, 17, 14, 5), kCalendar.date(2024, 3, 17, 14, 6)}));

// The period runs from 14:00 up to but not including 15:00, so a photo at 14:00:00 is kept, one at
// 14:59:59 too, and one at 15:00:00 is not.
TEST(PhotosInPeriod, KeepsVisibleDatedPhotosFromStartToBeforeEnd)
{
    const TimelinePeriod period(appCalendar().date(2024, 3, 17, 14), DropPrecision::hour);
    std::vector<PhotoAsset> assets = {
        makeAsset("start.jpg", "2024:03:17 14:00:00"),   makeAsset("end.jpg", "2024:03:17 15:00:00"),
        makeAsset("inside.jpg", "2024:03:17 14:59:59"),  makeAsset("hidden.jpg", "2024:03:17 14:10:00"),
        makeAsset("missing.jpg", "2024:03:17 14:20:00"), makeAsset("undated.jpg")};
    // The hidden and the missing photo have times inside the hour, so nothing but these flags can
    // leave them out. The indexes follow the order of the list above.
    assets[3].personal.hidden = true;
    assets[4].state = AssetState::missing;
    const std::vector<PhotoAsset> kept = photosInPeriod(assets, period);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].relativePath, "start.jpg");
    EXPECT_EQ(kept[1].relativePath, "inside.jpg");
    // No period means no photos, not all of them.
    EXPECT_TRUE(photosInPeriod(assets, std::nullopt).empty());
}

// Staging paths are relative to the inbox and catalog paths to the library, so the two can be
// compared only as full locations: "a.jpg" in the inbox and "Buzón/a.jpg" in the library are one
// file here.
TEST(InboxPhotos, LeaveOutHiddenFilesAndFilesTheCatalogHoldsAsOrganised)
{
    TempDir dir;
    const std::filesystem::path library = dir / "Fotos";
    const std::filesystem::path inbox = library / "Buzón";
    std::filesystem::create_directories(inbox);
    std::filesystem::create_symlink(inbox, dir / "enlace");

    std::vector<PhotoAsset> staging = {makeAsset("a.jpg"), makeAsset("b.jpg"), makeAsset("oculta.jpg")};
    staging[2].personal.hidden = true;
    PhotoAsset organised = makeAsset("Buzón/a.jpg");
    // The date assignment is what marks this asset as organised, and so takes a.jpg off the inbox
    // list.
    organised.personal.dateAssignment = DateAssignment{std::nullopt, Date{}, Date{}, Uuid::random()};
    PhotoAsset organisedButMissing = makeAsset("Buzón/b.jpg");
    organisedButMissing.personal.dateAssignment = organised.personal.dateAssignment;
    // The same assignment, but the catalog holds this file as missing, so b.jpg in the inbox must
    // still be offered.
    organisedButMissing.state = AssetState::missing;
    const std::vector<PhotoAsset> catalog = {organised, organisedButMissing};

    // The inbox reached through a link is the same folder.
    std::vector<PhotoAsset> inboxList = computeInboxPhotos(staging, dir / "enlace", catalog, library);
    ASSERT_EQ(inboxList.size(), 1u);
    EXPECT_EQ(inboxList[0].relativePath, "b.jpg");
    // Without an inbox root, or without a library root as in the next call, there is no location
    // to compare and nothing counts as organised. Both a.jpg and b.jpg remain, and the hidden file
    // is still left out.
    inboxList = computeInboxPhotos(staging, std::nullopt, catalog, library);
    EXPECT_EQ(inboxList.size(), 2u);
    inboxList = computeInboxPhotos(staging, inbox, catalog, std::nullopt);
    EXPECT_EQ(inboxList.size(), 2u);
    // A library inside the inbox folder: the same file seen from the inbox.
    const std::vector<PhotoAsset> wide = {makeAsset("Fotos/Buzón/a.jpg"), makeAsset("otra.jpg")};
    inboxList = computeInboxPhotos(wide, dir.path(), catalog, library);
    ASSERT_EQ(inboxList.size(), 1u);
    EXPECT_EQ(inboxList[0].relativePath, "otra.jpg");
}

// Follows one store through changes of its staging assets, a repeated scan of the same folder and
// a scan asked for during an organisation. The steps build on each other, so their order matters.
TEST_F(InboxState, InboxListIsCachedAndFollowsItsInputs)
{
    auto store = std::make_unique<PhotoStore>(data, std::nullopt, testOptions({"--demo"}));
    const std::filesystem::path inbox = dir / "Buzón";
    std::filesystem::create_directories(inbox);
    store->startStagingScan(inbox);
    EXPECT_EQ(store->stagingRoot(), inbox);
    ASSERT_TRUE(store->inboxBookmark());
    const std::string bookmark = *store->inboxBookmark();
    store->setStagingAssets({makeAsset("a.jpg"), makeAsset("b.jpg")});
    EXPECT_EQ(store->inboxPhotos().size(), 2u);
    // The same data pointer on two calls shows that the list is not built again while its inputs
    // stay the same.
    const PhotoAsset* first = store->inboxPhotos().data();
    EXPECT_EQ(store->inboxPhotos().data(), first);
    store->setStagingAssets({makeAsset("a.jpg")});
    EXPECT_EQ(store->inboxPhotos().size(), 1u);

    // A hidden file is left out of a list of its own; a receiver of the change already sees it.
    std::vector<std::size_t> seenOnChange;
    // The handler reads the list while the signal is being sent, so the cached list must be out of
    // date before the signal goes out. The sizes expected below, 2 and then 1, belong to the new
    // assets; a stale cache would give the size from before.
    const auto connection = QObject::connect(store.get(), &PhotoStore::stagingAssetsChanged,
                                             [&] { seenOnChange.push_back(store->inboxPhotos().size()); });
    // The hidden file stands in the middle, so leaving it out moves c.jpg from index 2 to index 1.
    std::vector<PhotoAsset> withHidden = {makeAsset("a.jpg"), makeAsset("oculta.jpg"), makeAsset("c.jpg")};
    withHidden[1].personal.hidden = true;
    store->setStagingAssets(withHidden);
    ASSERT_EQ(store->inboxPhotos().size(), 2u);
    EXPECT_EQ(store->inboxPhotos()[1].relativePath, "c.jpg");
    EXPECT_NE(store->inboxPhotos().data(), store->stagingAssets().data());
    store->setStagingAssets({makeAsset("a.jpg")});
    EXPECT_EQ(seenOnChange, (std::vector<std::size_t>{2, 1}));
    // The handler refers to seenOnChange, which is declared after the store and destroyed before
    // it, and the scans below are not meant to add to it.
    QObject::disconnect(connection);

    // Reading the same folder again keeps its bookmark and empties the list; here another folder
    // has taken its place, so the bookmark shows it and nothing is read.
    std::filesystem::rename(inbox, dir / "Antiguo");
    std::filesystem::create_directories(inbox);
    // The extra "." spells the same folder differently. The store must recognise it and keep the
    // old bookmark; a new one would describe the replacement folder and accept it as the inbox.
    store->startStagingScan(dir / "Buzón" / ".");
    EXPECT_EQ(store->inboxBookmark(), bookmark);
    EXPECT_TRUE(store->inboxPhotos().empty());
    EXPECT_EQ(store->stagingScanState().kind(), FolderPreviewState::Kind::failed);

    // During an organisation a request for another inbox is ignored, so the root stays where it
    // was.
    store->setOrganizing(true);
    store->startStagingScan(dir / "Antiguo");
    EXPECT_EQ(store->stagingRoot(), inbox);
}

// Cancelling turns a loading state into a cancelled one that carries its available count, 2 here,
// not the 5 read or the 10 in total. The second call finds nothing loading and leaves the state
// alone.
TEST_F(InboxState, CancellingAScanThatIsLoadingKeepsWhatArrived)
{
    auto store = std::make_unique<PhotoStore>(data, std::nullopt, testOptions({"--demo"}));
    store->setStagingAssets({makeAsset("a.jpg"), makeAsset("b.jpg")});
    store->setStagingScanState(FolderPreviewState::loading(5, 10, 2));
    store->cancelStagingScan();
    EXPECT_EQ(store->stagingScanState(), FolderPreviewState::cancelled(2));
    EXPECT_EQ(store->stagingScanState().statusText(), "Lectura detenida · 2 archivos disponibles");
    store->cancelStagingScan();
    EXPECT_EQ(store->stagingScanState(), FolderPreviewState::cancelled(2));
}

struct StatusTextCase
{
    FolderPreviewState state;
    std::string text;
};

class FolderPreviewStatusText : public ::testing::TestWithParam<StatusTextCase>
{};

// Loading with a total of zero reads as still searching. For a finished scan the text starts from
// the second count: ready(9, 7, 2, 1) gives 7 found, 2 without access and 1 without preview. The
// first number is not shown, and the later parts are dropped when they are zero.
TEST_P(FolderPreviewStatusText, ReadsAsTheCountsAgree)
{
    EXPECT_EQ(GetParam().state.statusText(), GetParam().text);
}

// A count of one takes the singular, zero and many the plural.
INSTANTIATE_TEST_SUITE_P(
    Counts, FolderPreviewStatusText,
    ::testing::Values(
        StatusTextCase{FolderPreviewState::idle(), "Elige una carpeta con fotografías o vídeos."},
        StatusTextCase{FolderPreviewState::loading(0, 0, 0), "Buscando fotos y vídeos…"},
        StatusTextCase{FolderPreviewState::loading(3, 10, 2), "Leyendo 3 de 10 · 2 disponibles"},
        StatusTextCase{FolderPreviewState::loading(1, 10, 1), "Leyendo 1 de 10 · 1 disponible"},
        StatusTextCase{FolderPreviewState::loading(1, 10, 0), "Leyendo 1 de 10 · 0 disponibles"},
        StatusTextCase{FolderPreviewState::ready(1, 1, 0, 0), "1 archivo encontrado"},
        StatusTextCase{FolderPreviewState::ready(1, 0, 1, 0), "0 archivos encontrados · 1 sin acceso"},
        StatusTextCase{FolderPreviewState::ready(9, 7, 2, 1),
                       "7 archivos encontrados · 2 sin acceso · 1 sin vista previa"},
        StatusTextCase{FolderPreviewState::cancelled(1), "Lectura detenida · 1 archivo disponible"},
        StatusTextCase{FolderPreviewState::cancelled(2), "Lectura detenida · 2 archivos disponibles"}));

// The two states differ only in the last count, which must take part in the comparison.
TEST(FolderPreviewStates, DifferInWhatTheyCount)
{
    EXPECT_NE(FolderPreviewState::ready(9, 7, 2, 1), FolderPreviewState::ready(9, 7, 2, 0));
}

} // namespace
} // namespace ulv
