#pragma once

// The base map's tiles: 256-pixel squares of the Web-Mercator world at whole zoom steps, drawn from
// the offline layer (sea, land, country and state borders; the Blue Marble picture under the borders
// for "Satélite"). Drawing a tile is a pure function, run on the tile layer's workers. Any thread.

#include "map/BaseMap.h"

#include <QColor>
#include <QImage>

#include <cstdint>
#include <functional>

namespace ulv::map {

struct TileKey
{
    int zoom = 0;
    int x = 0;
    int y = 0;
    bool satellite = false;
    bool dark = false;

    // One number per tile, for caches and sets.
    std::uint64_t packed() const
    {
        return (static_cast<std::uint64_t>(zoom) << 58) | (static_cast<std::uint64_t>(satellite) << 57) |
               (static_cast<std::uint64_t>(dark) << 56) | (static_cast<std::uint64_t>(x) << 28) |
               static_cast<std::uint64_t>(y);
    }
    friend bool operator==(const TileKey&, const TileKey&) = default;
};

// The colours of the drawn map, light or dark.
struct MapColors
{
    QColor sea;
    QColor land;
    QColor countryBorder;
    QColor stateBorder;
    static MapColors forAppearance(bool dark);
};

// The tile, drawn from the layer.
QImage renderTile(const BaseMap& map, const TileKey& key);

} // namespace ulv::map

template <> struct std::hash<ulv::map::TileKey>
{
    std::size_t operator()(const ulv::map::TileKey& key) const noexcept
    {
        return std::hash<std::uint64_t>{}(key.packed());
    }
};
