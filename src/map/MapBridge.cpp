/*
 * Turns the current map inputs into backend calls, making the costly ones only when something
 * changed since the last update. Pins come first, then the route, then at most one camera move.
 * The selection methods answer from the ids of the last pin rebuild.
 */
#include "map/MapBridge.h"

namespace ulv::map {

MapPin MapBridge::makePin(const PhotoAsset& photo)
{
    return {photo.id,
            {photo.original.latitude.value_or(0.0), photo.original.longitude.value_or(0.0)},
            photo.displayName(),
            captureDateText(photo)};
}

void MapBridge::update(const MapInputs& inputs)
{
    m_backend.setSatellite(inputs.satellite);

    std::string fingerprint = pinFingerprint(inputs.photos);
    const bool rebuilt = fingerprint != m_fingerprint;
    if (rebuilt) {
        m_fingerprint = std::move(fingerprint);
        m_pins.clear();
        m_pinIDs.clear();
        m_pins.reserve(inputs.photos.size());
        for (const PhotoAsset* photo : inputs.photos) {
            m_pins.push_back(makePin(*photo));
            m_pinIDs.insert(photo->id);
        }
        m_backend.replacePins(m_pins);
    }
    // New pins also force a new route, as its points come from the same photos. Fewer than two
    // points clear it.
    if (rebuilt || m_route != inputs.route) {
        m_route = inputs.route;
        std::vector<GeoPoint> points = inputs.route ? routePoints(inputs.photos) : std::vector<GeoPoint>{};
        m_backend.setRoute(points.size() >= 2 ? greatCirclePath(points) : std::vector<GeoPoint>{});
    }
    // Requests made alongside a rebuild are carried out at once, without animation.
    const bool animated = !rebuilt;

    // A new token with no ids is not consumed and falls through to the fit below.
    if (m_focus != inputs.focusToken && !inputs.focusIDs.empty()) {
        m_focus = inputs.focusToken;
        m_fit = inputs.fitToken; // a fit asked in the same update gives way to the focus
        std::vector<MapPin> chosen;
        for (const MapPin& pin : m_pins) {
            if (inputs.focusIDs.contains(pin.id)) {
                chosen.push_back(pin);
            }
        }
        // If no chosen id has a pin, the request is spent and the camera stays put.
        if (!chosen.empty()) {
            m_backend.showPins(chosen, animated);
        }
        return;
    }
    // A rebuild refits the camera even when the fit token is unchanged.
    if (!rebuilt && m_fit == inputs.fitToken) {
        return;
    }
    m_fit = inputs.fitToken;
    if (!m_pins.empty()) {
        m_backend.showPins(m_pins, animated);
    } else {
        m_backend.setRegion(kDefaultRegion, false);
    }
}

std::unordered_set<Uuid> MapBridge::selectionForPin(const Uuid& id) const
{
    // An id without a current pin selects nothing.
    if (!m_pinIDs.contains(id)) {
        return {};
    }
    return {id};
}

std::unordered_set<Uuid> MapBridge::selectionForCluster(const std::vector<Uuid>& members) const
{
    std::unordered_set<Uuid> selection;
    for (const Uuid& id : members) {
        if (m_pinIDs.contains(id)) {
            selection.insert(id);
        }
    }
    return selection;
}

} // namespace ulv::map
