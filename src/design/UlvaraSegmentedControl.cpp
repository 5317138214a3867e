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
constexpr int kInset = 2;
constexpr double kTrackRadius = 8;
constexpr double kSegmentRadius = 6.5;

} // namespace

UlvaraSegmentedControl::UlvaraSegmentedControl(const QStringList& titles, int width, QWidget* parent)
    : QWidget(parent), m_titles(titles)
{
    setFixedSize(width, kHeight);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(titles.join(QStringLiteral(" / ")));
}

void UlvaraSegmentedControl::setCurrentIndex(int index)
{
    index = std::clamp(index, 0, std::max(0, static_cast<int>(m_titles.size()) - 1));
    if (index != m_current) {
        m_current = index;
        update();
    }
}

QRect UlvaraSegmentedControl::segmentRect(int index) const
{
    const int count = std::max(1, static_cast<int>(m_titles.size()));
    const int inner = width() - 2 * kInset;
    const int left = kInset + inner * index / count;
    const int right = kInset + inner * (index + 1) / count;
    return {left, kInset, right - left, height() - 2 * kInset};
}

QSize UlvaraSegmentedControl::sizeHint() const
{
    return {width(), kHeight};
}

void UlvaraSegmentedControl::choose(int index)
{
    setCurrentIndex(index);
    emit activated(m_current);
}

void UlvaraSegmentedControl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    for (int index = 0; index < static_cast<int>(m_titles.size()); ++index) {
        if (segmentRect(index).contains(event->position().toPoint())) {
            choose(index);
            return;
        }
    }
}

void UlvaraSegmentedControl::keyPressEvent(QKeyEvent* event)
{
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
        painter.drawText(
            segment, Qt::AlignCenter,
            QFontMetricsF(font).elidedText(m_titles[index], Qt::ElideRight, segment.width() - 8));
    }
    if (hasFocus()) {
        strokeRoundedRectInside(painter, track, kTrackRadius, UlvaraPalette::accent.resolve(this, 0.6), 1.5);
    }
}

} // namespace ulv::design
