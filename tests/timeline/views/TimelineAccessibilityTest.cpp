// What screen readers and UI tests find of the timeline: the period strip as a list of cards that
// say when they are selected, and the life strip as a group of year buttons.

#include "ScreenFixture.h"

#include "timeline/views/LifeStrip.h"
#include "timeline/views/PeriodCard.h"
#include "timeline/views/PeriodStrip.h"

#include <QAccessible>

#include <gtest/gtest.h>

namespace ulv {
namespace {

using test::at;
using test::ShownScreen;

// The first interface of that name below `root`, depth first; null when there is none.
QAccessibleInterface* findNamed(QAccessibleInterface* root, const QString& name)
{
    // The null check also ends the recursion: the loop below passes a null child straight back in
    // here instead of skipping it.
    if (root == nullptr) {
        return nullptr;
    }
    for (int index = 0; index < root->childCount(); ++index) {
        QAccessibleInterface* child = root->child(index);
        // A child's own name is compared before its descendants are searched, and the name of
        // `root` itself is never compared.
        if (child != nullptr && child->text(QAccessible::Name) == name) {
            return child;
        }
        if (QAccessibleInterface* below = findNamed(child, name)) {
            return below;
        }
    }
    return nullptr;
}

class TimelineAccessibility : public ::testing::Test
{
protected:
    test::TempDir dir;
    // Declared after `dir`, so the store is destroyed before the directory it was given. Two
    // photos fall in March 2026 and one in July, which is where the count of 2 in March's name
    // comes from.
    std::unique_ptr<PhotoStore> store = test::storeWithPhotos(
        dir / "data", {"2026:03:15 10:42:00", "2026:03:20 09:00:00", "2026:07:04 12:00:00"},
        LifeProfile{at("2024:05:04 00:00:00")});

    void SetUp() override
    {
        // Runs before the test body builds its ShownScreen, so the screen opens on months, around
        // July 2026, with no period selected.
        store->setTimelineScale(rawValue(TimeScale::months));
        store->setTimeAnchor(at("2026:07:15 00:00:00"));
        store->setTimelinePeriod(std::nullopt);
    }
};

TEST_F(TimelineAccessibility, APeriodCardIsFoundByItsNameAndSaysWhetherItIsSelected)
{
    ShownScreen shown(*store);
    QAccessibleInterface* strip = QAccessible::queryAccessibleInterface(shown.screen().strip());
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->role(), QAccessible::List);
    EXPECT_EQ(strip->text(QAccessible::Name), "Periodos");

    QAccessibleInterface* march = findNamed(strip, "Seleccionar marzo 2026, 2 fotografías");
    ASSERT_NE(march, nullptr);
    // The casts and reads below need a live object behind the interface; this stops the test if it
    // is not a PeriodCard.
    ASSERT_NE(qobject_cast<PeriodCard*>(march->object()), nullptr);
    EXPECT_EQ(march->object()->objectName(), "timeline-period-1772323200");
    EXPECT_EQ(march->role(), QAccessible::ListItem);
    EXPECT_TRUE(march->state().selectable);
    EXPECT_FALSE(march->state().selected);

    // The selection is made in the store, not by a click, so this checks that the screen follows
    // the store. `march` is read again without a new search, so the same card must still exist
    // after the change.
    store->selectTimelinePeriod(at("2026:03:01 00:00:00"), DropPrecision::month);
    ShownScreen::settle();
    EXPECT_TRUE(march->state().selected);
}

TEST_F(TimelineAccessibility, TheLifeStripIsAGroupOfYearButtons)
{
    ShownScreen shown(*store);
    QAccessibleInterface* life = QAccessible::queryAccessibleInterface(shown.screen().lifeStrip());
    ASSERT_NE(life, nullptr);
    EXPECT_EQ(life->role(), QAccessible::Grouping);
    EXPECT_EQ(life->text(QAccessible::Name), "Tu vida");
    // No photo of the fixture is from 2025: the year lies between the profile's 2024 and the
    // photos' 2026, and must have a button all the same.
    QAccessibleInterface* year = findNamed(life, "2025");
    ASSERT_NE(year, nullptr);
    EXPECT_EQ(year->role(), QAccessible::Button);
}

} // namespace
} // namespace ulv
