#pragma once

// What the sharing tests share: a noisy photo (every unpixelated block shows detail), a face detector
// that answers what the test tells it, and the measure of whether a part of a copy is pixelated.

#include "media/neural/FaceNetworks.h"

#include <QImage>
#include <QRectF>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ulv::test {

// A JPEG of seeded random noise (quality 95), so any block left untouched shows strong detail.
void makeNoiseJpeg(const std::filesystem::path& file, int width, int height);

// Boxes given as unit rectangles of the picture it is shown (top-left origin) with their confidence;
// or, with `missing`, the error of a detector whose models are not installed.
class FakeFaceNetworks final : public neural::FaceNetworks
{
public:
    struct Face
    {
        QRectF unitBox;
        float confidence = 0.9f;
    };
    explicit FakeFaceNetworks(std::vector<Face> faces, bool missing = false)
        : m_faces(std::move(faces)), m_missing(missing)
    {}
    std::vector<neural::FaceCandidate> detect(const QImage& picture) override;
    std::array<float, neural::kFaceDescriptionLength> describe(const QImage&) override { return {}; }

    int calls = 0;

private:
    std::vector<Face> m_faces;
    bool m_missing;
};

// Of the pixelation cells (the engine's grid for this image's width) that lie wholly inside the
// rectangle (unit coordinates, bottom-left origin), the share that are flat: every pixel of the
// cell's interior within a few levels of its mean. 0 when no whole cell fits.
double pixelatedShare(const QImage& copy, const QRectF& unitBottomLeft);

// The largest standard deviation of a channel over the rectangle: high for noise left untouched.
double detailLevel(const QImage& copy, const QRectF& unitBottomLeft);

// The JPEG's markers before its scan, as "FFxx" texts in order.
std::vector<std::string> jpegMarkers(const std::string& jpeg);

} // namespace ulv::test
