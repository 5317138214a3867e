// A photo tile keeps its badges and heart while its caption shows (hovered or selected), and its
// cache key follows them in every look.

#include "ViewTestSupport.h"

#include "library/views/LibraryPainting.h"
#include "photoviews/CellThumbnails.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace ulv {
namespace {

using test::Workspace;

// Paints a photo twice in each look, once plain and once with a single mark, and compares the
// corner where that mark's badge belongs. The same pair must also give different photoTileKey
// values, since equal keys would let a cached tile stand in for one with another badge. A
// BadgeCase supplies the change and its corner; the fixture paints both images the same way, so
// the mark is all that differs.
struct BadgeCase
{
    const char* name;
    std::function<void(PhotoAsset&)> mark;
    QRect corner; // where the badge is drawn in a 200 x 200 tile
};

// Googletest finds this overload by argument type and prints the case's name in place of its raw
// bytes.
void PrintTo(const BadgeCase& badgeCase, std::ostream* out)
{
    *out << badgeCase.name;
}

class PhotoTileBadges : public ::testing::TestWithParam<BadgeCase>
{
protected:
    std::unique_ptr<Workspace> workspace = Workspace::demo();
    PhotoStore& store = workspace->store();
    CellThumbnails thumbnails{store};
    QWidget host;

    QImage painted(const PhotoAsset& photo, const TileLook& look)
    {
        QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels; without the fill, two images could differ by
        // chance.
        image.fill(Qt::darkGray);
        QPainter painter(&image);
        paintPhotoTile(painter, image.rect(), photo, look, thumbnails, &host);
        return image;
    }
};

TEST_P(PhotoTileBadges, StayWhileTheCaptionShows)
{
    PhotoAsset plain = *store.visiblePhotos().front();
    // Clears the marks that the cases set, so a demonstration photo that already has one cannot
    // hide the difference.
    plain.kind = "photo";
    plain.personal.favorite = false;
    plain.personal.edits = {};
    PhotoAsset marked = plain;
    GetParam().mark(marked);

    for (const TileLook look : {TileLook{}, TileLook{false, true, false}, TileLook{true, false, false}}) {
        const QImage without = painted(plain, look);
        const QImage with = painted(marked, look);
        EXPECT_NE(with.copy(GetParam().corner), without.copy(GetParam().corner))
            << "hovered " << look.hovered << ", selected " << look.selected;
        EXPECT_NE(photoTileKey({200, 200}, 1.0, marked, look, thumbnails),
                  photoTileKey({200, 200}, 1.0, plain, look, thumbnails))
            << "hovered " << look.hovered << ", selected " << look.selected;
    }
}

const QRect kLeading(0, 170, 100, 30);
const QRect kTrailing(170, 170, 30, 30);

INSTANTIATE_TEST_SUITE_P(
    EachBadge, PhotoTileBadges,
    ::testing::Values(
        BadgeCase{"Favourite", [](PhotoAsset& photo) { photo.personal.favorite = true; }, kTrailing},
        BadgeCase{"Raw", [](PhotoAsset& photo) { photo.kind = "RAW"; }, kLeading},
        BadgeCase{"Video", [](PhotoAsset& photo) { photo.kind = "video"; }, kLeading},
        BadgeCase{"Edited", [](PhotoAsset& photo) { photo.personal.edits.contrast = 1.2; }, kLeading}),
    [](const ::testing::TestParamInfo<BadgeCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace ulv
