// The design system: colour values in both appearances, the backdrop's geometry, the button's derived
// look, and a few grabs whose sampled pixels must show the specified colours.
#include "design/Accessibility.h"
#include "design/Shapes.h"
#include "design/SheetFrame.h"
#include "design/Symbols.h"
#include "design/TextLine.h"
#include "design/Typography.h"
#include "design/UlvaraBackdrop.h"
#include "design/UlvaraBadge.h"
#include "design/UlvaraBrand.h"
#include "design/UlvaraButton.h"
#include "design/UlvaraLabel.h"
#include "design/UlvaraPalette.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace ulv::design {
namespace {

// One palette entry with the value expected in each appearance. The literals in the table are
// plain 0xRRGGBB, so their alpha byte is 0 and they can't be compared directly with the value of
// an opaque colour.
struct PaletteCase
{
    const char* name;
    DynamicColor color;
    QRgb light;
    QRgb dark;
};

class PaletteValues : public ::testing::TestWithParam<PaletteCase>
{};

TEST_P(PaletteValues, EachAppearanceGetsItsValueAndNoMatchGetsLight)
{
    const PaletteCase& c = GetParam();
    // qRgb rebuilds the expected value with alpha 255. For canvas the table's 0x00F7F7FC becomes
    // 0xFFF7F7FC, which is what rgba() gives for an opaque colour. A token that turned translucent
    // would fail here too.
    EXPECT_EQ(c.color.resolve(Appearance::light).rgba(),
              qRgb(qRed(c.light), qGreen(c.light), qBlue(c.light)));
    EXPECT_EQ(c.color.resolve(Appearance::dark).rgba(), qRgb(qRed(c.dark), qGreen(c.dark), qBlue(c.dark)));
    // A widget without an appearance of its own or from an ancestor yields nullopt, so this
    // fallback decides the colours of a window on which nothing was applied.
    EXPECT_EQ(c.color.resolve(std::nullopt), c.color.resolve(Appearance::light));
}

INSTANTIATE_TEST_SUITE_P(
    Palette, PaletteValues,
    ::testing::Values(PaletteCase{"canvas", UlvaraPalette::canvas, 0xF7F7FC, 0x15111E},
                      PaletteCase{"panel", UlvaraPalette::panel, 0xF1EFF8, 0x20192C},
                      PaletteCase{"surface", UlvaraPalette::surface, 0xFFFFFF, 0x2A2238},
                      PaletteCase{"accent", UlvaraPalette::accent, 0xB13291, 0xF391D6},
                      PaletteCase{"violet", UlvaraPalette::violet, 0x7A48BB, 0xC398F1},
                      PaletteCase{"violetLabel", UlvaraPalette::violetLabel, 0x7A48BB, 0xC398F1},
                      PaletteCase{"ink", UlvaraPalette::ink, 0x241C36, 0xF3EEF9},
                      PaletteCase{"inkMuted", UlvaraPalette::inkMuted, 0x706880, 0xB3A7C7}),
    [](const auto& param) { return std::string(param.param.name); });

// The widgets are built before any appearance is applied and are not touched afterwards. The new
// answers for the leaf therefore have to come from a lookup through its ancestors at the time of
// the call, not from a value stored when the leaf was made.
TEST(Palette, WidgetsTakeTheAppearanceOfTheNearestAncestorThatSetsOne)
{
    QWidget window;
    auto* inner = new QWidget(&window);
    auto* leaf = new QWidget(inner);
    EXPECT_EQ(appearanceOf(leaf), std::nullopt);
    // QColor built from a QRgb ignores the alpha byte and is opaque, so plain 0xRRGGBB literals
    // work in these comparisons.
    EXPECT_EQ(UlvaraPalette::surface.resolve(leaf), QColor(0xFFFFFF));

    applyAppearance(&window, Appearance::dark);
    EXPECT_EQ(appearanceOf(leaf), Appearance::dark);
    EXPECT_EQ(UlvaraPalette::surface.resolve(leaf), QColor(0x2A2238));
    EXPECT_EQ(UlvaraPalette::ink.resolve(leaf), QColor(0xF3EEF9));

    // A sheet over the window follows it.
    SheetFrame sheet(&window, 430);
    // The sheet is on the stack with the window as its parent. It is declared after the window, so
    // it is destroyed first and leaves the parent's child list before the window deletes its
    // children.
    EXPECT_EQ(appearanceOf(&sheet), Appearance::dark);
    applyAppearance(&window, Appearance::light);
    EXPECT_EQ(UlvaraPalette::ink.resolve(&sheet), QColor(0x241C36));
}

TEST(Palette, HairlineFollowsTheAppearanceAndTheBrandGradientDoesNot)
{
    // rgb() leaves the alpha out, so these two lines check the base colour and the next two check
    // the opacity.
    EXPECT_EQ(UlvaraPalette::hairline(Appearance::light).rgb(), QColor(Qt::black).rgb());
    EXPECT_EQ(UlvaraPalette::hairline(Appearance::dark).rgb(), QColor(Qt::white).rgb());
    // The tolerance is finer than one 8-bit alpha step (1/255, about 0.004). An alpha rounded to
    // 26/255, about 0.102, would already fail, so the opacity has to be given as a fraction.
    EXPECT_NEAR(UlvaraPalette::hairline(Appearance::light).alphaF(), 0.1, 0.001);
    EXPECT_NEAR(UlvaraPalette::hairline(Appearance::dark).alphaF(), 0.1, 0.001);
    const QLinearGradient gradient = UlvaraPalette::brandGradient(QRectF(0, 0, 100, 50));
    // The gradient runs from corner to corner of the rectangle it is given, so its slope follows
    // the shape of what is filled.
    EXPECT_EQ(gradient.start(), QPointF(0, 0));
    EXPECT_EQ(gradient.finalStop(), QPointF(100, 50));
    ASSERT_EQ(gradient.stops().size(), 2);
    // The stops are the light values of accent (0xB13291) and violet (0x7A48BB). brandGradient
    // takes no appearance, so these hold in dark windows too.
    EXPECT_EQ(gradient.stops()[0].second, QColor(177, 50, 145));
    EXPECT_EQ(gradient.stops()[1].second, QColor(122, 72, 187));
}

class DisabledSlider : public ::testing::TestWithParam<Appearance>
{};

// The style fills a slider's groove up to its handle with the palette's highlight: only an enabled
// slider shows the accent.
TEST_P(DisabledSlider, DrawsNoAccent)
{
    QWidget window;
    auto* slider = new QSlider(Qt::Horizontal, &window);
    slider->setGeometry(0, 0, 200, 24);
    slider->setRange(0, 100);
    slider->setValue(60);
    applyAppearance(&window, GetParam());
    const QColor accent = UlvaraPalette::accent.resolve(GetParam());
    // Grabs the slider anew at each call, so the same measure serves before and after disabling. A
    // pixel counts as accent when its three channel differences add up to less than 60: against
    // the light accent (177, 50, 145), a pixel of (190, 60, 150) differs by 13 + 10 + 5 = 28 and
    // counts.
    const auto accentPixels = [&] {
        const QImage image = slider->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // The comparison binds more loosely than the sums and yields a bool, so each
                // matching pixel adds 1 to the count.
                count += std::abs(pixel.red() - accent.red()) + std::abs(pixel.green() - accent.green()) +
                             std::abs(pixel.blue() - accent.blue()) <
                         60;
            }
        }
        return count;
    };
    // This shows that the measure does find the accent; without it, the zero below could come from
    // a style that draws no accent at all. At 60 of 100 on a slider 200 wide, roughly 120 pixels
    // of groove lie before the handle.
    EXPECT_GT(accentPixels(), 100);
    slider->setEnabled(false);
    EXPECT_EQ(accentPixels(), 0);
}

INSTANTIATE_TEST_SUITE_P(Appearances, DisabledSlider, ::testing::Values(Appearance::light, Appearance::dark),
                         [](const auto& param) {
                             return std::string(param.param == Appearance::light ? "light" : "dark");
                         });

// A kept picture of a rounded rectangle draws what filling and stroking it draws, for each look
// asked (the colours are part of what is kept), also under a painter that scales.
// How far apart two drawings are: the largest difference of a channel over every pixel.
int worstDifference(const QImage& a, const QImage& b)
{
    // The loops run over a's size, so b must be at least as large. Alpha is not compared, which is
    // enough here because the images passed in start from an opaque background. Pixels (10, 20,
    // 30) and (12, 15, 30) give 5, the largest single difference, not the sum.
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return worst;
}

TEST(Shapes, RoundedRectPicturesDrawWhatFillAndStrokeDraw)
{
    // A fresh, opaque, slightly tinted background for each drawing. On pure white, the translucent
    // white fill and line below would leave no trace to compare.
    const auto canvas = [] {
        QImage image(160, 120, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(240, 236, 245));
        return image;
    };
    // At scale 1.5 this rectangle spans 19.5 to 199.5 across and 10.5 to 154.5 down, beyond the
    // 160 x 120 canvas. The scaled look is thus compared with its right and bottom edges cut off.
    const QRect rect(13, 7, 120, 96);
    struct Look
    {
        QColor fill;
        QColor line;
        double width;
        double scale;
    };
    // The first two looks share rectangle, radius, line and width and differ only in the fill, so
    // a picture kept without the fill in its key would show up in the second. The third has a line
    // and no fill, the fourth a fill and no line.
    for (const Look& look : {Look{QColor(255, 255, 255, 166), QColor(176, 50, 140), 2.5, 1.0},
                             Look{QColor(20, 90, 200, 40), QColor(176, 50, 140), 2.5, 1.0},
                             Look{Qt::transparent, QColor(255, 255, 255, 46), 0.7, 1.0},
                             Look{QColor(0, 0, 0, 43), QColor(), 0, 1.5}}) {
        QImage direct = canvas();
        {
            // The inner block ends the painter before the image is read for the comparison.
            QPainter painter(&direct);
            painter.scale(look.scale, look.scale);
            painter.setRenderHint(QPainter::Antialiasing);
            // A fully transparent fill and an invalid line colour each mean that this part is not
            // drawn. The direct drawing spells this out, and the picture function must read the
            // same two values that way.
            if (look.fill.alpha() > 0) {
                fillRoundedRect(painter, rect, 15, look.fill);
            }
            if (look.line.isValid()) {
                strokeRoundedRectInside(painter, rect, 15, look.line, look.width);
            }
        }
        QImage kept = canvas();
        {
            QPainter painter(&kept);
            painter.scale(look.scale, look.scale);
            // No antialiasing hint is set on this painter, so the function has to produce the
            // smooth edges by itself to match the direct drawing.
            drawRoundedRectPicture(painter, rect, 15, look.fill, look.line, look.width);
        }
        // Two steps per channel leave room for rounding when translucent colours are premultiplied
        // and blended by way of a picture.
        EXPECT_LE(worstDifference(direct, kept), 2)
            << look.fill.name(QColor::HexArgb).toStdString() << " scale " << look.scale;
    }
}

TEST(Shapes, KeptPicturesArePaintedOncePerKeyAndSizeAndDirectlyWhenScaled)
{
    QImage canvas(120, 80, QImage::Format_ARGB32_Premultiplied);
    int paints = 0;
    // Clears the canvas before each drawing, so the pixel checks see the latest one alone, while
    // paints keeps counting over the whole test. The callback runs when the picture has to be
    // painted and not when a kept one is copied.
    const auto draw = [&](const QString& key, QRect rect, QColor color, double scale = 1.0) {
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        painter.scale(scale, scale);
        drawKeptPicture(painter, rect, key, [&](QPainter& target, const QRectF& bounds) {
            ++paints;
            target.fillRect(bounds, color);
        });
    };
    // The random part keeps the key apart from pictures kept by an earlier run of this test in the
    // same process, which would make the first count 0 instead of 1.
    const QString key = QStringLiteral("kept-picture-test|%1").arg(QRandomGenerator::global()->generate());
    draw(key, QRect(10, 10, 20, 10), Qt::red);
    draw(key, QRect(40, 30, 20, 10), Qt::red);
    EXPECT_EQ(paints, 1) << "the second drawing is a copy";
    EXPECT_EQ(canvas.pixelColor(50, 35), QColor(Qt::red)) << "copied where asked";
    // This point lies in the rectangle of the first drawing. It is white because the canvas was
    // cleared and the copy went to the new position alone.
    EXPECT_EQ(canvas.pixelColor(15, 15), QColor(Qt::white));
    draw(key, QRect(10, 10, 30, 10), Qt::red);
    EXPECT_EQ(paints, 2) << "another size";
    draw(key + "|blue", QRect(10, 10, 20, 10), Qt::blue);
    EXPECT_EQ(paints, 3) << "another key";
    EXPECT_EQ(canvas.pixelColor(20, 15), QColor(Qt::blue));
    // The key and size match a picture kept in red, so a copy would show red. Both scaled drawings
    // run the callback, taking the count from 3 to 5, and neither replaces nor uses what is kept.
    draw(key, QRect(10, 10, 20, 10), Qt::green, 1.5);
    draw(key, QRect(10, 10, 20, 10), Qt::green, 1.5);
    EXPECT_EQ(paints, 5) << "a scaled painter draws directly";
    // At scale 1.5 the rectangle covers 15 to 45 across and 15 to 30 down, so this point is inside
    // it.
    EXPECT_EQ(canvas.pixelColor(30, 20), QColor(Qt::green));
}

// Lines drawn from kept layouts: what QPainter::drawText draws for the same line, whatever the
// alignment and elision, and never a layout kept for another font or width.
struct LineCase
{
    // Used in failure messages only. It contains spaces and commas, which GoogleTest does not
    // accept in test names, so the tests are named by their index.
    const char* name;
    QString text;
    double width;
    Qt::TextElideMode elide;
    Qt::Alignment alignment;
};

// Draws one line on a fresh white image, either through drawTextLine or through plain QPainter
// calls as the reference. Pen, rectangle and background are the same on both ways, so a difference
// can come only from the text drawing.
QImage drawn(const LineCase& line, const QFont& font, bool kept)
{
    QImage image(240, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QColor(30, 20, 60));
    const QRectF rect(7, 6, line.width, 26);
    if (kept) {
        drawTextLine(painter, rect, line.text, font, line.elide, line.alignment);
    } else {
        // The reference sets the font on the painter and cuts the text itself, because drawText
        // does not elide. drawTextLine gets the font and the elide mode as arguments and the whole
        // text.
        painter.setFont(font);
        painter.drawText(rect, static_cast<int>(line.alignment) | Qt::TextSingleLine,
                         QFontMetricsF(font).elidedText(line.text, line.elide, line.width));
    }
    return image;
}

class TextLines : public ::testing::TestWithParam<LineCase>
{};

TEST_P(TextLines, DrawWhatDrawTextDrawsForEveryFontAndWidth)
{
    // The bundled typeface has to be registered before the fonts below are made, so that they
    // resolve to it.
    loadBundledFonts();
    const LineCase line = GetParam();
    // Twice each, so the second drawing comes from the kept layout; then in another font and at
    // another width, which must not reuse it.
    for (const QFont& font :
         {uiFont(10, QFont::Medium), uiFont(10, QFont::Medium), uiFont(13, QFont::Bold)}) {
        // No tolerance: the kept layout must match to the pixel, including where the glyphs start
        // and where the text is cut.
        EXPECT_LE(worstDifference(drawn(line, font, true), drawn(line, font, false)), 0)
            << line.name << " at " << font.pixelSize();
    }
    LineCase narrower = line;
    // The same text and font as in the first two rounds of the loop, so the width alone tells the
    // layouts apart. A width of 110 becomes 66 and needs a shorter cut; the right-aligned "12"
    // goes from 80 to 48 and has to move.
    narrower.width = line.width * 0.6;
    EXPECT_LE(worstDifference(drawn(narrower, uiFont(10, QFont::Medium), true),
                              drawn(narrower, uiFont(10, QFont::Medium), false)),
              0)
        << line.name << " narrower";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, TextLines,
    ::testing::Values(
        LineCase{"fits, left", "IMG_2041.jpg", 200, Qt::ElideRight, Qt::AlignLeft | Qt::AlignVCenter},
        LineCase{"cut in the middle", "escaneo-abuela-en-la-playa-de-Mérida.jpg", 110, Qt::ElideMiddle,
                 Qt::AlignLeft | Qt::AlignVCenter},
        LineCase{"cut at the end", "EXIF · DateTimeOriginal · cámara", 90, Qt::ElideRight,
                 Qt::AlignLeft | Qt::AlignVCenter},
        LineCase{"right", "12", 80, Qt::ElideRight, Qt::AlignRight | Qt::AlignVCenter},
        LineCase{"centred at the top", "Sin fecha", 150, Qt::ElideRight, Qt::AlignHCenter | Qt::AlignTop}),
    [](const ::testing::TestParamInfo<LineCase>& param) { return std::to_string(param.index); });

TEST(Backdrop, GlowCentresScaleWithTheSize)
{
    // The centres are fixed fractions of the size: (0.12, 0.16), (0.80, 0.30) and (0.68, 0.95).
    // For a height of 720 the first gives 0.16 x 720 = 115.2.
    const auto centers = backdropGlowCenters(QSizeF(1000, 720));
    EXPECT_DOUBLE_EQ(centers[0].x(), 120);
    EXPECT_DOUBLE_EQ(centers[0].y(), 115.2);
    EXPECT_DOUBLE_EQ(centers[1].x(), 800);
    EXPECT_DOUBLE_EQ(centers[1].y(), 216);
    EXPECT_DOUBLE_EQ(centers[2].x(), 680);
    EXPECT_DOUBLE_EQ(centers[2].y(), 684);
}

TEST(Backdrop, TakesNoClicksAndPaintsTheCanvasAwayFromTheGlows)
{
    QWidget window;
    auto* backdrop = new UlvaraBackdrop(&window);
    backdrop->resize(1000, 720);
    EXPECT_TRUE(backdrop->testAttribute(Qt::WA_TransparentForMouseEvents));

    for (const auto& [appearance, canvas] :
         {std::pair{Appearance::light, QColor(0xF7F7FC)}, std::pair{Appearance::dark, QColor(0x15111E)}}) {
        applyAppearance(&window, appearance);
        // Grabbed again after each change of appearance on the same backdrop. The sampled points
        // are widget coordinates, which match image pixels at a device pixel ratio of 1.
        const QImage image = backdrop->grab().toImage();
        // The bottom-left corner lies outside every glow; the violet glow tints its centre.
        EXPECT_EQ(image.pixelColor(0, 719), canvas);
        // The second glow centre for a 1000 x 720 backdrop, as computed in the test above; change
        // both together.
        const QColor glow = image.pixelColor(800, 216);
        EXPECT_NE(glow, canvas);
        // A violet tint raises blue over green. The canvas alone has a gap of 252 - 247 = 5 in
        // light and 30 - 17 = 13 in dark, and the glow must exceed it. Comparing gaps works in
        // both appearances, whether the glow lightens or darkens the canvas.
        EXPECT_GT(glow.blue() - glow.green(), canvas.blue() - canvas.green());
    }
}

struct LookCase
{
    const char* name;
    UlvaraButtonStyle style;
    bool enabled;
    double press;
    bool reduceMotion;
    ButtonLook expected;
};

class ButtonLooks : public ::testing::TestWithParam<LookCase>
{};

TEST_P(ButtonLooks, FollowStyleEnablingPressAndMotion)
{
    const LookCase& c = GetParam();
    // The look is computed from plain values without a widget, so the two ends of the press, 0 and
    // 1, can be tested without running an animation.
    const ButtonLook look = buttonLook(c.style, c.enabled, c.press, c.reduceMotion);
    EXPECT_DOUBLE_EQ(look.horizontalPadding, c.expected.horizontalPadding);
    EXPECT_DOUBLE_EQ(look.opacity, c.expected.opacity);
    EXPECT_DOUBLE_EQ(look.scale, c.expected.scale);
    EXPECT_DOUBLE_EQ(look.fillOpacity, c.expected.fillOpacity);
}

// A full press lowers the opacity to 0.8 and the scale to 0.98; reduced motion keeps the scale at
// 1. The fill opacity reacts to the press in secondary buttons alone, from 0.7 to 0.95. Disabling
// wins over the press: with press at 1 the opacity is 0.38, not 0.8 or a product of the two, and
// the scale stays 1.
INSTANTIATE_TEST_SUITE_P(
    Button, ButtonLooks,
    ::testing::Values(
        LookCase{"primaryRegular", {true, false}, true, 0, false, {13, 1.0, 1.0, 1.0}},
        LookCase{"primaryCompactPressed", {true, true}, true, 1, false, {9, 0.8, 0.98, 1.0}},
        LookCase{"secondaryReleased", {false, false}, true, 0, false, {13, 1.0, 1.0, 0.7}},
        LookCase{"secondaryPressed", {false, true}, true, 1, false, {9, 0.8, 0.98, 0.95}},
        LookCase{"reducedMotionDimsButDoesNotShrink", {false, false}, true, 1, true, {13, 0.8, 1.0, 0.95}},
        LookCase{"disabledIgnoresPress", {true, false}, false, 1, false, {13, 0.38, 1.0, 1.0}}),
    [](const auto& param) { return std::string(param.param.name); });

// Grabs a button on a plain white window so that its colours can be sampled.
QImage grabOnWhite(UlvaraButton& button)
{
    QWidget window;
    applyAppearance(&window, Appearance::light);
    window.setAutoFillBackground(true);
    // Read after the appearance is applied, so that its other colours stay and the window colour
    // alone changes. White behind the button makes the blended colours easy to work out.
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::white);
    window.setPalette(palette);
    auto* layout = new QVBoxLayout(&window);
    // Without margins the button sits at the window's origin, so positions in the button are also
    // positions in the grabbed image.
    layout->setContentsMargins(0, 0, 0, 0);
    button.setParent(&window);
    layout->addWidget(&button);
    button.resize(button.sizeHint());
    window.resize(button.sizeHint());
    QImage image = window.grab().toImage();
    // The button belongs to the caller, but setParent and the layout made it a child of this local
    // window. It must be released before the window is destroyed, which would otherwise delete it.
    button.setParent(nullptr);
    return image;
}

int distance(const QColor& a, const QColor& b)
{
    // The sum over the channels, unlike worstDifference, which takes the largest. From (177, 50,
    // 145) to (185, 55, 148) it is 8 + 5 + 3 = 16. Alpha is ignored.
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

TEST(ButtonPixels, PrimaryRunsFromAccentToVioletAndDisabledIsDrawnAtThirtyEightPercent)
{
    UlvaraButton enabled(QString(), {true, false});
    enabled.setFixedSize(212, 52); // a 200 x 40 body inside the shadow's room
    const QImage image = grabOnWhite(enabled);
    // Read after the grab, when the button has its final size.
    const QRect body = enabled.buttonRect().toRect();
    const QColor start(177, 50, 145);
    const QColor end(122, 72, 187);
    // Near the top-left the gradient is close to the accent; near the bottom-right close to violet.
    const QColor nearStart = image.pixelColor(body.left() + 12, body.top() + 6);
    const QColor nearEnd = image.pixelColor(body.right() - 12, body.bottom() - 6);
    // The two ends are 55 + 22 + 42 = 119 apart. On a corner-to-corner gradient over 200 x 40, a
    // point 12 across and 6 down is about 6 percent along, a distance of some 8, so 30 leaves room
    // but still tells the ends apart.
    EXPECT_LT(distance(nearStart, start), 30) << nearStart.name().toStdString();
    EXPECT_LT(distance(nearEnd, end), 30) << nearEnd.name().toStdString();
    const QColor middle = image.pixelColor(body.center());
    EXPECT_LT(distance(middle, QColor((177 + 122) / 2, (50 + 72) / 2, (145 + 187) / 2)), 12);

    UlvaraButton disabled(QString(), {true, false});
    disabled.setFixedSize(212, 52);
    disabled.setEnabled(false);
    const QImage dimmed = grabOnWhite(disabled);
    // 0.38 of the gradient over white.
    const auto over = [](int c) { return static_cast<int>(std::lround(0.38 * c + 0.62 * 255)); };
    // Built from the centre measured on the enabled button rather than from the nominal gradient,
    // so this checks the dimming alone. A red of 149 gives 0.38 x 149 + 0.62 x 255 = 214.7,
    // rounded to 215. The same fixed size lets body serve for both buttons.
    const QColor expected(over(middle.red()), over(middle.green()), over(middle.blue()));
    EXPECT_LT(distance(dimmed.pixelColor(body.center()), expected), 6)
        << dimmed.pixelColor(body.center()).name().toStdString();
}

TEST(ButtonPixels, SecondaryIsASurfaceFillWithInkText)
{
    UlvaraButton button(QStringLiteral("Cambiar carpeta"), {false, false});
    EXPECT_EQ(button.shadowMargins(), QMargins());
    EXPECT_GE(button.sizeHint().height(), 32);
    const QImage image = grabOnWhite(button);
    // White surface at 0.7 over white stays white at the edge of the body.
    EXPECT_EQ(image.pixelColor(3, button.height() / 2), QColor(Qt::white));
}

TEST(ButtonPress, PressedStateAnimatesAndReleasesWithoutMotionWhenReduced)
{
    UlvaraButton button(QStringLiteral("Guardar"), {true, false});
    button.resize(button.sizeHint());
    button.show();
    // The animation runs on the event loop's timers: wait for its end rather than for its length,
    // which a loaded machine stretches.
    QTest::mousePress(&button, Qt::LeftButton, {}, button.rect().center());
    // Checked straight after the press, before the animation can have finished; a value of 1.0
    // here would mean that the press was not animated.
    EXPECT_LT(button.pressProgress(), 1.0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return button.pressProgress() == 1.0; }, 10000));
    QTest::mouseRelease(&button, Qt::LeftButton, {}, button.rect().center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return button.pressProgress() == 0.0; }, 10000));

    // This setting is shared by the whole process, so it is put back below for the tests that
    // follow. The check in between is an EXPECT, which does not return from the test on failure
    // and so cannot skip that.
    accessibility().reduceMotion = true;
    QTest::mousePress(&button, Qt::LeftButton, {}, button.rect().center());
    EXPECT_DOUBLE_EQ(button.pressProgress(), 1.0); // at once, no animation
    // Released while motion is still reduced, so the progress returns without an animation. The
    // 0.0 expected at the end relies on that as well as on the disabled button ignoring the press.
    QTest::mouseRelease(&button, Qt::LeftButton, {}, button.rect().center());
    accessibility().reduceMotion = false;

    button.setEnabled(false);
    QTest::mousePress(&button, Qt::LeftButton, {}, button.rect().center());
    EXPECT_DOUBLE_EQ(button.pressProgress(), 0.0);
}

TEST(Components, BadgeAndBrandFiguresFollowTheirVariant)
{
    QWidget window;
    UlvaraBadge accent(QStringLiteral("Fotografías en este equipo"), std::string("lock.shield"), true,
                       &window);
    UlvaraBadge muted(QStringLiteral("Sin icono"), std::nullopt, false, &window);
    // No appearance was applied to the window, so these are the light values of accent and
    // inkMuted.
    EXPECT_EQ(accent.foreground(), QColor(0xB13291));
    EXPECT_EQ(muted.foreground(), QColor(0x706880));
    EXPECT_GT(accent.sizeHint().width(), muted.sizeHint().width());
    // A long title is cut to one line: the badge never grows taller.
    UlvaraBadge longBadge(QString(200, QLatin1Char('x')), std::nullopt, false, &window);
    EXPECT_EQ(longBadge.sizeHint().height(), muted.sizeHint().height());

    // The argument chooses the compact figures; the brand widget drawn below is compact too.
    const BrandMetrics compact = brandMetrics(true);
    const BrandMetrics full = brandMetrics(false);
    EXPECT_EQ(compact.symbolSide, 23);
    EXPECT_DOUBLE_EQ(compact.tileSide, 40);
    EXPECT_DOUBLE_EQ(compact.tileRadius, 13);
    EXPECT_DOUBLE_EQ(compact.nameSize, 17);
    EXPECT_EQ(full.symbolSide, 28);
    EXPECT_DOUBLE_EQ(full.tileSide, 48);
    EXPECT_DOUBLE_EQ(full.tileRadius, 16);
    EXPECT_DOUBLE_EQ(full.nameSize, 22);

    UlvaraBrand brand(true, &window);
    brand.resize(brand.sizeHint());
    const QImage image = brand.grab().toImage();
    const QRect tile = brand.tileRect().toRect();
    // The tile's top-left area is the gradient's accent end.
    EXPECT_LT(distance(image.pixelColor(tile.left() + 6, tile.top() + 6), QColor(177, 50, 145)), 40);
}

TEST(Assets, TheTypefaceAndEveryIconOfTheShellAreBundled)
{
    // QFontInfo reports the font really used, while QFont would repeat the family asked for even
    // when another one was substituted.
    EXPECT_EQ(QFontInfo(uiFont(12, QFont::DemiBold)).family(), QStringLiteral("Inter"));
    for (const char* name : {"photo.on.rectangle",
                             "timeline.selection",
                             "square.stack.3d.up",
                             "book.closed",
                             "rectangle.stack",
                             "heart",
                             "person.2",
                             "map",
                             "folder",
                             "wand.and.rays",
                             "photo.stack",
                             "externaldrive",
                             "sidebar.left",
                             "chevron.left",
                             "magnifyingglass",
                             "xmark.circle.fill",
                             "plus.rectangle.on.folder",
                             "square.and.arrow.up",
                             "sparkles",
                             "person.crop.circle",
                             "plus",
                             "folder.badge.plus",
                             "arrow.clockwise",
                             "camera.aperture",
                             "lock.shield",
                             "arrow.right"}) {
        EXPECT_TRUE(hasSymbol(name)) << name;
    }
    // Icons take the caller's colour.
    const QImage icon = symbolPixmap("heart", 44, QColor(0xB13291)).toImage();
    // Looks for the most opaque pixel, since the antialiased edges are faint and their colour
    // suffers from rounding. Starting from alpha 0, an empty icon leaves this transparent and
    // fails the alpha check below.
    QColor strongest(Qt::transparent);
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x) {
            if (icon.pixelColor(x, y).alpha() > strongest.alpha()) {
                strongest = icon.pixelColor(x, y);
            }
        }
    }
    EXPECT_GT(strongest.alpha(), 200);
    EXPECT_LT(distance(strongest, QColor(0xB13291)), 6) << strongest.name().toStdString();
    // An unknown name gives a null pixmap, not a placeholder, so callers can tell that there is no
    // such icon.
    EXPECT_TRUE(symbolPixmap("no.such.symbol", 16, Qt::black).isNull());
}

TEST(Components, LabelsShowMarkupAsText)
{
    UlvaraLabel label(QStringLiteral("<b>IMG_0001.jpg</b>"), uiFont(12));
    // With QLabel's default of automatic detection, a name such as this one would be taken for
    // rich text and lose its tags on screen.
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
}

TEST(Sheet, OpensWindowModalWithoutWaitingAndReportsEveryWayOfClosing)
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    auto* sheet = new SheetFrame(&window, 430);
    sheet->addTitle(QStringLiteral("Tu fecha de nacimiento"));
    // Connected before the sheet is shown, so no way of closing it can be missed.
    QSignalSpy finished(sheet, &QDialog::finished);
    sheet->present(); // returns at once
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->width(), 430);
    QTest::keyClick(sheet, Qt::Key_Escape);
    // Read from the spy and not from the sheet, which may be deleted once closed. Escape reaches
    // QDialog's reject, which emits finished once.
    EXPECT_EQ(finished.count(), 1);
}

TEST(Sheet, PaintsTheCanvasOfItsWindowsAppearance)
{
    QWidget window;
    applyAppearance(&window, Appearance::dark);
    SheetFrame sheet(&window, 300, 200);
    // The sheet is on the stack here, so closing it must not delete it.
    sheet.setAttribute(Qt::WA_DeleteOnClose, false);
    // Two pixels in from the left and two above the bottom edge of the 300 x 200 sheet, away from
    // any content.
    EXPECT_EQ(sheet.grab().toImage().pixelColor(2, 198), QColor(0x15111E));
    applyAppearance(&window, Appearance::light);
    // The same sheet follows the change on its window without being opened again.
    EXPECT_EQ(sheet.grab().toImage().pixelColor(2, 198), QColor(0xF7F7FC));
}

} // namespace
} // namespace ulv::design
