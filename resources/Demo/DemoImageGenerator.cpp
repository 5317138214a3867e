// Draws the three pictures of the demonstration library ("cafe.png", "merida.png", "cdmx.png") at
// the size the demonstration catalog records (1448 x 1086). Run by the build; the pictures are
// plain drawings made here, so no photograph of anyone else ships with the program.
//
// Usage: ulv_demo_images <output folder>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QRadialGradient>
#include <QRectF>
#include <QString>

#include <cstdio>

namespace {

// The drawings place their shapes at absolute pixel positions chosen for this size, and only some
// background spans use the constants. Another size would crop or leave gaps rather than scale the
// pictures.
constexpr int kWidth = 1448;
constexpr int kHeight = 1086;

QImage canvas()
{
    // The format has no transparency, so the finished pictures are opaque and translucent colors
    // blend with what is already painted.
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    // A new QImage holds undefined pixels until it is filled.
    image.fill(Qt::white);
    return image;
}

void fillVertical(QPainter& p, const QRectF& rect, const QColor& top, const QColor& bottom)
{
    // Both end points share the same x, so the color changes only with y. The stops span the
    // rectangle's own height: a band from 640 to 1086 starts with the top color at 640, not at the
    // picture's edge.
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    p.fillRect(rect, gradient);
}

// A cup of coffee on a wooden table by a window, late in the afternoon.
QImage drawCafe()
{
    QImage image = canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    fillVertical(p, QRectF(0, 0, kWidth, 640), QColor(246, 222, 186), QColor(221, 170, 120));
    // Window with its frame and the light falling through it.
    p.fillRect(QRectF(880, 70, 440, 470), QColor(255, 243, 214));
    // A pen is centered on the outline, so the 16 pixel frame covers 8 pixels on either side of
    // the pane's edge.
    p.setPen(QPen(QColor(120, 82, 52), 16));
    p.drawRect(QRectF(880, 70, 440, 470));
    // The bars cross at the middle of the pane: 880 + 440 / 2 = 1100 and 70 + 470 / 2 = 305.
    p.drawLine(QPointF(1100, 70), QPointF(1100, 540));
    p.drawLine(QPointF(880, 305), QPointF(1320, 305));
    // Table top with planks.
    fillVertical(p, QRectF(0, 640, kWidth, kHeight - 640), QColor(150, 96, 58), QColor(96, 58, 34));
    p.setPen(QPen(QColor(80, 48, 28), 4));
    // Gives five seams, at y = 700, 790, 880, 970 and 1060. Each drops 24 pixels toward the right,
    // and the last ends at 1084, just inside the picture.
    for (int y = 700; y < kHeight; y += 90) {
        p.drawLine(QPointF(0, y), QPointF(kWidth, y + 24));
    }
    // Saucer, cup and handle.
    p.setPen(Qt::NoPen);
    // The shadow must come before the saucer, which hides most of it. What stays visible is a rim
    // of 10 pixels on the right and 20 below.
    p.setBrush(QColor(70, 40, 22, 90));
    p.drawEllipse(QRectF(430, 800, 620, 130));
    p.setBrush(QColor(250, 248, 242));
    p.drawEllipse(QRectF(400, 760, 640, 150));
    QPainterPath cup;
    cup.moveTo(500, 520);
    cup.lineTo(940, 520);
    // The two curves meet at the bottom, (720, 830), and the second ends at the starting point, so
    // the outline is closed without closeSubpath.
    cup.cubicTo(930, 760, 860, 830, 720, 830);
    cup.cubicTo(580, 830, 510, 760, 500, 520);
    p.setBrush(QColor(252, 250, 246));
    p.drawPath(cup);
    p.setPen(QPen(QColor(252, 250, 246), 34));
    p.setBrush(Qt::NoBrush);
    // Angles count in sixteenths of a degree, counterclockwise from three o'clock. Starting at -90
    // and sweeping 180 draws the right half of the circle, from its bottom to its top.
    p.drawArc(QRectF(870, 570, 170, 170), -90 * 16, 180 * 16);
    p.setPen(Qt::NoPen);
    // Shares its center with the ellipse below, whose half width is 210, so the color is almost at
    // its darkest where the coffee meets the cup.
    QRadialGradient coffee(QPointF(720, 528), 220);
    coffee.setColorAt(0, QColor(150, 92, 52));
    coffee.setColorAt(1, QColor(74, 42, 22));
    p.setBrush(coffee);
    p.drawEllipse(QRectF(510, 500, 420, 56));
    // Steam.
    p.setPen(QPen(QColor(255, 255, 255, 150), 14, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 3; ++i) {
        QPainterPath steam;
        const double x = 640 + i * 80;
        steam.moveTo(x, 470);
        steam.cubicTo(x - 40, 400, x + 40, 350, x, 270);
        p.drawPath(steam);
    }
    return image;
}

// A yellow colonial facade with arches under a clear sky.
QImage drawMerida()
{
    QImage image = canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The sky runs on to 420 but the facade covers it from 300 down, so no white canvas shows
    // between them.
    fillVertical(p, QRectF(0, 0, kWidth, 420), QColor(92, 164, 226), QColor(176, 216, 244));
    p.fillRect(QRectF(0, 300, kWidth, 620), QColor(236, 190, 72));
    p.fillRect(QRectF(0, 300, kWidth, 40), QColor(214, 160, 52));
    // Arcade: white arches with shaded openings.
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 6; ++i) {
        // The arches start at x = 70, 295 and so on up to 1195. A white panel is 206 wide and the
        // step is 225, which leaves 19 pixels of yellow wall between neighbors.
        const double x = 70 + i * 225;
        p.setBrush(QColor(248, 244, 232));
        p.drawRect(QRectF(x - 18, 430, 206, 490));
        QPainterPath arch;
        arch.moveTo(x, 920);
        arch.lineTo(x, 560);
        // The ellipse is centered at y = 560, so its 180 degree point is (x, 560), where the line
        // before ended. The negative sweep goes clockwise over the top at y = 470 and ends at (x +
        // 170, 560).
        arch.arcTo(QRectF(x, 470, 170, 180), 180, -180);
        arch.lineTo(x + 170, 920);
        arch.closeSubpath();
        p.setBrush(QColor(120, 84, 54));
        p.drawPath(arch);
    }
    // Street and its shadow line.
    fillVertical(p, QRectF(0, 920, kWidth, kHeight - 920), QColor(196, 180, 160), QColor(150, 136, 120));
    p.fillRect(QRectF(0, 920, kWidth, 14), QColor(110, 96, 84));
    // Sun.
    QRadialGradient sun(QPointF(1240, 130), 110);
    sun.setColorAt(0, QColor(255, 250, 220));
    // The glow is fully transparent at radius 110, the radius of the circle drawn with it, so the
    // sun has no hard edge.
    sun.setColorAt(1, QColor(255, 250, 220, 0));
    p.setBrush(sun);
    p.drawEllipse(QPointF(1240, 130), 110, 110);
    return image;
}

// A city skyline at dusk with a column and its golden figure in front.
QImage drawCdmx()
{
    QImage image = canvas();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    fillVertical(p, QRectF(0, 0, kWidth, 760), QColor(40, 52, 110), QColor(238, 138, 92));
    p.setPen(Qt::NoPen);
    // Distant volcanoes.
    QPainterPath hills;
    hills.moveTo(0, 700);
    hills.lineTo(260, 520);
    hills.lineTo(420, 640);
    hills.lineTo(640, 470);
    hills.lineTo(900, 690);
    hills.lineTo(kWidth, 640);
    // The ridge never dips below y = 700 while the sky reaches 760, so the two overlap. The hills
    // end at 900, where the avenue begins.
    hills.lineTo(kWidth, 900);
    hills.lineTo(0, 900);
    hills.closeSubpath();
    p.setBrush(QColor(96, 78, 120));
    p.drawPath(hills);
    // Towers with lit windows.
    const double towers[][3] = {{40, 420, 150},  {210, 300, 120},  {350, 480, 170}, {560, 250, 110},
                                {900, 340, 160}, {1080, 210, 130}, {1230, 400, 180}};
    // A row holds the left edge, the top and the width; the height follows from the common ground
    // line at 900.
    for (const auto& tower : towers) {
        const double x = tower[0];
        const double top = tower[1];
        const double width = tower[2];
        p.setBrush(QColor(34, 36, 58));
        p.drawRect(QRectF(x, top, width, 900 - top));
        p.setBrush(QColor(255, 214, 130));
        for (double wy = top + 30; wy < 860; wy += 56) {
            for (double wx = x + 18; wx < x + width - 24; wx += 40) {
                // Leaves about a third of the windows dark in a fixed pattern, so each run draws
                // the same picture. In the first tower's top row (wy = 450), wx = 58 and 98 give
                // remainders 1 and 2 and are lit, while 138 gives 0 and stays dark.
                if (static_cast<int>(wx + wy) % 3 != 0) {
                    p.drawRect(QRectF(wx, wy, 16, 24));
                }
            }
        }
    }
    // Avenue.
    fillVertical(p, QRectF(0, 900, kWidth, kHeight - 900), QColor(60, 60, 72), QColor(28, 28, 36));
    // Column with its golden figure.
    p.setBrush(QColor(226, 218, 200));
    // Column, base and figure share the axis x = 724, half the picture's width. The base reaches
    // 20 pixels into the avenue, so it has to be drawn after it.
    p.drawRect(QRectF(700, 300, 48, 600));
    p.drawRect(QRectF(660, 860, 128, 60));
    QPainterPath figure;
    figure.moveTo(724, 170);
    figure.lineTo(690, 300);
    figure.lineTo(758, 300);
    figure.closeSubpath();
    figure.moveTo(724, 210);
    figure.lineTo(640, 180);
    figure.lineTo(724, 240);
    figure.lineTo(808, 180);
    figure.closeSubpath();
    p.setBrush(QColor(232, 182, 60));
    p.drawPath(figure);
    // The head reaches down to y = 176 and so covers the body's tip at 170.
    p.drawEllipse(QPointF(724, 160), 16, 16);
    return image;
}

} // namespace

// No QGuiApplication is created: shapes can be painted on a QImage without one, but drawing text
// would need it. The exit code is 2 for wrong usage and 1 when the folder or a picture can't be
// written.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: ulv_demo_images <output folder>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    // Creates the folder itself with any missing parents, and also succeeds when it already
    // exists.
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    const struct
    {
        const char* name;
        QImage (*draw)();
    } pictures[] = {{"cafe.png", drawCafe}, {"merida.png", drawMerida}, {"cdmx.png", drawCdmx}};
    for (const auto& picture : pictures) {
        const QString path = folder.filePath(QString::fromLatin1(picture.name));
        // The first failure ends the run; pictures saved before it stay in the folder.
        if (!picture.draw().save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
