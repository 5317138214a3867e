#pragma once

// Pictures for the restoration tests, the benchmark and the screenshots: a drawn landscape, and the
// same picture aged like an old scanned print (faded, tinted, grainy and scratched), with the strokes
// that cover its scratches.

#include "store/FeatureRecords.h"

#include <QImage>

#include <filesystem>
#include <vector>

namespace ulv::test {

// A landscape of smooth skies, hills, a house and a tree; no people.
QImage landscapePicture(int width, int height);

struct AgedPicture
{
    QImage picture;
    std::vector<HealingStroke> scratches; // strokes that cover every drawn scratch
};

// The picture faded towards a warm grey, with grain of about 7 levels and three light scratches.
AgedPicture agedPicture(const QImage& clean, unsigned seed = 7);

// Writes a picture as a JPEG of quality 95, creating its folder.
void writeJpeg(const std::filesystem::path& file, const QImage& picture);

} // namespace ulv::test
