#pragma once

// The offline base layer shipped with the program: the borders of countries and of their states
// with their names (Natural Earth, converted once by scripts/convert-base-map.py into
// resources/map/borders.bin), projected once to world fractions, and the Blue Marble picture
// remapped to Mercator for "Satélite" (resources/map/satellite.jpg). A damaged or missing resource
// gives an empty layer and a warning: the map then shows its sea and the pins. Read-only once made;
// any thread.

#include "map/MapRules.h"

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace ulv::map {

struct MapFeature
{
    std::string code; // ISO 3166 alpha-2 of the country (of the state's country for states)
    std::string name; // the Spanish name for countries, the local one for states
    QPointF label;    // world fraction of the label's place
    QRectF bounds;    // world fractions of all rings
    std::vector<std::vector<QPointF>> rings; // world fractions
    std::vector<QRectF> ringBounds;
};

class BaseMap
{
public:
    // Reads the compact layer (qCompress framing); a damaged one gives an empty layer with error().
    static std::shared_ptr<const BaseMap> fromData(const QByteArray& packed);
    // The layer shipped in the program's resources, read once.
    static std::shared_ptr<const BaseMap> shipped();
    // The Mercator satellite picture shipped in the resources, read once; null when it is missing.
    static const QImage& satellitePicture();

    const std::vector<MapFeature>& countries() const { return m_countries; }
    const std::vector<MapFeature>& states() const { return m_states; }
    // Empty when the layer was read whole.
    const QString& error() const { return m_error; }

private:
    std::vector<MapFeature> m_countries;
    std::vector<MapFeature> m_states;
    QString m_error;
};

// The Spanish name of a country by its ISO code (ICU), or `fallback` when ICU has none.
std::string spanishCountryName(const std::string& code, const std::string& fallback);

} // namespace ulv::map
