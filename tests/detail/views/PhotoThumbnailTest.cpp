// PhotoThumbnail: what it loads, when it loads again, its placeholders, and that an answer for a
// photo it no longer shows is dropped.
#include "photoviews/PhotoThumbnail.h"
#include "ViewTestSupport.h"
#include "detail/PhotoDetailModel.h"
#include "media/PhotoRenderer.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "support/ScopedVariable.h"

#include <gtest/gtest.h>

namespace ulv {
namespace {

using test::LibraryFixture;
using test::waitUntil;

// Every answer the renderer owes has been delivered: it answers in order, so a request made now
// ends after all the earlier ones, and their deliveries are queued before it returns.
void awaitRenderer()
{
    PhotoRenderer::shared().thumbnail({}, {}, {}, false, 1).waitForFinished();
    test::runPostedEvents();
}

class Thumbnail : public ::testing::Test
{
protected:
    Thumbnail()
    {
        test::makeJpeg(library.library / "red.jpg", 800, 600, QColor(200, 40, 40));
        test::makeJpeg(library.library / "blue.jpg", 800, 400, QColor(40, 40, 200));
        red = library.photo("red.jpg");
        blue = library.photo("blue.jpg");
        library.setPhotos({red, blue});
    }

    // Shows a thumbnail and waits for its first load to end.
    std::unique_ptr<PhotoThumbnail> shown(const PhotoAsset& photo, bool large = false,
                                          bool showOriginal = false,
                                          std::optional<std::filesystem::path> source = std::nullopt)
    {
        auto view =
            std::make_unique<PhotoThumbnail>(*library.store, photo, true, large, showOriginal, source);
        view->resize(200, 150);
        EXPECT_TRUE(reloads(*view, [&] { view->show(); }));
        return view;
    }

    // Whether `change` makes the view load again. The view outlives this call, so the watch on it
    // ends here.
    static bool reloads(PhotoThumbnail& view, const std::function<void()>& change)
    {
        bool finished = false;
        const auto connection =
            QObject::connect(&view, &PhotoThumbnail::loadFinished, [&] { finished = true; });
        change();
        const bool result = waitUntil([&] { return finished; });
        QObject::disconnect(connection);
        return result;
    }

    LibraryFixture library;
    PhotoAsset red;
    PhotoAsset blue;
};

TEST(ThumbnailIdentity, EveryFieldThatMattersChangesIt)
{
    PhotoAsset photo;
    photo.sha256 = "abc";
    const std::string base = thumbnailLoadIdentity(photo, false, false, std::nullopt, false);
    const std::vector<std::function<void(PhotoAsset&)>> photoChanges = {
        [](PhotoAsset& p) { p.id = Uuid::random(); },
        [](PhotoAsset& p) { p.sha256 = "abd"; },
        [](PhotoAsset& p) { p.state = AssetState::missing; },
        [](PhotoAsset& p) { p.personal.edits.quarterTurns = 1; },
        [](PhotoAsset& p) { p.personal.edits.exposure = 1e-9; },
        [](PhotoAsset& p) { p.personal.edits.contrast = 1.0000001; },
        [](PhotoAsset& p) { p.personal.edits.saturation = 0.5; },
        [](PhotoAsset& p) { p.personal.edits.warmth = -900.4; },
        [](PhotoAsset& p) { p.personal.edits.highlights = 0.99; },
        [](PhotoAsset& p) { p.personal.edits.shadows = 0.01; },
        [](PhotoAsset& p) { p.personal.edits.sharpness = 0.2; },
        [](PhotoAsset& p) { p.personal.edits.noise = 0.02; },
        [](PhotoAsset& p) { p.personal.edits.cropSquare = true; },
        [](PhotoAsset& p) {
            p.personal.edits.colorMatch = ColorTransform{{1, 1, 1}, {0, 0, 0}};
        },
    };
    std::set<std::string> seen = {base};
    for (const auto& change : photoChanges) {
        PhotoAsset changed = photo;
        change(changed);
        EXPECT_TRUE(seen.insert(thumbnailLoadIdentity(changed, false, false, std::nullopt, false)).second);
    }
    PhotoAsset matched = photo;
    matched.personal.edits.colorMatch = ColorTransform{{1, 1, 1}, {0, 0, 0.01}};
    EXPECT_TRUE(seen.insert(thumbnailLoadIdentity(matched, false, false, std::nullopt, false)).second);
    EXPECT_TRUE(seen.insert(thumbnailLoadIdentity(photo, true, false, std::nullopt, false)).second);
    EXPECT_TRUE(seen.insert(thumbnailLoadIdentity(photo, false, true, std::nullopt, false)).second);
    EXPECT_TRUE(seen.insert(thumbnailLoadIdentity(photo, false, false, "/inbox/a.jpg", false)).second);
    EXPECT_TRUE(seen.insert(thumbnailLoadIdentity(photo, false, false, std::nullopt, true)).second);
}

TEST_F(Thumbnail, RendersAtTheSizeOfItsUse)
{
    EXPECT_EQ(shown(red)->image().size(), QSize(600, 450));
    EXPECT_EQ(shown(red, true)->image().size(), QSize(800, 600)); // 2200 asked, never enlarged
}

TEST_F(Thumbnail, UnavailableOriginalsShowThePlaceholderWithoutReading)
{
    for (const AssetState state : {AssetState::missing, AssetState::damaged, AssetState::unsupported}) {
        PhotoAsset photo = red;
        photo.state = state;
        EXPECT_TRUE(shown(photo, true)->image().isNull()) << rawText(state);
    }
    // A photo whose file is gone although the catalog still lists it: the renderer finds nothing.
    PhotoAsset gone = library.photo("gone.jpg");
    EXPECT_TRUE(shown(gone)->image().isNull());
}

// A HEIC photo on a computer without libheif: a file named as the library, which the dynamic loader
// finds first and cannot load, stands in for the missing one. The large placeholder and the detail's
// notice say which library is missing, for a photo marked unreadable at its scan and for one whose
// decoding fails now; other photos keep the usual texts.
TEST_F(Thumbnail, WithoutLibheifALargePlaceholderNamesIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::filesystem::create_directories(library.dir / "broken");
    test::writeFile(library.dir / "broken" / "libheif.so.1", "not a library");
    const test::ScopedVariable libraryPath("LD_LIBRARY_PATH", (library.dir / "broken").string());
    EXPECT_EXIT(
        {
            const QString missing =
                QStringLiteral("Falta libheif: no se pueden leer fotos HEIC, HEIF ni AVIF en este equipo.");
            test::writeFile(library.library / "b.heic", "no es una foto");
            PhotoAsset heic = library.photo("b.heic");
            const bool decodingFails = shown(heic, true)->missingReaderCaption() == missing;
            heic.state = AssetState::damaged;
            const bool markedAtItsScan = shown(heic, true)->missingReaderCaption() == missing &&
                                         stateNotice(heic) == missing.toStdString();
            const bool smallSaysNothing = shown(heic, false)->missingReaderCaption().isEmpty();
            PhotoAsset jpeg = red;
            jpeg.state = AssetState::damaged;
            const bool othersAsBefore = shown(jpeg, true)->missingReaderCaption().isEmpty() &&
                                        stateNotice(jpeg) == "Este archivo no tiene vista previa disponible.";
            std::_Exit(decodingFails && markedAtItsScan && smallSaysNothing && othersAsBefore ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(Thumbnail, OfflineLibraryShowsPlaceholdersAndComingBackReloads)
{
    library.store->setOffline(true);
    auto view = shown(red);
    EXPECT_TRUE(view->image().isNull());
    // The inbox's files come with their own path and still render.
    EXPECT_FALSE(shown(blue, false, false, library.library / "blue.jpg")->image().isNull());
    EXPECT_TRUE(reloads(*view, [&] { library.store->setOffline(false); }));
    EXPECT_FALSE(view->image().isNull());
}

TEST_F(Thumbnail, EditsAndComparisonReloadWithTheNewLook)
{
    auto view = shown(red);
    const int before = qRed(view->image().pixel(300, 300));
    PhotoAsset edited = red;
    edited.personal.edits.saturation = 0;
    ASSERT_TRUE(reloads(*view, [&] { view->setPhoto(edited); }));
    const QRgb grey = view->image().pixel(300, 300);
    EXPECT_NEAR(qRed(grey), qBlue(grey), 2);
    ASSERT_TRUE(reloads(*view, [&] { view->setShowOriginal(true); }));
    EXPECT_EQ(qRed(view->image().pixel(300, 300)), before);
    // Another fit only lays the same picture out again.
    bool reloaded = false;
    QObject::connect(view.get(), &PhotoThumbnail::loadFinished, [&] { reloaded = true; });
    view->setFit(false);
    awaitRenderer();
    EXPECT_FALSE(reloaded);
    EXPECT_EQ(qRed(view->image().pixel(300, 300)), before);
}

TEST_F(Thumbnail, AnswerForAPhotoNoLongerShownIsDropped)
{
    auto view = std::make_unique<PhotoThumbnail>(*library.store, red, true, true, false, std::nullopt);
    view->show();
    // The red load is under way; the view switches to blue before its answer arrives.
    view->setPhoto(blue);
    ASSERT_TRUE(waitUntil([&] { return !view->image().isNull(); }));
    awaitRenderer(); // the red answer too, were it not dropped
    const QRgb pixel = view->image().pixel(400, 300);
    EXPECT_GT(qBlue(pixel), qRed(pixel));
    EXPECT_EQ(view->image().size(), QSize(800, 400));
}

} // namespace
} // namespace ulv
