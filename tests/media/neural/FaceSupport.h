#pragma once

// What the face network tests share: where the shipped models and the package's sample photos are,
// the sample photos decoded exactly as the reference script decodes them, and the alignment the face
// analysis does before describing a face.

#include "media/neural/FaceNetworks.h"

#include <QImage>
#include <QString>

#include <array>
#include <filesystem>

namespace ulv::test {

std::filesystem::path faceModelFolder();
std::filesystem::path faceSamplePhoto(const std::string& name);
bool faceModelsInstalled();

// Decoded by ffmpeg into RGB, as scripts/face-reference.mjs does. Null when ffmpeg fails.
QImage decodeLikeReference(const std::filesystem::path& file);

// The face of `landmarks` as the face analysis describes it: the eye centroids, nose tip and mouth
// corners aligned at 150 x 150 on the square the recognition network's package cuts around a face.
QImage describedFace(const QImage& picture, const std::array<QPointF, 68>& landmarks);

double cosine(const std::array<float, neural::kFaceDescriptionLength>& a,
              const std::array<float, neural::kFaceDescriptionLength>& b);

} // namespace ulv::test
