// What the user sees when the inbox cannot do what was asked: the guide card's "Entendido" whose
// preference cannot be written, and a prepared organisation that no longer fits the open library.
// Both go through the window's sheets and alerts on a real store over fake photos.

#include "InboxWindow.h"
#include "OrganizingSupport.h"
#include "design/SheetFrame.h"
#include "inbox/views/ImportBrowser.h"
#include "inbox/views/InboxGuide.h"

#include <QAbstractButton>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace ulv {
namespace {

using test::InboxWindow;
using test::openSheet;
using test::waitUntil;

class InboxRefusals : public test::OrganizingFixture
{
protected:
    // The texts of the alerts the window showed since `from`, as "message: informative text".
    static std::vector<QString> alertsSince(InboxWindow& window, std::size_t from)
    {
        std::vector<QString> texts;
        const auto& shown = window.alerts().shown;
        for (std::size_t i = from; i < shown.size(); ++i) {
            texts.push_back(shown[i].message + ": " + shown[i].informativeText);
        }
        return texts;
    }
};

TEST_F(InboxRefusals, GuideCardStaysWithTheReasonWhenItsPreferenceCannotBeSaved)
{
    // A folder where the preference file goes: no write can replace it.
    const auto preference = data / "inbox-guide-v1.json";
    auto store = openStore();
    std::filesystem::create_directories(preference / "ajeno");
    InboxWindow window(*store);
    window.showTime();
    ImportBrowser& browser = window.browser();
    ASSERT_NE(browser.guideCard(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return browser.guideCard()->isVisible(); }));
    auto* understood = browser.guideCard()->findChild<QAbstractButton*>("inbox-guide-dismiss");
    ASSERT_NE(understood, nullptr);

    const std::size_t before = window.alerts().shown.size();
    QTest::mouseClick(understood, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window.alerts().shown.size() > before; }));
    const app::Alert& alert = window.alerts().shown.back();
    EXPECT_EQ(alert.title, "ULV Fotos");
    EXPECT_EQ(alert.buttons, QStringList{"Entendido"});
    EXPECT_TRUE(alert.informativeText.startsWith("No se pudo guardar la preferencia del aviso: "))
        << alert.informativeText.toStdString();
    EXPECT_GT(alert.informativeText.size(), QString("No se pudo guardar la preferencia del aviso: ").size())
        << "the reason follows";
    EXPECT_FALSE(store->inboxGuideDismissed());
    EXPECT_TRUE(browser.guideCard()->isVisible()) << "the card stays until its preference is kept";
    EXPECT_TRUE(std::filesystem::exists(preference / "ajeno")) << "what stood there is untouched";
    EXPECT_FALSE(store->error()) << "the alert's answer clears the error";

    // Once the place is free the same button hides the card for good.
    std::filesystem::remove_all(preference);
    QTest::mouseClick(understood, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !browser.guideCard()->isVisible(); }));
    EXPECT_TRUE(store->inboxGuideDismissed());
    EXPECT_EQ(window.alerts().shown.size(), before + 1);
    std::ifstream written(preference);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), R"({"dismissed":true})");
}

// The preview was prepared for one library; the user chose another before confirming it. The
// confirmation is refused with its reason and no file of either library or of the inbox moves.
TEST_F(InboxRefusals, PreviewPreparedForAnotherLibraryIsRefusedAndNothingMoves)
{
    const auto other = library.parent_path() / "Otra fototeca";
    std::filesystem::create_directories(other);
    test::writeFakePhotos(inbox, 2, "2023:07:14 10:00:00");
    auto store = openStore();
    InboxWindow window(*store);
    const auto inboxBefore = treeOf(inbox);

    store->previewPlacement({inbox / "f0.jpg", inbox / "f1.jpg"}, test::captureDate("2021:03:01 00:00:00"),
                            DropPrecision::month);
    ASSERT_TRUE(waitUntil([] { return openSheet("import-preview") != nullptr; }));
    design::SheetFrame* sheet = openSheet("import-preview");
    ASSERT_TRUE(store->importPlan());
    const ImportPlan prepared = *store->importPlan();
    ASSERT_EQ(prepared.items.size(), 2u);

    desktop->folders.push_back(other);
    store->chooseLibraryFolder();
    ASSERT_TRUE(
        waitUntil([&] { return store->root() == other && !store->openingLibrary() && !store->scanning(); }));
    ASSERT_EQ(openSheet("import-preview"), sheet) << "the sheet still shows the old library's plan";

    const std::size_t before = window.alerts().shown.size();
    QTest::mouseClick(sheet->findChild<QAbstractButton*>("preview-confirm"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window.alerts().shown.size() > before; }));
    EXPECT_EQ(
        alertsSince(window, before),
        std::vector<QString>{"ULV Fotos: La vista previa se preparó para otra carpeta de fotografías. No "
                             "se movió ningún archivo; vuelve a prepararla."});
    EXPECT_TRUE(waitUntil([] { return openSheet("import-preview") == nullptr; }));
    EXPECT_FALSE(store->importPlan());

    // Asked directly, the store refuses the stale plan too.
    store->confirmOrganization(prepared);
    EXPECT_FALSE(store->organizing());
    EXPECT_FALSE(store->hasOrganizationWorker());
    InboxWindow::settle();
    EXPECT_EQ(treeOf(inbox), inboxBefore);
    EXPECT_TRUE(treeOf(library).empty());
    EXPECT_TRUE(treeOf(other).empty());
    EXPECT_TRUE(store->changeHistory().empty()) << "no operation was journalled";
}

} // namespace
} // namespace ulv
