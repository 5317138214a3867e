// Drops on a period card as the window delivers them: what the card lets in while dragging, and
// what reaches the store when it is dropped.

#include "ScreenFixture.h"

#include "OrganizingSupport.h"
#include "timeline/views/PeriodCard.h"
#include "timeline/views/PeriodStrip.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

namespace ulv {
namespace {

using test::at;
using test::ShownScreen;

// Puts three photo files in the inbox: two with capture dates in different years and one without
// any. None is from the period the drop aims at, so a plan's target can only come from the card.
class CardDrop : public test::OrganizingFixture
{
protected:
    CardDrop()
    {
        test::writeFakePhoto(inbox / "a.jpg", "2023:07:14 10:00:00");
        test::writeFakePhoto(inbox / "b.jpg", "2022:01:01 10:00:00");
        test::writeFakePhoto(inbox / "c.jpg", std::nullopt);
    }

    // Drags `data` over the card and drops it; whether the card let it in while dragging, and
    // whether it took the drop.
    static std::pair<bool, bool> dragAndDrop(PeriodCard* card, const QMimeData& data)
    {
        // The same point serves both events, so the drop lands where the drag entered.
        const QPoint point(90, 90);
        // The events keep only a pointer to the data, which therefore has to outlive both calls.
        QDragEnterEvent enter(point, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(card, &enter);
        QDropEvent drop(QPointF(point), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                        Qt::NoModifier);
        // sendEvent returns after the card has handled the event, so the accepted flags are final
        // when they are read below.
        QApplication::sendEvent(card, &drop);
        return {enter.isAccepted(), drop.isAccepted()};
    }
};

TEST_F(CardDrop, ThreeFilesFromTheFileManagerOnTheMarchCardAskForAPlanOfMarch)
{
    auto store = openStore();
    // With the anchor in September 2021 the months strip runs from January to December of that
    // year, so card 2 is March 2021.
    store->setTimelineScale(rawValue(TimeScale::months));
    store->setTimeAnchor(at("2021:09:01 00:00:00"));
    ShownScreen shown(*store);
    QMimeData fromFileManager;
    QList<QUrl> urls;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        urls.append(QUrl::fromLocalFile(QString::fromStdString((inbox / name).string())));
    }
    fromFileManager.setUrls(urls);
    // The text must not outweigh the file URLs beside it: text that is no photo payload is
    // refused, as the next test shows.
    fromFileManager.setText(urls.front().toString()); // as file managers do

    const auto [entered, dropped] = dragAndDrop(shown.screen().strip()->cards().at(2), fromFileManager);
    EXPECT_TRUE(entered);
    EXPECT_TRUE(dropped);
    const std::optional<ImportPlan> plan = awaitPlan(*store);
    ASSERT_TRUE(plan);
    // The target is the card's month, neither the anchor's September nor the files' own 2022 and
    // 2023.
    EXPECT_EQ(plan->target, at("2021:03:01 00:00:00"));
    EXPECT_EQ(plan->precision, DropPrecision::month);
    // The file without a capture date is planned like the others.
    EXPECT_EQ(plan->items.size(), 3u);
    EXPECT_FALSE(store->timelinePeriod()) << "the drop selects no period";
}

TEST_F(CardDrop, LinksAndTextAreTurnedAwayAndReachNothing)
{
    auto store = openStore();
    ShownScreen shown(*store);
    PeriodCard* card = shown.screen().strip()->cards().front();
    QMimeData link;
    link.setUrls({QUrl("https://example.com/foto.jpg")});
    link.setText("https://example.com/foto.jpg");
    QMimeData text;
    text.setText("Vacaciones 2019");
    // Web links and plain text are refused already at the enter event, so the user sees during the
    // drag that nothing will happen.
    for (const QMimeData* refused : {&link, &text}) {
        const auto [entered, dropped] = dragAndDrop(card, *refused);
        EXPECT_FALSE(entered);
        EXPECT_FALSE(dropped);
    }
    EXPECT_FALSE(store->loadingStaging());
    // Waiting for a plan also gives a wrongly started import time to show itself; the checks after
    // it then find no error and no folder request.
    EXPECT_FALSE(awaitPlan(*store));
    EXPECT_FALSE(store->error());
    EXPECT_TRUE(desktop->folderRequests.empty());
}

TEST_F(CardDrop, DemonstrationPhotosShowWhyTheyCannotBeOrganised)
{
    PhotoStoreOptions storeOptions = options();
    // The argument has to be there before the store is built from these options.
    storeOptions.arguments->push_back("--demo");
    PhotoStore store(data, std::nullopt, storeOptions);
    ShownScreen shown(store);
    QMimeData payload;
    // A dragged photo travels as text: the payload prefix followed by the photo's id.
    payload.setText(
        QString::fromStdString(std::string(kPhotoPayload) + store.catalog().assets.at(0).id.toString()));
    const auto [entered, dropped] = dragAndDrop(shown.screen().strip()->cards().front(), payload);
    EXPECT_TRUE(entered);
    // The card lets a photo payload in while dragging, so the refusal comes only at the drop, as
    // an error in the store that tells the user what to do first.
    EXPECT_FALSE(dropped);
    EXPECT_EQ(store.error(),
              "Estas son fotografías de demostración incluidas en ULV Fotos. Puedes explorarlas; "
              "para mover fotografías, elige primero tu propia carpeta de origen como buzón.");
}

} // namespace
} // namespace ulv
