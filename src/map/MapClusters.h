#pragma once

// How pins group into clusters. The map leaves this to us, and the rule is this one: at each zoom
// step, the pins are taken in the map's order (newest first) and each pin not yet in a group starts
// one that takes every free pin within kClusterRadius pixels of it at that zoom; a group of one is a
// pin, any larger group a cluster drawn at its members' centre with their count. The grouping is
// worked out in world pixels for all pins once per zoom step, so panning never regroups, and a cell
// grid of the radius keeps it linear in the pins. Any thread.

#include "map/MapBridge.h"

#include <QPointF>

#include <vector>

namespace ulv::map {

inline constexpr double kClusterRadius = 44.0;

struct PinGroup
{
    QPointF position;         // world pixels at the zoom of the grouping
    std::vector<int> members; // indexes into the pins, ascending (the starting pin first)
};

// The groups of pins given as world fractions, at `zoom`.
std::vector<PinGroup> clusterPins(const std::vector<QPointF>& fractions, double zoom,
                                  double radius = kClusterRadius);

} // namespace ulv::map
