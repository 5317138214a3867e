#include "timeline/views/PeriodStrip.h"

#include "design/StyleSheetColor.h"
#include "design/UlvaraPalette.h"
#include "timeline/TimelineLayout.h"
#include "timeline/TimelineModel.h"
#include "timeline/views/PeriodCard.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace ulv {
namespace {

constexpr int kRowPadding = 10;
constexpr double kMinimumDrag = 2;

// For screen readers and UI tests the strip is a list, and each card an item that may be selected.
class PeriodCardAccessible : public QAccessibleWidget
{
public:
    explicit PeriodCardAccessible(PeriodCard* card) : QAccessibleWidget(card, QAccessible::ListItem) {}

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = static_cast<const PeriodCard*>(widget())->isSelected();
        return state;
    }
};

QAccessibleInterface* periodStripAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String(PeriodStrip::staticMetaObject.className())) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::List);
    }
    if (className == QLatin1String(PeriodCard::staticMetaObject.className())) {
        return new PeriodCardAccessible(static_cast<PeriodCard*>(object));
    }
    return nullptr;
}

// Over the card row while range mode is on: takes every click and drag, so the cards get none, and
// turns a drag of at least 2 pixels into the range between the buckets under its ends.
class RangeLayer : public QWidget
{
public:
    RangeLayer(TimelineModel& model, QWidget* row) : QWidget(row), m_model(model)
    {
        setCursor(Qt::CrossCursor);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        m_start = event->button() == Qt::LeftButton ? std::optional(event->position()) : std::nullopt;
        m_dragging = false;
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!m_start) {
            return;
        }
        const QPointF moved = event->position() - *m_start;
        m_dragging = m_dragging || std::hypot(moved.x(), moved.y()) >= kMinimumDrag;
        if (m_dragging) {
            m_model.dragRange(m_start->x(), event->position().x());
        }
    }
    void mouseReleaseEvent(QMouseEvent*) override
    {
        m_start.reset();
        m_dragging = false;
    }

private:
    TimelineModel& m_model;
    std::optional<QPointF> m_start;
    bool m_dragging = false;
};

} // namespace

PeriodStrip::PeriodStrip(TimelineModel& model, QWidget* parent)
    : QScrollArea(parent), m_model(model), m_row(new QWidget)
{
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(&periodStripAccessible);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    setObjectName("timeline-strip");
    setAccessibleName("Periodos");
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    m_row->installEventFilter(this);
    setWidget(m_row);
    m_row->setAutoFillBackground(false); // setWidget turned it on
    // Thin bars in the muted ink, so the row reads as part of the pane rather than a list box.
    setStyleSheet(
        QStringLiteral("QScrollArea { background: transparent; }"
                       "QScrollBar:horizontal { height: 8px; background: transparent; margin: 0 22px; }"
                       "QScrollBar:vertical { width: 8px; background: transparent; }"
                       "QScrollBar::handle { background: %1; border-radius: 4px; min-width: 40px; "
                       "min-height: 40px; }"
                       "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
                       "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
            .arg(design::styleSheetColor(design::UlvaraPalette::inkMuted, design::Appearance::light, 90)));

    connect(&m_model, &TimelineModel::bucketsChanged, this, &PeriodStrip::rebuild);
    connect(&m_model, &TimelineModel::viewStateChanged, this, [this] {
        updateRangeLayer();
        for (PeriodCard* card : m_cards) {
            card->refreshState();
        }
    });
    connect(&m_model, &TimelineModel::scrollToAnchorRequested, this, &PeriodStrip::scrollToAnchor);
    connect(&m_model, &TimelineModel::focusRequested, this, [this] { setFocus(Qt::OtherFocusReason); });
    rebuild();
}

void PeriodStrip::rebuild()
{
    const std::vector<TimeBucket>& buckets = m_model.buckets();
    // Cards go at the next turn: the change may come from a click on one of them (its explore
    // button leads to a scale with fewer periods).
    while (m_cards.size() > buckets.size()) {
        m_cards.back()->hide();
        m_cards.back()->deleteLater();
        m_cards.pop_back();
    }
    while (m_cards.size() < buckets.size()) {
        PeriodCard* card = new PeriodCard(m_model, m_row);
        card->installEventFilter(this);
        m_cards.push_back(card);
    }
    layoutRow();
}

void PeriodStrip::layoutRow()
{
    m_cardHeight = ulv::cardHeight(viewport()->height());
    const std::vector<TimeBucket>& buckets = m_model.buckets();
    m_row->resize(static_cast<int>(buckets.size()) * kColumnWidth, m_cardHeight + 2 * kRowPadding);
    for (std::size_t i = 0; i < m_cards.size(); ++i) {
        PeriodCard* card = m_cards[i];
        card->setBucket(buckets[i], static_cast<int>(i), m_cardHeight);
        card->setGeometry(static_cast<int>(i) * kColumnWidth, kRowPadding, kColumnWidth, m_cardHeight);
        card->show();
    }
    updateRangeLayer();
}

void PeriodStrip::updateRangeLayer()
{
    if (m_model.choosingRange()) {
        if (m_rangeLayer == nullptr) {
            m_rangeLayer = new RangeLayer(m_model, m_row);
            m_rangeLayer->setObjectName("timeline-range-layer");
            m_rangeLayer->installEventFilter(this);
        }
        m_rangeLayer->setGeometry(m_row->rect());
        m_rangeLayer->raise();
        m_rangeLayer->show();
    } else if (m_rangeLayer != nullptr) {
        // Deleting the layer sends the card under the pointer an enter event, which calls this
        // again: the pointer is cleared first so that the layer is deleted once.
        QWidget* layer = std::exchange(m_rangeLayer, nullptr);
        delete layer;
    }
}

void PeriodStrip::scrollToAnchor()
{
    const std::optional<std::size_t> target =
        bucketIndexContaining(m_model.buckets(), m_model.store().timeAnchor());
    if (!target) {
        return;
    }
    // The column is found now and reached after the pending layout of this turn.
    const int index = static_cast<int>(*target);
    QTimer::singleShot(0, this, [this, index] {
        const int centre = index * kColumnWidth + kColumnWidth / 2;
        horizontalScrollBar()->setValue(centre - viewport()->width() / 2);
    });
}

bool PeriodStrip::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture && handleGesture(event)) {
        return true;
    }
    return QScrollArea::event(event);
}

bool PeriodStrip::eventFilter(QObject* watched, QEvent* event)
{
    // Gestures over a card or the range layer belong to the whole strip.
    if (event->type() == QEvent::NativeGesture && handleGesture(event)) {
        return true;
    }
    return QScrollArea::eventFilter(watched, event);
}

bool PeriodStrip::handleGesture(QEvent* event)
{
    auto* gesture = static_cast<QNativeGestureEvent*>(event);
    switch (gesture->gestureType()) {
    case Qt::BeginNativeGesture:
        m_pinch = 1.0;
        break;
    case Qt::ZoomNativeGesture:
        m_pinch = m_pinch.value_or(1.0) * (1.0 + gesture->value());
        break;
    case Qt::EndNativeGesture:
        if (m_pinch) {
            const double magnification = *m_pinch;
            m_pinch.reset();
            m_model.pinch(magnification);
        }
        break;
    default:
        return false;
    }
    // Accepted, so that the event does not go on to the card's parents and count again.
    event->accept();
    return true;
}

void PeriodStrip::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        m_model.moveSelection(-1);
        event->accept();
        return;
    case Qt::Key_Right:
        m_model.moveSelection(+1);
        event->accept();
        return;
    case Qt::Key_Escape:
        if (m_model.endRangeMarking()) {
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    event->ignore();
}

void PeriodStrip::wheelEvent(QWheelEvent* event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        // Up (away from the user) zooms in, down zooms out, one scale per notch.
        m_zoomWheel += event->angleDelta().y();
        while (std::abs(m_zoomWheel) >= 120) {
            if (m_zoomWheel > 0) {
                m_model.zoomIn();
                m_zoomWheel -= 120;
            } else {
                m_model.zoomOut();
                m_zoomWheel += 120;
            }
        }
        event->accept();
        return;
    }
    // A plain mouse wheel has no sideways turn: it travels through time when the row fits in height.
    const QPoint delta = event->angleDelta();
    if (delta.x() == 0 && delta.y() != 0 && verticalScrollBar()->maximum() == 0) {
        QScrollBar* bar = horizontalScrollBar();
        const QPoint pixels = event->pixelDelta();
        const int step = pixels.y() != 0 ? pixels.y() : delta.y() * kColumnWidth / 120;
        bar->setValue(bar->value() - step);
        event->accept();
        return;
    }
    QScrollArea::wheelEvent(event);
}

void PeriodStrip::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    if (ulv::cardHeight(viewport()->height()) != m_cardHeight) {
        layoutRow();
    }
}

void PeriodStrip::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        layoutRow();
        scrollToAnchor();
    }
}

} // namespace ulv

#include "moc_PeriodStrip.cpp"
