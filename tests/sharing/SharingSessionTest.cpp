// The sharing sheet's state on a real store: which photos are shared, zones marked by dragging on
// the preview, the preparation as the store's image job with its private folder and files, and a
// folder planted in the temporary folder that must not be used.

#include "ShareTestSupport.h"
#include "StoreTestSupport.h"
#include "ViewTestSupport.h"

#include "catalog/CatalogErrors.h"
#include "sharing/SharingSession.h"
#include "support/MediaFixtures.h"
#include "support/OneProcessorPool.h"
#include "support/OwnTemporaryFolder.h"
#include "support/PlantedFolder.h"
#include "support/TempDir.h"

#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <ostream>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace ulv::sharing {
namespace {

using test::waitUntil;

class SharingSessionTest : public testing::Test
{
protected:
    SharingSessionTest()
    {
        test::makeNoiseJpeg(library.library / "a" / "IMG_1.JPG", 600, 400);
        test::makeNoiseJpeg(library.library / "b" / "IMG_1.JPG", 400, 600);
        test::makeJpeg(library.library / "c.jpg", 64, 48);
        first = library.photo("a/IMG_1.JPG");
        second = library.photo("b/IMG_1.JPG");
        video = library.photo("c.mov");
        video.kind = "video";
        missing = library.photo("gone.jpg");
        missing.state = AssetState::missing;
        library.setPhotos({first, video, missing, second});
        library.store->setSelected({first.id, second.id, video.id, missing.id});
    }

    // A sheet's session on the fixture's engine, or on `other`.
    std::unique_ptr<SharingSession> makeSession(PrivateShareEngine* other = nullptr,
                                                std::vector<std::filesystem::path> applicationFolders = {})
    {
        SharingSession::Services services;
        services.engine = other != nullptr ? other : &engine;
        services.applicationFolders = std::move(applicationFolders);
        auto fake = std::make_unique<test::FakeLauncher>();
        launcher = fake.get();
        services.launcher = std::move(fake);
        auto session = std::make_unique<SharingSession>(*library.store, std::move(services));
        return session;
    }

    static bool previewReady(const SharingSession& session) { return session.preview().has_value(); }

    test::LibraryFixture library;
    // The private temporary folder is looked up under $TMPDIR; each test gets its own.
    test::OwnTemporaryFolder temporary{library.dir / "tmp"};
    PrivateShareEngine engine{
        [] { return std::make_unique<test::FakeFaceNetworks>(std::vector<test::FakeFaceNetworks::Face>{}); }};
    test::FakeLauncher* launcher = nullptr;
    PhotoAsset first;
    PhotoAsset second;
    PhotoAsset video;
    PhotoAsset missing;
};

TEST_F(SharingSessionTest, SharesOnlyAvailablePhotosInCatalogOrder)
{
    const auto session = makeSession();
    const std::vector<PhotoAsset> candidates = session->candidates();
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0].id, first.id);
    EXPECT_EQ(candidates[1].id, second.id);
    EXPECT_EQ(session->positionText(), "1 / 2");
    session->setIndex(5);
    EXPECT_EQ(session->positionText(), "2 / 2");
}

// Only available photos are shared: a selection of videos only, or of a missing photo, reads
// "0 fotografías · se preparan copias" with nothing to go through and no preview asked for.
TEST_F(SharingSessionTest, CountsOnlyThePhotosThatCanBeShared)
{
    struct Case
    {
        const char* what;
        std::unordered_set<Uuid> selected;
        const char* count;
        const char* position;
    };
    const Case cases[] = {
        {"photos and a video",
         {first.id, second.id, video.id, missing.id},
         "2 fotografías · se preparan copias",
         "1 / 2"},
        {"one photo", {first.id}, "1 fotografía · se preparan copias", "1 / 1"},
        {"videos only", {video.id}, "0 fotografías · se preparan copias", "0 / 0"},
        {"a missing photo", {missing.id}, "0 fotografías · se preparan copias", "0 / 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        library.store->setSelected(c.selected);
        const auto session = makeSession();
        EXPECT_EQ(session->countText().toStdString(), c.count);
        EXPECT_EQ(session->positionText().toStdString(), c.position);
        if (session->candidates().empty()) {
            EXPECT_FALSE(session->currentPhoto());
            EXPECT_FALSE(session->previewPending()) << "no preview is asked for";
            EXPECT_FALSE(session->preview());
        } else {
            EXPECT_TRUE(session->previewPending());
            ASSERT_TRUE(waitUntil([&] { return previewReady(*session); }));
            EXPECT_FALSE(session->previewPending());
        }
    }
}

TEST_F(SharingSessionTest, DragsOnThePreviewMarkZonesOfThePhotoThatSurviveAFormatChange)
{
    const auto session = makeSession();
    ASSERT_TRUE(waitUntil([&] { return previewReady(*session); }));
    // The 600 x 400 preview shown in a 300 x 300 area: 300 x 200 at (0, 50).
    const QSizeF area(300, 300);
    EXPECT_EQ(session->pictureRect(area), QRectF(0, 50, 300, 200));

    struct Drag
    {
        const char* what;
        QPointF start;
        QPointF end;
        bool adds;
    };
    const Drag drags[] = {
        {"starts on the margin", {150, 20}, {200, 120}, false},
        {"0.4 % wide", {100, 100}, {101.2, 150}, false},
        {"inside the picture", {30, 70}, {90, 110}, true},
        {"out past the corner", {240, 200}, {900, 900}, true},
    };
    for (const Drag& drag : drags) {
        SCOPED_TRACE(drag.what);
        session->setMarking(true);
        EXPECT_EQ(session->addMarkedRegion(drag.start, drag.end, area), drag.adds);
        EXPECT_FALSE(session->marking());
    }
    const std::vector<ImageRegion>& zones = session->zonesOf(first.id);
    ASSERT_EQ(zones.size(), 2u);
    EXPECT_NEAR(zones[0].x, 0.1, 1e-9);
    EXPECT_NEAR(zones[0].y, 1.0 - 60.0 / 200, 1e-9);
    EXPECT_NEAR(zones[0].width, 0.2, 1e-9);
    EXPECT_NEAR(zones[0].height, 0.2, 1e-9);
    EXPECT_NEAR(zones[1].x + zones[1].width, 1.0, 1e-9) << "cut at the picture's border";
    EXPECT_NEAR(zones[1].y, 0.0, 1e-9);

    // A new format frames the photo differently; the zones stay on the photo.
    const std::vector<ImageRegion> before = zones;
    PhotoShareOptions story = session->options();
    story.frame = ShareFrame::story;
    session->setOptions(story);
    ASSERT_TRUE(waitUntil([&] {
        return previewReady(*session) &&
               session->preview()->image.height() > session->preview()->image.width();
    }));
    EXPECT_EQ(session->zonesOf(first.id), before);
    const ImageRegion shown = regionOnCanvas(before[0], session->preview()->layout);
    EXPECT_GT(
        test::pixelatedShare(session->preview()->image, QRectF(shown.x, shown.y, shown.width, shown.height)),
        0.9);

    session->clearMarks();
    EXPECT_TRUE(session->zonesOf(first.id).empty());
}

TEST_F(SharingSessionTest, CountsReadInTheSingularOnlyForOne)
{
    struct Case
    {
        std::unordered_set<Uuid> selected;
        const char* count;
        const char* copies;
    };
    for (const Case& c : {Case{{first.id},
                               "1 fotografía · se preparan copias",
                               "1 copia preparada. Elige Compartir o WhatsApp."},
                          Case{{first.id, second.id},
                               "2 fotografías · se preparan copias",
                               "2 copias preparadas. Elige Compartir o WhatsApp."}}) {
        library.store->setSelected(c.selected);
        const auto session = makeSession();
        EXPECT_EQ(session->countText(), c.count);
        session->prepareShareCopies();
        ASSERT_TRUE(waitUntil([&] { return !session->busy(); }));
        EXPECT_EQ(session->message().value_or("").toStdString(), c.copies);
    }
}

TEST_F(SharingSessionTest, PreparesPrivateCopiesAsTheStoresImageJob)
{
    const auto session = makeSession();
    session->prepareShareCopies();
    EXPECT_TRUE(session->busy());
    EXPECT_TRUE(library.store->processingImages());
    EXPECT_EQ(library.store->imageTaskTitle(), kPrepareJobTitle);
    ASSERT_TRUE(waitUntil([&] { return !session->busy(); }));
    EXPECT_FALSE(library.store->processingImages());
    EXPECT_FALSE(library.store->imageTask());

    ASSERT_EQ(session->urls().size(), 2u) << session->message().value_or("").toStdString();
    const std::filesystem::path folder = session->folder();
    EXPECT_EQ(folder.parent_path(), library.dir / "tmp" / ("ulv-fotos-" + std::to_string(::getuid())));
    EXPECT_EQ(folder.filename().string().rfind("ULV-Compartir-", 0), 0u);
    EXPECT_EQ(session->urls()[0], folder / "1-IMG_1.jpg");
    EXPECT_EQ(session->urls()[1], folder / "2-IMG_1.jpg");
    struct stat info
    {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    for (const std::filesystem::path& copy : session->urls()) {
        ASSERT_EQ(::lstat(copy.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    // The message is the sheet's own sentence; the folder is said on a line of its own.
    EXPECT_EQ(session->message(), "2 copias preparadas. Elige Compartir o WhatsApp.");
    EXPECT_EQ(session->folderText().toStdString(), "Carpeta de las copias: " + folder.string());

    // Another option empties the copies: they no longer match what is shown.
    PhotoShareOptions square = session->options();
    square.frame = ShareFrame::square;
    session->setOptions(square);
    EXPECT_TRUE(session->urls().empty());
    EXPECT_TRUE(session->folderText().isEmpty());
}

TEST_F(SharingSessionTest, RefusesWhileAnotherImageJobRunsAndReportsCancellation)
{
    const auto session = makeSession();
    library.store->setProcessingImages(true);
    session->prepareShareCopies();
    EXPECT_FALSE(session->busy());
    EXPECT_EQ(session->message(), QString::fromUtf8(kPrepareBusyRefusal));
    library.store->setProcessingImages(false);

    // The engine is held in a face search of the preview, so the copies wait behind it and the
    // cancel surely comes first.
    std::promise<void> release;
    std::atomic<test::FakeFaceNetworks*> held = nullptr;
    PrivateShareEngine heldEngine([&] {
        auto networks = std::make_unique<test::FakeFaceNetworks>(std::vector<test::FakeFaceNetworks::Face>{});
        networks->gate = release.get_future().share();
        held = networks.get();
        return networks;
    });
    const auto waitingSheet = makeSession(&heldEngine);
    SharingSession& waiting = *waitingSheet;
    PhotoShareOptions faces = waiting.options();
    faces.hideFaces = true;
    waiting.setOptions(faces);
    ASSERT_TRUE(waitUntil([&] { return held.load() != nullptr && held.load()->calls > 0; }));
    waiting.prepareShareCopies();
    ASSERT_TRUE(library.store->imageTask());
    library.store->imageTask()->cancel();
    release.set_value();
    ASSERT_TRUE(waitUntil([&] { return !waiting.busy(); }));
    EXPECT_TRUE(waiting.urls().empty());
    EXPECT_TRUE(waiting.messageIsFailure());
    EXPECT_EQ(waiting.message(), QString::fromUtf8(CancelledError().what()));
    EXPECT_FALSE(library.store->processingImages());
    EXPECT_TRUE(std::filesystem::is_empty(waiting.folder())) << "no copy after the cancel";
}

// With one processor "Preparar copias" with faces hidden never ended, and quitting waited for it:
// the preparation held Qt's one pool thread while it waited for the engine, whose conversion of the
// copy for the detector waited for pieces on that same pool.
TEST_F(SharingSessionTest, CopiesWithFacesHiddenArePreparedOnOneProcessor)
{
    test::OneProcessorPool oneProcessor;
    const auto session = makeSession();
    PhotoShareOptions faces = session->options();
    faces.hideFaces = true;
    session->setOptions(faces);
    ASSERT_TRUE(waitUntil([&] { return previewReady(*session); }));
    session->prepareShareCopies();
    const bool ended = waitUntil([&] { return !session->busy(); }, std::chrono::seconds(60));
    // A preparation that hung there ends once the pool has its threads again.
    oneProcessor.restore();
    ASSERT_TRUE(ended) << "the preparation hung on the one pool thread";
    EXPECT_EQ(session->urls().size(), 2u) << session->message().value_or("").toStdString();
}

// The preview hid a child's face that the detector, run again on the larger copy, did not find: the
// copy left it visible, though the preview is there to show the copy as it will be shared. With two
// photos selected, the second never shown kept such a face in its copy: every copy now also looks at
// its photo as its preview would.
TEST_F(SharingSessionTest, ACopyHidesEveryFaceItsPreviewHidOrWouldHide)
{
    const PhotoAsset shown = library.photo("c/IMG_2.JPG");
    const PhotoAsset never = library.photo("c/IMG_3.JPG");
    test::makeNoiseJpeg(library.library / "c" / "IMG_2.JPG", 2400, 1600);
    test::makeNoiseJpeg(library.library / "c" / "IMG_3.JPG", 2400, 1600);
    library.setPhotos({first, shown, never});
    // The stand-in finds the face only in a picture of the preview's size.
    const QRectF face(0.45, 0.3, 0.08, 0.12); // top-left origin, as the detector reports
    PrivateShareEngine sized([face] {
        auto networks =
            std::make_unique<test::FakeFaceNetworks>(std::vector<test::FakeFaceNetworks::Face>{{face}});
        networks->largestPicture = kPreviewMaxSide;
        return networks;
    });
    const QRectF hidden = grownFaceBox(QRectF(face.x(), 1 - face.bottom(), face.width(), face.height()));
    struct Case
    {
        const char* what;
        std::unordered_set<Uuid> selected;
    };
    for (const Case& c :
         {Case{"the photo shown", {shown.id}}, Case{"a photo never shown", {shown.id, never.id}}}) {
        SCOPED_TRACE(c.what);
        library.store->setSelected(c.selected);
        const auto sheet = makeSession(&sized);
        SharingSession& session = *sheet;
        PhotoShareOptions options = session.options();
        options.hideFaces = true;
        options.frame = ShareFrame::square;
        session.setOptions(options);
        ASSERT_TRUE(
            waitUntil([&] { return previewReady(session) && session.preview()->detectedFaces == 1; }));
        ASSERT_EQ(session.currentPhoto()->id, shown.id);

        session.prepareShareCopies();
        ASSERT_TRUE(waitUntil([&] { return !session.busy(); }));
        ASSERT_EQ(session.urls().size(), c.selected.size()) << session.message().value_or("").toStdString();
        const QImage copy(QString::fromStdString(session.urls().back().string()));
        ASSERT_EQ(copy.width(), 2048);
        EXPECT_GT(test::pixelatedShare(copy, hidden), 0.95);
    }
}

// A photo deleted or spoilt on disk was reported as "El archivo de organización no pertenece a una
// versión compatible de ULV Fotos.", in the preview and when its copy was made again at hand-over.
TEST_F(SharingSessionTest, AMissingOrUnreadablePhotoIsSaidSoByName)
{
    const std::filesystem::path file = library.library / "b" / "IMG_1.JPG";
    struct Case
    {
        const char* what;
        std::function<void()> spoil;
        const char* said;
    };
    const Case cases[] = {
        {"deleted", [&] { std::filesystem::remove(file); },
         "No se encontró la foto «IMG_1.JPG»: se movió o se borró de su carpeta."},
        {"damaged", [&] { test::writeFile(file, "no es una imagen"); },
         "No se pudo leer la foto «IMG_1.JPG»: el archivo está dañado o no se puede abrir."},
        {"a folder in its place",
         [&] {
             std::filesystem::remove(file);
             std::filesystem::create_directory(file);
         },
         "No se pudo leer la foto «IMG_1.JPG»: el archivo está dañado o no se puede abrir."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(file);
        test::makeNoiseJpeg(file, 400, 600);
        library.store->setSelected({first.id, second.id});
        const auto session = makeSession();
        session->prepareShareCopies();
        ASSERT_TRUE(waitUntil([&] { return !session->busy(); }));
        ASSERT_EQ(session->urls().size(), 2u);

        // Handed over after the second photo went bad: its copy cannot be made again.
        c.spoil();
        session->copyToClipboard();
        ASSERT_TRUE(waitUntil([&] { return !session->busy(); }));
        EXPECT_EQ(session->message().value_or("").toStdString(), c.said);
        EXPECT_TRUE(session->messageIsFailure());

        // Its preview, in a sheet opened afresh, says the same.
        library.store->setSelected({second.id});
        const auto viewer = makeSession();
        ASSERT_TRUE(waitUntil([&] { return viewer->message().has_value(); }));
        EXPECT_EQ(viewer->message()->toStdString(), c.said);
        EXPECT_FALSE(viewer->previewPending());
    }
}

// What someone else left at our private folder's name: a link to a folder they can read, a file,
// a folder of their own.
struct PlantedCase
{
    const char* name;
    const char* said;
};

void PrintTo(const PlantedCase& c, std::ostream* out)
{
    *out << c.name;
}

class PlantedTemporaryFolder : public SharingSessionTest, public testing::WithParamInterface<PlantedCase>
{};

TEST_P(PlantedTemporaryFolder, IsNeverUsedAndTheMessageSaysWhatStandsThere)
{
    const std::filesystem::path trap = library.dir / "trap";
    const std::filesystem::path planted = library.dir / "tmp" / ("ulv-fotos-" + std::to_string(::getuid()));
    if (!test::plantInPlaceOf(planted, GetParam().name, trap)) {
        GTEST_SKIP() << "Handing a folder to another user needs root";
    }
    const auto session = makeSession();
    session->prepareShareCopies();
    ASSERT_TRUE(waitUntil([&] { return !session->busy(); }));
    EXPECT_TRUE(session->urls().empty());
    EXPECT_TRUE(session->messageIsFailure());
    const QString message = session->message().value_or(QString());
    EXPECT_TRUE(message.contains(QString::fromStdString(planted.string()))) << message.toStdString();
    EXPECT_TRUE(message.contains(QString::fromUtf8(GetParam().said))) << message.toStdString();
    EXPECT_NE(message, QString::fromUtf8(CatalogError::message(CatalogError::Case::unavailable)));
    EXPECT_TRUE(std::filesystem::is_empty(trap));
    EXPECT_FALSE(library.store->processingImages());
}

INSTANTIATE_TEST_SUITE_P(Planted, PlantedTemporaryFolder,
                         testing::Values(PlantedCase{"Link", "es un enlace"},
                                         PlantedCase{"File", "es un archivo"},
                                         PlantedCase{"OtherUsersFolder", "es de otro usuario"}),
                         [](const testing::TestParamInfo<PlantedCase>& param) {
                             return std::string(param.param.name);
                         });

TEST_F(SharingSessionTest, ShareMenuActsOnThePreparedCopies)
{
    const auto session = makeSession();
    session->emailCopies();
    EXPECT_TRUE(session->messageIsFailure()) << "nothing prepared yet";
    EXPECT_TRUE(launcher->ran.empty());

    session->prepareShareCopies();
    ASSERT_TRUE(waitUntil([&] { return !session->busy(); }));
    ASSERT_EQ(session->urls().size(), 2u);
    session->openCopiesFolder();
    ASSERT_EQ(launcher->ran.size(), 1u);
    EXPECT_EQ(launcher->ran[0].arguments, QStringList{QString::fromStdString(session->folder().string())});
    session->copyToClipboard();
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->urls().size(), 2);
    session->emailCopies();
    ASSERT_EQ(launcher->ran.size(), 2u);
    EXPECT_EQ(launcher->ran[1].program, "xdg-email");
    EXPECT_FALSE(session->messageIsFailure());
}

// The copies' folder replaced by a link (by the same user) handed over, as the copies, the files
// planted where the link led; a link planted at a copy's name was handed over as the copy. Whatever
// the way out, only the very files written into the folder held open leave, as they were left;
// otherwise the sheet says what changed and nothing leaves.
struct TamperCase
{
    const char* name;
    // The folder of the copies, and a folder of someone's files named as the copies are.
    std::function<void(const std::filesystem::path& copies, const std::filesystem::path& planted)> tamper;
    const char* said; // the start of the message; empty when the copies leave
};

struct WayOutCase
{
    const char* name;
    std::function<void(SharingSession&)> handOver;
};

void PrintTo(const TamperCase& c, std::ostream* out)
{
    *out << c.name;
}

void PrintTo(const WayOutCase& c, std::ostream* out)
{
    *out << c.name;
}

class HandOver : public SharingSessionTest,
                 public testing::WithParamInterface<std::tuple<TamperCase, WayOutCase>>
{};

TEST_P(HandOver, GivesOnlyTheCopiesWrittenIntoTheFolderHeldOpen)
{
    const auto& [tampering, wayOut] = GetParam();
    const std::filesystem::path applications = library.dir / "applications";
    test::writeFile(applications / "whatsapp.desktop",
                    "[Desktop Entry]\nType=Application\nName=WhatsApp\nExec=whatsapp %U\n");
    const auto session = makeSession(nullptr, {applications});
    session->prepareShareCopies();
    ASSERT_TRUE(waitUntil([&] { return !session->busy(); }));
    ASSERT_EQ(session->urls().size(), 2u) << session->message().value_or("").toStdString();
    const std::vector<std::filesystem::path> copies = session->urls();
    const std::filesystem::path planted = library.dir / "planted";
    for (const std::filesystem::path& copy : copies) {
        test::writeFile(planted / copy.filename(), "ajeno");
    }
    tampering.tamper(session->folder(), planted);
    QGuiApplication::clipboard()->setText(QStringLiteral("antes"));

    wayOut.handOver(*session);
    ASSERT_TRUE(waitUntil([&] { return !session->busy(); }));
    const QMimeData* clipboard = QGuiApplication::clipboard()->mimeData();
    if (*tampering.said == '\0') {
        EXPECT_FALSE(session->messageIsFailure()) << session->message().value_or("").toStdString();
        EXPECT_EQ(session->urls(), copies);
        EXPECT_TRUE(!launcher->ran.empty() || !launcher->launched.empty() || clipboard->hasUrls())
            << "handed over";
        return;
    }
    EXPECT_TRUE(session->messageIsFailure());
    EXPECT_TRUE(session->message().value_or("").startsWith(QString::fromUtf8(tampering.said)))
        << session->message().value_or("").toStdString();
    EXPECT_TRUE(session->urls().empty()) << "nothing is offered any more";
    EXPECT_TRUE(launcher->ran.empty()) << "no file manager, no e-mail";
    EXPECT_TRUE(launcher->launched.empty()) << "no WhatsApp";
    EXPECT_FALSE(clipboard->hasUrls());
    EXPECT_EQ(clipboard->text(), "antes");
}

INSTANTIATE_TEST_SUITE_P(
    Tampered, HandOver,
    testing::Combine(
        testing::Values(
            TamperCase{"Untouched", [](const auto&, const auto&) {}, ""},
            TamperCase{"FolderReplacedByALink",
                       [](const std::filesystem::path& copies, const std::filesystem::path& planted) {
                           std::filesystem::rename(copies, copies.string() + "-movida");
                           std::filesystem::create_directory_symlink(planted, copies);
                       },
                       "La carpeta de las copias"},
            TamperCase{"LinkAtACopysName",
                       [](const std::filesystem::path& copies, const std::filesystem::path& planted) {
                           std::filesystem::remove(copies / "1-IMG_1.jpg");
                           std::filesystem::create_symlink(planted / "1-IMG_1.jpg", copies / "1-IMG_1.jpg");
                       },
                       "La copia «1-IMG_1.jpg»"},
            TamperCase{"CopyWrittenOver",
                       [](const std::filesystem::path& copies, const std::filesystem::path&) {
                           test::writeFile(copies / "2-IMG_1.jpg", "ajeno");
                       },
                       "La copia «2-IMG_1.jpg»"}),
        testing::Values(WayOutCase{"Clipboard", [](SharingSession& s) { s.copyToClipboard(); }},
                        WayOutCase{"FileManager", [](SharingSession& s) { s.openCopiesFolder(); }},
                        WayOutCase{"Email", [](SharingSession& s) { s.emailCopies(); }},
                        WayOutCase{"WhatsApp", [](SharingSession& s) { s.sendToWhatsApp(); }})),
    [](const testing::TestParamInfo<std::tuple<TamperCase, WayOutCase>>& param) {
        return std::string(std::get<0>(param.param).name) + std::get<1>(param.param).name;
    });

TEST_F(SharingSessionTest, APhotoReSavedOrEditedAfterPreparingIsSharedAsItIsNow)
{
    const auto session = makeSession();
    session->prepareShareCopies();
    ASSERT_TRUE(waitUntil([&] { return !session->busy(); }));
    ASSERT_EQ(session->urls().size(), 2u) << session->message().value_or("").toStdString();
    struct stat firstCopy
    {};
    ASSERT_EQ(::stat(session->urls()[0].c_str(), &firstCopy), 0);

    // The second photo, not the one shown, saved again in plain red a little later.
    const std::filesystem::path secondFile = library.library / "b" / "IMG_1.JPG";
    QImage red(400, 600, QImage::Format_RGB32);
    red.fill(qRgb(200, 30, 30));
    ASSERT_TRUE(red.save(QString::fromStdString(secondFile.string()), "JPEG", 95));
    std::filesystem::last_write_time(secondFile,
                                     std::filesystem::last_write_time(secondFile) + std::chrono::seconds(5));

    session->copyToClipboard();
    ASSERT_TRUE(waitUntil([&] {
        return !session->busy() && session->message() == QString::fromUtf8(kClipboardDone);
    })) << session->message().value_or("").toStdString();
    EXPECT_FALSE(library.store->processingImages());
    const QList<QUrl> handed = QGuiApplication::clipboard()->mimeData()->urls();
    ASSERT_EQ(handed.size(), 2);
    const QImage shared(handed[1].toLocalFile());
    ASSERT_FALSE(shared.isNull());
    const QRgb middle = shared.pixel(shared.width() / 2, shared.height() / 2);
    EXPECT_NEAR(qRed(middle), 200, 8);
    EXPECT_NEAR(qGreen(middle), 30, 8);
    EXPECT_LT(test::detailLevel(shared, QRectF(0, 0, 1, 1)), 4.0) << "the new pixels, not the noise";

    // The first photo did not change: its copy is the one written before.
    struct stat firstAfter
    {};
    ASSERT_EQ(::stat(session->urls()[0].c_str(), &firstAfter), 0);
    EXPECT_EQ(firstAfter.st_ino, firstCopy.st_ino);
    EXPECT_EQ(handed[0].toLocalFile().toStdString(), session->urls()[0].string());

    // Brightened in the catalog while the sheet stays open: its copy is made again with the edit.
    second.personal.edits.exposure = 1;
    library.setPhotos({first, video, missing, second});
    ASSERT_EQ(session->urls().size(), 2u) << "the photo shown did not change";
    session->copyToClipboard();
    ASSERT_TRUE(waitUntil([&] { return !session->busy() && !session->urls().empty(); }));
    const QImage brighter(QString::fromStdString(session->urls()[1].string()));
    const QRgb lit = brighter.pixel(brighter.width() / 2, brighter.height() / 2);
    EXPECT_GT(qGreen(lit), qGreen(middle) + 10);
}

// A photo's name of more than about 217 bytes made the renewal's temporary name too long: the
// renewal failed and every prepared copy was dropped; a longer one failed the preparation itself.
// The renewal also reached the folder by its path again, not the folder the copies were made in.
struct LongNameCase
{
    const char* name;
    std::string base; // the photo's file name without ".jpg"
    std::size_t copyNameBytes;
};

void PrintTo(const LongNameCase& c, std::ostream* out)
{
    *out << c.name;
}

class LongNames : public testing::TestWithParam<LongNameCase>
{};

TEST_P(LongNames, ArePreparedAndRenewedInTheFolderHeldOpen)
{
    const LongNameCase& c = GetParam();
    test::TempDir dir;
    test::OwnTemporaryFolder temporary(dir / "tmp");
    const std::filesystem::path photo = dir / (c.base + ".jpg");
    test::makeNoiseJpeg(photo, 300, 200);
    PrivateShareEngine engine([] { return std::unique_ptr<neural::FaceNetworks>(); });
    const std::vector<ShareItem> items{{Uuid::random(), photo, "2024/05/" + c.base + ".jpg", {}, {}}};
    const ShareCopiesOutcome prepared = writeShareCopies(items, PhotoShareOptions{}, engine, {});
    ASSERT_TRUE(prepared.complete) << prepared.error;
    ASSERT_EQ(prepared.written.size(), 1u);
    const std::string name = prepared.written[0].filename().string();
    EXPECT_EQ(name.size(), c.copyNameBytes);
    EXPECT_TRUE(name.starts_with("1-") && name.ends_with(".jpg")) << name;
    EXPECT_EQ(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toUtf8().toStdString(),
              name)
        << "cut at a whole character";

    // The photo saved again in red; meanwhile the copies' folder was moved and another put at its path.
    QImage red(300, 200, QImage::Format_RGB32);
    red.fill(qRgb(200, 30, 30));
    ASSERT_TRUE(red.save(QString::fromStdString(photo.string()), "JPEG", 95));
    const std::filesystem::path moved = dir / "moved";
    std::filesystem::rename(prepared.folder->path(), moved);
    std::filesystem::create_directory(prepared.folder->path());

    const ShareCopiesOutcome renewed =
        rewriteShareCopies(prepared, items, {0}, PhotoShareOptions{}, engine, {});
    ASSERT_TRUE(renewed.complete) << renewed.error;
    const QImage copy(QString::fromStdString((moved / name).string()));
    ASSERT_FALSE(copy.isNull());
    EXPECT_NEAR(qRed(copy.pixel(150, 100)), 200, 8) << "the renewed copy, in the folder it was made in";
    EXPECT_TRUE(std::filesystem::is_empty(prepared.folder->path()));
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(moved), std::filesystem::directory_iterator()), 1)
        << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(Names, LongNames,
                         testing::Values(LongNameCase{"Renewed", std::string(230, 'a'), 2 + 230 + 4},
                                         LongNameCase{"CutToFit", std::string(251, 'b'), 255},
                                         // 125 two-byte letters: 249 bytes would split one.
                                         LongNameCase{"CutAtAWholeLetter",
                                                      [] {
                                                          std::string base;
                                                          for (int i = 0; i < 125; ++i) {
                                                              base += "ñ";
                                                          }
                                                          return base;
                                                      }(),
                                                      2 + 248 + 4}),
                         [](const testing::TestParamInfo<LongNameCase>& param) {
                             return std::string(param.param.name);
                         });

TEST(WriteNewPrivateFile, NeverReplacesNorFollowsALink)
{
    test::TempDir dir;
    const OpenFolder folder = realFileOperations().openFolder(dir.path());
    test::writeFile(dir / "outside.txt", "ajeno");
    std::filesystem::create_symlink(dir / "outside.txt", dir / "1-foto.jpg");
    EXPECT_THROW(writeNewPrivateFile(folder, "1-foto.jpg", "copia"), std::system_error);
    EXPECT_EQ(test::readFile(dir / "outside.txt"), "ajeno");
    writeNewPrivateFile(folder, "2-foto.jpg", "copia");
    EXPECT_THROW(writeNewPrivateFile(folder, "2-foto.jpg", "otra"), std::system_error);
    EXPECT_EQ(test::readFile(dir / "2-foto.jpg"), "copia");
    EXPECT_EQ(shareCopyName(1, "2023/07/IMG_1234.HEIC"), "1-IMG_1234.jpg");
    EXPECT_EQ(shareCopyName(12, ".hidden"), "12-.hidden.jpg");
}

} // namespace
} // namespace ulv::sharing
