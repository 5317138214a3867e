#pragma once

// Photos for the book tests: solid-colour JPEGs of chosen sizes written into a folder, and the
// inputs that draw them.

#include "books/BookPages.h"

#include <QColor>

#include <filesystem>
#include <string>

namespace ulv::test {

// A JPEG of one colour.
void writeSolidJpeg(const std::filesystem::path& file, int width, int height, const QColor& color);
books::BookPhotoInput solidInput(const std::filesystem::path& file, int width, int height,
                                 const QColor& color, std::string title = "foto");
// Whether two colours differ by at most `tolerance` in each channel.
bool near(QColor a, QColor b, int tolerance = 12);
// The colour at a point of a page given in page coordinates (origin bottom left).
QColor pageColor(const QImage& page, int x, int yFromBottom);

} // namespace ulv::test
