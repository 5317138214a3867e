/*
 * Turns the book's scene model into pixels with plain 2D painting and no depth buffer. New inputs
 * go to the model, and the frame timer starts if a page is turning; each tick advances the model
 * and asks for a repaint until nothing moves. A paint builds one projection from the camera, takes
 * the nodes for the current time, lays down the shadow, then draws the nodes layer by layer.
 * Updating, advancing and drawing share one clock, and the reduced pages and shadow sit in a cache
 * that outlasts the frame.
 */
#include "books/views/BookSceneView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>

namespace ulv::books {

namespace {

// Pages are drawn from pictures of this height: sharper than any page on screen, much cheaper to
// map than the 1600-pixel originals.
constexpr int kDrawnPageHeight = 560;
// Roughly 60 frames a second while a page turns.
constexpr int kFrameMilliseconds = 16;

// Maps world points to painter coordinates; boxes, pages and the shadow go through the same
// instance in a frame, so they line up.
struct Projection
{
    QMatrix4x4 viewProjection;
    QSizeF size;

    QPointF operator()(const QVector3D& world) const
    {
        const QVector4D clip = viewProjection * QVector4D(world, 1);
        // The floor on w keeps a point level with or behind the camera from dividing by zero or
        // changing sign.
        const double w = std::max(1e-6f, clip.w());
        // After the division x and y run from -1 to 1, so x = 0 lands at half the width. y is
        // flipped because it grows upwards in clip space and downwards on screen: y = 1 gives row
        // 0.
        return {(clip.x() / w + 1) / 2 * size.width(), (1 - clip.y() / w) / 2 * size.height()};
    }
};

Projection projectionFor(const SceneCamera& camera, QSizeF size)
{
    QMatrix4x4 projection;
    // The height is taken as at least 1 so that an empty view does not divide by zero. The near
    // and far distances don't clip anything here, since the painter uses only x, y and w.
    projection.perspective(static_cast<float>(camera.fieldOfViewDegrees),
                           static_cast<float>(size.width() / std::max(1.0, size.height())), 0.05f, 100);
    QMatrix4x4 view;
    view.lookAt(camera.position, camera.target, {0, 1, 0});
    return {projection * view, size};
}

// Diffuse light of the ambient and the omni light on a face, as a factor of the material colour.
double lighting(const SceneLights& lights, const QVector3D& normal, const QVector3D& centre)
{
    const QVector3D toLight = (lights.omniPosition - centre).normalized();
    const double diffuse = std::max(0.0f, QVector3D::dotProduct(normal, toLight));
    const double total = lights.ambientIntensity + lights.omniIntensity;
    // Dividing by the total makes a face turned straight to the light reach 1 before the 0.12
    // lift, which the min then caps. With both intensities at 1, a face turned away gets 1 / 2 +
    // 0.12 = 0.62, and one at 60 degrees gets 1.5 / 2 + 0.12 = 0.87. Distance to the light plays
    // no part.
    return std::min(1.0, (lights.ambientIntensity + lights.omniIntensity * diffuse) / total + 0.12);
}

// Expects a factor from 0 to 1, as lighting() gives for non-negative intensities, so the channels
// stay in range. The result is opaque whatever alpha the colour had.
QColor shaded(const QColor& color, double factor)
{
    return QColor::fromRgbF(static_cast<float>(color.redF() * factor),
                            static_cast<float>(color.greenF() * factor),
                            static_cast<float>(color.blueF() * factor));
}

// The six faces of a box (its size about its centre), each facing the camera drawn, shaded.
void paintBox(QPainter& painter, const Projection& project, const SceneNode& node, const SceneCamera& camera,
              const SceneLights& lights)
{
    const QVector3D half = node.size / 2;
    const std::array<std::array<QVector3D, 4>, 6> faces = {{
        {{{-1, 1, -1}, {1, 1, -1}, {1, 1, 1}, {-1, 1, 1}}},     // top
        {{{-1, -1, 1}, {1, -1, 1}, {1, -1, -1}, {-1, -1, -1}}}, // bottom
        {{{-1, -1, 1}, {-1, 1, 1}, {1, 1, 1}, {1, -1, 1}}},     // front (+z)
        {{{1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, -1}}}, // back
        {{{1, -1, 1}, {1, 1, 1}, {1, 1, -1}, {1, -1, -1}}},     // right
        {{{-1, -1, -1}, {-1, 1, -1}, {-1, 1, 1}, {-1, -1, 1}}}, // left
    }};
    for (const auto& face : faces) {
        std::array<QVector3D, 4> world;
        for (std::size_t i = 0; i < 4; ++i) {
            // The corners are signs, so multiplying by the half size gives the box's own
            // coordinates before the node's transform places it.
            world[i] = node.transform.map(face[i] * half);
        }
        const QVector3D centre = (world[0] + world[1] + world[2] + world[3]) / 4;
        const QVector3D normal =
            QVector3D::crossProduct(world[1] - world[0], world[3] - world[0]).normalized();
        if (QVector3D::dotProduct(normal, camera.position - centre) <= 0) {
            continue;
        }
        QPolygonF polygon;
        for (const QVector3D& corner : world) {
            polygon << project(corner);
        }
        const QColor colour = shaded(node.color, lighting(lights, normal, centre));
        // A thin outline in the fill's own colour covers the hairline gaps that antialiasing
        // leaves between adjoining faces.
        painter.setPen(QPen(colour, 0.8));
        painter.setBrush(colour);
        painter.drawPolygon(polygon);
    }
}

void paintPage(QPainter& painter, const Projection& project, const SceneNode& node, BookSceneCache& cache)
{
    if (node.picture.isNull()) {
        return;
    }
    // The reference is good only until the next page() call, which may clear or regrow the table,
    // so it is used up within this function.
    const QImage& picture = cache.page(node.picture);
    const float w = node.size.x() / 2;
    const float h = node.size.y() / 2;
    // Image corners top-left, top-right, bottom-right, bottom-left onto the plane's corners.
    const QPolygonF target{
        project(node.transform.map(QVector3D(-w, h, 0))), project(node.transform.map(QVector3D(w, h, 0))),
        project(node.transform.map(QVector3D(w, -h, 0))), project(node.transform.map(QVector3D(-w, -h, 0)))};
    // Measured on the reduced picture, not on the original; since corners are mapped to corners,
    // the reduction changes sharpness but not where the page lands.
    const QPolygonF source{QPointF(0, 0), QPointF(picture.width(), 0),
                           QPointF(picture.width(), picture.height()), QPointF(0, picture.height())};
    QTransform map;
    // A quad that has collapsed, as when a page is seen edge-on, may have no mapping; the page is
    // then left out for this frame.
    if (!QTransform::quadToQuad(source, target, map)) {
        return;
    }
    painter.save();
    // Combined with the painter's current transform instead of replacing it, so the scene can also
    // be painted at an offset.
    painter.setTransform(map, true);
    painter.drawImage(QPointF(0, 0), picture);
    painter.restore();
}

// The book's shadow on the floor: its cover box cast from the omni light, blurred by drawing it
// small and enlarging it smoothly.
void paintShadow(QPainter& painter, const Projection& project, const BookSceneModel& scene,
                 const std::vector<SceneNode>& nodes, BookSceneCache& cache)
{
    // Looks the box up by role because the nodes are not sorted yet; a scene without a cover box
    // gets no shadow.
    const auto cover = std::find_if(nodes.begin(), nodes.end(),
                                    [](const SceneNode& n) { return n.role == SceneRole::coverBox; });
    if (cover == nodes.end()) {
        return;
    }
    const QVector3D light = scene.lights().omniPosition;
    const QVector3D half = cover->size / 2;
    QPolygonF outline;
    for (const QVector3D corner :
         {QVector3D(-1, 1, -1), QVector3D(1, 1, -1), QVector3D(1, 1, 1), QVector3D(-1, 1, 1)}) {
        const QVector3D top = cover->transform.map(corner * half) + QVector3D(0, 0.06f, 0);
        // Stretches the ray from the light through the corner until it meets the floor. With the
        // light at height 5, the corner at 1 and the floor at 0, t = 5 / 4 and 5 + (1 - 5) * 1.25
        // = 0. The light must be higher than the raised corner.
        const float t = (light.y() - static_cast<float>(kFloorY)) / (light.y() - top.y());
        outline << project(light + (top - light) * t);
    }
    QByteArray key;
    for (const QPointF& point : outline) {
        // Whole pixels make the key, so frames with a still camera, such as those of a page turn,
        // reuse the blurred image.
        key += QByteArray::number(qRound(point.x())) + ',' + QByteArray::number(qRound(point.y())) + ';';
    }
    if (key != cache.shadowKey) {
        // Drawn small and enlarged smoothly: the enlargement is the blur. Only the part around the
        // outline is kept, so a frame blends a few pixels, not the whole view.
        constexpr int reduction = 12;
        // The margin of 36 pixels on each side gives the blur room to fade out before the image
        // ends.
        const QRect bounds = outline.boundingRect().toAlignedRect().adjusted(-3 * reduction, -3 * reduction,
                                                                             3 * reduction, 3 * reduction);
        // At least one pixel each way, because a painter cannot open an empty image. An outline 60
        // pixels wide gives 132 with its margins, so 11 here.
        QImage small((bounds.size() / reduction).expandedTo({1, 1}), QImage::Format_ARGB32_Premultiplied);
        small.fill(Qt::transparent);
        QPainter shadowPainter(&small);
        shadowPainter.setRenderHint(QPainter::Antialiasing);
        shadowPainter.scale(1.0 / reduction, 1.0 / reduction);
        // Comes after the scale, so it counts in full-size pixels and brings the corner of the
        // bounds to the image's origin.
        shadowPainter.translate(-bounds.topLeft());
        shadowPainter.setPen(Qt::NoPen);
        shadowPainter.setBrush(QColor(0, 0, 0, qRound(scene.lights().shadowAlpha * 255)));
        shadowPainter.drawPolygon(outline);
        shadowPainter.end();
        cache.shadow = small.scaled(bounds.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        cache.shadowOrigin = bounds.topLeft();
        cache.shadowKey = key;
    }
    painter.drawImage(cache.shadowOrigin, cache.shadow);
}

// Stacking order from the floor up: the scene is a pile of flat layers and the camera stays above
// it, so drawing lower layers first is a correct painter's order.
int layerOf(SceneRole role)
{
    switch (role) {
    case SceneRole::coverBox:
        return 0;
    case SceneRole::pageBlock:
        return 1;
    case SceneRole::leftPage:
    case SceneRole::rightPage:
        return 2;
    case SceneRole::spine:
        return 3;
    case SceneRole::closedCover:
        return 4;
    case SceneRole::turningPage:
        return 5;
    }
    // Reached only by a value outside the enumerators. Leaving out a default case lets the
    // compiler warn when a new role has no layer.
    return 0;
}

} // namespace

const QImage& BookSceneCache::page(const QImage& picture)
{
    // Copies that share their pixels share this key, so a picture is reduced once for as long as
    // the model hands out the same image.
    const qint64 key = picture.cacheKey();
    auto found = m_pages.find(key);
    if (found == m_pages.end()) {
        // Tested before inserting, so up to nine pictures are held and a tenth empties the table
        // first.
        if (m_pages.size() > 8) {
            m_pages.clear();
        }
        // Smaller pictures keep their size; one of 1200 by 1600 becomes 420 by 560.
        QImage reduced = picture.height() > kDrawnPageHeight
                             ? picture.scaledToHeight(kDrawnPageHeight, Qt::SmoothTransformation)
                             : picture;
        found = m_pages.insert(key, reduced.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
    return *found;
}

void paintBookScene(QPainter& painter, QSizeF size, const BookSceneModel& scene, double now,
                    BookSceneCache& cache)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.fillRect(QRectF(QPointF(0, 0), size), floorColor());
    const Projection project = projectionFor(scene.camera(), size);
    std::vector<SceneNode> nodes = scene.nodes(now);
    paintShadow(painter, project, scene, nodes, cache);
    // Stable, so nodes on the same layer, like the left and right page, keep the model's order in
    // every frame.
    std::stable_sort(nodes.begin(), nodes.end(), [](const SceneNode& a, const SceneNode& b) {
        return layerOf(a.role) < layerOf(b.role);
    });
    for (const SceneNode& node : nodes) {
        if (node.hidden) {
            continue;
        }
        if (node.shape == SceneShape::page) {
            paintPage(painter, project, node, cache);
        } else if (node.shape == SceneShape::cylinder) {
            // The thin spine drawn as a box of its diameter.
            SceneNode rod = node;
            // The cylinder's x size is its radius, hence the doubling for width and depth; y is
            // its length and stays.
            rod.size = {node.size.x() * 2, node.size.y(), node.size.x() * 2};
            paintBox(painter, project, rod, scene.camera(), scene.lights());
        } else {
            paintBox(painter, project, node, scene.camera(), scene.lights());
        }
    }
    painter.restore();
}

BookSceneView::BookSceneView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("libro3D"));
    setMinimumSize(320, 240);
    setToolTip(QStringLiteral("Arrastra el libro para cambiar la vista"));
    m_elapsed.start();
    m_frames.setInterval(kFrameMilliseconds);
    connect(&m_frames, &QTimer::timeout, this, [this] {
        // The repaint below also runs on the tick that stops the timer, so the finished position
        // is drawn.
        if (!m_scene.advance(now())) {
            m_frames.stop();
        }
        update();
    });
}

void BookSceneView::setInputs(const BookSceneInputs& inputs)
{
    m_scene.update(inputs, now());
    if (m_scene.turning()) {
        m_frames.start();
    }
    update();
}

void BookSceneView::setClock(std::function<double()> clock)
{
    m_clock = std::move(clock);
}

double BookSceneView::now() const
{
    // Without a clock of its own the view counts seconds since it was built.
    return m_clock ? m_clock() : static_cast<double>(m_elapsed.nsecsElapsed()) / 1e9;
}

void BookSceneView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintBookScene(painter, size(), m_scene, now(), m_cache);
}

void BookSceneView::mousePressEvent(QMouseEvent* event)
{
    m_dragFrom = event->position();
}

void BookSceneView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton)) {
        return;
    }
    const QPointF delta = event->position() - m_dragFrom;
    // Moving the start along makes each delta the step since the last event, not the whole drag.
    m_dragFrom = event->position();
    // Dragging 50 pixels right passes -20, and 50 down passes 15. A new camera also moves the
    // shadow's outline, so the next paint redraws the blur.
    m_scene.orbit(-delta.x() * 0.4, delta.y() * 0.3);
    update();
}

} // namespace ulv::books
