#pragma once

// How pins group into clusters. The map leaves this to us, and the rule is this one: at each zoom
// step, the pins in view are taken in the map's order (newest first) and each pin not yet in a group
// starts one that takes every free pin within kClusterRadius pixels of it at that zoom; a group of
// one is a pin, any larger group a cluster drawn at its members' centre with their count. The map
// groups the pins of its view and one view's width and height around it, once per zoom step and
// again only when a pan leaves that area, so a pan does not regroup what is on screen; a cell grid
// of the radius keeps the work linear in the pins. Any thread.

#include "map/MapBridge.h"

#include <QPointF>
#include <QRectF>

#include <optional>

#include <vector>

namespace ulv::map {

inline constexpr double kClusterRadius = 44.0;

struct PinGroup
{
    QPointF position;         // world pixels at the zoom of the grouping
    std::vector<int> members; // indexes into the pins, ascending (the starting pin first)
};

// The groups of pins given as world fractions, at `zoom`; with an `area` (world fractions) only the
// pins inside it are grouped.
std::vector<PinGroup> clusterPins(const std::vector<QPointF>& fractions, double zoom,
                                  double radius = kClusterRadius, std::optional<QRectF> area = std::nullopt);

} // namespace ulv::map
