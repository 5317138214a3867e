/*
 * Maps each book template to its colours, page rectangles and photos per page, and derives page
 * and spread counts from the number of photo ids in a project. Spread counts build on page counts,
 * which build on photos per page. Apart from the font family, which is looked up once and shared
 * behind a mutex, results depend only on the arguments.
 */
#include "books/BookLooks.h"

#include <QFontDatabase>
#include <QMutex>
#include <QString>

namespace ulv::books {

namespace {

QColor rgb(double red, double green, double blue)
{
    return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue));
}

QColor gray(double level)
{
    return rgb(level, level, level);
}

const QColor kCoverInk = rgb(0.96, 0.91, 0.80);

} // namespace

QColor coverColor(BookTemplate bookTemplate)
{
    switch (bookTemplate) {
    case BookTemplate::linen:
        return rgb(0.63, 0.50, 0.43);
    case BookTemplate::midnight:
        return rgb(0.13, 0.12, 0.18);
    case BookTemplate::editorial:
        return rgb(0.79, 0.29, 0.50);
    case BookTemplate::instant:
        return rgb(0.39, 0.47, 0.45);
    }
    // A value outside the enumerators falls back to linen's colour.
    return rgb(0.63, 0.50, 0.43);
}

QColor paperColor(BookTemplate bookTemplate, bool isCover)
{
    if (isCover) {
        return coverColor(bookTemplate);
    }
    return bookTemplate == BookTemplate::midnight ? gray(0.10) : rgb(0.98, 0.97, 0.94);
}

QColor inkColor(BookTemplate bookTemplate, bool isCover)
{
    if (isCover || bookTemplate == BookTemplate::midnight) {
        return kCoverInk;
    }
    return gray(0.16);
}

// This must equal the number of slots photoSlots returns for the template: pages are counted with
// this value but filled by the number of slots.
int photosPerPage(BookTemplate bookTemplate)
{
    return bookTemplate == BookTemplate::instant ? 2 : 1;
}

int pageCount(const PhotoBookProject& project)
{
    const int perPage = photosPerPage(project.bookTemplate);
    const int photos = static_cast<int>(project.photos.size());
    // Adding perPage - 1 rounds the division up: 5 instant photos give (5 + 1) / 2 = 3 pages. An
    // empty book still has 2, so there is at least one spread.
    return std::max(2, (photos + perPage - 1) / perPage);
}

int spreadCount(const PhotoBookProject& project)
{
    return (pageCount(project) + 1) / 2;
}

std::vector<PhotoSlot> photoSlots(BookTemplate bookTemplate)
{
    switch (bookTemplate) {
    case BookTemplate::editorial:
        // The photo spans the full page width and the caption lies within its area, so the caption
        // has to be drawn after it.
        return {{{0, 170, 1200, 1390}, {100, 190, 1000, 70}, PhotoScaling::fill}};
    case BookTemplate::instant:
        return {{{100, 850, 1000, 570}, {100, 810, 1000, 70}, PhotoScaling::fit},
                {{100, 150, 1000, 570}, {100, 110, 1000, 70}, PhotoScaling::fit}};
    case BookTemplate::linen:
    case BookTemplate::midnight:
        break;
    }
    return {{{100, 290, 1000, 1120}, {100, 190, 1000, 70}, PhotoScaling::fit}};
}

QRectF printRect(const QRectF& photo)
{
    return photo.adjusted(-24, -45, 24, 45);
}

QRectF toPainterRect(const QRectF& pageRect)
{
    // The rectangle's top edge in page coordinates is y + height, which becomes its distance from
    // the page top: y 290 and height 1120 give 1600 - 290 - 1120 = 190.
    return {pageRect.x(), kPageHeight - pageRect.y() - pageRect.height(), pageRect.width(),
            pageRect.height()};
}

QFont bookFont(int pixelSize)
{
    static QMutex mutex;
    static QString family;
    {
        // Pages may render on several threads, so the lock lets one of them register the font. The
        // family never changes once set, fallback included, which is why it can be read after the
        // lock is released.
        const QMutexLocker lock(&mutex);
        if (family.isEmpty()) {
            const int id =
                QFontDatabase::addApplicationFont(QStringLiteral(":/ulv/books/NimbusSans-Regular.otf"));
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            // Without the bundled face the system's sans serif stands in; the layout still holds.
            family = families.isEmpty() ? QStringLiteral("Sans Serif") : families.constFirst();
        }
    }
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setStyleStrategy(QFont::PreferAntialias);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

} // namespace ulv::books
