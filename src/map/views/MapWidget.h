#pragma once

// The map: the program's own Web-Mercator map, painted. It shows the offline base layer (or, when
// the user turned them on, online tiles with the offline ones in place of any that fail, and a notice
// saying so), the pins grouped into clusters by the map's rule, the route drawn off the main thread,
// country and state names, a scale, zoom buttons and the credits of what it drew. It is the
// bridge's MapBackend: it does what the bridge decides and reports clicks on pins and clusters. A
// pin shows its callout (title and date) while it is the one clicked last or under the pointer.
// Dragging pans, the wheel and the buttons zoom by whole steps. Main thread.

#include "map/MapBridge.h"
#include "map/MapClusters.h"
#include "map/MapSources.h"
#include "map/RouteLayer.h"
#include "map/TileLayer.h"
#include "map/WebMercator.h"

#include <QFutureWatcher>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <unordered_set>

class QVariantAnimation;

namespace ulv::map {

class OnlineTiles;

class MapWidget : public QWidget, public MapBackend
{
    Q_OBJECT

public:
    explicit MapWidget(QWidget* parent = nullptr);
    ~MapWidget() override;

    // MapBackend
    void setSatellite(bool satellite) override;
    void replacePins(std::vector<MapPin> pins) override;
    void setRoute(std::vector<GeoPoint> path) override;
    void showPins(const std::vector<MapPin>& pins, bool animated) override;
    void setRegion(const MapRegion& region, bool animated) override;

    // The pins drawn as chosen (the map selection).
    void setHighlighted(std::unordered_set<Uuid> ids);
    // Online tiles in place of the offline ones while they are turned on; null: offline only.
    // Not owned.
    void setOnlineTiles(OnlineTiles* tiles);

    const MapView& view() const { return m_view; }
    void setView(const MapView& view, bool animated = false);
    // The groups drawn now, and where (widget pixels) each is drawn: a pin's tip, a cluster's centre.
    // A marker at the world's edge (latitudes beyond the projection's, longitude ±180) is moved
    // inside it, so it never stands off the map.
    const std::vector<PinGroup>& groups();
    QPointF groupPosition(const PinGroup& group) const;
    QRectF groupRect(const PinGroup& group) const;
    // The callouts the last frame drew: the pin clicked last and the pin under the pointer.
    struct Callout
    {
        Uuid id;
        QRectF rect;
    };
    const std::vector<Callout>& callouts() const { return m_callouts; }
    // What the last frame drew its ground from, and whether it said that the online tiles cannot
    // be loaded.
    const MapSources& sources() const { return m_sources; }
    bool showsOnlineFailure() const { return m_onlineFailure; }
    const std::vector<MapPin>& pins() const { return m_pins; }
    bool routeReady() const { return !m_routeImage.isNull() || m_routePath.empty(); }
    bool hasRoute() const { return !m_routePath.empty(); }
    // The tiles the view shows now.
    std::vector<TileKey> visibleTiles() const;
    TileLayer& tiles() { return *m_tiles; }
    // Paints the whole view into a picture (the pan benchmark and the screenshots).
    QImage grabFrame();

signals:
    void pinClicked(ulv::Uuid id);
    void clusterClicked(std::vector<ulv::Uuid> members);
    void viewChanged();
    // sources() or showsOnlineFailure() changed with the last frame.
    void sourcesChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int tileZoom() const;
    bool online() const;
    QPointF toWidget(QPointF fraction) const;
    QPointF toFraction(QPointF widget) const;
    void frame(const QRectF& fractions, double margin, double maximumZoom, bool animated);
    void zoomBy(int steps, QPointF anchor);
    void clampView(MapView& view) const;
    void scheduleRoute();
    void paintTiles(QPainter& painter);
    void paintLabels(QPainter& painter);
    void placeLabels(const QRectF& area);
    const QPixmap& marker(bool cluster, bool chosen, int count);
    void paintPins(QPainter& painter);
    void paintScale(QPainter& painter);
    void paintCredits(QPainter& painter);
    void paintNotice(QPainter& painter);
    void paintCallouts(QPainter& painter);
    void paintCallout(QPainter& painter, const MapPin& pin, const QRectF& marker);
    const MapPin* pin(const Uuid& id) const;
    void setHovered(std::optional<Uuid> id);
    bool dark() const;
    std::optional<std::size_t> groupAt(QPointF position);

    std::unique_ptr<TileLayer> m_tiles;
    QPointer<OnlineTiles> m_online;
    MapView m_view;
    bool m_satellite = false;
    std::vector<MapPin> m_pins;
    std::vector<QPointF> m_pinFractions;
    std::unordered_set<Uuid> m_highlighted;
    std::optional<Uuid> m_chosenPin;  // clicked last; forgotten on a click elsewhere
    std::optional<Uuid> m_hoveredPin; // under the pointer
    std::vector<Callout> m_callouts;
    MapSources m_sources;
    bool m_onlineFailure = false;
    std::vector<PinGroup> m_groups;
    double m_groupsZoom = -1;
    QRectF m_groupsArea;
    // The names placed for the area around the view at one zoom step, each drawn once into a picture.
    struct PlacedLabel
    {
        QPointF world; // the picture's centre, world fraction
        QImage picture;
    };
    std::vector<PlacedLabel> m_labels;
    double m_labelsZoom = -1;
    QRectF m_labelsArea;
    bool m_labelsSatellite = false;
    bool m_labelsDark = false;
    std::vector<const MapFeature*> m_countriesBySize;
    QHash<QString, QPixmap> m_markers; // pins and clusters, drawn once per look
    std::vector<GeoPoint> m_routePath;
    QImage m_routeImage;
    RouteView m_routeView;
    QFutureWatcher<QImage>* m_routeWatcher = nullptr;
    bool m_routeAgain = false;
    std::optional<QRectF> m_pendingFrame; // a framing asked before the widget had its size
    std::optional<std::pair<double, double>> m_pendingFrameLimits;
    QVariantAnimation* m_animation = nullptr;
    std::optional<QPoint> m_pressed;
    MapView m_pressedView;
    bool m_dragging = false;
    QRect m_zoomIn;
    QRect m_zoomOut;
};

} // namespace ulv::map
