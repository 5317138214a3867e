#pragma once

// Where the drawn map comes from, and the texts that say so: the footer's sentence, the credits in
// the map's corner, and the notice shown while the online tiles cannot be loaded. The texts follow
// what the last frame drew, never what was asked for: online tiles that fail leave the offline map
// in their place, and the texts then name it. Any thread.

#include <string>

namespace ulv::map {

// The sources of the ground the last frame drew; the place names drawn over it are always Natural
// Earth's.
struct MapSources
{
    bool naturalEarth = true; // the offline map and its borders, also over the satellite picture
    bool blueMarble = false;  // the offline satellite picture ("Satélite")
    bool openStreetMap = false;
    friend bool operator==(const MapSources&, const MapSources&) = default;
};

// "Fotos en este equipo · cartografía de Natural Earth", "… de OpenStreetMap", "… de OpenStreetMap y
// Natural Earth" while some online tiles stand beside offline ones.
std::string mapFooterText(const MapSources& sources);
// "© colaboradores de OpenStreetMap · Natural Earth", "Natural Earth · NASA Blue Marble": every
// source drawn, the names' included.
std::string mapCreditsText(const MapSources& sources);

inline constexpr const char* kOnlineTilesFailingText =
    "No se pueden cargar las teselas en línea. Se muestra el mapa sin conexión.";

} // namespace ulv::map
