#pragma once

// Photos with GPS for the map's view tests and screenshots: JPEGs drawn in a library folder, their
// coordinates and capture dates written into the files with ExifTool, and catalog records filled
// from what the files then say.

#include "ViewTestSupport.h"

#include <string>
#include <vector>

namespace ulv::test {

struct GeotaggedPhoto
{
    std::string name;
    double latitude;
    double longitude;
    std::string captureText; // "yyyy:MM:dd HH:mm:ss"
    std::string place;
};

// A trip through Mexico and a few stops abroad, in capture order.
std::vector<GeotaggedPhoto> sampleTrip();

// Writes the photos into the fixture's library, tags them with ExifTool and makes them the catalog.
// The records' coordinates and dates are read back from the files.
std::vector<PhotoAsset> writeGeotaggedPhotos(LibraryFixture& fixture,
                                             const std::vector<GeotaggedPhoto>& photos);

} // namespace ulv::test
