/*
 * Lays out equal segments with one rectangle function that both painting and hit testing use, so a
 * press chooses the segment drawn under it. Mouse and keyboard input both pass through choose,
 * which moves the index and then emits activated, while setCurrentIndex alone emits nothing.
 * Painting branches on the look given at construction, and the focus ring goes on top of either
 * look.
 */
#include "design/UlvaraSegmentedControl.h"

#include "design/Shapes.h"
#include "design/Typography.h"
#include "design/UlvaraPalette.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace ulv::design {
namespace {

constexpr int kHeight = 28;
constexpr int kRaisedHeight = 24;
constexpr int kInset = 2;
constexpr double kTrackRadius = 8;
constexpr double kSegmentRadius = 6.5;

} // namespace

UlvaraSegmentedControl::UlvaraSegmentedControl(const QStringList& titles, int width, QWidget* parent,
                                               SegmentedLook look)
    : QWidget(parent), m_titles(titles), m_look(look)
{
    setFixedSize(width, look == SegmentedLook::raised ? kRaisedHeight : kHeight);
    if (look == SegmentedLook::raised) {
        setCursor(Qt::PointingHandCursor);
    }
    // Tab brings the focus here but a click does not, so the arrow keys work only once the control
    // has been reached by keyboard or focused by code.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(titles.join(QStringLiteral(" / ")));
}

void UlvaraSegmentedControl::setCurrentIndex(int index)
{
    // Without titles the upper bound would be -1, below the lower bound, which std::clamp does not
    // allow. The inner max holds it at 0, so an empty control stays at index 0.
    index = std::clamp(index, 0, std::max(0, static_cast<int>(m_titles.size()) - 1));
    if (index != m_current) {
        m_current = index;
        update();
    }
}

QRect UlvaraSegmentedControl::segmentRect(int index) const
{
    // At least one, so that an empty control does not divide by zero.
    const int count = std::max(1, static_cast<int>(m_titles.size()));
    const int inner = width() - 2 * kInset;
    // Multiplying before dividing spreads the rounding remainder and makes neighbours share an
    // edge. At width 200 with three titles the inner width is 196 and the edges are 2, 67, 132 and
    // 198, giving segments 65, 65 and 66 wide with no gaps.
    const int left = kInset + inner * index / count;
    const int right = kInset + inner * (index + 1) / count;
    return {left, kInset, right - left, height() - 2 * kInset};
}

QSize UlvaraSegmentedControl::sizeHint() const
{
    return {width(), m_look == SegmentedLook::raised ? kRaisedHeight : kHeight};
}

void UlvaraSegmentedControl::choose(int index)
{
    setCurrentIndex(index);
    // Sends the index after clamping, and does so even when it did not change.
    emit activated(m_current);
}

void UlvaraSegmentedControl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A press on the 2-pixel inset around the segments matches none of them and chooses nothing.
    for (int index = 0; index < static_cast<int>(m_titles.size()); ++index) {
        if (segmentRect(index).contains(event->position().toPoint())) {
            choose(index);
            return;
        }
    }
}

void UlvaraSegmentedControl::keyPressEvent(QKeyEvent* event)
{
    // There is no wrapping: an arrow at either end goes to the base class like any other key, so a
    // parent widget can still handle it.
    if (event->key() == Qt::Key_Left && m_current > 0) {
        choose(m_current - 1);
    } else if (event->key() == Qt::Key_Right && m_current + 1 < static_cast<int>(m_titles.size())) {
        choose(m_current + 1);
    } else {
        QWidget::keyPressEvent(event);
    }
}

void UlvaraSegmentedControl::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_look == SegmentedLook::raised) {
        paintRaised(painter);
    } else {
        paintBordered(painter);
    }
    // Drawn last, so that the track and the chosen segment do not cover the ring.
    if (hasFocus()) {
        strokeRoundedRectInside(painter, QRectF(rect()), kTrackRadius,
                                UlvaraPalette::accent.resolve(this, 0.6), 1.5);
    }
}

void UlvaraSegmentedControl::paintBordered(QPainter& painter)
{
    const QRectF track = QRectF(rect());
    fillRoundedRect(painter, track, kTrackRadius, UlvaraPalette::panel.resolve(this, 0.9));
    strokeRoundedRectInside(painter, track, kTrackRadius, UlvaraPalette::hairline(this), 1);
    const QFont font = uiFont(11, QFont::Medium);
    painter.setFont(font);
    for (int index = 0; index < static_cast<int>(m_titles.size()); ++index) {
        const QRect segment = segmentRect(index);
        const bool chosen = index == m_current;
        if (chosen) {
            fillRoundedRect(painter, QRectF(segment), kSegmentRadius, UlvaraPalette::surface.resolve(this));
            strokeRoundedRectInside(painter, QRectF(segment), kSegmentRadius, UlvaraPalette::hairline(this),
                                    0.8);
        }
        painter.setPen((chosen ? UlvaraPalette::ink : UlvaraPalette::inkMuted).resolve(this));
        // Titles too long for their segment end in an ellipsis, with 8 pixels held back so that
        // centred text keeps about 4 free on each side.
        painter.drawText(
            segment, Qt::AlignCenter,
            QFontMetricsF(font).elidedText(m_titles[index], Qt::ElideRight, segment.width() - 8));
    }
}

void UlvaraSegmentedControl::paintRaised(QPainter& painter)
{
    const QColor ink = UlvaraPalette::ink.resolve(this);
    fillRoundedRect(painter, QRectF(rect()), 7, withOpacity(ink, 0.07));
    painter.setFont(uiFont(12, QFont::Medium));
    for (int index = 0; index < static_cast<int>(m_titles.size()); ++index) {
        const QRect segment = segmentRect(index);
        if (index == m_current) {
            const QImage shadow = roundedRectShadow(segment.size(), 5, QColor(0, 0, 0, 40), 3);
            // The shadow image has a margin around the segment's shape, so it is moved up and left
            // by that margin to line up, then one pixel down to make the segment look lifted.
            painter.drawImage(segment.topLeft() - QPoint(shadowMargin(3), shadowMargin(3)) + QPoint(0, 1),
                              shadow);
            fillRoundedRect(painter, QRectF(segment), 5, UlvaraPalette::surface.resolve(this));
        } else if (index > 0 && index - 1 != m_current) {
            painter.fillRect(QRectF(segment.left() - 0.5, segment.top() + 5, 1, segment.height() - 10),
                             withOpacity(ink, 0.15));
        }
        painter.setPen(index == m_current ? ink : withOpacity(ink, 0.75));
        painter.drawText(segment, Qt::AlignCenter, m_titles[index]);
    }
}

} // namespace ulv::design

#include "moc_UlvaraSegmentedControl.cpp"
