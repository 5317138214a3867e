/*
 * Shows one child widget scaled by a zoom factor and shifted by an offset. Wheel, pinch, double
 * click and animation frames all change the zoom through zoomAbout, which updates the zoom and
 * offset, lays the child out again and emits the signal. Dragging changes only the offset. Both
 * paths pass the offset through keptOffset, whose limits depend on the current zoom and widget
 * size, so the zoom has to be stored before the offset is limited.
 */
#include "detail/views/ZoomArea.h"

#include "detail/PhotoDetailModel.h"

#include <QGestureEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPinchGesture>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace ulv {

namespace {
constexpr int kPadding = 12;
constexpr double kWheelStep = 1.1; // per notch of 15 degrees
} // namespace

ZoomArea::ZoomArea(QWidget* parent) : QWidget(parent), m_animation(new QVariantAnimation(this))
{
    setObjectName("zoomArea");
    grabGesture(Qt::PinchGesture);
    m_animation->setDuration(200);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setZoom(value.toDouble()); });
}

void ZoomArea::setContent(QWidget* content)
{
    m_content = content;
    content->setParent(this);
    // Double clicks on the picture belong to the area.
    content->setAttribute(Qt::WA_TransparentForMouseEvents);
    layoutContent();
    content->show();
}

void ZoomArea::setZoom(double zoom)
{
    zoomAbout(zoom, QRectF(rect()).center());
}

void ZoomArea::zoomAbout(double zoom, QPointF anchor)
{
    const double kept = std::clamp(zoom, kMinimumZoom, kMaximumZoom);
    // Compared after clamping, so a wheel step or pinch beyond a limit moves nothing and emits no
    // signal.
    if (kept == m_zoom) {
        return;
    }
    // The picture's point under the anchor stays there: the picture's centre moves away from the
    // anchor in proportion to the zoom.
    const QPointF centre = QRectF(rect()).center();
    const QPointF pictureCentre = centre + m_offset;
    // Needs the old zoom, so it comes before the assignment. Going from 1x to 2x with the anchor
    // 100 right of a centred picture gives 100 + (-100) * 2 = -100 as the new x offset.
    const double ratio = kept / m_zoom;
    m_zoom = kept;
    m_offset = keptOffset(anchor + (pictureCentre - anchor) * ratio - centre);
    layoutContent();
    emit zoomChanged(m_zoom);
}

void ZoomArea::toggleZoom()
{
    m_animation->stop();
    const double target = toggledZoom(m_zoom);
    m_animation->setStartValue(m_zoom);
    m_animation->setEndValue(target);
    m_animation->start();
}

void ZoomArea::beginPinch()
{
    // A running animation would keep calling setZoom and override the pinch.
    m_animation->stop();
    m_zoomAtPinchStart = m_zoom;
    m_nativeMagnification = 1.0;
}

void ZoomArea::pinch(double magnification)
{
    setZoom(pinchedZoom(m_zoomAtPinchStart, magnification));
}

bool ZoomArea::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        // Touchpads: Qt sends the change since the last event; the total is their product.
        const auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::BeginNativeGesture) {
            beginPinch();
        } else if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // Two events of 0.1 each give 1.1 * 1.1 = 1.21 times the zoom at the start of the
            // pinch.
            m_nativeMagnification *= 1.0 + gesture->value();
            pinch(m_nativeMagnification);
        }
        return true;
    }
    if (event->type() == QEvent::Gesture) {
        // Touch screens: the pinch reports its total scale itself.
        auto* gestures = static_cast<QGestureEvent*>(event);
        if (auto* pinchGesture = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture))) {
            if (pinchGesture->state() == Qt::GestureStarted) {
                beginPinch();
            }
            pinch(pinchGesture->totalScaleFactor());
            gestures->accept(pinchGesture);
        }
        return true;
    }
    return QWidget::event(event);
}

void ZoomArea::mouseDoubleClickEvent(QMouseEvent*)
{
    toggleZoom();
}

void ZoomArea::wheelEvent(QWheelEvent* event)
{
    // A purely horizontal scroll is left for the parent widget.
    if (event->angleDelta().y() == 0) {
        event->ignore();
        return;
    }
    m_animation->stop();
    // One notch reports 120, so 240 multiplies the zoom by 1.21, -120 divides it by 1.1, and finer
    // devices get fractional steps.
    zoomAbout(m_zoom * std::pow(kWheelStep, event->angleDelta().y() / 120.0), event->position());
    event->accept();
}

void ZoomArea::mousePressEvent(QMouseEvent* event)
{
    // At the minimum zoom the offset has no room to move, so no drag starts.
    if (event->button() == Qt::LeftButton && m_zoom > kMinimumZoom) {
        m_dragFrom = event->position();
        setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void ZoomArea::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragFrom) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    m_offset = keptOffset(m_offset + event->position() - *m_dragFrom);
    // Each move is measured from the last one, so after pushing against an edge the picture
    // follows as soon as the pointer turns back.
    m_dragFrom = event->position();
    layoutContent();
    event->accept();
}

void ZoomArea::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_dragFrom && event->button() == Qt::LeftButton) {
        m_dragFrom.reset();
        unsetCursor();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void ZoomArea::resizeEvent(QResizeEvent*)
{
    layoutContent();
}

void ZoomArea::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, qRound(0.35 * 255)));
}

void ZoomArea::layoutContent()
{
    if (m_content == nullptr) {
        return;
    }
    // A resize can shrink the allowed range, so the stored offset is limited again here.
    m_offset = keptOffset(m_offset);
    const QSizeF inner(std::max(0, width() - 2 * kPadding), std::max(0, height() - 2 * kPadding));
    const QSizeF scaled = inner * m_zoom;
    m_content->setGeometry(
        QRectF(QPointF((width() - scaled.width()) / 2, (height() - scaled.height()) / 2) + m_offset, scaled)
            .toRect());
}

QPointF ZoomArea::keptOffset(QPointF offset) const
{
    // Stopping at zero for a widget smaller than its padding keeps the spare from going negative,
    // which would give std::clamp reversed bounds.
    const QSizeF inner(std::max(0, width() - 2 * kPadding), std::max(0, height() - 2 * kPadding));
    // An inner width of 400 at 2x makes the picture 800 wide, leaving 200 of travel each way; at
    // 1x the spare is 0, which forces the picture to the centre.
    const double spareX = inner.width() * (m_zoom - 1) / 2;
    const double spareY = inner.height() * (m_zoom - 1) / 2;
    return {std::clamp(offset.x(), -spareX, spareX), std::clamp(offset.y(), -spareY, spareY)};
}

} // namespace ulv

#include "moc_ZoomArea.cpp"
