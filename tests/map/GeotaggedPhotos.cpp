/*
 * Produces real JPEG files with capture dates and GPS positions, together with the matching
 * catalog records. The pictures are painted first, while one argument file collects the metadata
 * for all of them, and a single exiftool run then writes it into the files. Each file is read back
 * afterwards, so the records carry what the file says and not what the table says. The finished
 * records are given to the fixture and also returned.
 */
#include "GeotaggedPhotos.h"

#include "platform/ImageMetadata.h"

#include <QImage>
#include <QPainter>
#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace ulv::test {

// Coordinates are signed decimal degrees, with south and west negative. The rows are not sorted by
// date: the 2024 trip comes first, then 2023 and 2022.
std::vector<GeotaggedPhoto> sampleTrip()
{
    return {
        {"mercado.jpg", 19.4326, -99.1332, "2024:03:02 10:15:00", "Ciudad de México"},
        {"zocalo.jpg", 19.4330, -99.1340, "2024:03:02 18:40:00", "Ciudad de México"},
        {"coyoacan.jpg", 19.3500, -99.1620, "2024:03:03 12:05:00", "Ciudad de México"},
        {"teotihuacan.jpg", 19.6925, -98.8438, "2024:03:04 09:30:00", "Teotihuacán"},
        {"puebla.jpg", 19.0414, -98.2063, "2024:03:05 16:20:00", "Puebla"},
        {"oaxaca.jpg", 17.0732, -96.7266, "2024:03:07 11:00:00", "Oaxaca"},
        {"monte-alban.jpg", 17.0439, -96.7678, "2024:03:08 08:45:00", "Oaxaca"},
        {"palenque.jpg", 17.4838, -92.0433, "2024:03:10 13:10:00", "Palenque"},
        {"campeche.jpg", 19.8301, -90.5349, "2024:03:12 17:55:00", "Campeche"},
        {"merida.jpg", 20.9674, -89.5926, "2024:03:13 10:00:00", "Mérida"},
        {"merida-noche.jpg", 20.9700, -89.6200, "2024:03:13 21:30:00", "Mérida"},
        {"uxmal.jpg", 20.3597, -89.7714, "2024:03:14 09:20:00", "Mérida"},
        {"chichen-itza.jpg", 20.6843, -88.5678, "2024:03:15 08:10:00", "Chichén Itzá"},
        {"valladolid.jpg", 20.6896, -88.2011, "2024:03:15 15:40:00", "Valladolid"},
        {"cancun.jpg", 21.1619, -86.8515, "2024:03:17 12:00:00", "Cancún"},
        {"tulum.jpg", 20.2114, -87.4654, "2024:03:18 10:30:00", "Tulum"},
        {"guadalajara.jpg", 20.6597, -103.3496, "2023:11:20 19:00:00", "Guadalajara"},
        {"madrid.jpg", 40.4168, -3.7038, "2023:06:10 20:15:00", "Madrid"},
        {"lisboa.jpg", 38.7223, -9.1393, "2023:06:14 12:30:00", "Lisboa"},
        {"tokio.jpg", 35.6762, 139.6503, "2022:10:02 08:00:00", "Tokio"},
    };
}

std::vector<PhotoAsset> writeGeotaggedPhotos(LibraryFixture& fixture,
                                             const std::vector<GeotaggedPhoto>& photos)
{
    const std::filesystem::path arguments = fixture.dir / "exiftool-arguments";
    {
        // The inner block closes the stream, so the whole argument file is on disk before exiftool
        // opens it.
        std::ofstream out(arguments);
        for (std::size_t i = 0; i < photos.size(); ++i) {
            const GeotaggedPhoto& photo = photos[i];
            // A landscape of the place's own colours, so that tiles can be told apart.
            QImage image(480, 320, QImage::Format_RGB32);
            QPainter painter(&image);
            QLinearGradient sky(0, 0, 0, 320);
            // Steps of 37 degrees give neighbouring photos clearly different hues, wrapped at 360:
            // photo 10 gets 370 % 360 = 10. The ground below uses the opposite hue, 180 degrees
            // further on.
            sky.setColorAt(0, QColor::fromHsv(static_cast<int>(i * 37 % 360), 110, 235));
            sky.setColorAt(1, QColor::fromHsv(static_cast<int>((i * 37 + 40) % 360), 170, 150));
            painter.fillRect(image.rect(), sky);
            painter.setBrush(QColor::fromHsv(static_cast<int>((i * 37 + 180) % 360), 120, 110));
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(QPointF(120 + 20.0 * (i % 7), 330), 260, 120);
            painter.setBrush(QColor(255, 240, 200));
            painter.drawEllipse(QPointF(360, 80), 34, 34);
            // Painting has to end before the image is saved.
            painter.end();
            const std::filesystem::path file = fixture.library / photo.name;
            EXPECT_TRUE(image.save(QString::fromStdString(file.string()), "JPEG", 88));
            // An argument file holds one argument per line, and "-execute" ends the command for
            // one picture. EXIF keeps positions without a sign, so -99.1332 is written as 99.1332
            // with the reference "W".
            out << "-overwrite_original\n-DateTimeOriginal=" << photo.captureText
                << "\n-GPSLatitude=" << std::abs(photo.latitude)
                << "\n-GPSLatitudeRef=" << (photo.latitude < 0 ? "S" : "N")
                << "\n-GPSLongitude=" << std::abs(photo.longitude)
                << "\n-GPSLongitudeRef=" << (photo.longitude < 0 ? "W" : "E") << "\n"
                << file.string() << "\n-execute\n";
        }
    }
    QProcess exiftool;
    exiftool.start(QStringLiteral("/usr/bin/exiftool"),
                   {QStringLiteral("-@"), QString::fromStdString(arguments)});
    // Waits up to two minutes for the whole batch.
    EXPECT_TRUE(exiftool.waitForFinished(120000));
    EXPECT_EQ(exiftool.exitCode(), 0) << exiftool.readAllStandardError().toStdString();

    std::vector<PhotoAsset> assets;
    for (const GeotaggedPhoto& photo : photos) {
        PhotoAsset asset = fixture.photo(photo.name, photo.captureText);
        const std::optional<ImageProperties> properties = readImageProperties(fixture.library / photo.name);
        // Reported per photo without stopping, so one bad file does not hide the others. Its
        // record is still added, only without a position.
        EXPECT_TRUE(properties && properties->gpsLatitude && properties->gpsLongitude) << photo.name;
        if (properties && properties->gpsLatitude && properties->gpsLongitude) {
            // The sign is restored from the reference letter. The stream above prints six
            // significant digits, so 103.3496 was written as 103.35, and the record has to follow
            // the file to agree with it.
            asset.original.latitude = *properties->gpsLatitude * (properties->gpsLatitudeRef == "S" ? -1 : 1);
            asset.original.longitude =
                *properties->gpsLongitude * (properties->gpsLongitudeRef == "W" ? -1 : 1);
            asset.original.captureText = properties->dateTimeOriginal;
        }
        asset.personal.place = photo.place;
        assets.push_back(asset);
    }
    fixture.setPhotos(assets);
    return assets;
}

} // namespace ulv::test
