/*
 * Writes single-colour JPEGs, wraps them as book inputs, and reads colours back from drawn pages,
 * comparing them with a tolerance because JPEG compression can shift a colour slightly.
 */
#include "BookTestSupport.h"

#include <QImage>

#include <cstdlib>

namespace ulv::test {

void writeSolidJpeg(const std::filesystem::path& file, int width, int height, const QColor& color)
{
    std::filesystem::create_directories(file.parent_path());
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    image.save(QString::fromStdString(file.string()), "JPG", 95);
}

books::BookPhotoInput solidInput(const std::filesystem::path& file, int width, int height,
                                 const QColor& color, std::string title)
{
    writeSolidJpeg(file, width, height, color);
    return {file, std::move(title), std::nullopt, Adjustments{}};
}

bool near(QColor a, QColor b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

QColor pageColor(const QImage& page, int x, int yFromBottom)
{
    // QImage counts rows from the top, so on a page 100 pixels high a yFromBottom of 0 reads row
    // 99.
    return page.pixelColor(x, page.height() - 1 - yFromBottom);
}

} // namespace ulv::test
