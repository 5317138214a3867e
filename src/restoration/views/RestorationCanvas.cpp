/*
 * Paints the restoration picture with its brush strokes, or a placeholder, and reports left-button
 * drags to two callbacks. It stores what setContent and setBrush hand over and does not add points
 * itself: whoever receives the drag locations has to call setBrush again for a new stroke to
 * appear. Painting and the mapping of locations both rest on fittedPicture, which follows the
 * current widget size.
 */
#include "restoration/views/RestorationCanvas.h"

#include "design/Symbols.h"
#include "design/Typography.h"
#include "design/UlvaraPalette.h"
#include "design/UlvaraSpinner.h"
#include "restoration/RestorationRecipes.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace ulv::restoration {

namespace {

constexpr double kCornerRadius = 16;
constexpr double kPanelOpacity = 0.2;
// Translucent, so the damage under a stroke stays visible.
constexpr double kStrokeOpacity = 0.6;
constexpr int kSymbolSide = 38;

} // namespace

RestorationCanvas::RestorationCanvas(QWidget* parent)
    : QWidget(parent), m_spinner(new design::UlvaraSpinner(22, this))
{
    setObjectName(QStringLiteral("lienzoDeRestauracion"));
    setMinimumSize(240, 180);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The spinner is a child widget outside any layout: setContent shows it, resizeEvent places
    // it.
    m_spinner->hide();
}

void RestorationCanvas::setContent(Content content, const QImage& picture)
{
    m_content = content;
    // Any other content drops the old image, so fittedPicture returns an empty rectangle and
    // brushPoint finds no point in it.
    m_picture = content == Content::picture ? picture : QImage();
    m_spinner->setVisible(content == Content::preparing);
    setAccessibleName(content == Content::picture ? QStringLiteral("Fotografía") : QString());
    update();
}

void RestorationCanvas::setBrush(bool painting, const std::vector<HealingStroke>& strokes,
                                 const std::vector<BrushPoint>& stroke, double radius)
{
    // Strokes and points are copied, so the caller may change its own lists afterwards.
    m_painting = painting;
    m_strokes = strokes;
    m_stroke = stroke;
    m_radius = radius;
    setCursor(painting ? Qt::CrossCursor : Qt::ArrowCursor);
    update();
}

void RestorationCanvas::onDrag(std::function<void(QPointF)> dragged, std::function<void()> ended)
{
    // Both callbacks must be set before a press can start a drag.
    m_dragged = std::move(dragged);
    m_dragEnded = std::move(ended);
}

QRectF RestorationCanvas::fittedPicture() const
{
    // Computed on demand rather than stored; since strokes are kept as fractions of the picture,
    // they stay in place when the canvas is resized.
    return m_picture.isNull() ? QRectF() : fittedRect(QSizeF(size()), QSizeF(m_picture.size()));
}

void RestorationCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor panel = design::UlvaraPalette::panel.resolve(this);
    panel.setAlphaF(kPanelOpacity);
    QPainterPath ground;
    ground.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.fillPath(ground, panel);
    if (m_content != Content::picture) {
        paintEmpty(painter);
        return;
    }
    const QRectF fitted = fittedPicture();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(fitted, m_picture);
    if (!m_painting) {
        return;
    }
    // Finished strokes carry their own radius, while the one being drawn uses the current brush
    // radius and comes last, on top.
    for (const HealingStroke& stroke : m_strokes) {
        paintStroke(painter, stroke.points, stroke.radius, fitted);
    }
    paintStroke(painter, m_stroke, m_radius, fitted);
}

// A stroke as the repair will cover it; a single point has no path to draw.
void RestorationCanvas::paintStroke(QPainter& painter, const std::vector<BrushPoint>& points, double radius,
                                    const QRectF& fitted) const
{
    if (points.empty()) {
        return;
    }
    QPainterPath path(canvasPoint(points.front(), fitted));
    for (std::size_t i = 1; i < points.size(); ++i) {
        path.lineTo(canvasPoint(points[i], fitted));
    }
    QColor accent = design::UlvaraPalette::accent.resolve(this);
    accent.setAlphaF(kStrokeOpacity);
    // Scales the radius by the shorter side, as strokeMask does, so the preview matches the
    // repaired width: 0.012 on a picture shown at 800 x 400 gives 9.6 pixels.
    QPen pen(accent, 2 * radius * std::min(fitted.width(), fitted.height()), Qt::SolidLine, Qt::RoundCap,
             Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.strokePath(path, pen);
}

void RestorationCanvas::paintEmpty(QPainter& painter)
{
    if (m_content == Content::preparing) {
        painter.setPen(design::UlvaraPalette::inkMuted.resolve(this));
        painter.setFont(design::uiFont(design::kBodySize));
        // Starts 4 pixels below the middle, leaving room for the spinner, which ends 6 pixels
        // above it.
        painter.drawText(QRect(0, height() / 2 + 4, width(), 24), Qt::AlignHCenter | Qt::AlignTop,
                         QStringLiteral("Preparando fotografía…"));
        return;
    }
    const QColor muted = design::UlvaraPalette::inkMuted.resolve(this);
    // Symbol, title and text take 142 pixels together, so starting 70 above the middle roughly
    // centres them. At a height of 400 they begin at 130, 180 and 212.
    const int top = height() / 2 - 70;
    painter.drawPixmap((width() - kSymbolSide) / 2, top,
                       design::symbolPixmap("wand.and.rays", kSymbolSide, muted));
    painter.setPen(design::UlvaraPalette::ink.resolve(this));
    painter.setFont(design::uiFont(17, QFont::DemiBold));
    painter.drawText(QRect(0, top + kSymbolSide + 12, width(), 26), Qt::AlignHCenter,
                     QStringLiteral("Elige una fotografía"));
    painter.setPen(muted);
    painter.setFont(design::uiFont(design::kBodySize));
    // Keeps 20 pixels free on both sides; at the minimum width of 240 the text gets 200.
    const int textWidth = std::min(width() - 40, 360);
    painter.drawText(
        QRect((width() - textWidth) / 2, top + kSymbolSide + 44, textWidth, 60),
        Qt::AlignHCenter | Qt::TextWordWrap,
        QStringLiteral("Limpia el grano, recupera tonos y marca rayaduras o manchas pequeñas para "
                       "repararlas."));
}

void RestorationCanvas::mousePressEvent(QMouseEvent* event)
{
    // Presses the brush does not want go to the base class, which lets them travel on to the
    // parent widget.
    if (!m_painting || event->button() != Qt::LeftButton || !m_dragged || !m_dragEnded) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_dragging = true;
    // Reporting the press itself lets a click without movement count as a one-point stroke.
    m_dragged(event->position());
}

void RestorationCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging) {
        // Qt keeps sending moves to the pressed widget, so locations can lie outside the picture
        // or the canvas; the receiver has to expect that.
        m_dragged(event->position());
    }
}

void RestorationCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing another button leaves the drag running. The flag is cleared before the callback,
    // so the canvas is already idle when the receiver reacts.
    if (m_dragging && event->button() == Qt::LeftButton) {
        m_dragging = false;
        m_dragEnded();
    }
}

void RestorationCanvas::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The spinner stands just above "Preparando fotografía…", in the middle of the canvas.
    m_spinner->move((width() - m_spinner->width()) / 2, height() / 2 - m_spinner->height() - 6);
}

} // namespace ulv::restoration
