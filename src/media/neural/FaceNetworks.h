#pragma once

// The three face networks behind one small interface: a detector that also places 68 landmarks on
// each face it finds, and a recognition network that describes an aligned face with 128 values.
// Everything runs on this computer from models shipped with the program. The face analysis keeps
// its own rules (confidence, sizes, alignment, crops) on top of this interface, so tests give it a
// fake and never need the real weights.

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>

#include <array>
#include <memory>
#include <vector>

namespace ulv::neural {

struct FaceCandidate
{
    // In pixels of the picture given to detect(), origin at the top left, y downwards.
    QRectF box;
    float confidence = 0;
    // The common 68-point layout: 0-16 jaw, 17-26 brows, 27-35 nose, 36-41 and 42-47 the eyes,
    // 48-59 the outer lips, 60-67 the inner lips. Same coordinates as `box`.
    std::array<QPointF, 68> landmarks{};
};

inline constexpr int kFaceDescriptionLength = 128;
inline constexpr int kAlignedFaceSide = 112;

// An upright picture handed over a row at a time from its top, each row width x 3 bytes of 8-bit red,
// green and blue: a picture that need not be held whole, such as a JPEG decoded as it is read.
class PictureRows
{
public:
    virtual ~PictureRows() = default;

    virtual QSize size() const = 0;
    // The next row. It and the row before it stay valid until the following call. Throws when the
    // picture cannot be read on.
    virtual const uchar* next() = 0;
};

class FaceNetworks
{
public:
    virtual ~FaceNetworks() = default;

    // Every face found in an upright picture, with its landmarks, in the detector's order. Throws
    // OrganizationError with the missing-model text when a model file is absent or damaged.
    virtual std::vector<FaceCandidate> detect(const QImage& picture) = 0;
    // The faces detect() finds, with the same boxes and scores, without placing their landmarks (left
    // at zero): for whoever needs only where the faces are, at a part of the cost.
    virtual std::vector<FaceCandidate> detectBoxes(const QImage& picture) { return detect(picture); }
    // The faces detectBoxes() finds in the picture `rows` hands over, read once from its top. By
    // default the rows are gathered into a picture first; the shipped networks take each row as it
    // comes, and the picture is never held whole. Throws as detect() does, and what `rows` throws.
    virtual std::vector<FaceCandidate> detectBoxesInRows(PictureRows& rows);

    // 128 values of length 1 for a face picture (the face analysis gives it the face aligned at the
    // network's 150 x 150), centred on a black square and scaled to the network's input as its
    // package does. Throws as detect() does, and CatalogError::format when the network gives no
    // usable description.
    virtual std::array<float, kFaceDescriptionLength> describe(const QImage& face) = 0;
};

struct ScoredBox
{
    QRectF box; // picture pixels, origin at the top left
    float score = 0;
};

// The main detector's faces followed by the small-face pass's candidates under 120 pixels that no
// usable main face (score 0.65, the analysis's bar) overlaps by more than 0.3: a weak main detection
// must not hide a clear small face.
std::vector<ScoredBox> withSmallFaces(std::vector<ScoredBox> found, const std::vector<ScoredBox>& small);

// Where the detector looks. The face analysis takes the picture zoomed out only when the picture as
// it is shows no usable face; a private copy must find every face, and a weak one beside clear ones
// is found only zoomed out, so it always looks both ways.
enum class FaceSearch
{
    untilUsableFace,
    everyPlacement,
};

// The networks shipped in `modelFolder`. Nothing is loaded before the first call, so a missing model
// is reported by the first detect() or describe(), never by this function.
std::unique_ptr<FaceNetworks> makeFaceNetworks(const QString& modelFolder,
                                               FaceSearch search = FaceSearch::untilUsableFace);

// The same networks with another mean descriptor in place of the shipped file's, for measuring a
// candidate mean (bench/faces); the program always describes with the shipped one.
std::unique_ptr<FaceNetworks> makeFaceNetworks(const QString& modelFolder,
                                               const std::array<float, kFaceDescriptionLength>& mean);

} // namespace ulv::neural
