#pragma once

// The pages of a photo book as 1200 x 1600 pictures: the cover and each inner page, drawn with
// QPainter on a QImage. The same pictures feed the 3D book on screen and the exported PDF, so what
// the user leafs through is what is printed.
//
// `photoInputs` reads the store: main thread. The rest are pure functions of their arguments that
// make their own canvas per call; any thread, several at once.

#include "books/BookLooks.h"
#include "catalog/CatalogRecords.h"
#include "platform/Date.h"
#include "store/FeatureRecords.h"

#include <QImage>
#include <QPainter>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ulv {
class PhotoStore;
} // namespace ulv

namespace ulv::books {

// One photo prepared for drawing, made on the main thread and handed to background work.
struct BookPhotoInput
{
    std::filesystem::path url;
    std::string title; // PhotoAsset::displayName
    std::optional<Date> date;
    Adjustments edits;
};

// For each id of the book in order: the first catalog photo with that id, when it is available,
// not a video and has a file. Ids that do not resolve are left out.
std::vector<BookPhotoInput> photoInputs(const PhotoStore& store, const PhotoBookProject& project);

// The cover (`isCover`, index unused) or inner page `index` (0-based). Throws OrganizationError
// naming the photo (store/ErrorText.h's unreadablePhotoText) when a photo of the page cannot be read,
// CatalogError::format when the page itself cannot be made.
QImage renderBookPage(const PhotoBookProject& project, const std::vector<BookPhotoInput>& inputs, int index,
                      bool isCover);

// One photo decoded to at most 2400 px (a fitted one to its rectangle's longer side), with its edits, scaled
// to fit or fill `rect` (painter coordinates) about its centre and clipped to it. Throws
// CatalogError::format.
void drawBookPhoto(const BookPhotoInput& input, PhotoScaling scaling, QPainter& painter, const QRectF& rect);

struct BookPreview
{
    QImage left;
    QImage right;
    QImage cover;
};

// Inner pages index and index + 1 and the cover, in that order; the first error is passed on.
BookPreview renderBookPreview(const PhotoBookProject& project, const std::vector<BookPhotoInput>& inputs,
                              int index);

// A text in the page's font and ink, left-aligned, wrapped inside `rect` (painter coordinates) from
// its top edge; lines that do not fit whole are left out.
void drawPageText(QPainter& painter, const std::string& text, int pixelSize, const QColor& ink,
                  const QRectF& rect);

} // namespace ulv::books
