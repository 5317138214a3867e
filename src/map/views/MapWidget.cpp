/*
 * Paints an interactive world map: tiles, a route picture, country and state names, grouped pins
 * with callouts, a scale with zoom buttons, credits and a notice. All of it hangs on m_view, a
 * zoom and a centre in world fractions, which toWidget and toFraction turn into widget pixels and
 * back. Input and framing change that view. Painting then fetches tiles, regroups pins and places
 * labels again when the stored results no longer fit. The route is rendered on a worker thread
 * from copies. Some hit testing uses what the last paint stored, such as the button rectangles.
 */
#include "map/views/MapWidget.h"

#include "design/Symbols.h"
#include "design/Typography.h"
#include "design/UlvaraPalette.h"
#include "map/OnlineTiles.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace ulv::map {

namespace {

constexpr int kMaximumTileZoom = 12; // the offline layer has no more detail beyond
constexpr int kMaximumOnlineZoom = 18;
constexpr double kFitMargin = 56.0; // room around framed pins, for the pins' own height
constexpr double kFitMaximumZoom = 13.0;
constexpr double kPinRadius = 11.0;
constexpr double kCalloutTextWidth = 240.0; // longer titles are shortened in the middle
constexpr double kCalloutPointer = 7.0;

// The picture of a pin (its tip two pixels above the bottom centre) or of a cluster of `count`.
QSizeF markerSize(bool cluster, int count)
{
    // A pin measures 28 by 36 pixels. A cluster's circle grows with the logarithm of its count: 2
    // pins give radius 15.5 and a 37 pixel square, 8 give 20.5, and from 22 pins on it stays at
    // 24.
    if (!cluster) {
        return {2 * kPinRadius + 6, 2 * kPinRadius + 14};
    }
    const double radius = std::min(13.0 + 2.5 * std::log2(double(count)), 24.0);
    return {2 * radius + 6, 2 * radius + 6};
}

// Unlike std::clamp, this has a defined result when low is greater than high: it returns low. That
// happens when a callout is wider than the widget, whose left edge then wins.
double within(double value, double low, double high)
{
    return std::max(low, std::min(value, high));
}

// Rounds down to 1, 2 or 5 times a power of ten, so 1800 gives 1000 and 730 gives 500. The
// argument must be above zero for the logarithm. The last return covers a power that rounding has
// put just above metres.
double niceDistance(double metres)
{
    const double power = std::pow(10.0, std::floor(std::log10(metres)));
    for (const double step : {5.0, 2.0, 1.0}) {
        if (step * power <= metres) {
            return step * power;
        }
    }
    return power;
}

} // namespace

MapWidget::MapWidget(QWidget* parent)
    : QWidget(parent), m_tiles(std::make_unique<TileLayer>(BaseMap::shipped()))
{
    setMouseTracking(true); // a pin shows its callout while the pointer is on it
    setFocusPolicy(Qt::ClickFocus);
    setMinimumSize(120, 80);
    setAccessibleName(QStringLiteral("Mapa de las fotografías"));
    // Tiles arrive after the paint that asked for them, so each arrival asks for a repaint.
    // qOverload picks the update() without arguments.
    connect(m_tiles.get(), &TileLayer::tileReady, this, qOverload<>(&QWidget::update));
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(320);
    m_animation->setEasingCurve(QEasingCurve::InOutCubic);
    m_routeWatcher = new QFutureWatcher<QImage>(this);
    // Runs on the widget's thread once the worker is done. However many requests came in during
    // the render, m_routeAgain folds them into one further run, which takes the path and view as
    // they are by then.
    connect(m_routeWatcher, &QFutureWatcher<QImage>::finished, this, [this] {
        m_routeImage = m_routeWatcher->result();
        if (m_routeAgain) {
            m_routeAgain = false;
            scheduleRoute();
        }
        update();
    });
}

MapWidget::~MapWidget()
{
    // Blocks until a render in progress has ended, so that no route job outlives the widget that
    // started it.
    m_routeWatcher->waitForFinished();
}

// Judged by the text colour: light ink, above 128 of 255, means a dark background. Tiles, sea and
// label colours follow this answer.
bool MapWidget::dark() const
{
    return design::UlvaraPalette::ink.resolve(this).lightness() > 128;
}

// ---- MapBackend ----------------------------------------------------------------------------------

void MapWidget::setSatellite(bool satellite)
{
    if (satellite != m_satellite) {
        m_satellite = satellite;
        update();
    }
}

void MapWidget::replacePins(std::vector<MapPin> pins)
{
    m_pins = std::move(pins);
    // m_pinFractions runs parallel to m_pins, and the groups' members are indices into both. The
    // three have to change together, so the zoom of -1 marks the old groups as stale.
    m_pinFractions.clear();
    m_pinFractions.reserve(m_pins.size());
    for (const MapPin& pin : m_pins) {
        m_pinFractions.push_back(worldFraction(pin.coordinate));
    }
    m_groupsZoom = -1;
    // Checked against the new pins, so this has to come after m_pins is replaced. A chosen or
    // hovered pin whose id is still there keeps its callout.
    const auto placed = [this](const std::optional<Uuid>& id) { return id && pin(*id) != nullptr; };
    if (!placed(m_chosenPin)) {
        m_chosenPin.reset();
    }
    if (!placed(m_hoveredPin)) {
        m_hoveredPin.reset();
    }
    update();
}

// Searches linearly and returns null for an unknown id. The pointer leads into m_pins and is good
// only until the next replacePins.
const MapPin* MapWidget::pin(const Uuid& id) const
{
    const auto found =
        std::find_if(m_pins.begin(), m_pins.end(), [&](const MapPin& pin) { return pin.id == id; });
    return found == m_pins.end() ? nullptr : &*found;
}

void MapWidget::setRoute(std::vector<GeoPoint> path)
{
    m_routePath = std::move(path);
    // The old picture is dropped at once rather than left on screen for a path that no longer
    // applies. An empty path ends in scheduleRoute without a render.
    m_routeImage = QImage();
    scheduleRoute();
    update();
}

// Frames the pins passed in, which need not be those on the map, by their bounding box in world
// fractions. With no pins the view stays as it is. One pin gives a box of no size, and
// kFitMaximumZoom goes along as the upper limit.
void MapWidget::showPins(const std::vector<MapPin>& pins, bool animated)
{
    if (pins.empty()) {
        return;
    }
    const QPointF first = worldFraction(pins.front().coordinate);
    double left = first.x();
    double right = first.x();
    double top = first.y();
    double bottom = first.y();
    for (const MapPin& pin : pins) {
        const QPointF point = worldFraction(pin.coordinate);
        left = std::min(left, point.x());
        right = std::max(right, point.x());
        top = std::min(top, point.y());
        bottom = std::max(bottom, point.y());
    }
    const QRectF bounds(QPointF(left, top), QPointF(right, bottom));
    frame(bounds, kFitMargin, kFitMaximumZoom, animated);
}

void MapWidget::setRegion(const MapRegion& region, bool animated)
{
    // A region is framed edge to edge, without the margin that pins get and with the whole zoom
    // range open.
    frame(regionFractions(region), 0, kMaximumZoom, animated);
}

void MapWidget::frame(const QRectF& fractions, double margin, double maximumZoom, bool animated)
{
    // Without a usable size there is nothing to fit to, so the request is kept with its limits and
    // a later one replaces it. resizeEvent carries it out, without animation, once both sides have
    // 40 pixels.
    if (width() < 40 || height() < 40 || !isVisible()) {
        m_pendingFrame = fractions;
        m_pendingFrameLimits = {margin, maximumZoom};
        return;
    }
    m_pendingFrame.reset();
    setView(viewFitting(fractions, size(), margin, maximumZoom), animated);
}

void MapWidget::setOnlineTiles(OnlineTiles* tiles)
{
    // Cuts the earlier source's connections first; otherwise it would go on causing repaints, and
    // setting the same source twice would connect it twice. Null leaves the offline layer alone.
    if (m_online) {
        m_online->disconnect(this);
    }
    m_online = tiles;
    if (tiles) {
        connect(tiles, &OnlineTiles::tileArrived, this, qOverload<>(&QWidget::update));
        connect(tiles, &OnlineTiles::failingChanged, this, qOverload<>(&QWidget::update));
    }
    update();
}

bool MapWidget::online() const
{
    // The satellite look is drawn from the offline layer even while online tiles are enabled.
    return m_online && m_online->enabled() && !m_satellite;
}

void MapWidget::setHighlighted(std::unordered_set<Uuid> ids)
{
    // These ids give markers their chosen look. mouseReleaseEvent stores the chosen pin before it
    // emits pinClicked, so a handler that highlights the clicked id right away keeps that pin's
    // callout.
    m_highlighted = std::move(ids);
    if (m_chosenPin && !m_highlighted.contains(*m_chosenPin)) {
        m_chosenPin.reset(); // another choice was made, on the map or beside it
    }
    update();
}

// ---- The view ------------------------------------------------------------------------------------

void MapWidget::clampView(MapView& view) const
{
    view.zoom = std::clamp(view.zoom, double(kMinimumZoom), double(kMaximumZoom));
    // The world never leaves the view: when it is narrower than the view it stays centred.
    const double side = worldSize(view.zoom);
    // Half the view as a fraction of the world. With a view 1024 pixels wide and a world side of
    // 4096 this is 0.125, so the centre may lie between 0.125 and 0.875.
    const double halfWidth = width() / 2.0 / side;
    const double halfHeight = height() / 2.0 / side;
    // The test for 0.5 also guards std::clamp, whose result is undefined when the lower bound
    // passes the upper one, as it would in a view wider than the world.
    view.centre.setX(halfWidth >= 0.5 ? 0.5 : std::clamp(view.centre.x(), halfWidth, 1 - halfWidth));
    view.centre.setY(halfHeight >= 0.5 ? 0.5 : std::clamp(view.centre.y(), halfHeight, 1 - halfHeight));
}

// The common way to a new view for framing and zooming; dragging writes m_view itself. Without
// animation viewChanged is emitted before this returns, with animation only at the end, so a move
// that is interrupted does not report its target.
void MapWidget::setView(const MapView& target, bool animated)
{
    MapView view = target;
    clampView(view);
    // The old slots hold the former start and target by value. They must be gone before new ones
    // are connected, or both moves would write m_view during the next animation.
    m_animation->stop();
    m_animation->disconnect();
    if (!animated || view == m_view) {
        m_view = view;
        scheduleRoute();
        emit viewChanged();
        update();
        return;
    }
    const MapView start = m_view;
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this, start, view](const QVariant& value) {
        // The value already carries the easing, so the blend itself is linear: from zoom 4 to 8, a
        // value of 0.25 gives zoom 5.
        const double t = value.toDouble();
        m_view.zoom = start.zoom + (view.zoom - start.zoom) * t;
        // The centre moves in the pixels of the zoom reached, so a zoom out and in looks like one move.
        m_view.centre = start.centre + (view.centre - start.centre) * t;
        update();
    });
    // Sets the exact target, free of rounding from the blend. The route is rendered only here and
    // not per frame, since a picture made for a zoom in passing would be outdated at once.
    connect(m_animation, &QVariantAnimation::finished, this, [this, view] {
        m_view = view;
        scheduleRoute();
        emit viewChanged();
        update();
    });
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->start();
}

// The whole zoom step nearest the view, so 5.4 takes tiles of zoom 5 and 5.6 those of zoom 6.
// Beyond the layer's limit the result stays put and paintTiles enlarges the tiles instead.
int MapWidget::tileZoom() const
{
    return std::clamp(static_cast<int>(std::lround(m_view.zoom)), 0,
                      online() ? kMaximumOnlineZoom : kMaximumTileZoom);
}

QPointF MapWidget::toWidget(QPointF fraction) const
{
    // The view's centre lands in the middle of the widget. With a world side of 4096, a width of
    // 800 and the centre at 0.5, the fraction 0.6 comes to 0.1 * 4096 + 400 = 809.6. toFraction is
    // the exact inverse, and the two must change together.
    return (fraction - m_view.centre) * worldSize(m_view.zoom) + QPointF(width() / 2.0, height() / 2.0);
}

QPointF MapWidget::toFraction(QPointF widget) const
{
    return (widget - QPointF(width() / 2.0, height() / 2.0)) / worldSize(m_view.zoom) + m_view.centre;
}

std::vector<TileKey> MapWidget::visibleTiles() const
{
    std::vector<TileKey> keys;
    const int zoom = tileZoom();
    const int count = 1 << zoom;
    // Fractions times the number of tiles per side give tile indices: at zoom 3 there are 8, so
    // 0.3 becomes 2.4 and falls in column 2. The loops are cut to 0 and count - 1, so a view
    // larger than the world yields no keys outside it.
    const QPointF topLeft = toFraction(QPointF(0, 0)) * count;
    const QPointF bottomRight = toFraction(QPointF(width(), height())) * count;
    const bool darkLook = dark();
    for (int y = std::max(0, int(std::floor(topLeft.y())));
         y <= std::min(count - 1, int(std::floor(bottomRight.y()))); ++y) {
        for (int x = std::max(0, int(std::floor(topLeft.x())));
             x <= std::min(count - 1, int(std::floor(bottomRight.x()))); ++x) {
            // The look is part of the key, so a switch of satellite or dark asks for other tiles
            // rather than reusing those of the former look.
            keys.push_back({zoom, x, y, m_satellite, darkLook});
        }
    }
    return keys;
}

// The reference and the indices into it hold until the next call that regroups. Zoom is compared
// in quarter steps: 5.1 counts as 5.0 and 5.15 as 5.25, so small zoom changes keep the clusters
// together.
const std::vector<PinGroup>& MapWidget::groups()
{
    // Regrouped per zoom step, and when a pan leaves the area grouped last.
    const double zoom = std::round(m_view.zoom * 4) / 4;
    const QRectF shown(toFraction(QPointF(0, 0)), toFraction(QPointF(width(), height())));
    if (zoom != m_groupsZoom || !m_groupsArea.contains(shown)) {
        // Groups an area three views wide and three high. A pan of up to one view in any direction
        // stays inside it and reuses the groups.
        m_groupsArea = shown.adjusted(-shown.width(), -shown.height(), shown.width(), shown.height());
        m_groups = clusterPins(m_pinFractions, zoom, kClusterRadius, m_groupsArea);
        m_groupsZoom = zoom;
    }
    return m_groups;
}

QPointF MapWidget::groupPosition(const PinGroup& group) const
{
    // Group positions are in the pixels of the zoom they were grouped at, which can differ from
    // the view's zoom, so they go back to fractions first. groups() must have run before, or
    // m_groupsZoom does not match.
    const QPointF at = toWidget(group.position / worldSize(m_groupsZoom));
    const bool cluster = group.members.size() > 1;
    const QSizeF size = markerSize(cluster, static_cast<int>(group.members.size()));
    const QPointF world = toWidget(QPointF(0, 0));
    const double side = worldSize(m_view.zoom);
    // Near the world's edge the marker is pushed inwards until its whole picture lies on the map.
    // A cluster needs half its height above and below. A pin, anchored at its tip, needs nearly
    // its full height above and 2 pixels below.
    const double x = within(at.x(), world.x() + size.width() / 2, world.x() + side - size.width() / 2);
    if (cluster) {
        return {x, within(at.y(), world.y() + size.height() / 2, world.y() + side - size.height() / 2)};
    }
    return {x, within(at.y(), world.y() + size.height() - 2, world.y() + side - 2)};
}

QRectF MapWidget::groupRect(const PinGroup& group) const
{
    const QPointF at = groupPosition(group);
    const bool cluster = group.members.size() > 1;
    const QSizeF size = markerSize(cluster, static_cast<int>(group.members.size()));
    // A pin stands on its place; a cluster is centred on it.
    return cluster ? QRectF(at - QPointF(size.width() / 2, size.height() / 2), size)
                   : QRectF(at - QPointF(size.width() / 2, size.height() - 2), size);
}

void MapWidget::zoomBy(int steps, QPointF anchor)
{
    // The place under the pointer stays under it.
    const QPointF fixed = toFraction(anchor);
    MapView view = m_view;
    // Rounds before stepping, so the buttons and the wheel land on whole zooms: from 5.3 one step
    // in gives 6 and one step out gives 4.
    view.zoom = std::clamp(std::round(m_view.zoom) + steps, double(kMinimumZoom), double(kMaximumZoom));
    // This is toWidget solved for the centre, with the new zoom. Near the world's edge clampView
    // in setView may still move the centre, and then the place shifts away from the anchor.
    view.centre = fixed - (anchor - QPointF(width() / 2.0, height() / 2.0)) / worldSize(view.zoom);
    setView(view, false);
}

void MapWidget::scheduleRoute()
{
    if (m_routePath.empty() || width() <= 0 || height() <= 0) {
        m_routeImage = QImage();
        return;
    }
    // One render runs at a time. A request in between is only noted, and the finished handler
    // starts the next run.
    if (m_routeWatcher->isRunning()) {
        m_routeAgain = true;
        return;
    }
    // Everything the worker needs is gathered here and captured by value, including the colour,
    // which has to be resolved against the widget. The job thus reads no member while the main
    // thread changes them. m_routeView is kept because paintEvent places the picture relative to
    // it.
    m_routeView = {m_view.centre, m_view.zoom, size(), devicePixelRatioF()};
    const QColor color = design::UlvaraPalette::accent.resolve(this);
    m_routeWatcher->setFuture(QtConcurrent::run(
        [path = m_routePath, view = m_routeView, color] { return renderRoute(path, view, color); }));
}

// ---- Painting ------------------------------------------------------------------------------------

QImage MapWidget::grabFrame()
{
    // Sized in device pixels, so an 800 by 600 widget at ratio 2 gives 1600 by 1200. With the
    // ratio set on the image, the painting code goes on working in widget coordinates.
    QImage image(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatioF());
    render(&image);
    return image;
}

void MapWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Painted from back to front. paintTiles must also come before paintCredits and paintNotice,
    // because it finds out the sources and the failure that those two show.
    painter.fillRect(rect(), MapColors::forAppearance(dark()).sea);
    paintTiles(painter);
    if (!m_routePath.empty() && !m_routeImage.isNull()) {
        // While a new picture is drawn the last one follows the pan; after a zoom it waits.
        const double scale = std::exp2(m_view.zoom - m_routeView.zoom);
        if (std::abs(scale - 1) < 1e-9) {
            // Moves the picture by the pan since its view, plus half the difference in size after
            // a resize. If the centre has gone 0.01 to the right in a world of 4096 pixels, the
            // picture is drawn 40.96 pixels further left.
            const QPointF shift =
                (m_routeView.centre - m_view.centre) * worldSize(m_view.zoom) +
                QPointF(width() - m_routeView.size.width(), height() - m_routeView.size.height()) / 2.0;
            painter.setOpacity(0.75);
            painter.drawImage(shift, m_routeImage);
            painter.setOpacity(1);
        }
    }
    paintLabels(painter);
    paintPins(painter);
    paintCallouts(painter);
    paintScale(painter);
    paintCredits(painter);
    paintNotice(painter);
}

void MapWidget::paintTiles(QPainter& painter)
{
    const int zoom = tileZoom();
    // Tiles exist for whole zooms, so between them they are scaled: at view zoom 5.25 a tile of
    // zoom 5 is drawn about 1.19 times kTileSize. Smooth scaling is switched on only when the size
    // really differs.
    const double tileSide = kTileSize * std::exp2(m_view.zoom - zoom);
    std::unordered_set<TileKey> wanted;
    std::unordered_set<std::uint64_t> wantedOnline;
    const bool fromServer = online();
    bool drewOnline = false;
    bool drewOffline = false;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, std::abs(tileSide - kTileSize) > 0.01);
    for (const TileKey& visible : visibleTiles()) {
        const QPointF origin = toWidget(QPointF(visible.x, visible.y) / double(1 << zoom));
        const QRectF target(origin, QSizeF(tileSide, tileSide));
        if (fromServer) {
            const OnlineTileKey onlineKey{visible.zoom, visible.x, visible.y};
            // Noted whether or not the picture is there yet, so keepOnly does not drop a tile
            // still on its way. A null picture falls through to the offline layer below.
            wantedOnline.insert(onlineKey.packed());
            const QImage served = m_online->tile(onlineKey);
            if (!served.isNull()) {
                // The extra half pixel makes neighbours overlap, so that no line of sea colour
                // shows between tiles at fractional positions.
                painter.drawImage(target.adjusted(0, 0, 0.5, 0.5), served);
                drewOnline = true;
                continue;
            }
        }
        drewOffline = true;
        // The offline tile, beyond the offline layer's detail the one of its last zoom step.
        const int up = std::max(0, visible.zoom - kMaximumTileZoom);
        // Shifting right by `up` finds the ancestor tile. At zoom 14 `up` is 2, so column 8197
        // becomes 2049 of zoom 12. Several visible tiles may share this ancestor, and the set
        // holds it once.
        const TileKey key{visible.zoom - up, visible.x >> up, visible.y >> up, visible.satellite,
                          visible.dark};
        wanted.insert(key);
        QImage image = m_tiles->tile(key);
        if (up > 0 && !image.isNull()) {
            // Cuts out the visible tile's share of the ancestor. With `up` 2 that is a quarter of
            // each side; column 8197 less 2049 * 4 leaves 1, so the cut begins one quarter in from
            // the left.
            const double part = kTileSize / (1 << up);
            painter.drawImage(
                target, image,
                QRectF((visible.x - (key.x << up)) * part, (visible.y - (key.y << up)) * part, part, part));
            continue;
        }
        if (!image.isNull()) {
            painter.drawImage(target.adjusted(0, 0, 0.5, 0.5), image);
            continue;
        }
        // Until the tile is drawn, a part of a coarser tile stands in for it.
        for (int coarser = up + 1; coarser <= visible.zoom; ++coarser) {
            const TileKey parent{visible.zoom - coarser, visible.x >> coarser, visible.y >> coarser,
                                 key.satellite, key.dark};
            const QImage coarse = m_tiles->cached(parent);
            if (coarse.isNull()) {
                continue;
            }
            const double part = kTileSize / (1 << coarser);
            const QRectF source((visible.x - (parent.x << coarser)) * part,
                                (visible.y - (parent.y << coarser)) * part, part, part);
            painter.drawImage(target, coarse, source);
            break;
        }
    }
    // Runs after the loop, when the set holds the offline keys this paint asked for. Pruning
    // earlier would drop tiles that are about to be drawn.
    m_tiles->keepOnly(wanted);
    if (m_online) {
        m_online->keepOnly(wantedOnline); // tiles panned away from are cancelled
    }
    const MapSources sources{drewOffline, drewOffline && m_satellite, drewOnline};
    // A failure counts only when the source reports it and an offline tile had to fill in. A view
    // fully covered by served tiles shows no notice.
    const bool failure = fromServer && drewOffline && m_online->failing();
    // Emitted on a change, not on every paint, and after the members are set, so a handler reads
    // the new state. It is emitted from inside a paint event, so directly connected handlers run
    // while the painter is open.
    if (sources != m_sources || failure != m_onlineFailure) {
        m_sources = sources;
        m_onlineFailure = failure;
        emit sourcesChanged();
    }
}

void MapWidget::placeLabels(const QRectF& area)
{
    const BaseMap& map = *BaseMap::shipped();
    // Sorted once per widget. The list holds pointers, so the shipped map has to keep its
    // countries in place for as long as the widget lives.
    if (m_countriesBySize.empty()) {
        for (const MapFeature& feature : map.countries()) {
            m_countriesBySize.push_back(&feature);
        }
        // Larger places first, so that the names that matter most win the room.
        std::sort(m_countriesBySize.begin(), m_countriesBySize.end(),
                  [](const MapFeature* a, const MapFeature* b) {
                      return a->bounds.width() * a->bounds.height() > b->bounds.width() * b->bounds.height();
                  });
    }
    m_labels.clear();
    const double side = worldSize(m_view.zoom);
    const double ratio = devicePixelRatioF();
    const QColor ink = m_satellite ? QColor(Qt::white) : design::UlvaraPalette::inkMuted.resolve(this);
    const QColor halo = m_satellite ? QColor(0, 0, 0, 150) : MapColors::forAppearance(dark()).land;
    std::vector<QRectF> taken; // world pixels
    auto place = [&](const MapFeature& feature, const QFont& font) {
        // The label point itself must lie in the area. A country that merely reaches into it gets
        // no name, since the name would be centred outside.
        if (feature.name.empty() || !feature.bounds.intersects(area) || !area.contains(feature.label)) {
            return;
        }
        const QFontMetricsF metrics(font);
        const QString name = QString::fromStdString(feature.name);
        const double textWidth = metrics.horizontalAdvance(name);
        // Skips a name only when both sides are too small. For a text 100 pixels wide the limit is
        // 90: a place 60 wide and 95 high still gets its name.
        if (feature.bounds.width() * side < textWidth * 0.9 &&
            feature.bounds.height() * side < textWidth * 0.9) {
            return; // the place is too small on screen for its name
        }
        const QPointF centre = feature.label * side;
        const QRectF box(centre.x() - textWidth / 2 - 3, centre.y() - metrics.height() / 2, textWidth + 6,
                         metrics.height());
        // First come, first served: a name is left out if it touches one already placed. Countries
        // are placed before states, so a state's name cannot push out a country's.
        for (const QRectF& other : taken) {
            if (other.intersects(box)) {
                return;
            }
        }
        taken.push_back(box);
        QImage picture((box.size() * ratio).toSize() + QSize(2, 2), QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addText(3, metrics.ascent(), font, name);
        // The halo is stroked first and the ink laid over it, which leaves only the outer half of
        // the stroke visible. The 3 pixels of room at the left of the box hold that half.
        painter.strokePath(path, QPen(halo, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.fillPath(path, ink);
        // Keeps the place in world fractions, not pixels, so paintLabels can put the finished
        // picture anywhere during a pan.
        m_labels.push_back({feature.label, std::move(picture)});
    };
    // From zoom 4.5 state names are tried as well, and country names grow from size 11 to 13 to
    // stand out from them.
    const bool states = m_view.zoom >= 4.5;
    const QFont countryFont = design::uiFont(states ? 13 : 11, QFont::DemiBold);
    for (const MapFeature* feature : m_countriesBySize) {
        place(*feature, countryFont);
    }
    if (states) {
        const QFont stateFont = design::uiFont(10, QFont::Medium);
        for (const MapFeature& feature : map.states()) {
            place(feature, stateFont);
        }
    }
}

void MapWidget::paintLabels(QPainter& painter)
{
    // Placed again per zoom step and when a pan leaves the area placed last; a pan copies pictures.
    const QRectF shown(toFraction(QPointF(0, 0)), toFraction(QPointF(width(), height())));
    const double zoom = m_view.zoom;
    // The zoom is compared exactly, unlike for the pin groups, because which names fit depends on
    // the pixel size of each place. An animated zoom therefore places labels anew as the zoom
    // changes.
    if (zoom != m_labelsZoom || !m_labelsArea.contains(shown) || m_labelsSatellite != m_satellite ||
        m_labelsDark != dark()) {
        m_labelsArea = shown.adjusted(-shown.width(), -shown.height(), shown.width(), shown.height());
        m_labelsZoom = zoom;
        m_labelsSatellite = m_satellite;
        m_labelsDark = dark();
        placeLabels(m_labelsArea);
    }
    const QRectF inside = QRectF(rect()).adjusted(2, 2, -2, -2);
    for (const PlacedLabel& label : m_labels) {
        const QSizeF size = label.picture.deviceIndependentSize();
        const QRectF box(toWidget(label.world) - QPointF(size.width() / 2, size.height() / 2), size);
        // A name is drawn whole or not at all: one that would come within 2 pixels of the widget's
        // edge is left out for this paint.
        if (inside.contains(box)) {
            painter.drawImage(box.topLeft(), label.picture);
        }
    }
}

// Draws each combination of shape, state and count once and keeps it. Use the returned reference
// before the next call, since an insertion may move the stored pictures. Colours are baked in,
// which is why changeEvent clears the cache.
const QPixmap& MapWidget::marker(bool cluster, bool chosen, int count)
{
    const QString key = QStringLiteral("%1:%2:%3").arg(cluster).arg(chosen).arg(count);
    const auto found = m_markers.constFind(key);
    if (found != m_markers.constEnd()) {
        return *found;
    }
    const double ratio = devicePixelRatioF();
    const QColor accent = design::UlvaraPalette::accent.resolve(this);
    const QSizeF size = markerSize(cluster, count);
    // Takes the circle's radius back out of the size: markerSize adds 3 pixels on each side, which
    // leaves room for the white outline.
    const double radius = size.width() / 2 - 3;
    QPixmap picture((size * ratio).toSize());
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, chosen ? 3 : 2));
    painter.setBrush(chosen ? accent.darker(125) : accent);
    if (!cluster) {
        // A marker: a round head on a point, its tip at the bottom centre.
        const QPointF tip(size.width() / 2, size.height() - 2);
        // In the 36 pixel high picture the tip lies at 34 and the head's centre 19 above it at 15.
        // With radius 11 the head's top is at 4, so even the 3 pixel outline of a chosen pin is
        // not cut off.
        const QPointF head = tip - QPointF(0, kPinRadius + 8);
        QPainterPath path;
        path.moveTo(tip);
        path.lineTo(head + QPointF(-kPinRadius * 0.62, kPinRadius * 0.78));
        // Angles run anticlockwise from the right. 231 degrees is the lower left point the line
        // has just reached, and the sweep of -282 goes clockwise over the top to its mirror point
        // at 309. Closing the path then draws the right side down to the tip.
        path.arcTo(QRectF(head - QPointF(kPinRadius, kPinRadius), QSizeF(2 * kPinRadius, 2 * kPinRadius)),
                   231, -282);
        path.closeSubpath();
        painter.drawPath(path);
        painter.drawPixmap(head - QPointF(5.5, 5.5),
                           design::symbolPixmap("photo.on.rectangle", 11, Qt::white, ratio));
    } else {
        const QPointF centre(size.width() / 2, size.height() / 2);
        painter.drawEllipse(centre, radius, radius);
        painter.setPen(Qt::white);
        painter.setFont(design::uiFont(11, QFont::Bold));
        painter.drawText(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius),
                         Qt::AlignCenter, QString::number(count));
    }
    // Painting has to end before the pixmap is copied into the cache.
    painter.end();
    return *m_markers.insert(key, picture);
}

void MapWidget::paintPins(QPainter& painter)
{
    for (const PinGroup& group : groups()) {
        const QPointF at = groupPosition(group);
        // Tested with 40 pixels to spare because the position is an anchor, not the picture. A pin
        // whose tip is 30 pixels below the widget still shows its head.
        if (at.x() < -40 || at.y() < -40 || at.x() > width() + 40 || at.y() > height() + 40) {
            continue;
        }
        bool chosen = false;
        // One highlighted member is enough to give a whole cluster the chosen look, so a selection
        // stays visible when its pins are merged. A single pin counts as 1, so the cache needs
        // just two pin pictures.
        for (const int member : group.members) {
            chosen = chosen || m_highlighted.contains(m_pins[static_cast<std::size_t>(member)].id);
        }
        const bool cluster = group.members.size() > 1;
        const QPixmap& picture =
            marker(cluster, chosen, cluster ? static_cast<int>(group.members.size()) : 1);
        painter.drawPixmap(groupRect(group).topLeft(), picture);
    }
}

void MapWidget::paintCallouts(QPainter& painter)
{
    // Rebuilt on each paint, so m_callouts lists what is on screen now, the hovered pin's box
    // after the chosen one's.
    m_callouts.clear();
    std::vector<Uuid> shown;
    if (m_chosenPin) {
        shown.push_back(*m_chosenPin);
    }
    if (m_hoveredPin && m_hoveredPin != m_chosenPin) {
        shown.push_back(*m_hoveredPin); // drawn last, over the chosen one
    }
    for (const Uuid& id : shown) {
        // Only a pin drawn on its own has a callout; inside a cluster it has none.
        for (const PinGroup& group : groups()) {
            if (group.members.size() == 1 && m_pins[static_cast<std::size_t>(group.members[0])].id == id) {
                paintCallout(painter, m_pins[static_cast<std::size_t>(group.members[0])], groupRect(group));
                break;
            }
        }
    }
}

void MapWidget::paintCallout(QPainter& painter, const MapPin& pin, const QRectF& marker)
{
    const QFont titleFont = design::uiFont(13, QFont::DemiBold);
    const QFont subtitleFont = design::uiFont(11);
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF subtitleMetrics(subtitleFont);
    const QString title =
        titleMetrics.elidedText(QString::fromStdString(pin.title), Qt::ElideMiddle, kCalloutTextWidth);
    const QString subtitle =
        subtitleMetrics.elidedText(QString::fromStdString(pin.subtitle), Qt::ElideRight, kCalloutTextWidth);
    const double textWidth =
        std::max(titleMetrics.horizontalAdvance(title), subtitleMetrics.horizontalAdvance(subtitle));
    const QSizeF size(std::ceil(textWidth) + 24,
                      std::ceil(titleMetrics.height() + subtitleMetrics.height()) + 16);
    // Above the marker with its point on it; below the marker when there is no room above.
    const bool above = marker.top() - 3 - kCalloutPointer - size.height() >= 4;
    // Centred on the marker but kept 6 pixels from the widget's sides. For the height, a marker
    // top at 100 and a box 48 high leave 100 - 3 - 7 - 48 = 42, enough to go above; a top at 50
    // leaves -8, so the callout goes below.
    const double x = within(marker.center().x() - size.width() / 2, 6, width() - 6 - size.width());
    const double y =
        above ? marker.top() - 3 - kCalloutPointer - size.height() : marker.bottom() + 3 + kCalloutPointer;
    const QRectF box(QPointF(x, y), size);
    // The pointer follows the marker, not the box, so it still aims at a pin near the edge after
    // the box was pushed inwards. It stops 14 pixels short of the box's sides.
    const double pointX = within(marker.center().x(), box.left() + 14, box.right() - 14);
    const double edge = above ? box.bottom() : box.top();
    const double tip = above ? edge + kCalloutPointer : edge - kCalloutPointer;
    QPainterPath path;
    path.addRoundedRect(box, 9, 9);
    QPainterPath pointer;
    pointer.addPolygon(QPolygonF({QPointF(pointX - kCalloutPointer, edge), QPointF(pointX, tip),
                                  QPointF(pointX + kCalloutPointer, edge)}));
    pointer.closeSubpath();
    // Merged into one shape, so the outline runs around the pointer without a line across its
    // base, and the shadow is not laid on twice where the two meet.
    path = path.united(pointer);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path.translated(0, 1.5), QColor(0, 0, 0, 45)); // a soft shadow
    painter.setPen(QPen(design::UlvaraPalette::ink.resolve(this, 0.12), 1));
    painter.setBrush(design::UlvaraPalette::surface.resolve(this));
    painter.drawPath(path);
    painter.setFont(titleFont);
    painter.setPen(design::UlvaraPalette::ink.resolve(this));
    painter.drawText(QRectF(box.left() + 12, box.top() + 8, textWidth + 1, titleMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, title);
    painter.setFont(subtitleFont);
    painter.setPen(design::UlvaraPalette::inkMuted.resolve(this));
    painter.drawText(QRectF(box.left() + 12, box.top() + 8 + titleMetrics.height(), textWidth + 1,
                            subtitleMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, subtitle);
    painter.restore();
    m_callouts.push_back({pin.id, box});
}

void MapWidget::paintScale(QPainter& painter)
{
    const double latitude = geoPoint(m_view.centre).latitude;
    // In this projection the ground covered by a pixel shrinks with the cosine of the latitude: at
    // 60 degrees it is half that of the equator. The bar is thus right for the middle of the view.
    const double metresPerPixel = 40075016.686 * std::cos(latitude * M_PI / 180) / worldSize(m_view.zoom);
    // Looks for a round distance that fits in 90 pixels. At 20 metres per pixel that is 1800,
    // rounded down to 1000, so the bar is 50 pixels long and reads 1 km.
    const double metres = niceDistance(metresPerPixel * 90);
    const double length = metres / metresPerPixel;
    const QString text =
        metres >= 1000 ? QStringLiteral("%1 km").arg(metres / 1000) : QStringLiteral("%1 m").arg(metres);
    const QPointF start(14, height() - 16.0);
    const QColor ink = m_satellite ? QColor(Qt::white) : design::UlvaraPalette::ink.resolve(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(ink, 2));
    painter.drawLine(start, start + QPointF(length, 0));
    painter.drawLine(start, start - QPointF(0, 5));
    painter.drawLine(start + QPointF(length, 0), start + QPointF(length, -5));
    painter.setFont(design::uiFont(10, QFont::Medium));
    painter.drawText(start + QPointF(4, -6), text);

    // The zoom buttons, top right.
    painter.setRenderHint(QPainter::Antialiasing);
    // Kept for the mouse handlers, which test clicks against what was last painted. The first
    // button ends at row 41 and the second begins at 43; the dividing line goes in row 42 between
    // them.
    m_zoomIn = QRect(width() - 42, 12, 30, 30);
    m_zoomOut = QRect(width() - 42, 43, 30, 30);
    const QColor surface = design::UlvaraPalette::surface.resolve(this, 0.92);
    painter.setPen(QPen(design::UlvaraPalette::inkMuted.resolve(this, 0.25), 1));
    painter.setBrush(surface);
    painter.drawRoundedRect(QRectF(m_zoomIn.united(m_zoomOut)).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.drawLine(m_zoomIn.bottomLeft() + QPoint(6, 1), m_zoomIn.bottomRight() + QPoint(-6, 1));
    painter.setPen(QPen(design::UlvaraPalette::ink.resolve(this), 2));
    const QPointF in = QRectF(m_zoomIn).center();
    const QPointF out = QRectF(m_zoomOut).center();
    painter.drawLine(in - QPointF(6, 0), in + QPointF(6, 0));
    painter.drawLine(in - QPointF(0, 6), in + QPointF(0, 6));
    painter.drawLine(out - QPointF(6, 0), out + QPointF(6, 0));
}

void MapWidget::paintCredits(QPainter& painter)
{
    const QString credits = QString::fromStdString(mapCreditsText(m_sources));
    painter.setFont(design::uiFont(10));
    const QFontMetrics metrics(painter.font());
    // The width adds 10 pixels of padding and the left edge leaves 16, so the box ends 6 pixels
    // from the widget's right side whatever the length of the text.
    const QRect box(width() - metrics.horizontalAdvance(credits) - 16, height() - metrics.height() - 6,
                    metrics.horizontalAdvance(credits) + 10, metrics.height() + 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(design::UlvaraPalette::surface.resolve(this, 0.75));
    painter.drawRoundedRect(box, 4, 4);
    painter.setPen(design::UlvaraPalette::inkMuted.resolve(this));
    painter.drawText(box, Qt::AlignCenter, credits);
}

void MapWidget::paintNotice(QPainter& painter)
{
    if (!m_onlineFailure) {
        return;
    }
    const QString notice = QString::fromUtf8(kOnlineTilesFailingText);
    const QFont font = design::uiFont(12, QFont::Medium);
    const QFontMetricsF metrics(font);
    // The limit keeps the notice off the zoom buttons: the box is at most the width less 92, so 46
    // pixels stay free on either side, and the buttons take up 42. Longer text is elided.
    const double textWidth = std::min(metrics.horizontalAdvance(notice), width() - 120.0);
    const QRectF box(width() / 2.0 - (textWidth + 28) / 2, 12, textWidth + 28, metrics.height() + 14);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(design::UlvaraPalette::ink.resolve(this, 0.12), 1));
    painter.setBrush(design::UlvaraPalette::surface.resolve(this, 0.95));
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.setFont(font);
    painter.setPen(design::UlvaraPalette::ink.resolve(this));
    painter.drawText(box, Qt::AlignCenter, metrics.elidedText(notice, Qt::ElideRight, textWidth));
    painter.restore();
}

// ---- Input ---------------------------------------------------------------------------------------

std::optional<std::size_t> MapWidget::groupAt(QPointF position)
{
    // Finds the nearest group within reach, or none. The index points into m_groups, which this
    // call has just brought up to date, so callers can use it there directly until something
    // regroups.
    const std::vector<PinGroup>& all = groups();
    std::optional<std::size_t> best;
    double bestDistance = 1e18;
    for (std::size_t i = 0; i < all.size(); ++i) {
        QPointF at = groupPosition(all[i]);
        double reach = 24;
        if (all[i].members.size() == 1) {
            // The position of a pin is its tip, but people aim at the head. The target is moved 17
            // pixels up and has a radius of 17, so it reaches from the tip to just above the head.
            // Clusters use 24 around their centre.
            at -= QPointF(0, kPinRadius + 6); // the marker's head
            reach = kPinRadius + 6;
        }
        const double distance = std::hypot(at.x() - position.x(), at.y() - position.y());
        if (distance <= reach && distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

void MapWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    m_pressed = event->position().toPoint();
    // The view at the press is the fixed base for the whole drag. Whether this becomes a click or
    // a drag is settled later, in mouseMoveEvent and mouseReleaseEvent.
    m_pressedView = m_view;
    m_dragging = false;
}

void MapWidget::setHovered(std::optional<Uuid> id)
{
    if (id != m_hoveredPin) {
        m_hoveredPin = id;
        update();
    }
}

void MapWidget::mouseMoveEvent(QMouseEvent* event)
{
    // With no left press stored, a move only updates the cursor and the hovered pin. A cluster
    // gets the hand cursor but no callout.
    if (!m_pressed) {
        const std::optional<std::size_t> index = groupAt(event->position());
        const bool single = index && m_groups[*index].members.size() == 1;
        setCursor(index ? Qt::PointingHandCursor : Qt::ArrowCursor);
        setHovered(single ? std::optional(m_pins[static_cast<std::size_t>(m_groups[*index].members[0])].id)
                          : std::nullopt);
        return;
    }
    const QPoint delta = event->position().toPoint() - *m_pressed;
    // Small jitters still count as a click: 2 across and 1 down make 3, below the limit, while 2
    // and 2 start a drag. Once started, a drag goes on even if the pointer comes back to where it
    // began.
    if (!m_dragging && delta.manhattanLength() < 4) {
        return;
    }
    m_dragging = true;
    // Starts from the view at the press, not from the last one, so rounding does not add up and
    // returning the pointer returns the map. m_view is written directly; the route and viewChanged
    // wait for the release.
    MapView view = m_pressedView;
    view.centre -= QPointF(delta) / worldSize(view.zoom);
    clampView(view);
    m_view = view;
    update();
}

void MapWidget::mouseReleaseEvent(QMouseEvent* event)
{
    // A release without a stored press does nothing. The second release of a double click is such
    // a case, since mouseDoubleClickEvent stores no press.
    if (!m_pressed || event->button() != Qt::LeftButton) {
        return;
    }
    const bool dragged = m_dragging;
    m_pressed.reset();
    m_dragging = false;
    if (dragged) {
        scheduleRoute();
        emit viewChanged();
        return;
    }
    const QPoint at = event->position().toPoint();
    // The buttons come before the pins because they are painted over them. They zoom about the
    // middle of the view, not about the pointer.
    if (m_zoomIn.contains(at) || m_zoomOut.contains(at)) {
        zoomBy(m_zoomIn.contains(at) ? 1 : -1, QPointF(width() / 2.0, height() / 2.0));
        return;
    }
    const std::optional<std::size_t> index = groupAt(at);
    // As on any map, the pin clicked keeps its callout until a click elsewhere.
    m_chosenPin.reset();
    update();
    if (index) {
        const PinGroup& group = m_groups[*index];
        if (group.members.size() == 1) {
            m_chosenPin = m_pins[static_cast<std::size_t>(group.members[0])].id;
            emit pinClicked(*m_chosenPin);
        } else {
            // Hands out ids rather than indices, which mean nothing once the pins are replaced.
            // The list is complete before the signal goes out, so a handler may replace the pins.
            std::vector<Uuid> members;
            for (const int member : group.members) {
                members.push_back(m_pins[static_cast<std::size_t>(member)].id);
            }
            emit clusterClicked(std::move(members));
        }
    }
}

void MapWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    // The first click of the pair has already acted on a button or a pin, so only a double click
    // on open map zooms in.
    if (m_zoomIn.contains(at) || m_zoomOut.contains(at) || groupAt(at)) {
        return;
    }
    zoomBy(1, event->position());
}

void MapWidget::wheelEvent(QWheelEvent* event)
{
    // Only the direction counts: one event is one whole zoom step, however large its delta. A
    // purely sideways turn changes nothing, yet is accepted, so it does not go on to a parent
    // widget.
    const int steps = event->angleDelta().y() > 0 ? 1 : event->angleDelta().y() < 0 ? -1 : 0;
    if (steps != 0) {
        zoomBy(steps, event->position());
    }
    event->accept();
}

void MapWidget::leaveEvent(QEvent* event)
{
    setHovered(std::nullopt);
    QWidget::leaveEvent(event);
}

void MapWidget::resizeEvent(QResizeEvent*)
{
    // A framing that waited for a size takes precedence over keeping the old view. It is cleared
    // first and goes straight to setView, which also schedules the route and emits viewChanged.
    if (m_pendingFrame && width() >= 40 && height() >= 40) {
        const QRectF pending = *m_pendingFrame;
        m_pendingFrame.reset();
        setView(viewFitting(pending, size(), m_pendingFrameLimits->first, m_pendingFrameLimits->second),
                false);
        return;
    }
    // The limits for the centre depend on the widget's size, so the same view may need moving
    // after a resize. The route picture is made for one size and has to be rendered again.
    MapView view = m_view;
    clampView(view);
    m_view = view;
    scheduleRoute();
}

void MapWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        // Marker pictures, label pictures and the route have their colours drawn in, so a repaint
        // alone would show the old ones. The label zoom of -1 makes the next paint place the names
        // again.
        m_markers.clear();
        m_labelsZoom = -1;
        scheduleRoute();
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace ulv::map

#include "moc_MapWidget.cpp"
