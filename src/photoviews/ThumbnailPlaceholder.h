#pragma once

// The placeholder of a thumbnail without a picture: the photo symbol (or the missing-drive symbol
// for an original that is gone) and, in large views, a caption under it, centred in the view.
//
// Main thread only (painting).

#include <QColor>
#include <QRect>
#include <QString>

class QPainter;
class QWidget;

namespace ulv {

// "Original no disponible" for a missing original, otherwise "Sin vista previa".
QString thumbnailPlaceholderCaption(bool missing);

// The muted text colour of the widget's appearance.
QColor thumbnailPlaceholderColor(const QWidget* widget);

// `caption`, when not empty, replaces the usual one (wrapped to the bounds' width).
void paintThumbnailPlaceholder(QPainter& painter, const QRect& bounds, bool missing, bool large,
                               const QColor& color, const QString& caption = {});

} // namespace ulv
