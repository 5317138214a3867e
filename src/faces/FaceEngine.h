#pragma once

// One photo file in, its usable faces out. The networks (FaceNetworks) find faces with 68 landmarks
// and describe aligned faces; the engine keeps the rules on top of them: it reads the photo upright
// at most 2200 pixels on its longer side, keeps faces of confidence 0.65 and at least 48 x 48 pixels,
// takes five points from the landmarks (the two eye centroids, the nose centroid, the mouth corners),
// aligns the face to the five-point template at 112 x 112 with a least-squares similarity (a face it
// cannot align is skipped), describes it with 128 values of length 1 aligned the same way onto the
// square the recognition network learnt faces in (descriptionTemplate): the network's descriptions
// of that face and of its mirror image added, so that a photo and its mirror image describe a face
// alike; and cuts a display crop grown by a fifth of the box on every side. A face the picture's
// edge cuts through its eyes, nose or mouth is marked (cutByEdge): its description says too little.
//
// Threads: one detection at a time (callers wait for each other), on any thread. The networks
// are the engine's own.

#include "media/LinearImage.h"
#include "media/neural/FaceNetworks.h"
#include "platform/Cancellation.h"
#include "store/FeatureRecords.h"

#include <QPointF>

#include <array>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace ulv::faces {

inline constexpr int kAnalysisImageSize = 2200;
inline constexpr float kMinimumConfidence = 0.65f;
inline constexpr double kMinimumFaceSide = 48;
inline constexpr double kCropGrowth = 0.2;
inline constexpr double kMinimumLandmarkSpread = 1.0;
// The way faces are described now, kept with each face of the index (FaceSample::descriptionVersion).
// Raised whenever a face would be described otherwise (networks, alignment, centring mean, mirror
// image): an analysis describes the faces of another version again, and grouping never compares
// two versions. 1: the face and its mirror image on the five-point square, the mean weighted 0.45.
inline constexpr int kDescriptionVersion = 1;
// Said of a photo no decoder reads: the general format error would name the catalog file instead.
inline constexpr const char* kUnreadablePhoto =
    "el archivo no se puede leer como imagen (dañado, incompleto, vacío o de más de 100 megapíxeles).";

// The five points of the template, origin at the bottom left of the 112 x 112 canvas, y upwards:
// the eye with the smaller x, the other eye, the nose, the mouth corner with the smaller x, the other.
inline constexpr std::array<QPointF, 5> kAlignmentTemplate = {
    QPointF(38.2946, 60.3037), QPointF(73.5318, 60.4986), QPointF(56.0252, 40.2634),
    QPointF(41.5493, 19.6345), QPointF(70.7299, 19.7959)};

// A face whose box reaches the picture's edge is looked at again on a black canvas around it, this
// many times its box wide and high, at most this many pixels on its longer side: the networks then
// place its eyes, nose and mouth where they are, past the edge when the picture cuts them, instead
// of squeezing a whole face into what the picture shows. The detector sees 512 pixels whatever it is
// given; a larger canvas only made its small-face pass slower (bench/README.md, BM_FaceEngineCloseUp).
inline constexpr double kLookAgainGrowth = 2.0;
inline constexpr int kLookAgainSize = 512;

// One usable face of a photo; never stored.
struct DetectedFace
{
    ImageRegion box;              // unit coordinates of the upright photo, origin bottom left
    Bitmap image;                 // the display crop (8-bit)
    std::vector<float> embedding; // 128 values of length 1
    // The picture's edge runs through the face's eyes, nose or mouth (FaceSample::cut).
    bool cut = false;
};

// The mean of the points; nothing for none.
std::optional<QPointF> landmarkCentroid(std::span<const QPointF> points);

// The five source points of a face, in pixels with the origin at the bottom left of a picture
// `height` pixels high, in template order; `landmarks` come from the detector (origin top left).
std::array<QPointF, 5> fivePoints(const std::array<QPointF, 68>& landmarks, double height);

// The similarity (rotation, uniform scale, translation; no reflection) that maps the source points
// onto the template points best in least squares, as (a, b, tx, ty): (x, y) goes to
// (a x - b y + tx, b x + a y + ty). Nothing when the counts differ, there are fewer than three
// points, or the points spread over 1 square pixel or less.
std::optional<std::array<double, 4>> similarityToTemplate(std::span<const QPointF> source,
                                                          std::span<const QPointF> target);

// The side of the face the recognition network describes, and where the template's five points lie
// on it (origin bottom left): the square the network's package cuts around a face (its side the mean
// distance from the mouth's centre to the two eyes over 0.45, its left edge half a side and its top
// 0.43 of a side from the centre of the eyes and mouth), drawn around the template face, the mouth's
// centre taken between its corners.
inline constexpr int kDescribedFaceSide = 150;
const std::array<QPointF, 5>& descriptionTemplate();

// The picture's face drawn into `side` x `side` through the similarity that maps the source points
// onto `target` (bottom-left coordinates on both sides); what the picture does not cover is opaque
// black. Nothing as similarityToTemplate says.
std::optional<Bitmap> alignFace(const Bitmap& picture, std::span<const QPointF> source,
                                std::span<const QPointF> target = kAlignmentTemplate,
                                int side = neural::kAlignedFaceSide);

// Whether the picture's edge runs through the eyes, nose or mouth of the face the networks found in
// `box` (pixels, origin top left): when the box reaches an edge, the face is looked at again on a
// black canvas around it (kLookAgainGrowth) and is cut when a landmark of its eyes, nose or mouth
// (27 to 67) then lies outside the picture, or when the networks do not find it there again. A face
// whose box lies inside the picture is whole without a second look.
bool cutByEdge(neural::FaceNetworks& networks, const Bitmap& picture, const QRectF& box);

// The crop of a box (unit coordinates, origin bottom left) grown by kCropGrowth on every side,
// clipped to the picture, in whole pixels with the origin at the top left. Empty when nothing is left.
cv::Rect displayCropRect(const ImageRegion& box, int width, int height);

class FaceEngine
{
public:
    explicit FaceEngine(std::unique_ptr<neural::FaceNetworks> networks);

    // The usable faces of the photo, in the detector's order. Throws OrganizationError
    // kUnreadablePhoto when the file cannot be read as a picture, what the networks throw (the missing-model
    // OrganizationError among them), and CancelledError when `cancel` is set before a face.
    std::vector<DetectedFace> detectFaces(const std::filesystem::path& file,
                                          const CancellationToken& cancel = {});
    // The same for a picture already read (upright, 8-bit).
    std::vector<DetectedFace> detectFaces(const Bitmap& picture, const CancellationToken& cancel = {});

private:
    std::mutex m_mutex;
    std::unique_ptr<neural::FaceNetworks> m_networks;
};

} // namespace ulv::faces
