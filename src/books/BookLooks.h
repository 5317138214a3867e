#pragma once

// What a book's template looks like and how its pages are counted: the colours, fonts and
// rectangles of the printed page, shared by the page renderer, the 3D book and the book cards.
// Rectangles are in page pixels with the origin at the bottom left and y growing upward, as the
// page layout is specified; `toPainterRect` turns them into QPainter's top-left coordinates.
//
// Pure values and functions; any thread.

#include "store/FeatureRecords.h"

#include <QColor>
#include <QFont>
#include <QRectF>

namespace ulv::books {

inline constexpr int kPageWidth = 1200;
inline constexpr int kPageHeight = 1600;
inline constexpr int kMaxBookPhotos = 200;
// Photos are decoded to at most this many pixels on the long side, never at full size.
inline constexpr int kPhotoMaxPixel = 2400;

// The one colour a template shares between the cover page, the 3D cover box and the book card.
QColor coverColor(BookTemplate bookTemplate);
// The paper and ink of a page: the cover under every template, or an inner page.
QColor paperColor(BookTemplate bookTemplate, bool isCover);
QColor inkColor(BookTemplate bookTemplate, bool isCover);

// 2 under instant, else 1.
int photosPerPage(BookTemplate bookTemplate);
// The inner pages: max(2, ceil(photos / per page)); entries that will be skipped still count.
int pageCount(const PhotoBookProject& project);
// Spreads the editor leafs through: (pageCount + 1) / 2.
int spreadCount(const PhotoBookProject& project);

enum class PhotoScaling
{
    fit,
    fill,
};

struct PhotoSlot
{
    QRectF photo;   // page coordinates
    QRectF caption; // page coordinates
    PhotoScaling scaling = PhotoScaling::fit;
};

// The slots of an inner page in drawing order (upper print first under instant).
std::vector<PhotoSlot> photoSlots(BookTemplate bookTemplate);
// The white print under an instant photo: its rectangle grown 24 px sideways and 45 px vertically.
QRectF printRect(const QRectF& photo);

// Page coordinates (origin bottom left) to painter coordinates (origin top left).
QRectF toPainterRect(const QRectF& pageRect);

// The printed pages' typeface at a pixel size: the bundled Nimbus Sans, metric-compatible with the
// Helvetica the book layout was drawn for. Needs a QGuiApplication.
QFont bookFont(int pixelSize);

namespace sizes {
inline constexpr int coverTitle = 72;
inline constexpr int coverSubtitle = 30;
inline constexpr int coverFooter = 21;
inline constexpr int caption = 35;
inline constexpr int instantCaption = 25;
inline constexpr int pageNumber = 22;
} // namespace sizes

} // namespace ulv::books
