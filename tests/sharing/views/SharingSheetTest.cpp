// The sharing sheet driven as a user drives it: a zone dragged on the preview, the format changed
// with the zone kept on the photo, the copies prepared and the share menu enabled, and the sheet's
// frame filled from the registry.

#include "ShareTestSupport.h"
#include "StoreTestSupport.h"
#include "ViewTestSupport.h"

#include "design/SheetFrame.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraSpinner.h"
#include "platform/JobSteps.h"
#include "screens/ScreenRegistry.h"
#include "sharing/views/SharingSheet.h"
#include "store/PhotoStore.h"
#include "support/TempDir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <map>

namespace ulv::sharing {
namespace {

using test::FakeFaceNetworks;
using test::waitUntil;

class SharingSheetTest : public testing::Test
{
protected:
    SharingSheetTest()
    {
        std::filesystem::create_directories(library.dir / "tmp");
        ::setenv("TMPDIR", (library.dir / "tmp").c_str(), 1);
        test::makeNoiseJpeg(library.library / "IMG_7.JPG", 800, 600);
        photo = library.photo("IMG_7.JPG");
        library.setPhotos({photo});
        library.store->setSelected({photo.id});
        SharingSession::Services services;
        services.engine = &engine;
        services.launcher = std::make_unique<test::FakeLauncher>();
        sheet = std::make_unique<SharingSheet>(*library.store, std::move(services));
        sheet->resize(852, 542);
        sheet->show();
    }
    ~SharingSheetTest() override { ::unsetenv("TMPDIR"); }

    template <typename T> T* find(const char* name) { return sheet->findChild<T*>(QString::fromUtf8(name)); }

    test::LibraryFixture library;
    PrivateShareEngine engine{[] { return std::unique_ptr<neural::FaceNetworks>(); }};
    PhotoAsset photo;
    std::unique_ptr<SharingSheet> sheet;
};

TEST_F(SharingSheetTest, ADraggedZoneStaysOnThePhotoThroughAFormatChangeAndTheCopiesArePrepared)
{
    SharingSession& session = sheet->session();
    ASSERT_TRUE(waitUntil([&] { return session.preview().has_value(); }));
    auto* preview = find<QWidget>("sharePreview");
    auto* mark = find<design::UlvaraButton>("shareMarkZone");
    auto* share = find<design::UlvaraButton>("shareMenu");
    ASSERT_TRUE(preview && mark && share);
    EXPECT_EQ(mark->text(), "Ocultar zona");
    EXPECT_FALSE(share->isEnabled());

    QTest::mouseClick(mark, Qt::LeftButton);
    EXPECT_EQ(mark->text(), "Marca una zona en la imagen");
    const QRectF picture = session.pictureRect(QSizeF(preview->size()));
    const QPoint start =
        (picture.topLeft() + QPointF(picture.width() * 0.25, picture.height() * 0.25)).toPoint();
    const QPoint end = (picture.topLeft() + QPointF(picture.width() * 0.5, picture.height() * 0.5)).toPoint();
    QTest::mousePress(preview, Qt::LeftButton, {}, start);
    QTest::mouseMove(preview, end);
    QTest::mouseRelease(preview, Qt::LeftButton, {}, end);
    ASSERT_EQ(session.zonesOf(photo.id).size(), 1u);
    EXPECT_EQ(mark->text(), "Ocultar zona");
    const ImageRegion zone = session.zonesOf(photo.id)[0];
    EXPECT_NEAR(zone.x, 0.25, 0.01);
    EXPECT_NEAR(zone.y, 0.5, 0.01);

    auto* format = find<QComboBox>("shareFormat");
    ASSERT_TRUE(format);
    ASSERT_EQ(format->count(), 4);
    EXPECT_EQ(format->itemText(3), "Historia");
    format->setCurrentIndex(3);
    EXPECT_EQ(session.options().frame, ShareFrame::story);
    ASSERT_TRUE(waitUntil([&] {
        return session.preview() && session.preview()->image.height() > session.preview()->image.width();
    }));
    EXPECT_EQ(session.zonesOf(photo.id), std::vector<ImageRegion>{zone});
    const ImageRegion shown = regionOnCanvas(zone, session.preview()->layout);
    EXPECT_GT(
        test::pixelatedShare(session.preview()->image, QRectF(shown.x, shown.y, shown.width, shown.height)),
        0.9);

    QTest::mouseClick(find<design::UlvaraButton>("sharePrepare"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !session.busy(); }));
    ASSERT_EQ(session.urls().size(), 1u);
    EXPECT_TRUE(share->isEnabled());
    EXPECT_TRUE(find<design::UlvaraButton>("shareWhatsApp")->isEnabled());
    EXPECT_TRUE(std::filesystem::exists(session.urls()[0]));
}

// The library is read again every few seconds and the catalog replaced by an equal one: that took the
// prepared copies away, greyed the open share menu and left "Compartir…" and "WhatsApp" disabled.
TEST_F(SharingSheetTest, TheShareMenuStaysUsableThroughARescanThatChangesNothing)
{
    SharingSession& session = sheet->session();
    ASSERT_TRUE(waitUntil([&] { return session.preview().has_value(); }));
    QTest::mouseClick(find<design::UlvaraButton>("sharePrepare"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !session.busy(); }));
    ASSERT_EQ(session.urls().size(), 1u);
    auto* share = find<design::UlvaraButton>("shareMenu");
    auto* whatsApp = find<design::UlvaraButton>("shareWhatsApp");
    auto* menu = share->findChild<QMenu*>();
    ASSERT_TRUE(menu);
    QTest::mouseClick(share, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));

    bool rescanned = false;
    QObject::connect(library.store.get(), &PhotoStore::catalogChanged, sheet.get(),
                     [&] { rescanned = true; });
    library.store->refreshLibrary(true);
    ASSERT_TRUE(waitUntil([&] { return rescanned && !library.store->scanning(); }));

    EXPECT_EQ(session.urls().size(), 1u);
    EXPECT_TRUE(share->isEnabled());
    EXPECT_TRUE(whatsApp->isEnabled());
    EXPECT_TRUE(menu->isEnabled());
    ASSERT_EQ(menu->actions().size(), 3);
    for (QAction* action : menu->actions()) {
        EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
    }
    menu->actions()[1]->trigger();
    EXPECT_EQ(session.message(), QString::fromUtf8(kClipboardDone));
    menu->hide();

    // A change of what is shown still drops the copies: they would no longer match.
    find<QComboBox>("shareFormat")->setCurrentIndex(1);
    EXPECT_TRUE(session.urls().empty());
    EXPECT_FALSE(share->isEnabled());
}

// "Quitar ubicación y metadatos" is the one metadata switch: off, the copy keeps the location with
// the rest; no second switch asks for the location apart.
TEST_F(SharingSheetTest, OneSwitchKeepsOrRemovesTheMetadataAndFacesShowTheirCount)
{
    auto* removeMetadata = find<QCheckBox>("shareRemoveMetadata");
    auto* hideFaces = find<QCheckBox>("shareHideFaces");
    auto* faces = find<QWidget>("shareFaces");
    ASSERT_TRUE(removeMetadata && hideFaces && faces);
    EXPECT_EQ(removeMetadata->text(), "Quitar ubicación y metadatos");
    EXPECT_EQ(sheet->findChildren<QCheckBox*>().size(), 2);
    EXPECT_TRUE(removeMetadata->isChecked());
    removeMetadata->click();
    EXPECT_FALSE(sheet->session().options().removeMetadata);
    removeMetadata->click();
    EXPECT_TRUE(sheet->session().options().removeMetadata);

    EXPECT_FALSE(faces->isVisible());
    hideFaces->click();
    EXPECT_TRUE(faces->isVisible());
    // This engine has no detector: the sheet says so and zones still work.
    ASSERT_TRUE(waitUntil(
        [&] { return sheet->session().preview() && sheet->session().preview()->facesUnavailable; }));
    EXPECT_EQ(sheet->session().facesText(), QString::fromUtf8(kFacesUnavailable));
}

// A selection of videos only is the sheet's own case: the count reads 0, the preview area shows its
// progress indicator and nothing else, the navigation reads 0 / 0 and the copies cannot be prepared.
TEST_F(SharingSheetTest, AVideoOnlySelectionShowsTheProgressIndicatorAndCannotBePrepared)
{
    PhotoAsset movie = library.photo("clip.mov");
    movie.kind = "video";
    library.setPhotos({photo, movie});
    library.store->setSelected({movie.id});
    auto* preview = find<QWidget>("sharePreview");
    auto* spinner = preview->findChild<design::UlvaraSpinner*>();
    ASSERT_TRUE(spinner);
    const auto shown = [&](const char* text) {
        for (QLabel* label : sheet->findChildren<QLabel*>()) {
            if (label->isVisible() && label->text() == QString::fromUtf8(text)) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(shown("0 fotografías · se preparan copias"));
    EXPECT_TRUE(shown("0 / 0"));
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_TRUE(preview->findChildren<QLabel*>().isEmpty()) << "no sentence of its own";
    EXPECT_FALSE(find<design::UlvaraButton>("sharePrepare")->isEnabled());

    // A photo selected again is shown as usual.
    library.store->setSelected({photo.id});
    EXPECT_TRUE(shown("1 fotografía · se preparan copias"));
    EXPECT_TRUE(spinner->isVisible()) << "its preview is on its way";
    ASSERT_TRUE(waitUntil([&] { return sheet->session().preview().has_value(); }));
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_TRUE(shown("1 / 1"));
    EXPECT_TRUE(find<design::UlvaraButton>("sharePrepare")->isEnabled());
}

// A portrait's copy with 16 faces found and the copies' folder on a line of its own under the message:
// the last line of the faces text was cut at the bottom of its place. Every text of the sheet shows
// whole, inside the sheet, also the longer one said when faces cannot be looked for.
TEST_F(SharingSheetTest, EveryTextShowsWholeWithManyFacesAndALongFolder)
{
    // A temporary folder whose path takes more than a line.
    const std::filesystem::path temporary = library.dir / "tmp" / std::string(120, 't');
    std::filesystem::create_directories(temporary);
    ::setenv("TMPDIR", temporary.c_str(), 1);
    struct Case
    {
        const char* what;
        PrivateShareEngine::NetworksFactory networks;
    };
    const Case cases[] = {
        {"16 faces found",
         [] {
             std::vector<test::FakeFaceNetworks::Face> faces;
             for (int i = 0; i < 16; ++i) {
                 faces.push_back({QRectF(0.05 + (i % 4) * 0.23, 0.05 + (i / 4) * 0.23, 0.1, 0.1)});
             }
             return std::make_unique<test::FakeFaceNetworks>(faces);
         }},
        {"no detector", [] { return std::unique_ptr<neural::FaceNetworks>(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrivateShareEngine faces(c.networks);
        design::SheetFrame frame(nullptr, screens::sheetWidth(screens::SheetKind::sharing));
        SharingSession::Services services;
        services.engine = &faces;
        services.launcher = std::make_unique<test::FakeLauncher>();
        SharingSession& session = fillSharingFrame(*library.store, std::move(services), frame)->session();
        frame.show();
        PhotoShareOptions options = session.options();
        options.hideFaces = true;
        session.setOptions(options);
        ASSERT_TRUE(waitUntil([&] {
            return session.preview() &&
                   (session.preview()->detectedFaces == 16 || session.preview()->facesUnavailable);
        }));
        session.prepareShareCopies();
        ASSERT_TRUE(waitUntil([&] { return !session.busy(); }));
        ASSERT_EQ(session.urls().size(), 1u) << session.message().value_or("").toStdString();
        ASSERT_TRUE(waitUntil([&] { return frame.findChild<QLabel*>("shareFolder")->isVisible(); }));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);

        int texts = 0;
        for (QLabel* label : frame.findChildren<QLabel*>()) {
            if (!label->isVisible() || label->text().isEmpty()) {
                continue;
            }
            ++texts;
            SCOPED_TRACE(label->text().toStdString());
            const QRect inFrame(label->mapTo(&frame, QPoint(0, 0)), label->size());
            EXPECT_TRUE(frame.rect().contains(inFrame)) << "it runs past the sheet";
            if (label->wordWrap()) {
                EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "its last line is cut";
            } else {
                EXPECT_GE(label->height(), label->fontMetrics().height()) << "its line is cut";
            }
        }
        EXPECT_GE(texts, 8) << "titles, the faces text, the format's caption, the message and the folder";
    }
}

// After "Preparar copias" the message line took its room from the work row: the options column shrank,
// "Preparar copias" moved up 49 pixels and "Compartir…" came to lie where the user had just clicked, so
// a second click handed the copies over. Every control of the sheet now stays where it was whatever
// the sheet says: nothing, the copies on their way, what was done (with the copies' folder under it),
// WhatsApp's instructions, a refusal naming the copies' folder, and the refusal of a busy program.
TEST_F(SharingSheetTest, EveryControlStaysWhereItWasWhateverTheSheetSays)
{
    const std::filesystem::path applications = library.dir / "applications";
    test::writeFile(applications / "whatsapp.desktop",
                    "[Desktop Entry]\nType=Application\nName=WhatsApp\nExec=whatsapp %U\n");
    PrivateShareEngine held(
        [] { return std::make_unique<FakeFaceNetworks>(std::vector<FakeFaceNetworks::Face>{}); });
    design::SheetFrame frame(nullptr, screens::sheetWidth(screens::SheetKind::sharing));
    SharingSession::Services services;
    services.engine = &held;
    services.launcher = std::make_unique<test::FakeLauncher>();
    services.applicationFolders = {applications};
    SharingSession& session = fillSharingFrame(*library.store, std::move(services), frame)->session();
    frame.show();
    PhotoShareOptions options = session.options();
    options.hideFaces = true;
    session.setOptions(options);
    ASSERT_TRUE(waitUntil([&] { return session.preview() && !session.previewPending(); }));

    auto* prepare = frame.findChild<design::UlvaraButton*>("sharePrepare");
    auto* whatsApp = frame.findChild<design::UlvaraButton*>("shareWhatsApp");
    auto* message = frame.findChild<QLabel*>("shareMessage");
    auto* folder = frame.findChild<QLabel*>("shareFolder");
    ASSERT_TRUE(prepare && whatsApp && message && folder);
    using Places = std::map<QString, QRect>;
    const auto places = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        Places found;
        for (QWidget* control : frame.findChildren<QWidget*>()) {
            if (qobject_cast<QAbstractButton*>(control) || qobject_cast<QComboBox*>(control)) {
                found[control->objectName()] = QRect(control->mapTo(&frame, QPoint(0, 0)), control->size());
            }
        }
        return found;
    };
    const Places before = places();
    ASSERT_EQ(before.size(), 12u) << "Cerrar, the navigation's four, the options' four, the three actions";
    ASSERT_FALSE(message->isVisible());
    // `lines`: the message's lines at least, so each case is the one it stands for.
    const auto expectInPlace = [&](const char* state, int lines = 0) {
        SCOPED_TRACE(state);
        const Places now = places();
        for (const auto& [name, place] : before) {
            const QRect& moved = now.at(name);
            EXPECT_TRUE(moved == place)
                << name.toStdString() << " moved from " << place.x() << ", " << place.y() << " ("
                << place.width() << " x " << place.height() << ") to " << moved.x() << ", " << moved.y()
                << " (" << moved.width() << " x " << moved.height() << ")";
        }
        if (message->isVisible()) {
            SCOPED_TRACE(message->text().toStdString());
            EXPECT_GE(message->height(), message->heightForWidth(message->width())) << "its last line is cut";
            EXPECT_TRUE(frame.rect().contains(QRect(message->mapTo(&frame, QPoint(0, 0)), message->size())));
            EXPECT_GE(message->height(), lines * message->fontMetrics().lineSpacing());
        }
    };

    // The copy waits at its first step (the shown photo's copy is its preview's very picture and
    // is not looked at again) while the sheet shows its progress.
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<int> waiting = 0;
    setJobStepWatch([&](JobStep) {
        ++waiting;
        released.wait();
    });
    const auto unwatched = qScopeGuard([] { setJobStepWatch({}); });
    QTest::mouseClick(prepare, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return session.busy() && waiting > 0; }));
    EXPECT_EQ(prepare->text(), "Preparando…");
    expectInPlace("the copies on their way");
    release.set_value();
    ASSERT_TRUE(waitUntil([&] { return !session.busy(); }));
    setJobStepWatch({});
    ASSERT_EQ(session.urls().size(), 1u) << session.message().value_or("").toStdString();
    ASSERT_TRUE(message->isVisible() && folder->isVisible());
    expectInPlace("the copies prepared, with their folder");

    QTest::mouseClick(whatsApp, Qt::LeftButton);
    ASSERT_EQ(session.message(), QString::fromUtf8(kWhatsAppReady));
    ASSERT_TRUE(folder->isVisible());
    expectInPlace("WhatsApp's instructions, with the folder");

    std::filesystem::rename(session.folder(), session.folder().string() + "-movida");
    frame.findChild<design::UlvaraButton*>("shareMenu")->findChild<QMenu*>()->actions()[1]->trigger();
    ASSERT_TRUE(session.messageIsFailure());
    ASSERT_TRUE(session.message()->startsWith("La carpeta de las copias «"));
    expectInPlace("a refusal naming the folder", 3);

    library.store->setProcessingImages(true);
    QTest::mouseClick(prepare, Qt::LeftButton);
    library.store->setProcessingImages(false);
    ASSERT_EQ(session.message(), QString::fromUtf8(kPrepareBusyRefusal));
    expectInPlace("the refusal of a busy program");
}

TEST(SharingSheetRegistry, FillsTheSharingSheetKind)
{
    screens::ScreenRegistry registry;
    registerSharingScreens(registry);
    ASSERT_TRUE(registry.sheet(screens::SheetKind::sharing));
    test::LibraryFixture library;
    design::SheetFrame frame(nullptr, screens::sheetWidth(screens::SheetKind::sharing));
    registry.sheet(screens::SheetKind::sharing)(
        {*library.store, nullptr, nullptr, std::nullopt, {}, nullptr, std::nullopt}, frame);
    EXPECT_EQ(frame.size(), QSize(900, 590));
    ASSERT_TRUE(frame.findChild<SharingSheet*>());
    QTest::mouseClick(frame.findChild<design::UlvaraButton*>("shareClose"), Qt::LeftButton);
    EXPECT_EQ(frame.result(), QDialog::Rejected);
    EXPECT_FALSE(frame.findChild<design::UlvaraButton*>("sharePrepare")->isEnabled()) << "nothing selected";
}

} // namespace
} // namespace ulv::sharing
