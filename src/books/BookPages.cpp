/*
 * Turns a book project into page pictures in two stages. photoInputs first resolves the project's
 * ids against the store into self-contained inputs; renderBookPage then draws a cover or inner
 * page from those inputs without touching the store, using drawBookPhoto and drawPageText for the
 * contents. Layout rectangles are kept with y growing upward and are flipped just before drawing.
 * The cover texture and the print shadow are built on first use and then shared by later pages,
 * read only.
 */
#include "books/BookPages.h"

#include "catalog/CatalogErrors.h"
#include "catalog/PhotoDateCache.h"
#include "media/MediaDecoding.h"
#include "media/PhotoRenderer.h"
#include "store/ErrorText.h"
#include "store/PhotoStore.h"

#include <QColorSpace>
#include <QTextLayout>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <unordered_map>

namespace ulv::books {

namespace {

constexpr const char* kFooter = "ULV · FOTOLIBRO";
// These rectangles are in page coordinates and need toPainterRect before use: the title's y 1190
// and height 220 put its top 1600 - 1190 - 220 = 190 px below the page top.
const QRectF kCoverPhoto{140, 420, 920, 720};
const QRectF kCoverTitle{125, 1190, 950, 220};
const QRectF kCoverSubtitle{130, 230, 940, 130};
const QRectF kCoverFooter{130, 90, 940, 60};
const QRectF kPageNumber{110, 45, 980, 40};

QImage newCanvas(const QColor& paper)
{
    QImage canvas(kPageWidth, kPageHeight, QImage::Format_ARGB32_Premultiplied);
    // QImage reports a failed allocation as a null image, and painting on one would draw nothing,
    // so the page fails here instead.
    if (canvas.isNull()) {
        throw CatalogError(CatalogError::Case::format);
    }
    canvas.setColorSpace(QColorSpace::SRgb);
    canvas.fill(paper);
    return canvas;
}

// The cover's woven look: faint light verticals every 4 px and dark horizontals every 5 px. The
// same on every cover, so it is drawn once and laid over the paper.
const QImage& coverTexture()
{
    // A function's static is initialised once even when several threads arrive together, so
    // parallel page renders can share this image.
    static const QImage texture = [] {
        QImage image(kPageWidth, kPageHeight, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setPen(QPen(QColor(255, 255, 255, qRound(0.06 * 255)), 1));
        for (int x = 0; x < kPageWidth; x += 4) {
            painter.drawLine(QPointF(x + 0.5, 0), QPointF(x + 0.5, kPageHeight));
        }
        painter.setPen(QPen(QColor(0, 0, 0, qRound(0.04 * 255)), 1));
        for (int y = 0; y < kPageHeight; y += 5) {
            // Rows are counted from the page's foot, so the first lies at 1599.5. The half pixel
            // puts each line on the centre of a pixel row.
            const double row = kPageHeight - y - 0.5;
            painter.drawLine(QPointF(0, row), QPointF(kPageWidth, row));
        }
        return image;
    }();
    return texture;
}

// The soft shadow under an instant print: offset (3, 6) downward, blur 15, black at 17 %. Both
// prints have the same size, so the blurred picture is made once.
const QImage& printShadow(QSizeF printSize)
{
    // The size of the first call fixes the shadow for the rest of the run. Slots with different
    // print sizes would need one shadow per size.
    static const QImage shadow = [printSize] {
        // The margin leaves room for the blur to fade out: 45 px is six times the sigma of 7.5, so
        // the shadow is not cut off at the image's edge.
        constexpr int margin = 45;
        const int width = static_cast<int>(printSize.width()) + 2 * margin;
        const int height = static_cast<int>(printSize.height()) + 2 * margin;
        cv::Mat alpha(height, width, CV_8UC1, cv::Scalar(0));
        alpha(cv::Rect(margin, margin, width - 2 * margin, height - 2 * margin)).setTo(qRound(0.17 * 255));
        cv::GaussianBlur(alpha, alpha, cv::Size(0, 0), 7.5);
        QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            const auto* source = alpha.ptr<std::uint8_t>(y);
            for (int x = 0; x < width; ++x) {
                // The format is premultiplied, and black stays valid at any alpha because its
                // colour channels are zero.
                row[x] = qRgba(0, 0, 0, source[x]);
            }
        }
        return image;
    }();
    return shadow;
}

void drawPrint(QPainter& painter, const QRectF& photoPageRect)
{
    const QRectF print = toPainterRect(printRect(photoPageRect));
    const QImage& shadow = printShadow(print.size());
    // The shadow image is larger than the print by its margin on each side. For the upper print,
    // 1048 px wide, the shadow is 1138 px, so the margin comes back as 45.
    const double margin = (shadow.width() - print.width()) / 2;
    painter.drawImage(QPointF(print.x() - margin + 3, print.y() - margin + 6), shadow);
    painter.fillRect(print, Qt::white);
}

} // namespace

std::vector<BookPhotoInput> photoInputs(const PhotoStore& store, const PhotoBookProject& project)
{
    const std::vector<PhotoAsset>& assets = store.catalog().assets;
    std::unordered_map<Uuid, std::size_t> firstIndex;
    firstIndex.reserve(assets.size());
    for (std::size_t i = 0; i < assets.size(); ++i) {
        // try_emplace keeps the entry already there, so the first of several catalog photos with
        // one id wins. The index also spares a catalog search for each id in the book.
        firstIndex.try_emplace(assets[i].id, i);
    }
    std::vector<BookPhotoInput> inputs;
    inputs.reserve(project.photos.size());
    for (const Uuid& id : project.photos) {
        const auto found = firstIndex.find(id);
        if (found == firstIndex.end()) {
            // A skipped id leaves no gap: later photos move up a place, while pageCount still
            // counts the id. Five linen entries with two skipped fill three pages and leave the
            // last two without photos.
            continue;
        }
        const PhotoAsset& photo = assets[found->second];
        if (photo.state != AssetState::available || photo.kind == "video") {
            continue;
        }
        std::optional<std::filesystem::path> url = store.fileURL(photo);
        if (!url) {
            continue;
        }
        std::optional<Date> date;
        if (photo.original.captureText) {
            date = PhotoDateCache::shared().parseCaptureDate(*photo.original.captureText);
        }
        inputs.push_back({std::move(*url), photo.displayName(), date, photo.personal.edits});
    }
    return inputs;
}

void drawBookPhoto(const BookPhotoInput& input, PhotoScaling scaling, QPainter& painter, const QRectF& rect)
{
    // A fitted photo is never drawn larger than its rectangle's longer side, so it is decoded at
    // that size; a filled one may overflow its rectangle and takes the full 2400 pixels.
    const int maxPixel =
        scaling == PhotoScaling::fit
            ? std::min(kPhotoMaxPixel, static_cast<int>(std::ceil(std::max(rect.width(), rect.height()))))
            : kPhotoMaxPixel;
    const std::optional<Bitmap> decoded = decodeStill(input.url, maxPixel);
    if (!decoded || decoded->width() <= 0 || decoded->height() <= 0) {
        // The photo is named as it is found now: gone from its place, or there and unreadable.
        throw OrganizationError(unreadablePhotoText(input.url));
    }
    const QImage image = toQImage(PhotoRenderer::render(*decoded, input.edits));
    if (image.isNull()) {
        throw CatalogError(CatalogError::Case::format);
    }
    const double sx = rect.width() / image.width();
    const double sy = rect.height() / image.height();
    // Filling takes the larger ratio and fitting the smaller. A 2400 x 1600 photo in a 1200 x 1390
    // slot has ratios 0.5 and 0.869: filled it becomes 2085 x 1390 with its sides clipped, fitted
    // 1200 x 800. The scale has no upper limit, so a small photo is enlarged.
    const double scale = scaling == PhotoScaling::fill ? std::max(sx, sy) : std::min(sx, sy);
    const QSizeF size(image.width() * scale, image.height() * scale);
    const QRectF target(rect.center() - QPointF(size.width() / 2, size.height() / 2), size);
    painter.save();
    // Intersecting keeps any clip the caller has set, and restore below gives that clip back.
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(target, image);
    painter.restore();
}

void drawPageText(QPainter& painter, const std::string& text, int pixelSize, const QColor& ink,
                  const QRectF& rect)
{
    const QFont font = bookFont(pixelSize);
    QTextLayout layout(QString::fromStdString(text), font, painter.device());
    // AlignAbsolute keeps right-to-left text at the left edge too, where Qt would otherwise mirror
    // the alignment.
    QTextOption option(Qt::AlignLeft | Qt::AlignAbsolute);
    // A word longer than the line is broken instead of running past the rectangle.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    double height = 0;
    layout.beginLayout();
    // Only whole lines that fit are kept; a very long text stops at the rectangle's foot.
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(rect.width());
        if (height + line.height() > rect.height() + 0.01) {
            // A line that createLine has made stays in the layout, so the rejected one is emptied
            // and placed far below the rectangle, where the clip hides it.
            line.setNumColumns(0);
            line.setPosition(QPointF(0, rect.height() * 4));
            break;
        }
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.setPen(ink);
    layout.draw(&painter, rect.topLeft());
    painter.restore();
}

QImage renderBookPage(const PhotoBookProject& project, const std::vector<BookPhotoInput>& inputs, int index,
                      bool isCover)
{
    const BookTemplate bookTemplate = project.bookTemplate;
    QImage canvas = newCanvas(paperColor(bookTemplate, isCover));
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    const QColor ink = inkColor(bookTemplate, isCover);
    if (isCover) {
        painter.drawImage(0, 0, coverTexture());
        if (!inputs.empty()) {
            drawBookPhoto(inputs.front(), PhotoScaling::fit, painter, toPainterRect(kCoverPhoto));
        }
        if (!project.title.empty()) {
            drawPageText(painter, project.title, sizes::coverTitle, ink, toPainterRect(kCoverTitle));
        }
        if (!project.subtitle.empty()) {
            drawPageText(painter, project.subtitle, sizes::coverSubtitle, ink, toPainterRect(kCoverSubtitle));
        }
        drawPageText(painter, kFooter, sizes::coverFooter, ink, toPainterRect(kCoverFooter));
        // The painter has to let go of the canvas before the picture is handed back.
        painter.end();
        return canvas;
    }
    const std::vector<PhotoSlot> pageSlots = photoSlots(bookTemplate);
    const int perPage = static_cast<int>(pageSlots.size());
    const int captionSize = bookTemplate == BookTemplate::instant ? sizes::instantCaption : sizes::caption;
    for (int s = 0; s < perPage; ++s) {
        // Slots take consecutive inputs: instant page 2 takes positions 4 and 5. The wider type
        // keeps a large index from overflowing in the product.
        const long long position = static_cast<long long>(index) * perPage + s;
        // An empty slot gets neither print nor caption, but the page is still drawn with its
        // number. Five instant photos leave the second slot of page 2 bare.
        if (position < 0 || position >= static_cast<long long>(inputs.size())) {
            continue;
        }
        const BookPhotoInput& input = inputs[static_cast<std::size_t>(position)];
        const PhotoSlot& slot = pageSlots[static_cast<std::size_t>(s)];
        if (bookTemplate == BookTemplate::instant) {
            // The order matters: the white print would cover the photo if drawn after it, and the
            // photo could cover its caption.
            drawPrint(painter, slot.photo);
        }
        drawBookPhoto(input, slot.scaling, painter, toPainterRect(slot.photo));
        if (project.captions && !input.title.empty()) {
            drawPageText(painter, input.title, captionSize, ink, toPainterRect(slot.caption));
        }
    }
    drawPageText(painter, std::to_string(index + 1), sizes::pageNumber, ink, toPainterRect(kPageNumber));
    painter.end();
    return canvas;
}

BookPreview renderBookPreview(const PhotoBookProject& project, const std::vector<BookPhotoInput>& inputs,
                              int index)
{
    BookPreview preview;
    // The index counts pages, not spreads, so a caller showing spread s from page 0 passes 2 * s.
    // An error on one picture discards the whole preview.
    preview.left = renderBookPage(project, inputs, index, false);
    preview.right = renderBookPage(project, inputs, index + 1, false);
    preview.cover = renderBookPage(project, inputs, 0, true);
    return preview;
}

} // namespace ulv::books
