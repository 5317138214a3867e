// The map screen's pictures for docs/screenshots (scripts/screenshots.sh): the world, Mexico with its
// states, a cluster chosen with its gallery, a pin's callout, the route, "Satélite", and "En línea"
// without a connection, drawn from a scratch library of photos tagged with GPS by ExifTool. Not a
// test.
//
//   ulv_map_screenshots OUTPUT_FOLDER

#include "GeotaggedPhotos.h"
#include "map/views/MapGallery.h"
#include "map/views/MapWidget.h"
#include "map/views/PhotoMapView.h"
#include "store/PhotoStore.h"

#include <QApplication>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>

namespace {

using namespace ulv;

void save(map::PhotoMapView& view, const std::filesystem::path& folder, const char* name)
{
    // Until every tile and picture has arrived.
    view.refreshNow();
    test::waitUntil(
        [&] {
            QApplication::processEvents();
            return view.map().tiles().pendingCount() == 0 && view.map().routeReady();
        },
        std::chrono::seconds(60));
    test::spin(std::chrono::milliseconds(400)); // the thumbnails
    view.refreshNow();
    const QString file = QString::fromStdString((folder / (std::string(name) + ".png")).string());
    view.grab().save(file);
    std::cout << file.toStdString() << "\n";
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    if (argc < 2) {
        std::cerr << "ulv_map_screenshots OUTPUT_FOLDER\n";
        return 2;
    }
    const std::filesystem::path out = argv[1];
    test::LibraryFixture fixture;
    const std::vector<PhotoAsset> photos = test::writeGeotaggedPhotos(fixture, test::sampleTrip());

    auto view =
        std::make_unique<map::PhotoMapView>(*fixture.store, nullptr, nullptr, map::OnlineTileSettings{});
    view->resize(1280, 860);
    view->show();
    view->refreshNow();
    view->model().showAllLocations();
    save(*view, out, "map-world");

    // Mexico with its states.
    view->map().setView({map::worldFraction({22.5, -101.5}), 5.3}, false);
    save(*view, out, "map-mexico");

    // A cluster of the Yucatán chosen, its photos in the gallery, two of them selected.
    view->map().setView({map::worldFraction({20.6, -89.0}), 6.0}, false);
    view->refreshNow();
    for (const map::PinGroup& group : view->map().groups()) {
        if (group.members.size() >= 3) {
            std::vector<Uuid> members;
            for (const int member : group.members) {
                members.push_back(view->map().pins()[static_cast<std::size_t>(member)].id);
            }
            view->model().setMapSelection(view->bridge().selectionForCluster(members));
            break;
        }
    }
    view->refreshNow();
    const std::vector<const PhotoAsset*> gallery = view->model().gallery();
    if (gallery.size() >= 2) {
        fixture.store->setSelected({gallery[0]->id, gallery[1]->id});
    }
    save(*view, out, "map-cluster-gallery");

    // Cancún chosen on its own: its callout over the pin, the gallery with its one photo.
    fixture.store->setSelected({});
    view->map().setView({map::worldFraction({21.0, -87.2}), 9.0}, false);
    view->refreshNow();
    for (const map::PinGroup& group : view->map().groups()) {
        if (group.members.size() == 1 &&
            view->map().pins()[static_cast<std::size_t>(group.members[0])].title == "cancun.jpg") {
            const QPoint head = (view->map().groupPosition(group) - QPointF(0, 17)).toPoint();
            QTest::mouseClick(&view->map(), Qt::LeftButton, {}, head);
            break;
        }
    }
    save(*view, out, "map-callout");

    // The route through Mexico in capture order.
    view->model().showAllLocations();
    fixture.store->setSelected({});
    view->model().setShowRoute(true);
    view->refreshNow();
    view->map().setView({map::worldFraction({19.5, -94.5}), 5.6}, false);
    save(*view, out, "map-route");

    view->model().setShowRoute(false);
    view->model().setSatellite(true);
    view->refreshNow();
    view->map().setView({map::worldFraction({20.0, -95.0}), 4.2}, false);
    save(*view, out, "map-satellite");

    // "En línea" turned on where no server answers: the offline map, and the map says so.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost);
    map::OnlineTileSettings unreachable;
    unreachable.enabled = true;
    unreachable.urlTemplate = QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(closed.serverPort());
    unreachable.cacheFolder = fixture.dir / "teselas";
    closed.close();
    view = std::make_unique<map::PhotoMapView>(*fixture.store, nullptr, nullptr, unreachable);
    view->resize(1280, 860);
    view->show();
    view->refreshNow();
    view->model().showAllLocations();
    test::waitUntil(
        [&] {
            view->map().grabFrame();
            return view->map().showsOnlineFailure();
        },
        std::chrono::seconds(60));
    save(*view, out, "map-online-unavailable");
    view.reset();
    return 0;
}
