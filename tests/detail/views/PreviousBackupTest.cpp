// "Ver respaldo anterior" in the information panel: a photo whose date a confirmed change set opens
// the backup folder of that very change, which holds the photo's original as it was.

#include "OrganizingSupport.h"
#include "detail/views/InfoPanel.h"
#include "detail/views/PhotoDetail.h"
#include "organizer/JournalRestore.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace ulv {
namespace {

using test::captureDate;
using test::waitUntil;

class PreviousBackup : public test::OrganizingFixture
{
protected:
    // Drops one inbox photo on the month of `target`, confirms it, and returns its change.
    ChangeJournal dateOnMonth(PhotoStore& store, const std::string& name, const std::string& target)
    {
        // Counted before the placement, so that the wait below ends only once this change has
        // joined the history; front() could otherwise be an earlier one.
        const std::size_t before = store.changeHistory().size();
        store.previewPlacement({inbox / name}, captureDate(target), DropPrecision::month);
        const std::optional<ImportPlan> plan = awaitPlan(store);
        // A non-fatal check, because gtest's ASSERT macros cannot be used in a method that returns
        // a value; without a plan the caller gets an empty journal.
        EXPECT_TRUE(plan && plan->items.size() == 1) << name;
        if (!plan) {
            return {};
        }
        confirmAndWait(store, *plan);
        awaitHistory(store, before + 1);
        return store.changeHistory().front();
    }

    // Empty while the catalog holds no such dated photo, so a caller can poll it. The path is
    // matched by its end, so no name used here may be the ending of another.
    static std::optional<PhotoAsset> organised(const PhotoStore& store, const std::string& name)
    {
        for (const PhotoAsset& photo : store.catalog().assets) {
            if (photo.relativePath.ends_with(name) && photo.personal.dateAssignment) {
                return photo;
            }
        }
        return std::nullopt;
    }
};

TEST_F(PreviousBackup, EachPhotoOpensTheBackupOfTheChangeThatDatedIt)
{
    test::writeFakePhoto(inbox / "a.jpg", "2023:07:14 10:00:00");
    test::writeFakePhoto(inbox / "b.jpg", "2019:02:03 08:30:00");
    auto store = openStore();
    const ChangeJournal first = dateOnMonth(*store, "a.jpg", "2021:03:01 00:00:00");
    const ChangeJournal second = dateOnMonth(*store, "b.jpg", "2022:05:01 00:00:00");
    ASSERT_NE(first.id, second.id);
    // The history has been awaited, the catalog not yet; the loop below dereferences both results
    // without a check.
    ASSERT_TRUE(waitUntil([&] { return organised(*store, "a.jpg") && organised(*store, "b.jpg"); }));

    PhotoDetail screen(*store);
    screen.resize(1100, 760);
    screen.show();
    struct Case
    {
        std::string name;
        const ChangeJournal& change;
        std::string previousCapture;
    };
    // The older change comes first, so a button that opened the latest backup would fail on a.jpg.
    for (const Case& photo :
         {Case{"a.jpg", first, "2023:07:14 10:00:00"}, Case{"b.jpg", second, "2019:02:03 08:30:00"}}) {
        const PhotoAsset shown = *organised(*store, photo.name);
        EXPECT_EQ(shown.personal.dateAssignment->backupBatch, photo.change.id) << photo.name;
        store->focusPhoto(shown.id);
        auto* panel = screen.findChild<InfoPanel*>("infoPanel");
        ASSERT_NE(panel, nullptr);
        QPushButton* reveal = nullptr;
        // The button is looked up on each poll and must have an area, since the click lands at its
        // centre.
        ASSERT_TRUE(waitUntil([&] {
            reveal = panel->findChild<QPushButton*>("revealBackup");
            return reveal != nullptr && reveal->isVisible() && !reveal->rect().isEmpty();
        })) << photo.name;
        // Openings add up over the two photos, so each click is checked against the count just
        // before it.
        const std::size_t opened = desktop->opened.size();
        QTest::mouseClick(reveal, Qt::LeftButton);
        ASSERT_EQ(desktop->opened.size(), opened + 1) << photo.name;

        const std::filesystem::path folder = desktop->opened.back();
        EXPECT_EQ(folder, data / "Changes" / photo.change.id.toString()) << photo.name;
        ASSERT_EQ(photo.change.records.size(), 1u);
        const ChangeRecord& record = photo.change.records.front();
        EXPECT_EQ(record.source, inbox / photo.name);
        // For a.jpg the backup must still say 14 July 2023, though the change dated the photo in
        // March 2021.
        EXPECT_EQ(test::fakeCaptureText(backupPathOf(folder, record)), photo.previousCapture)
            << photo.name << ": the folder keeps the original as it was before its date changed";
    }
}

} // namespace
} // namespace ulv
