#pragma once

// What the map is told to do, decided without the map: the pins are rebuilt only when their
// fingerprint changes, the route only after a rebuild or a change of its switch, and the fit and focus
// requests are edge-triggered tokens. The map itself is a MapBackend (the widget, or a recording one
// in the tests) and only carries out what the bridge decides. Main thread.

#include "map/MapRules.h"

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace ulv::map {

// One photo on the map; never changed after it is made, only replaced.
struct MapPin
{
    Uuid id;
    GeoPoint coordinate;
    std::string title;    // the display name
    std::string subtitle; // "d MMM yyyy" or "Sin fecha de captura"
    friend bool operator==(const MapPin&, const MapPin&) = default;
};

// A region given by its centre and its span in degrees.
struct MapRegion
{
    GeoPoint centre;
    double latitudeSpan = 0.0;
    double longitudeSpan = 0.0;
    friend bool operator==(const MapRegion&, const MapRegion&) = default;
};

// Where the map opens when there is nothing to show: the Yucatán peninsula and its surroundings.
inline constexpr MapRegion kDefaultRegion{{20.67, -89.62}, 80.0, 110.0};

class MapBackend
{
public:
    virtual ~MapBackend() = default;
    virtual void setSatellite(bool satellite) = 0;
    // Removes every pin and places these.
    virtual void replacePins(std::vector<MapPin> pins) = 0;
    // The route through these points along great circles; empty removes it.
    virtual void setRoute(std::vector<GeoPoint> path) = 0;
    // Frames the pins.
    virtual void showPins(const std::vector<MapPin>& pins, bool animated) = 0;
    virtual void setRegion(const MapRegion& region, bool animated) = 0;
};

// What the screen hands the map at each update.
struct MapInputs
{
    std::vector<const PhotoAsset*> photos; // placed photos, in the screen's order
    bool satellite = false;
    bool route = false;
    Uuid fitToken;
    Uuid focusToken;
    std::unordered_set<Uuid> focusIDs;
};

class MapBridge
{
public:
    explicit MapBridge(MapBackend& backend) : m_backend(backend) {}

    // Brings the map in line with the inputs.
    void update(const MapInputs& inputs);

    // The map selection a click on a pin or a cluster makes: the pin's photo, or the cluster's
    // members that are pins of this bridge.
    std::unordered_set<Uuid> selectionForPin(const Uuid& id) const;
    std::unordered_set<Uuid> selectionForCluster(const std::vector<Uuid>& members) const;

    const std::vector<MapPin>& pins() const { return m_pins; }
    const std::string& fingerprint() const { return m_fingerprint; }

    static MapPin makePin(const PhotoAsset& photo);

private:
    MapBackend& m_backend;
    std::vector<MapPin> m_pins;
    std::unordered_set<Uuid> m_pinIDs;
    std::string m_fingerprint;
    bool m_route = false;
    std::optional<Uuid> m_fit;
    std::optional<Uuid> m_focus;
};

} // namespace ulv::map
