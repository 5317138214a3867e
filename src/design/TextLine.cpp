/*
 * Draws a line in two stages: the elided, shaped text comes from a cache, while its position is
 * worked out anew on each call. Colour and alignment are therefore absent from the key.
 */
#include "design/TextLine.h"

#include <QCache>
#include <QFontMetricsF>
#include <QPainter>
#include <QStaticText>

namespace ulv::design {
namespace {

struct KeptLine
{
    QStaticText layout;
    double width = 0;
};

constexpr int kKeptLines = 4096;

} // namespace

void drawTextLine(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
                  Qt::TextElideMode elide, Qt::Alignment alignment)
{
    static QCache<QString, KeptLine> lines(kKeptLines);
    // The separator keeps neighbouring fields from running together, and the text comes last.
    const QString key = font.key() + QChar(0x1f) + QString::number(rect.width()) + QChar(0x1f) +
                        QString::number(static_cast<int>(elide)) + QChar(0x1f) + text;
    const QFontMetricsF metrics(font);
    KeptLine* line = lines.object(key);
    if (line == nullptr) {
        const QString shown = metrics.elidedText(text, elide, rect.width());
        line = new KeptLine{QStaticText(shown), metrics.horizontalAdvance(shown)};
        // Without this, a name that looks like markup would be laid out as rich text.
        line->layout.setTextFormat(Qt::PlainText);
        line->layout.prepare(QTransform(), font);
        // The cache owns the line from here; its cost of 1 fits the limit, so the pointer stays
        // valid below.
        lines.insert(key, line);
    }
    QPointF at(rect.left(), rect.top());
    if (alignment & Qt::AlignRight) {
        at.rx() = rect.right() - line->width;
    } else if (alignment & Qt::AlignHCenter) {
        at.rx() = rect.left() + (rect.width() - line->width) / 2;
    }
    if (alignment & Qt::AlignBottom) {
        at.ry() = rect.bottom() - metrics.height();
    } else if (alignment & Qt::AlignVCenter) {
        at.ry() = rect.top() + (rect.height() - metrics.height()) / 2;
    }
    painter.setFont(font);
    painter.drawStaticText(at, line->layout);
}

} // namespace ulv::design
