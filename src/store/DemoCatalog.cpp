/*
 * Builds a catalog in memory from a fixed table: demoAsset turns each row into an asset, and
 * buildDemoCatalog then groups the assets into stories. The stories pick their photos by row
 * position, so the order of the table matters. They refer to photos and to each other by id, which
 * is why the assets are made first and the moments before the events that list them.
 */
#include "store/DemoCatalog.h"

#include "catalog/PhotoDateCache.h"

#include <optional>
#include <string>
#include <vector>

namespace ulv {
namespace {

struct DemoPhoto
{
    const char* relativePath;
    const char* captureText; // nullptr: the photo without a date
    bool merida;             // Mérida coordinates and texts, otherwise Ciudad de México
    const char* title;       // nullptr: "Recuerdo " + (index + 1)
    bool favorite;
};

// Counting from 0, rows 0 to 3 form the coffee moment and rows 7 to 11 the trip, one moment each.
// A row inserted before row 11 would move these stories onto other photos.
constexpr DemoPhoto kPhotos[] = {
    {"cafe.png", "2026:11:05 13:42:00", true, "Un café sin prisa", true},
    {"cafe.png", "2026:11:05 13:57:00", true, "Luz de noviembre", false},
    {"cafe.png", "2026:11:05 14:02:17", true, "La pausa", false},
    {"cafe.png", "2026:11:05 14:18:00", true, "Antes de seguir", false},
    {"merida.png", "2026:11:05 17:20:00", true, "Paseo por Mérida", true},
    {"merida.png", "2026:11:05 17:32:00", true, "Paseo por Mérida", false},
    {"merida.png", "2026:11:04 11:00:00", true, "Paseo por Mérida", false},
    {"cdmx.png", "2026:11:08 10:00:00", false, nullptr, false},
    {"cdmx.png", "2026:11:09 13:00:00", false, nullptr, true},
    {"cdmx.png", "2026:11:10 11:00:00", false, nullptr, false},
    {"cdmx.png", "2026:11:10 21:00:00", false, nullptr, false},
    {"cdmx.png", "2026:11:12 18:00:00", false, nullptr, false},
    {"merida.png", "2025:10:12 12:00:00", false, nullptr, false},
    {"cafe.png", "2024:07:20 17:00:00", false, nullptr, false},
    {"cdmx.png", "2023:03:02 09:00:00", false, nullptr, false},
    {"merida.png", nullptr, false, nullptr, false},
};

PhotoAsset demoAsset(int index, const DemoPhoto& photo)
{
    PhotoAsset asset;
    asset.id = Uuid::random();
    asset.relativePath = photo.relativePath;
    // Tells apart assets that share a picture: rows 0 to 3 all show cafe.png but become "demo-0"
    // to "demo-3".
    asset.fileIdentity = "demo-" + std::to_string(index);
    asset.sha256 = asset.fileIdentity;
    asset.bytes = 0;
    asset.modified = Date::fromUnix(0);
    asset.kind = "PNG";
    asset.state = AssetState::available;

    OriginalMetadata& original = asset.original;
    // The undated photo also goes without offset and coordinates, yet still gets the place text
    // below.
    if (photo.captureText != nullptr) {
        original.captureText = photo.captureText;
        original.offset = "\u2212"
                          "06:00"; // U+2212 MINUS SIGN, as the demonstration data always had
        // The flag decides the city, not the picture: row 12 shows merida.png with the coordinates
        // of Ciudad de México.
        original.latitude = photo.merida ? 20.967 : 19.427;
        original.longitude = photo.merida ? -89.623 : -99.167;
    }
    original.dateSource = "Ejemplo de demostración";
    original.make = "Apple";
    original.model = "Cámara de demostración";
    original.lens = "Gran angular";
    original.aperture = 1.8;
    original.shutter = 0.008;
    original.iso = 80;
    original.focal = 24;
    original.width = 1448;
    original.height = 1086;
    original.orientation = 1;

    PersonalInfo& personal = asset.personal;
    // Row 7 has no title of its own and becomes "Recuerdo 8".
    personal.title =
        photo.title != nullptr ? std::string(photo.title) : "Recuerdo " + std::to_string(index + 1);
    personal.notes = "";
    personal.place = photo.merida ? "Mérida" : "Ciudad de México";
    personal.tags = photo.merida ? std::vector<std::string>{"café", "noviembre"}
                                 : std::vector<std::string>{"viaje", "CDMX"};
    personal.favorite = photo.favorite;
    personal.hidden = false;
    return asset;
}

// The asset must have a capture text that parses, since both results are dereferenced unchecked;
// the last row, without a date, must not be passed. The offset takes no part in the call.
Date dateOf(const PhotoAsset& asset)
{
    return *PhotoDateCache::shared().parseCaptureDate(*asset.original.captureText);
}

// Fills in a new id, the kind and the texts; dates, members and cover are left to the caller.
Story demoStory(StoryKind kind, std::string title, std::string notes, std::string place)
{
    Story story;
    story.id = Uuid::random();
    story.kind = kind;
    story.title = std::move(title);
    story.notes = std::move(notes);
    story.place = std::move(place);
    return story;
}

} // namespace

Catalog buildDemoCatalog()
{
    Catalog catalog;
    catalog.schema = Catalog::kSchema;
    catalog.rootPath = "";
    catalog.updated = Date::now();
    int index = 0;
    for (const DemoPhoto& photo : kPhotos) {
        catalog.assets.push_back(demoAsset(index++, photo));
    }
    // The reference and its positions stay valid because only catalog.stories grows from here on.
    const auto& a = catalog.assets;

    Story coffee =
        demoStory(StoryKind::moment, "Café de noviembre", "Un café sin prisa, antes de seguir.", "Mérida");
    // Rows 0 to 3 are in time order, so the first and last give the span, 13:42 to 14:18.
    coffee.start = dateOf(a[0]);
    coffee.end = dateOf(a[3]);
    coffee.photos = {a[0].id, a[1].id, a[2].id, a[3].id};
    coffee.coverID = a[0].id;
    coffee.proposed = true;
    // Added as a copy, because coffee.id is needed again for the November event.
    catalog.stories.push_back(coffee);

    const char* tripMoments[] = {"Llegada", "Reforma", "Museo", "Cena", "Regreso"};
    std::vector<Uuid> tripMomentIDs;
    for (int i = 0; i < 5; ++i) {
        // i = 0 takes row 7 for "Llegada" and i = 4 takes row 11 for "Regreso". With a single
        // photo, each moment starts and ends at the same time.
        const PhotoAsset& photo = a[static_cast<std::size_t>(7 + i)];
        Story moment = demoStory(StoryKind::moment, tripMoments[i], "", "Ciudad de México");
        moment.start = dateOf(photo);
        moment.end = dateOf(photo);
        moment.photos = {photo.id};
        moment.coverID = photo.id;
        tripMomentIDs.push_back(moment.id);
        catalog.stories.push_back(moment);
    }

    Story trip = demoStory(StoryKind::event, "Viaje CDMX 2026", "Cinco días para caminar la ciudad.",
                           "Ciudad de México");
    // From 8 to 12 November, the five days the notes speak of.
    trip.start = dateOf(a[7]);
    trip.end = dateOf(a[11]);
    // An event reaches its photos through its moments, so trip.photos is not filled here.
    trip.moments = tripMomentIDs;
    trip.coverID = a[8].id;
    catalog.stories.push_back(trip);

    Story november = demoStory(StoryKind::event, "Noviembre 2026", "", "");
    november.start = dateOf(a[0]);
    // The span runs on to the last trip photo, past the one moment listed below.
    november.end = dateOf(a[11]);
    november.moments = {coffee.id};
    november.coverID = a[0].id;
    catalog.stories.push_back(november);

    Story favorites = demoStory(StoryKind::album, "Favoritas", "", "");
    // Picks up rows 0, 4 and 8 in table order. The cover set after the loop is among them because
    // row 0 is marked as a favourite.
    for (const PhotoAsset& asset : a) {
        if (asset.personal.favorite) {
            favorites.photos.push_back(asset.id);
        }
    }
    favorites.coverID = a[0].id;
    catalog.stories.push_back(favorites);
    return catalog;
}

} // namespace ulv
