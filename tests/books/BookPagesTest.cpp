// The page pictures: where each template puts its photos and texts, how photos are fitted or cut,
// and that no text ever leaves its rectangle, whatever it holds.

#include "books/BookPages.h"
#include "BookTestSupport.h"
#include "catalog/CatalogErrors.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace ulv::books {
namespace {

using test::near;
using test::pageColor;

// Each colour is led by a different channel, so photos that swapped places would show. JPEG does
// not keep colours exactly, which is why the checks compare with near().
const QColor kRed(220, 30, 30);
const QColor kGreen(30, 200, 60);
const QColor kBlue(30, 60, 220);

// The ids are random and tied to no picture. Tests hand the pictures to renderBookPage separately,
// so the number of inputs should match `photos` wherever a photo is to be drawn.
PhotoBookProject bookOf(BookTemplate bookTemplate, std::size_t photos, bool captions = true)
{
    PhotoBookProject project;
    project.bookTemplate = bookTemplate;
    project.captions = captions;
    for (std::size_t i = 0; i < photos; ++i) {
        project.photos.push_back(Uuid::random());
    }
    return project;
}

// Counts pixels with a lightness under 128, as a sign that text was drawn. The rectangle is given
// in page coordinates, where y grows upwards, and is converted to image rows first. QRect's bottom
// and right are the last row and column inside it, hence the <= in both loops.
int darkPixelsIn(const QImage& page, const QRect& pageRect)
{
    const QRect painterRect = toPainterRect(pageRect).toRect();
    int dark = 0;
    for (int y = painterRect.top(); y <= painterRect.bottom(); ++y) {
        for (int x = painterRect.left(); x <= painterRect.right(); ++x) {
            dark += page.pixelColor(x, y).lightness() < 128 ? 1 : 0;
        }
    }
    return dark;
}

struct PageCountCase
{
    BookTemplate bookTemplate;
    std::size_t photos;
    int pages;
};

class PageCount : public testing::TestWithParam<PageCountCase>
{};

TEST_P(PageCount, CountsInnerPagesWithAtLeastTwo)
{
    const PageCountCase& c = GetParam();
    const PhotoBookProject project = bookOf(c.bookTemplate, c.photos);
    EXPECT_EQ(pageCount(project), c.pages);
    // An odd last page still takes a spread of its own: 3 pages give (3 + 1) / 2 = 2.
    EXPECT_EQ(spreadCount(project), (c.pages + 1) / 2);
}

// Instant holds two photos a page, rounded up: 3 photos need 2 pages, 5 need 3 and 200 need 100.
// The other templates use a page per photo. Zero photos still give two pages.
INSTANTIATE_TEST_SUITE_P(
    Templates, PageCount,
    testing::Values(PageCountCase{BookTemplate::linen, 0, 2}, PageCountCase{BookTemplate::instant, 0, 2},
                    PageCountCase{BookTemplate::linen, 3, 3}, PageCountCase{BookTemplate::midnight, 3, 3},
                    PageCountCase{BookTemplate::editorial, 3, 3}, PageCountCase{BookTemplate::instant, 3, 2},
                    PageCountCase{BookTemplate::instant, 5, 3},
                    PageCountCase{BookTemplate::instant, 200, 100},
                    PageCountCase{BookTemplate::linen, 200, 200}));

class BookPages : public testing::Test
{
protected:
    test::TempDir dir;
};

TEST_F(BookPages, EmptyBookShowsCoverTextsAndNumberedBlankPages)
{
    const PhotoBookProject project = bookOf(BookTemplate::linen, 0);
    // The last argument asks for the cover; with false, the index before it picks an inner page,
    // counted from zero.
    const QImage cover = renderBookPage(project, {}, 0, true);
    ASSERT_EQ(cover.size(), QSize(kPageWidth, kPageHeight));
    EXPECT_TRUE(near(pageColor(cover, 600, 780), coverColor(BookTemplate::linen)));
    const QImage inner = renderBookPage(project, {}, 1, false);
    EXPECT_TRUE(near(pageColor(inner, 600, 800), paperColor(BookTemplate::linen, false), 2));
    // The strip lies at the foot of the page, because y counts from the bottom. A low threshold is
    // enough, since a page number has few dark pixels.
    EXPECT_GT(darkPixelsIn(inner, {110, 45, 980, 40}), 20) << "page number";
}

TEST_F(BookPages, FitLeavesPaperAroundAndFillCutsTheOverflow)
{
    const BookPhotoInput wide = test::solidInput(dir / "wide.jpg", 400, 200, kRed);
    const BookPhotoInput tall = test::solidInput(dir / "tall.jpg", 100, 300, kBlue);
    const QColor paper = paperColor(BookTemplate::linen, false);

    // Linen fits the wide photo into 1000 x 1120: 1000 x 500 about the middle.
    const QImage linenWide = renderBookPage(bookOf(BookTemplate::linen, 1), {wide}, 0, false);
    // The scale is the smaller of 1000 / 400 and 1120 / 200, so 2.5. Centred on y 850, the photo
    // covers 600 to 1100, and y 1300 is paper.
    EXPECT_TRUE(near(pageColor(linenWide, 600, 850), kRed));
    EXPECT_TRUE(near(pageColor(linenWide, 600, 1300), paper, 2));
    // A tall photo is fitted to the height with paper left and right.
    const QImage linenTall = renderBookPage(bookOf(BookTemplate::linen, 1), {tall}, 0, false);
    // Here the height decides: 1120 / 300 gives a width of about 373, or x 413 to 787, so x 150 is
    // paper.
    EXPECT_TRUE(near(pageColor(linenTall, 600, 850), kBlue));
    EXPECT_TRUE(near(pageColor(linenTall, 150, 850), paper, 2));
    // Editorial fills the full width and cuts the top and bottom.
    const QImage editorialTall = renderBookPage(bookOf(BookTemplate::editorial, 1), {tall}, 0, false);
    // A point 5 pixels from the edge shows that the photo starts without a margin.
    EXPECT_TRUE(near(pageColor(editorialTall, 5, 865), kBlue));
    EXPECT_TRUE(near(pageColor(editorialTall, 600, 1580), paper, 2)) << "above the photo rectangle";
}

TEST_F(BookPages, PhotosArriveWithTheirEdits)
{
    BookPhotoInput turned = test::solidInput(dir / "wide.jpg", 400, 200, kRed);
    // The quarter turn makes the photo 200 x 400, which is fitted at 2.8 to 560 x 1120. It then
    // covers x 320 to 880 and y 290 to 1410. Unturned, both points checked below would give the
    // opposite result.
    turned.edits.quarterTurns = 1;
    const QImage page = renderBookPage(bookOf(BookTemplate::linen, 1), {turned}, 0, false);
    // Turned upright, the photo is fitted to the height and no longer reaches the sides.
    EXPECT_TRUE(near(pageColor(page, 150, 850), paperColor(BookTemplate::linen, false), 2));
    EXPECT_TRUE(near(pageColor(page, 600, 1300), kRed));
}

TEST_F(BookPages, InstantPutsTwoPrintsOnAPageAndLeavesAnOddLastHalfEmpty)
{
    const std::vector<BookPhotoInput> inputs = {test::solidInput(dir / "a.jpg", 300, 200, kRed),
                                                test::solidInput(dir / "b.jpg", 300, 200, kGreen),
                                                test::solidInput(dir / "c.jpg", 300, 200, kBlue)};
    const PhotoBookProject project = bookOf(BookTemplate::instant, 3);
    // Both calls get the whole list, and the page index picks from it: page 0 takes the first two
    // photos and page 1 the third.
    const QImage first = renderBookPage(project, inputs, 0, false);
    const QImage second = renderBookPage(project, inputs, 1, false);
    // The first photo of a page goes to the upper print, at the larger y, and the second to the
    // lower one.
    EXPECT_TRUE(near(pageColor(first, 600, 1135), kRed));
    EXPECT_TRUE(near(pageColor(first, 600, 435), kGreen));
    EXPECT_TRUE(near(pageColor(second, 600, 1135), kBlue));
    // The white print's margin beside the lower photo, and nothing there on the last page.
    EXPECT_TRUE(near(pageColor(first, 88, 435), Qt::white, 2));
    EXPECT_TRUE(near(pageColor(second, 88, 435), paperColor(BookTemplate::instant, false), 2));
    // The print's shadow falls below and to the right of it.
    EXPECT_LT(pageColor(first, 1127, 101).lightness(), pageColor(first, 73, 1469).lightness());
}

TEST_F(BookPages, CaptionsFollowTheSettingOnInnerPagesOnly)
{
    const BookPhotoInput photo = test::solidInput(dir / "a.jpg", 300, 200, kRed, "Playa de Sayulita");
    // The strip ends at y 260, well under the photo, which starts near 517. That distance matters
    // because kRed has a lightness of 125 and would itself count as dark.
    const QRect caption(100, 190, 1000, 70);
    EXPECT_GT(darkPixelsIn(renderBookPage(bookOf(BookTemplate::linen, 1), {photo}, 0, false), caption), 50);
    // Without captions the strip must hold no dark pixel at all, so the comparison is exact.
    EXPECT_EQ(darkPixelsIn(renderBookPage(bookOf(BookTemplate::linen, 1, false), {photo}, 0, false), caption),
              0);
}

TEST_F(BookPages, AnUnreadablePhotoStopsThePage)
{
    // Only broken.jpg is written. deleted.jpg does not exist, so the two cases reach different
    // messages.
    test::writeFile(dir / "broken.jpg", "not a picture");
    const std::vector<std::pair<BookPhotoInput, std::string>> cases = {
        {{dir / "broken.jpg", "roto", std::nullopt, {}},
         "No se pudo leer la foto «broken.jpg»: el archivo está dañado o no se puede abrir."},
        {{dir / "deleted.jpg", "borrado", std::nullopt, {}},
         "No se encontró la foto «deleted.jpg»: se movió o se borró de su carpeta."}};
    // The message names the file, not the photo's title: "broken.jpg" rather than "roto".
    for (const auto& [input, told] : cases) {
        try {
            renderBookPage(bookOf(BookTemplate::linen, 1), {input}, 0, false);
            // Reached only when nothing was thrown. ADD_FAILURE records the failure without
            // leaving the test, so the second case still runs.
            ADD_FAILURE() << input.title << " rendered";
        } catch (const OrganizationError& error) {
            EXPECT_EQ(error.what(), told);
        }
    }
    // The page without that photo still renders: the error is the photo's, not the book's.
    EXPECT_NO_THROW(renderBookPage(bookOf(BookTemplate::linen, 1),
                                   {{dir / "broken.jpg", "roto", std::nullopt, {}}}, 1, false));
}

TEST_F(BookPages, PreviewRendersBothPagesOfTheSpreadAndTheCover)
{
    const PhotoBookProject project = bookOf(BookTemplate::linen, 0);
    // With no photos both pages are blank paper, so their page numbers are what makes left and
    // right differ.
    const BookPreview preview = renderBookPreview(project, {}, 2);
    EXPECT_TRUE(near(pageColor(preview.cover, 600, 780), coverColor(BookTemplate::linen)));
    // Pages 3 and 4 (the second beyond the book's two pages still gets its number).
    EXPECT_NE(preview.left, preview.right);
}

// Any text stays inside its rectangle: right-to-left, emoji, a very long one.
class CoverText : public testing::TestWithParam<std::string>
{};

TEST_P(CoverText, ChangesNoPixelOutsideItsRectangle)
{
    // The baseline is the same cover with an empty title. The two renderings share everything
    // else, so a differing pixel comes from the title.
    PhotoBookProject plain = bookOf(BookTemplate::midnight, 0);
    plain.title.clear();
    PhotoBookProject titled = plain;
    titled.title = GetParam();
    const QImage without = renderBookPage(plain, {}, 0, true);
    const QImage with = renderBookPage(titled, {}, 0, true);
    // The title's rectangle in page coordinates, converted because the loops below walk over image
    // pixels.
    const QRect titleRect = toPainterRect({125, 1190, 950, 220}).toRect();
    int changedInside = 0;
    for (int y = 0; y < kPageHeight; ++y) {
        for (int x = 0; x < kPageWidth; ++x) {
            const bool differs = without.pixel(x, y) != with.pixel(x, y);
            if (titleRect.contains(x, y)) {
                changedInside += differs ? 1 : 0;
            } else if (differs) {
                // FAIL returns from the test, so one stray pixel is reported instead of possibly
                // thousands.
                FAIL() << "pixel " << x << "," << y << " outside the title changed";
            }
        }
    }
    // Text that was not drawn at all would also leave the outside untouched. This check makes sure
    // the title really appeared.
    EXPECT_GT(changedInside, 100);
}

// Builds exactly 10000 bytes. The phrase has 33, so 303 repeats give 9999 and one more gives 10032
// before the cut. The phrase is plain ASCII, so cutting at a byte cannot split a character; an
// accented letter in it could break that.
std::string longText()
{
    std::string text;
    while (text.size() < 10000) {
        text += "Recuerdos del verano en la costa ";
    }
    return text.substr(0, 10000);
}

// The cases cover two right-to-left scripts, one of them mixed with digits, emoji joined from
// several code points, a text far too long for the rectangle, and a line break and a tab inside a
// title.
INSTANTIATE_TEST_SUITE_P(Unicode, CoverText,
                         testing::Values(std::string("رحلة إلى البحر"), std::string("חופשה בים 2024"),
                                         std::string("Vacaciones 🌊🏖️👨‍👩‍👧"), longText(),
                                         std::string("Mañana\nárbol\tñandú")));

} // namespace
} // namespace ulv::books
