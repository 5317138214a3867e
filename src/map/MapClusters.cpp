/*
 * Groups pins greedily on a plane of world pixels, in two passes that share the taken flags and
 * the cell grid. The first pass scales the fractions, marks pins outside the area as taken and
 * files the others by cell; the second walks the pins in index order, lets each free one start a
 * group and thins out the cells as it goes. The result therefore depends on the order of the
 * input, and member indexes refer to that input.
 */
#include "map/MapClusters.h"

#include "map/WebMercator.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace ulv::map {

// `radius` must be above zero, since cell numbers come from dividing by it. No pins, or none
// inside the area, gives an empty result.
std::vector<PinGroup> clusterPins(const std::vector<QPointF>& fractions, double zoom, double radius,
                                  std::optional<QRectF> area)
{
    const double side = worldSize(zoom);
    const double radiusSquared = radius * radius;
    std::vector<QPointF> points;
    points.reserve(fractions.size());
    // Pins sorted into cells one radius wide: a pin's neighbours lie in its cell and the eight around.
    std::unordered_map<std::int64_t, std::vector<int>> cells;
    cells.reserve(fractions.size() / 2 + 16);
    std::vector<char> taken(fractions.size(), 0);
    // The mask keeps a negative y out of the upper half: cell (1, -1) becomes 1 above and
    // 0xffffffff below, which no other cell shares while the numbers fit 32 bits.
    auto cellKey = [](std::int64_t x, std::int64_t y) { return (x << 32) ^ (y & 0xffffffff); };
    for (std::size_t i = 0; i < fractions.size(); ++i) {
        const QPointF point = fractions[i] * side;
        // Added even for pins outside the area, so that points, taken and fractions share one
        // index.
        points.push_back(point);
        if (area && !area->contains(fractions[i])) {
            taken[i] = 1; // outside: never grouped
            continue;
        }
        const auto cx = static_cast<std::int64_t>(std::floor(point.x() / radius));
        const auto cy = static_cast<std::int64_t>(std::floor(point.y() / radius));
        cells[cellKey(cx, cy)].push_back(static_cast<int>(i));
    }
    std::vector<PinGroup> groups;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (taken[i]) {
            continue;
        }
        // Distances are measured from this starting pin, not from the group's growing mean, so a
        // group cannot creep along a chain of pins.
        const QPointF centre = points[i];
        PinGroup group;
        QPointF sum;
        const auto cx = static_cast<std::int64_t>(std::floor(centre.x() / radius));
        const auto cy = static_cast<std::int64_t>(std::floor(centre.y() / radius));
        group.members.push_back(static_cast<int>(i));
        taken[i] = 1;
        sum += centre;
        for (std::int64_t dy = -1; dy <= 1; ++dy) {
            for (std::int64_t dx = -1; dx <= 1; ++dx) {
                const auto found = cells.find(cellKey(cx + dx, cy + dy));
                if (found == cells.end()) {
                    continue;
                }
                std::vector<int>& cell = found->second;
                // Pins taken leave their cell, so each pin is looked at a bounded number of times.
                std::size_t kept = 0;
                for (const int member : cell) {
                    if (taken[static_cast<std::size_t>(member)]) {
                        continue;
                    }
                    const QPointF delta = points[static_cast<std::size_t>(member)] - centre;
                    if (delta.x() * delta.x() + delta.y() * delta.y() <= radiusSquared) {
                        taken[static_cast<std::size_t>(member)] = 1;
                        group.members.push_back(member);
                        sum += points[static_cast<std::size_t>(member)];
                    } else {
                        cell[kept++] = member;
                    }
                }
                cell.resize(kept);
            }
        }
        // The starting pin has the lowest index of its group, so the members stay in the map's order.
        std::sort(group.members.begin(), group.members.end());
        group.position = sum / static_cast<double>(group.members.size());
        groups.push_back(std::move(group));
    }
    return groups;
}

} // namespace ulv::map
