#pragma once

// The open photo book as a small 3D scene, kept as a pure model: the nodes with their sizes,
// positions, turns and colours, the camera, the two lights and the page turn's state machine. The
// view draws it (views/BookSceneView) and gives it the time; nothing here draws or waits, so the
// turn's states and timing are tested with any clock.
//
// Scene units and axes: y up; the book lies in the x-z plane with its spine along z at x = 0; the
// camera looks from +z and above. Main thread (one model per view).

#include "store/FeatureRecords.h"

#include <QColor>
#include <QImage>
#include <QMatrix4x4>
#include <QVector3D>

#include <optional>
#include <vector>

namespace ulv::books {

inline constexpr double kTurnSeconds = 0.75;

// SceneKit's ease-in-ease-out: the cubic Bézier (0.42, 0), (0.58, 1) from (0, 0) to (1, 1), solved
// for x = progress. Progress outside 0..1 is clamped.
double easeInEaseOut(double progress);

enum class SceneShape
{
    box,      // size: width (x), height (y), length (z); `chamfer` rounds its edges
    page,     // a page plane 1.2 x 1.68 lying flat, its top edge away from the camera, unlit
    cylinder, // size.x: radius, size.y: height along its axis
};

enum class SceneRole
{
    coverBox,
    pageBlock,
    leftPage,
    rightPage,
    spine,
    closedCover,
    turningPage,
};

struct SceneNode
{
    SceneRole role = SceneRole::coverBox;
    SceneShape shape = SceneShape::box;
    QVector3D size;
    double chamfer = 0;
    QColor color;   // boxes and the spine
    QImage picture; // pages
    bool hidden = false;
    // Object to world, the parent's (the turn's pivot) included.
    QMatrix4x4 transform;
};

struct SceneCamera
{
    double fieldOfViewDegrees = 38; // vertical
    QVector3D position{0, 3, 2.4f};
    QVector3D target{0, 0, 0};
};

struct SceneLights
{
    double ambientIntensity = 150;
    double omniIntensity = 450;
    QVector3D omniPosition{-1.5f, 4, 1};
    double shadowRadius = 14;
    double shadowAlpha = 0.22;
};

inline constexpr double kFloorY = -0.09;
QColor floorColor();

// What the editor shows now.
struct BookSceneInputs
{
    QImage left;
    QImage right;
    QImage cover;
    BookTemplate bookTemplate = BookTemplate::linen;
    int spread = 0;
    bool closed = false;
    bool reduceMotion = false;
};

// The page being turned at one moment: its pivot's turn about the spine and its lift.
struct TurnPose
{
    double angle = 0; // radians about z, (eased progress) x direction x pi
    double lift = 0;  // 0.025 x sin(pi x eased progress)
};

class BookSceneModel
{
public:
    // Rebuilds the book for `inputs` at time `now` (seconds on the caller's clock) and starts a turn
    // when the spread changed while open and motion is allowed. Any running turn ends first.
    void update(const BookSceneInputs& inputs, double now);
    // Ends the turn once its time is over; true while a page is turning.
    bool advance(double now);

    bool turning() const { return m_turn.has_value(); }
    // +1 forward (right page over to the left), -1 back; 0 when no page turns.
    int turnDirection() const { return m_turn ? m_turn->direction : 0; }
    std::optional<TurnPose> turnPose(double now) const;

    // Every node at time `now`, the turning page's pose included.
    std::vector<SceneNode> nodes(double now) const;
    const SceneCamera& camera() const { return m_camera; }
    const SceneLights& lights() const { return m_lights; }
    std::optional<int> lastSpread() const { return m_spread; }

    // The user's drag orbits the camera about the book; updates keep it.
    void orbit(double yawDegrees, double pitchDegrees);

private:
    struct Turn
    {
        int direction = 1;
        QImage picture;
        double start = 0;
    };

    std::vector<SceneNode> m_book;
    std::optional<Turn> m_turn;
    std::optional<int> m_spread;
    QImage m_left;
    QImage m_right;
    SceneCamera m_camera;
    SceneLights m_lights;
};

} // namespace ulv::books
