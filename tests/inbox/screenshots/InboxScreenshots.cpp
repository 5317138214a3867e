// Draws the inbox pane under the timeline, the organisation preview, the change history, the
// capture-date details, "Tu manera de organizar" and the inbox whose folder is gone into PNG files,
// from a scratch library and inbox of pictures made here and tagged with ExifTool:
// `ulv_inbox_screenshots <folder>`.
// scripts/screenshots.sh runs it with the other screens.

#include "InboxWindow.h"
#include "OrganizingSupport.h"
#include "StoreTestSupport.h"
#include "design/SectionedGrid.h"
#include "design/SheetFrame.h"
#include "design/Typography.h"
#include "inbox/InboxBrowserModel.h"
#include "inbox/InboxBrowserRules.h"
#include "inbox/views/ImportBrowser.h"
#include "inbox/views/InboxGridSource.h"
#include "support/MediaFixtures.h"
#include "timeline/views/TimelineScreen.h"

#include <QApplication>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSplitter>

#include <cstdio>
#include <cstdlib>

using namespace ulv;

namespace {

// A small scene: a sky, hills and a sun in colours of its own, so the grid reads as photographs.
void drawScene(const std::filesystem::path& file, int seed)
{
    std::filesystem::create_directories(file.parent_path());
    QRandomGenerator random(static_cast<quint32>(seed));
    QImage image(900, 640, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const int hue = random.bounded(360);
    QLinearGradient sky(0, 0, 0, 420);
    sky.setColorAt(0, QColor::fromHsv(hue, 120, 210));
    sky.setColorAt(1, QColor::fromHsv((hue + 40) % 360, 70, 250));
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromHsv((hue + 180) % 360, 60, 255));
    // bounded leaves out its limit, so the centre lies at x 200 to 699 and y 130 to 249. With a
    // radius of 55 the sun stays inside the picture and ends by 304, above the first hill's top at
    // 380.
    painter.drawEllipse(QPointF(200 + random.bounded(500), 130 + random.bounded(120)), 55, 55);
    for (int hill = 0; hill < 3; ++hill) {
        // The hills are painted back to front, each 60 lower and darker than the one before (value
        // 150, 120, 90). The hue wraps at 360 because fromHsv takes 0 to 359.
        painter.setBrush(QColor::fromHsv((hue + 90 + hill * 25) % 360, 110 + hill * 30, 150 - hill * 30));
        painter.drawEllipse(QRectF(-300 + random.bounded(600) + hill * 200, 380 + hill * 60, 1000, 600));
    }
    painter.end();
    image.save(QString::fromStdString(file.string()), "JPG", 88);
}

bool save(QWidget& widget, const std::filesystem::path& file)
{
    // The widget draws itself into the pixmap, so other windows do not show in the picture. A
    // failure is reported to the caller, which goes on with the next one.
    const bool saved = widget.grab().save(QString::fromStdString(file.string()));
    std::printf("%s %s\n", saved ? "wrote" : "could not write", file.c_str());
    return saved;
}

const PhotoAsset* inboxPhoto(PhotoStore& store, const std::string& relativePath)
{
    // Paths are compared whole, relative to the inbox and with their subfolder. Callers use the
    // pointer at once and do not keep it across a new scan.
    for (const PhotoAsset& photo : store.inboxPhotos()) {
        if (photo.relativePath == relativePath) {
            return &photo;
        }
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    // Declared first and so destroyed last, after the window and the store that work on the files
    // inside it.
    test::TempDir scratch;
    // The folders show under a home of their own ("~/Buzón").
    setenv("HOME", scratch.path().c_str(), 1);
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    design::loadBundledFonts();
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);

    const std::filesystem::path data = scratch / "datos";
    const std::filesystem::path library = scratch / "Fotos";
    const std::filesystem::path inbox = scratch / "Buzón";
    std::filesystem::create_directories(library);
    // The seed goes up with each drawing, 7 to 18 for the twelve files, so no two start from the
    // same one.
    int seed = 7;
    const char* trip[] = {"IMG_2041.jpg", "IMG_2043.jpg", "IMG_2050.jpg", "IMG_2058.jpg", "IMG_2061.jpg"};
    for (int index = 0; index < 5; ++index) {
        const auto file = inbox / "Viaje a Oaxaca" / trip[index];
        drawScene(file, seed++);
        // Index 0 gives 2023:07:12 10:20:00 and index 4 gives 2023:07:16 14:20:00: the whole trip
        // falls in July 2023, the month set as the timeline period below.
        test::tagWithExiftool(file, {"-EXIF:DateTimeOriginal=2023:07:" + std::to_string(12 + index) + " 1" +
                                     std::to_string(index) + ":20:00"});
    }
    const char* party[] = {"DSC_0101.jpg", "DSC_0107.jpg", "DSC_0112.jpg", "DSC_0118.jpg"};
    for (int index = 0; index < 4; ++index) {
        const auto file = inbox / "Cumpleaños" / party[index];
        drawScene(file, seed++);
        test::tagWithExiftool(file,
                              {"-EXIF:DateTimeOriginal=2024:03:0" + std::to_string(2 + index) + " 19:05:00"});
    }
    for (const char* name : {"escaneo-abuela.jpg", "escaneo-boda.jpg"}) {
        drawScene(inbox / "Escaneos" / name, seed++);
    }
    drawScene(inbox / "dudosa.jpg", seed++);
    // Both dates name the same instant, since 23:40 at -06:00 is 05:40 UTC on the next day, but as
    // written they differ in day and year.
    test::tagWithExiftool(inbox / "dudosa.jpg",
                          {"-EXIF:DateTimeOriginal=2022:12:31 23:40:00", "-EXIF:OffsetTimeOriginal=-06:00",
                           "-XMP-exif:DateTimeOriginal=2023:01:01 05:40:00"});

    test::rememberLibrary(data, library);
    PhotoStoreOptions options = test::testOptions();
    options.desktop = std::make_shared<test::FakeDesktop>();
    PhotoStore store(data, LifeProfile{Date::fromUnix(631152000)}, options); // born 1 January 1990
    // The store opens the library remembered in its data folder by itself; the inbox scan waits
    // until that work is over.
    test::waitUntil([&] { return !store.openingLibrary() && !store.scanning(); });
    store.startStagingScan(inbox);
    test::waitUntil([&] { return store.stagingScanState().kind() == FolderPreviewState::Kind::ready; });

    test::InboxWindow window(store);
    store.setTimelineScale(1);
    store.setTimeAnchor(test::captureDate("2023:07:15 12:00:00"));
    window.showTime();
    ImportBrowser& browser = window.browser();
    store.setInboxMode(true);
    store.setTimelinePeriod(TimelinePeriod(test::captureDate("2023:07:15 12:00:00"), DropPrecision::month));
    test::InboxWindow::settle();
    browser.model().click(inboxPhoto(store, "Cumpleaños/DSC_0101.jpg")->id, false);
    browser.model().click(inboxPhoto(store, "Cumpleaños/DSC_0107.jpg")->id, true);
    // Thumbnails arrive after the paint that asks for them, so the wait lets them come in and the
    // settle after it paints them. Grabbing earlier could catch placeholders.
    test::waitUntil([&] { return browser.gridSource().thumbnails().pendingCount() == 0; },
                    std::chrono::seconds(30));
    test::InboxWindow::settle();
    bool ok = save(window.root(), out / "inbox-pane.png");
    // The groups further down: the selected birthday photos and the magenta frames of July 2023.
    store.setInboxGuideDismissed(true);
    test::InboxWindow::settle();
    const auto& groups = browser.model().groups();
    for (std::size_t section = 0; section < groups.size(); ++section) {
        if (groups[section].title == "2024 / marzo") {
            // The header's top in the scrolled content serves as the scroll value; 8 less leaves a
            // gap above it. The guide is hidden and the window settled first, as that moves the
            // layout.
            browser.grid()->verticalScrollBar()->setValue(
                browser.grid()->headerRect(static_cast<int>(section)).top() - 8);
        }
    }
    test::InboxWindow::settle(); // the scrolled grid paints, and asks for the pictures it shows
    test::waitUntil([&] { return browser.gridSource().thumbnails().pendingCount() == 0; },
                    std::chrono::seconds(30));
    test::InboxWindow::settle();
    // save stands before ok, here and below, so a picture that failed earlier does not keep this
    // one from being written.
    ok = save(window.root(), out / "inbox-pane-groups.png") && ok;
    store.setInboxGuideDismissed(false);

    browser.showCaptureDates(*inboxPhoto(store, "dudosa.jpg"));
    test::InboxWindow::settle();
    ok = browser.captureDatesSheet() != nullptr &&
         save(*browser.captureDatesSheet(), out / "capture-date-details.png") && ok;
    browser.captureDatesSheet()->reject();

    // Two of the birthday photos dropped on June 2024: the preview, then the organisation.
    const std::string payload =
        tilePayload(store.inboxSelection(), inboxPhoto(store, "Cumpleaños/DSC_0101.jpg")->id, true);
    store.handleDrop({payload}, test::captureDate("2024:06:01 00:00:00"), DropPrecision::month);
    // The sheet opens once the plan is prepared. The wait can run out, so the sheet is checked for
    // null before it is used.
    test::waitUntil([&] { return test::openSheet("import-preview") != nullptr; });
    test::InboxWindow::settle();
    design::SheetFrame* preview = test::openSheet("import-preview");
    ok = preview != nullptr && save(*preview, out / "preview-sheet.png") && ok;
    if (preview != nullptr) {
        // The plan is copied, so the confirmation works on a value that stays put whatever the
        // store does with its own.
        const ImportPlan plan = *store.importPlan();
        store.confirmOrganization(plan);
        test::waitUntil([&] { return !store.organizing() && !store.hasOrganizationWorker(); });
        test::waitUntil([&] { return store.stagingScanState().kind() == FolderPreviewState::Kind::ready; });
    }

    store.setShowingHistory(true);
    // The organisation just done fills this history; waiting for the sheet alone could catch it
    // still empty.
    test::waitUntil(
        [&] { return test::openSheet("change-history") != nullptr && !store.changeHistory().empty(); });
    test::InboxWindow::settle();
    design::SheetFrame* history = test::openSheet("change-history");
    ok = history != nullptr && save(*history, out / "history-sheet.png") && ok;
    store.setShowingHistory(false);

    store.setInboxMode(true);
    test::InboxWindow::settle();
    browser.showLearning();
    test::InboxWindow::settle();
    ok =
        browser.learningSheet() != nullptr && save(*browser.learningSheet(), out / "learned-inbox.png") && ok;
    browser.learningSheet()->reject();

    // The inbox folder gone (moved away while the program runs): the inbox says so once, whole, with
    // its way out.
    store.setTimelinePeriod(std::nullopt);
    std::filesystem::rename(inbox, scratch / "Buzón movido");
    store.startStagingScan(inbox);
    test::waitUntil([&] { return store.stagingScanState().kind() == FolderPreviewState::Kind::failed; });
    // The list was scrolled down for the groups picture; it goes back to the top so that the
    // failed state is in view.
    browser.grid()->verticalScrollBar()->setValue(0);
    test::InboxWindow::settle();
    ok = save(window.root(), out / "inbox-missing-folder.png") && ok;
    // 0 means that every picture was written, 1 that at least one was not; 2 is kept for a missing
    // argument.
    return ok ? 0 : 1;
}
