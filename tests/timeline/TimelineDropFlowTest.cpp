// Drops on a period card reach the store's drop handler with the card's start and the precision
// of the scale; refused drops reach nothing.

#include "TimelineTestSupport.h"

#include "OrganizingSupport.h"
#include "timeline/TimelineModel.h"

#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

namespace ulv {
namespace {

using test::at;
using test::writeFakePhoto;

// Builds a drop that carries the same files twice, as URLs and as text with one URL per line. The
// reader therefore has to choose one of them, or each file would count double.
std::unique_ptr<QMimeData> fileDrop(const std::vector<std::filesystem::path>& files)
{
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    QString text;
    for (const auto& file : files) {
        urls.append(QUrl::fromLocalFile(QString::fromStdString(file.string())));
        text += urls.back().toString() + "\n";
    }
    data->setUrls(urls);
    data->setText(text); // as file managers do
    return data;
}

// Builds a drop from text, with URLs only when some are given. With an empty list the URL format
// is never set, so the data looks like a plain text drag and not like an empty file drag.
std::unique_ptr<QMimeData> textDrop(const std::string& text, const std::vector<const char*>& urls = {})
{
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> list;
    for (const char* url : urls) {
        list.append(QUrl(QString::fromUtf8(url)));
    }
    if (!list.isEmpty()) {
        data->setUrls(list);
    }
    data->setText(QString::fromStdString(text));
    return data;
}

// The photos are written in the constructor, before a test body opens its store, so they are
// already in the inbox by then. The third has no date, which lets the tests show that an undated
// photo is planned like the others.
class TimelineDropFlow : public test::OrganizingFixture
{
protected:
    TimelineDropFlow()
    {
        writeFakePhoto(inbox / "a.jpg", "2023:07:14 10:00:00");
        writeFakePhoto(inbox / "b.jpg", "2022:01:01 10:00:00");
        writeFakePhoto(inbox / "c.jpg", std::nullopt);
    }
};

TEST_F(TimelineDropFlow, ThreeFilesOnAMonthCardAskForAPlanOfThatMonth)
{
    auto store = openStore();
    store->setTimelineScale(rawValue(TimeScale::months));
    store->setTimeAnchor(at("2020:08:10 12:00:00"));
    // Read after the scale and the anchor are set, so that the comparison further down shows only
    // what the drop itself changes.
    const std::optional<TimelinePeriod> periodBefore = store->timelinePeriod();
    TimelineModel model(*store);
    // The month cards run from January to December of the anchor's year and count from zero, so
    // index 2 is March 2020.
    const TimeBucket& march = model.buckets().at(2);

    // The return value only says that the drop was accepted. The plan is fetched separately with
    // awaitPlan, and has to be there before its fields can be checked.
    EXPECT_TRUE(model.drop(march.start, *fileDrop({inbox / "c.jpg", inbox / "a.jpg", inbox / "b.jpg"})));
    const std::optional<ImportPlan> plan = awaitPlan(*store);
    ASSERT_TRUE(plan);
    // The target is the start of the card, neither the anchor in August nor the photos' own dates
    // in 2022 and 2023.
    EXPECT_EQ(plan->target, at("2020:03:01 00:00:00"));
    EXPECT_EQ(plan->precision, DropPrecision::month);
    EXPECT_EQ(plan->dateMode, ImportDateMode::assignedDate);
    EXPECT_EQ(plan->items.size(), 3u);
    EXPECT_EQ(store->timelinePeriod(), periodBefore) << "a drop selects nothing";
    EXPECT_EQ(store->timeAnchor(), at("2020:08:10 12:00:00"));
}

TEST_F(TimelineDropFlow, InboxPayloadOnADayCardTakesTheDayPrecision)
{
    auto store = openStore();
    store->setTimelineScale(rawValue(TimeScale::days));
    store->setTimeAnchor(at("2020:08:10 12:00:00"));
    TimelineModel model(*store);
    // Builds a list of the form prefix, id, comma, id. The comma is left out while the text still
    // ends in the colon of the prefix, that is, before the first id only.
    std::string payload(kStagingPayload);
    for (const PhotoAsset& asset : store->stagingAssets()) {
        payload += (payload.back() == ':' ? "" : ",") + asset.id.toString();
    }
    // Day cards cover the anchor's month, August 2020, so index 4 is the 5th. The precision of the
    // plan follows the scale: day here, month in the test above.
    EXPECT_TRUE(model.drop(model.buckets().at(4).start, *textDrop(payload)));
    const std::optional<ImportPlan> plan = awaitPlan(*store);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->target, at("2020:08:05 00:00:00"));
    EXPECT_EQ(plan->precision, DropPrecision::day);
    EXPECT_EQ(plan->items.size(), 3u);
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores, as GoogleTest requires.
struct RefusedCase
{
    const char* name;
    std::string text;
    std::vector<const char*> urls;
};

// The fixture already derives from GoogleTest's Test, so the parameter comes in through
// WithParamInterface. TestWithParam would add a second Test base.
class RefusedDrop : public TimelineDropFlow, public ::testing::WithParamInterface<RefusedCase>
{};

TEST_P(RefusedDrop, ReachesNothing)
{
    auto store = openStore();
    TimelineModel model(*store);
    // Taken before the drop, because a refusal must leave the status as it was and not merely
    // avoid an error.
    const std::string status = store->status();
    EXPECT_FALSE(model.drop(model.buckets().front().start, *textDrop(GetParam().text, GetParam().urls)));
    EXPECT_FALSE(store->loadingStaging());
    // An empty result here means that no import plan came out of the refused drop.
    EXPECT_FALSE(awaitPlan(*store));
    EXPECT_FALSE(store->error());
    EXPECT_EQ(store->status(), status);
    EXPECT_TRUE(desktop->folderRequests.empty());
}

// The first three are turned down for their content. The last has a well-formed photo payload,
// which the reader lets through, and is refused because the store does not hold a photo with that
// id.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedDrop,
    ::testing::Values(
        RefusedCase{"WebLink", "https://example.com/foto.jpg", {"https://example.com/foto.jpg"}},
        RefusedCase{"FileOfAnotherHost", "file://servidor/a.jpg", {"file://servidor/a.jpg"}},
        RefusedCase{"PlainText", "vacaciones en Mérida", {}},
        RefusedCase{"PayloadWithoutKnownPhotos", "ulv-photo:6F9619FF-8B86-D011-B42D-00C04FC964FF", {}}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// Unlike the cases above, a refusal here sets an error for the user, since the payload names a
// photo the store does know.
TEST_F(TimelineDropFlow, DemonstrationPhotosAreRefusedWithTheirExplanation)
{
    PhotoStoreOptions storeOptions = options();
    storeOptions.arguments->push_back("--demo");
    // The store is built directly because the demo argument has to be in the options before
    // construction.
    PhotoStore store(data, std::nullopt, storeOptions);
    TimelineModel model(store);
    const std::string payload = std::string(kPhotoPayload) + store.catalog().assets.at(0).id.toString();
    EXPECT_FALSE(model.drop(model.buckets().front().start, *textDrop(payload)));
    EXPECT_EQ(store.error(),
              "Estas son fotografías de demostración incluidas en ULV Fotos. Puedes explorarlas; "
              "para mover fotografías, elige primero tu propia carpeta de origen como buzón.");

    // A web link is refused before the store could ask for a library folder.
    store.setError(std::nullopt);
    // The previous error was cleared first, so an error found after this drop could only come from
    // the web link.
    EXPECT_FALSE(model.drop(model.buckets().front().start,
                            *textDrop("https://example.com/a.jpg", {"https://example.com/a.jpg"})));
    EXPECT_TRUE(desktop->folderRequests.empty());
    EXPECT_FALSE(store.error());
}

} // namespace
} // namespace ulv
