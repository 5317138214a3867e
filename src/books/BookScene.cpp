/*
 * Builds the book as a list of placed nodes and works out, for a given moment, where a turning
 * page stands. update() rebuilds the fixed nodes and decides whether a turn begins by comparing
 * the new inputs with the spread and pictures kept from the call before. nodes() copies that list
 * and adds the moving page at its pose, which turnPose() derives from the start time through the
 * easing curve. The turn ends in advance() or at the next update(), so the same clock has to feed
 * all of them. The camera is separate state that orbit() alone changes.
 */
#include "books/BookScene.h"

#include "books/BookLooks.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ulv::books {

namespace {

QColor rgb(double red, double green, double blue)
{
    return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue));
}

QMatrix4x4 placed(QVector3D position, QVector3D scale = {1, 1, 1})
{
    // Points are scaled first and then moved, so the position stays in scene units whatever the
    // scale.
    QMatrix4x4 m;
    m.translate(position);
    m.scale(scale);
    return m;
}

// A page plane lies flat: turned a quarter about x, its top edge away from the camera.
QMatrix4x4 flatPage(QVector3D position, float scale = 1)
{
    QMatrix4x4 m;
    m.translate(position);
    m.rotate(-90, 1, 0, 0);
    m.scale(scale);
    return m;
}

SceneNode box(SceneRole role, QVector3D size, double chamfer, QVector3D position, const QColor& color)
{
    SceneNode node;
    node.role = role;
    node.shape = SceneShape::box;
    node.size = size;
    node.chamfer = chamfer;
    node.color = color;
    node.transform = placed(position);
    return node;
}

SceneNode page(SceneRole role, const QImage& picture, QMatrix4x4 transform)
{
    SceneNode node;
    node.role = role;
    node.shape = SceneShape::page;
    node.size = {1.2f, 1.68f, 0};
    node.picture = picture;
    node.transform = transform;
    return node;
}

// One coordinate of a cubic Bézier whose ends are 0 and 1. The term of the first end is zero and
// drops out, which leaves p1, p2 and the t cubed of the last end.
double bezier(double t, double p1, double p2)
{
    const double u = 1 - t;
    return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
}

} // namespace

double easeInEaseOut(double progress)
{
    const double x = std::clamp(progress, 0.0, 1.0);
    // x(t) is monotonic on 0..1: bisection converges to well below a pixel's worth of angle.
    double low = 0;
    double high = 1;
    for (int i = 0; i < 40; ++i) {
        const double mid = (low + high) / 2;
        (bezier(mid, 0.42, 0.58) < x ? low : high) = mid;
    }
    // The t found from x now gives y, with control values 0 and 1. Progress 0.5 finds t = 0.5 and
    // returns 0.375 + 0.125 = 0.5.
    return bezier((low + high) / 2, 0, 1);
}

QColor floorColor()
{
    return rgb(0.82, 0.81, 0.80);
}

void BookSceneModel::update(const BookSceneInputs& inputs, double now)
{
    // Decided before m_spread is overwritten below. The first update has no earlier spread and so
    // turns nothing, and an update with the same spread, such as new pictures after an edit, swaps
    // them without motion.
    const bool turnDue = m_spread && *m_spread != inputs.spread && !inputs.closed && !inputs.reduceMotion;
    const QImage previousLeft = m_left;
    const QImage previousRight = m_right;
    const int previousSpread = m_spread.value_or(inputs.spread);

    m_turn.reset();
    m_book.clear();
    m_book.push_back(
        box(SceneRole::coverBox, {2.55f, 0.06f, 1.82f}, 0.025, {0, 0, 0}, coverColor(inputs.bookTemplate)));
    m_book.push_back(
        box(SceneRole::pageBlock, {2.45f, 0.07f, 1.73f}, 0.012, {0, 0.055f, 0}, rgb(0.95, 0.93, 0.88)));
    m_book.push_back(page(SceneRole::leftPage, inputs.left, flatPage({-0.62f, 0.105f, 0})));
    m_book.push_back(page(SceneRole::rightPage, inputs.right, flatPage({0.62f, 0.108f, 0})));
    SceneNode spine;
    spine.role = SceneRole::spine;
    spine.shape = SceneShape::cylinder;
    spine.size = {0.012f, 1.72f, 0};
    spine.color = rgb(0.62, 0.62, 0.62);
    spine.transform = placed({0, 0.11f, 0});
    // The cylinder's axis is its y; the quarter turn lays it along z, between the pages.
    spine.transform.rotate(90, 1, 0, 0);
    m_book.push_back(spine);

    // The indices follow the push order above: 0 cover box, 1 page block, 2 left page, 3 right
    // page. Scaling x by 0.52 narrows the box from 2.55 to about 1.33, just wider than the cover
    // picture's 1.2 x 1.03 = 1.24.
    if (inputs.closed) {
        m_book[2].hidden = true;
        m_book[3].hidden = true;
        m_book.push_back(page(SceneRole::closedCover, inputs.cover, flatPage({0, 0.12f, 0}, 1.03f)));
        m_book[0].transform.scale(0.52f, 1, 1);
        m_book[1].transform.scale(0.52f, 1, 1);
    } else if (turnDue) {
        const int direction = previousSpread < inputs.spread ? 1 : -1;
        // The moving sheet shows the old picture, while the new ones already lie beneath it. Going
        // from spread 2 to 3 lifts the old right page; going back lifts the old left one. A null
        // picture means no turn.
        const QImage& turning = direction > 0 ? previousRight : previousLeft;
        if (!turning.isNull()) {
            m_turn = Turn{direction, turning, now};
        }
    }
    m_spread = inputs.spread;
    m_left = inputs.left;
    m_right = inputs.right;
}

bool BookSceneModel::advance(double now)
{
    if (m_turn && now - m_turn->start >= kTurnSeconds) {
        m_turn.reset();
    }
    return m_turn.has_value();
}

// Past the end of the turn the easing clamps, so the page rests at a full half turn until
// advance() removes it.
std::optional<TurnPose> BookSceneModel::turnPose(double now) const
{
    if (!m_turn) {
        return std::nullopt;
    }
    const double eased = easeInEaseOut((now - m_turn->start) / kTurnSeconds);
    return TurnPose{eased * m_turn->direction * std::numbers::pi, 0.025 * std::sin(std::numbers::pi * eased)};
}

std::vector<SceneNode> BookSceneModel::nodes(double now) const
{
    std::vector<SceneNode> all = m_book;
    if (const std::optional<TurnPose> pose = turnPose(now)) {
        // The page starts 0.61 to the side it leaves and swings about an axis above the spine,
        // whose top is at 0.11 + 0.012 = 0.122. The sign of the direction is in both offset and
        // angle, so both ways pass over the top.
        QMatrix4x4 pivot;
        pivot.translate(0, 0.125f, 0);
        pivot.rotate(static_cast<float>(pose->angle * 180 / std::numbers::pi), 0, 0, 1);
        all.push_back(page(SceneRole::turningPage, m_turn->picture,
                           pivot * flatPage({0.61f * static_cast<float>(m_turn->direction),
                                             static_cast<float>(pose->lift), 0})));
    }
    return all;
}

void BookSceneModel::orbit(double yawDegrees, double pitchDegrees)
{
    // The offset is taken apart into radius, yaw and pitch and put together again, so the distance
    // to the target stays the same. The starting pitch is about 51 degrees; a drag of 40 more
    // stops at 1.45 radians, about 83.
    const QVector3D offset = m_camera.position - m_camera.target;
    const double radius = offset.length();
    double yaw = std::atan2(offset.x(), offset.z()) + yawDegrees * std::numbers::pi / 180;
    // Kept above the floor and short of straight down, where the view would flip.
    double pitch = std::asin(offset.y() / radius) + pitchDegrees * std::numbers::pi / 180;
    pitch = std::clamp(pitch, 0.15, 1.45);
    m_camera.position =
        m_camera.target + QVector3D(static_cast<float>(radius * std::cos(pitch) * std::sin(yaw)),
                                    static_cast<float>(radius * std::sin(pitch)),
                                    static_cast<float>(radius * std::cos(pitch) * std::cos(yaw)));
}

} // namespace ulv::books
