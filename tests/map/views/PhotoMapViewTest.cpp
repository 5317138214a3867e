// The map screen in a window of its own over photos tagged with GPS by ExifTool: a cluster's click
// chooses its photos for the gallery, a pin shows its callout, the gallery's clicks and keys select
// them, the gallery opens, collapses and resizes within its limits, the map frames what it is asked
// to, and the footer names the map drawn.

#include "map/views/PhotoMapView.h"
#include "GeotaggedPhotos.h"
#include "TileServer.h"
#include "design/UlvaraPalette.h"
#include "map/views/MapGallery.h"
#include "map/views/MapWidget.h"
#include "store/MapNavigation.h"
#include "store/PhotoStore.h"
#include "support/GridCells.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

namespace ulv::map {
namespace {

class MapScreenView : public testing::Test
{
protected:
    test::LibraryFixture fixture;
    std::vector<PhotoAsset> photos = test::writeGeotaggedPhotos(fixture, test::sampleTrip());
    std::unique_ptr<PhotoMapView> view;

    void SetUp() override
    {
        view = std::make_unique<PhotoMapView>(*fixture.store, nullptr, nullptr, OnlineTileSettings{});
        view->resize(1200, 820);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->refreshNow();
    }
    void TearDown() override { view.reset(); }

    // The group on screen whose members include the photo named.
    std::optional<PinGroup> groupOf(const std::string& name)
    {
        for (const PinGroup& group : view->map().groups()) {
            for (const int member : group.members) {
                if (view->map().pins()[static_cast<std::size_t>(member)].title == name) {
                    return group;
                }
            }
        }
        return std::nullopt;
    }
    void clickGroup(const PinGroup& group)
    {
        QPointF at = view->map().groupPosition(group);
        if (group.members.size() == 1) {
            at -= QPointF(0, 17); // the marker's head
        }
        QTest::mouseClick(&view->map(), Qt::LeftButton, {}, at.toPoint());
        view->refreshNow();
    }
    void pointAt(QPointF at)
    {
        QMouseEvent move(QEvent::MouseMove, at, view->map().mapToGlobal(at), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(&view->map(), &move);
    }
    // The pins whose callout the map draws now.
    std::vector<Uuid> callouts()
    {
        view->map().grabFrame();
        std::vector<Uuid> ids;
        for (const MapWidget::Callout& callout : view->map().callouts()) {
            ids.push_back(callout.id);
        }
        return ids;
    }
    QString footer() { return view->findChild<QLabel*>(QStringLiteral("map-source"))->text(); }
    void showWithTiles(const QString& urlTemplate)
    {
        OnlineTileSettings online;
        online.enabled = true;
        online.urlTemplate = urlTemplate;
        online.cacheFolder = fixture.dir / "teselas";
        online.timeout = std::chrono::seconds(5);
        view = std::make_unique<PhotoMapView>(*fixture.store, nullptr, nullptr, online);
        view->resize(1200, 820);
        view->show();
        view->refreshNow();
    }
};

TEST_F(MapScreenView, TheFirstViewFramesEveryPinAndTheReadGpsMatchesTheFiles)
{
    EXPECT_EQ(view->map().pins().size(), photos.size());
    EXPECT_NEAR(photos[0].original.latitude.value_or(0), 19.4326, 1e-3);
    EXPECT_NEAR(photos.back().original.longitude.value_or(0), 139.6503, 1e-3);
    for (const PinGroup& group : view->map().groups()) {
        const QPointF at = view->map().groupPosition(group);
        EXPECT_TRUE(QRectF(view->map().rect()).contains(at)) << at.x() << "," << at.y();
    }
}

TEST_F(MapScreenView, AClusterClickChoosesItsPhotosAndThenAPinChoosesOne)
{
    // Close in on the Yucatán, where Mérida's three photos meet in one cluster.
    view->map().setView({worldFraction({20.8, -89.4}), 7.0});
    const std::optional<PinGroup> merida = groupOf("merida.jpg");
    ASSERT_TRUE(merida && merida->members.size() >= 2);
    clickGroup(*merida);
    std::unordered_set<Uuid> expected;
    for (const int member : merida->members) {
        expected.insert(view->map().pins()[static_cast<std::size_t>(member)].id);
    }
    EXPECT_EQ(view->model().mapSelection(), expected);
    EXPECT_EQ(view->model().gallery().size(), expected.size());
    EXPECT_EQ(fixture.store->mapContext(), expected);

    // Closer still, one pin alone.
    view->map().setView({worldFraction({21.1619, -86.8515}), 11.0});
    const std::optional<PinGroup> cancun = groupOf("cancun.jpg");
    ASSERT_TRUE(cancun && cancun->members.size() == 1);
    clickGroup(*cancun);
    ASSERT_EQ(view->model().gallery().size(), 1u);
    EXPECT_EQ(view->model().gallery()[0]->relativePath, "cancun.jpg");
    EXPECT_EQ(view->model().title(), "Cancún");

    // Empty map changes nothing.
    QTest::mouseClick(&view->map(), Qt::LeftButton, {}, QPoint(20, 20));
    view->refreshNow();
    EXPECT_EQ(view->model().gallery().size(), 1u);
}

// As on any map, a pin shows its title and date while the pointer is on it and after a click on it,
// until a click elsewhere; a cluster has no callout.
TEST_F(MapScreenView, APinShowsItsCalloutWhilePointedAtAndOnceClicked)
{
    view->map().setView({worldFraction({21.1619, -86.8515}), 11.0});
    const std::optional<PinGroup> cancun = groupOf("cancun.jpg");
    ASSERT_TRUE(cancun && cancun->members.size() == 1);
    const Uuid id = view->map().pins()[static_cast<std::size_t>(cancun->members[0])].id;
    const QPointF head = view->map().groupPosition(*cancun) - QPointF(0, 17);
    EXPECT_TRUE(callouts().empty());

    pointAt(head);
    ASSERT_EQ(callouts(), std::vector<Uuid>{id});
    const QRectF box = view->map().callouts()[0].rect;
    EXPECT_LT(box.bottom(), head.y()); // above the pin
    EXPECT_EQ(view->map().grabFrame().pixelColor(QPointF(box.left() + 4, box.center().y()).toPoint()),
              design::UlvaraPalette::surface.resolve(&view->map()));
    pointAt(QPointF(40, 300));
    EXPECT_TRUE(callouts().empty());

    clickGroup(*cancun);
    pointAt(QPointF(40, 300));
    EXPECT_EQ(callouts(), std::vector<Uuid>{id});
    QTest::mouseClick(&view->map(), Qt::LeftButton, {}, QPoint(40, 300));
    EXPECT_TRUE(callouts().empty());

    // Mérida's photos meet in a cluster, which has none.
    view->map().setView({worldFraction({20.8, -89.4}), 7.0});
    const std::optional<PinGroup> merida = groupOf("merida.jpg");
    ASSERT_TRUE(merida && merida->members.size() >= 2);
    pointAt(view->map().groupPosition(*merida));
    clickGroup(*merida);
    EXPECT_TRUE(callouts().empty());
}

// "En línea" without a connection: the map says its tiles cannot be loaded, and the footer names the
// offline map drawn in their place; with a server, the footer names OpenStreetMap.
TEST_F(MapScreenView, TheFooterNamesTheMapDrawn)
{
    EXPECT_EQ(footer(), QStringLiteral("Fotos en este equipo · cartografía de Natural Earth"));

    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close(); // nobody answers there
    showWithTiles(QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(port));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            view->map().grabFrame();
            return view->map().showsOnlineFailure();
        },
        std::chrono::seconds(30)));
    ASSERT_TRUE(test::waitUntil(
        [&] { return footer() == QStringLiteral("Fotos en este equipo · cartografía de Natural Earth"); },
        std::chrono::seconds(30)));

    test::TileServer server;
    showWithTiles(server.urlTemplate());
    ASSERT_TRUE(test::waitUntil(
        [&] {
            view->map().grabFrame();
            return footer() == QStringLiteral("Fotos en este equipo · cartografía de OpenStreetMap");
        },
        std::chrono::seconds(30)));
    EXPECT_FALSE(view->map().showsOnlineFailure());
}

// "En línea" is the data folder's choice: the next visit, and only a visit of that folder, finds it.
// The views are never shown here, so nothing is asked of any server.
TEST_F(MapScreenView, TheOnlineSwitchIsKeptInTheDataFolder)
{
    OnlineTileSettings local;
    local.urlTemplate = QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png");
    view = std::make_unique<PhotoMapView>(*fixture.store, nullptr, nullptr, local);
    auto switchOf = [&] { return view->findChild<QAbstractButton*>(QStringLiteral("map-online")); };
    ASSERT_NE(switchOf(), nullptr);
    EXPECT_FALSE(switchOf()->isChecked());
    switchOf()->click();
    const OnlineTileSettings kept = OnlineTileSettings::load(fixture.store->dataDirectory());
    EXPECT_TRUE(kept.enabled);
    EXPECT_EQ(kept.urlTemplate, local.urlTemplate);

    view = std::make_unique<PhotoMapView>(*fixture.store, nullptr, nullptr); // reads the data folder
    EXPECT_TRUE(switchOf()->isChecked());
    switchOf()->click();
    EXPECT_FALSE(OnlineTileSettings::load(fixture.store->dataDirectory()).enabled);
}

TEST_F(MapScreenView, GalleryClicksAndKeysSelectTilesInTheStrip)
{
    MapGalleryStrip& strip = view->strip();
    ASSERT_TRUE(strip.isVisible());
    const std::vector<const PhotoAsset*> gallery = view->model().gallery();
    EXPECT_EQ(galleryTileHelp(*gallery[1]).toStdString(),
              gallery[1]->displayName() +
                  ". Clic para seleccionar, doble clic para abrir; Ctrl + clic para seleccionar varias.");
    QTest::mouseClick(strip.viewport(), Qt::LeftButton, {}, strip.tileRect(1).center());
    EXPECT_EQ(fixture.store->selected(), std::unordered_set<Uuid>{gallery[1]->id});
    EXPECT_TRUE(view->gallery().hasFocus());
    QTest::mouseClick(strip.viewport(), Qt::LeftButton, Qt::ControlModifier, strip.tileRect(3).center());
    EXPECT_EQ(fixture.store->selected(), (std::unordered_set<Uuid>{gallery[1]->id, gallery[3]->id}));
    QTest::keyClick(&view->gallery(), Qt::Key_Right);
    EXPECT_EQ(fixture.store->selected(), std::unordered_set<Uuid>{gallery[2]->id});
    QTest::keyClick(&view->gallery(), Qt::Key_Escape);
    EXPECT_TRUE(fixture.store->selected().empty());
    QTest::keyClick(&view->gallery(), Qt::Key_Left);
    EXPECT_EQ(fixture.store->selected(), std::unordered_set<Uuid>{gallery.back()->id});
}

TEST_F(MapScreenView, TheGalleryCollapsesResizesAndKeepsItsHeightForTheNextVisit)
{
    const int workspace = view->workspaceHeight();
    ASSERT_GT(workspace, 400);
    EXPECT_EQ(view->gallery().height(), 250);
    QWidget* handle = view->findChild<QWidget*>(QStringLiteral("map-gallery-resize"));
    ASSERT_NE(handle, nullptr);
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(100, 6));
    QMouseEvent move(QEvent::MouseMove, QPointF(100, -94), handle->mapToGlobal(QPointF(100, -94)),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(handle, &move);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(100, -94));
    view->refreshNow();
    EXPECT_EQ(view->model().galleryHeight(), 350);
    EXPECT_EQ(view->gallery().height(), 350);
    EXPECT_EQ(fixture.store->navigation<MapNavigation>().galleryHeight(), 350);

    view->model().setExpanded(false);
    view->refreshNow();
    EXPECT_EQ(view->gallery().height(), 50);
    EXPECT_FALSE(handle->isVisible());
    EXPECT_FALSE(view->strip().isVisible());

    // The next visit opens at the height chosen, expanded again.
    view = std::make_unique<PhotoMapView>(*fixture.store, nullptr, nullptr, OnlineTileSettings{});
    view->resize(1200, 820);
    view->show();
    view->refreshNow();
    EXPECT_EQ(view->gallery().height(), 350);
}

TEST_F(MapScreenView, AGridShowsTheGalleryAndEmptyCatalogsShowTheirText)
{
    view->model().setGrid(true);
    view->refreshNow();
    EXPECT_TRUE(view->grid().isVisible());
    EXPECT_FALSE(view->strip().isVisible());
    EXPECT_EQ(view->grid().photos().size(), photos.size());

    fixture.setPhotos({});
    view->refreshNow();
    EXPECT_TRUE(view->findChild<QWidget*>(QStringLiteral("map-empty"))->isVisible());
    EXPECT_FALSE(view->grid().isVisible());
}

// The gallery points into the catalog; a rescan replaces every record under it, and the gallery
// reads the new ones before it paints again, not at the screen's next refresh.
TEST_F(MapScreenView, TheGalleryReadsTheCatalogAsARescanLeftIt)
{
    view->model().setGrid(true);
    view->refreshNow();
    std::vector<PhotoAsset> rescanned = photos;
    for (PhotoAsset& photo : rescanned) {
        photo.personal.title = "Releída " + photo.relativePath;
    }
    fixture.setPhotos(rescanned);
    view->strip().grab();
    view->grid().grab();
    const QStringList names = test::gridCellNames(view->grid());
    ASSERT_EQ(names.size(), static_cast<qsizetype>(photos.size()));
    for (const QString& name : names) {
        EXPECT_TRUE(name.startsWith("Releída ")) << name.toStdString();
    }
}

} // namespace
} // namespace ulv::map
