#include "media/neural/FaceNetworks.h"

#include "catalog/CatalogErrors.h"
#include "media/neural/LayerGraph.h"
#include "media/neural/Logging.h"
#include "media/neural/NetworkInput.h"
#include "media/neural/TfjsModel.h"
#include "platform/Json.h"
#include "platform/ReadFile.h"
#include "platform/Sha256.h"

#include <QThread>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <type_traits>

namespace ulv::neural {

namespace {

constexpr const char* kMissingModel = "No se encontró el modelo de reconocimiento facial incluido en ULV "
                                      "Fotos. Reinstala la aplicación completa.";

// The files shipped in the model folder, each pinned by its sha256: a damaged or replaced file is a
// missing model, never a different network. mean-descriptor.json is this repository's
// (scripts/face-reference.mjs prints its digest); the rest are the npm package's.
const FileDigests kShippedFiles{
    {"ssd_mobilenetv1_model-weights_manifest.json",
     "888f744dffbc84f5f060d1f8427d9742341943a2dfaaf9205d10029b7e7a2955"},
    {"ssd_mobilenetv1_model.bin", "2835640602d53718aa6ae9a42896327eaa21beefed056c218d32ca7d79e1e2f8"},
    {"tiny_face_detector_model-weights_manifest.json",
     "5d1af4849ac48d5b985f4a9b16010c512353ddd6fcc63d50fd0bc9e9e64296e5"},
    {"tiny_face_detector_model.bin", "b7503ce7df31039b1c43316a9b865cab6a70dd748cc602d3fa28b551503c3871"},
    {"face_landmark_68_model-weights_manifest.json",
     "ca4886639f86e99b39fed0c155f81b63317225773bd9616716e887b0153389c9"},
    {"face_landmark_68_model.bin", "4611ef65c87d836d03d684b30eec4d195d8b219fa1dd58fc58945831c6b9299b"},
    {"face_recognition_model-weights_manifest.json",
     "cbaffa501b0b9275a12b63357a6843e7e30c054e1c9151e1a5f879b26e32986b"},
    {"face_recognition_model.bin", "b413e420d6840b2775fba32008db6f3cddb07d485967fb42cfcf379c16a8c589"},
    {"mean-descriptor.json", "1d58eb70988c7e60bc539aea4ddd0c4887ad96ea16807b3c7abe37bcc6d0ba2a"},
};

// Candidates below this are not faces for either detector; the face analysis sets its own, higher bar.
constexpr float kMinScore = 0.5f;
constexpr int kMaxFaces = 100;
constexpr int kDetectorSize = 512;
constexpr int kLandmarkSize = 112;
constexpr int kDescriptionSize = 150;
// Only a face the analysis can use hides a small-face candidate under it: a weak detection of the
// main detector must not drop a clear small face.
constexpr float kUsableScore = 0.65f;
// The detector's second placement: the picture in the middle of a black canvas this much wider.
constexpr double kZoomOutCanvas = 1.6;
// The small-face pass keeps what the main detector is too coarse to see at its 512 pixels.
constexpr double kSmallFaceSide = 120;
// The small-face pass scans at most this many pixels across (a multiple of 32): at 0.58 of a
// 2200-pixel picture it still finds nearly every face from 48 pixels up, at a third of the cost of
// the full resolution (whose first layer alone would hold 300 MB).
constexpr int kSmallFaceInputLimit = 1280;

const Normalisation kFaceNormalisation{{122.782f, 117.001f, 104.298f}, 255, 0};
const Normalisation kSmallFaceNormalisation{{117.001f, 114.697f, 97.404f}, 255, 0};
const Normalisation kDetectorNormalisation{{0, 0, 0}, 127.5f, 1};

struct Anchor
{
    double width;
    double height;
};
constexpr std::array<Anchor, 5> kSmallFaceAnchors{{{1.603231, 2.094468},
                                                   {6.041143, 7.080126},
                                                   {2.882459, 3.518061},
                                                   {4.266906, 5.178857},
                                                   {9.041765, 10.66308}}};

// A face centred on a black square as the package pads it (the larger half of the padding after the
// face), scaled to `size` and normalised for the landmark and recognition networks.
void centredNetworkInput(const cv::Mat& rgb, int size, cv::Mat& blob)
{
    const int side = std::max(rgb.cols, rgb.rows);
    const int difference = std::abs(rgb.cols - rgb.rows);
    const int before = difference - static_cast<int>(std::floor(difference * 0.5 + 0.5));
    squareNetworkInput(rgb, rgb.cols < rgb.rows ? 0 : before, rgb.cols < rgb.rows ? before : 0, side, size,
                       kFaceNormalisation, blob);
}

// dnn has no per-network setting: OpenCV's own count is lowered, once, unless someone lowered it first.
void useFewerThreadsThanCores()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const int cores = std::max(1, QThread::idealThreadCount());
        if (cv::getNumThreads() >= cores) {
            cv::setNumThreads(std::max(1, cores - 1));
        }
    });
}

float sigmoid(float x)
{
    return 1.0f / (1.0f + std::exp(-x));
}

double overlap(const QRectF& a, const QRectF& b)
{
    const auto common = a.intersected(b);
    const double shared = common.width() * common.height();
    const double total = a.width() * a.height() + b.width() * b.height() - shared;
    return total > 0 ? shared / total : 0;
}

// Greedy suppression by descending score; `threshold` is the largest overlap two kept boxes may have.
std::vector<std::size_t> suppress(const std::vector<QRectF>& boxes, const std::vector<float>& scores,
                                  double threshold)
{
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < scores.size(); ++i) {
        if (scores[i] > kMinScore) {
            order.push_back(i);
        }
    }
    std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return scores[a] > scores[b]; });
    std::vector<std::size_t> kept;
    for (const auto candidate : order) {
        if (kept.size() >= static_cast<std::size_t>(kMaxFaces)) {
            break;
        }
        const bool clear = std::none_of(kept.begin(), kept.end(), [&](auto k) {
            return overlap(boxes[candidate], boxes[k]) > threshold;
        });
        if (clear) {
            kept.push_back(candidate);
        }
    }
    return kept;
}

using Detection = ScoredBox;

// SSD-MobileNetV1: a MobileNet body, six box predictors and the decoding against its fixed anchors.
class FaceDetector
{
public:
    explicit FaceDetector(const WeightMap& w)
    {
        using N = LayerGraph::Node;
        auto pointwise = [&](N x, const std::string& prefix, int stride) {
            auto weights = ConvWeights::fromConv(weight(w, prefix + "_pointwise/weights"))
                               .addBias(weight(w, prefix + "_pointwise/convolution_bn_offset"));
            return m_graph.clip(m_graph.conv(x, weights, stride, Padding::same), 0, 6);
        };
        N x = pointwise(m_graph.input(), "MobilenetV1/Conv2d_0", 2);
        N conv11 = x;
        for (int i = 1; i <= 13; ++i) {
            const auto depthwise = "MobilenetV1/Conv2d_" + std::to_string(i) + "_depthwise";
            auto weights = ConvWeights::fromDepthwise(weight(w, depthwise + "/depthwise_weights"));
            weights.foldBatchNorm(weight(w, depthwise + "/BatchNorm/moving_mean"),
                                  weight(w, depthwise + "/BatchNorm/moving_variance"),
                                  weight(w, depthwise + "/BatchNorm/beta"),
                                  weight(w, depthwise + "/BatchNorm/gamma"), 0.0010000000474974513f);
            const int stride = (i == 2 || i == 4 || i == 6 || i == 12) ? 2 : 1;
            x = m_graph.clip(m_graph.conv(x, weights, stride, Padding::same), 0, 6);
            x = pointwise(x, "MobilenetV1/Conv2d_" + std::to_string(i), 1);
            if (i == 11) {
                conv11 = x;
            }
        }
        std::array<N, 8> extra{};
        N previous = x;
        for (int i = 0; i < 8; ++i) {
            previous = pointwise(previous, "Prediction/Conv2d_" + std::to_string(i), i % 2 == 1 ? 2 : 1);
            extra[static_cast<std::size_t>(i)] = previous;
        }
        const std::array<N, 6> sources{conv11, x, extra[1], extra[3], extra[5], extra[7]};
        for (int i = 0; i < 6; ++i) {
            const auto prefix = "Prediction/BoxPredictor_" + std::to_string(i);
            for (const char* part : {"/BoxEncodingPredictor", "/ClassPredictor"}) {
                auto weights = ConvWeights::fromConv(weight(w, prefix + part + "/weights"))
                                   .addBias(weight(w, prefix + part + "/biases"));
                m_graph.output(m_graph.conv(sources[static_cast<std::size_t>(i)], weights, 1, Padding::same));
            }
        }
        const auto& anchors = weight(w, "Output/extra_dim");
        if (anchors.shape.size() != 3 || anchors.shape[2] != 4) {
            throw ModelFileError("the detector's anchors are shaped otherwise");
        }
        m_anchors = anchors.values;
    }

    // The whole picture padded to a square, as the reference runs it. When that gives no usable face
    // (or always, for every placement), also the picture smaller in the middle of a wider canvas, and
    // the two placements' faces suppressed together: a face that fills the picture or runs past its
    // edges scores under 0.65 or not at all at the first placement (the network learnt faces with
    // room around them) and well above it at the second.
    std::vector<Detection> detect(const cv::Mat& rgb, FaceSearch search)
    {
        const auto fill = [&](const Placement& at, cv::Mat& input) {
            squareNetworkInput(rgb, at.top, at.left, at.side, kDetectorSize, kDetectorNormalisation, input);
        };
        fill(onSquare(rgb.size()), m_input);
        return detectFilled(rgb.size(), search, [&] { fill(centred(rgb.size()), m_centredInput); });
    }

    // The inputs of both placements, to be made from the rows of a picture of `picture` pixels; then
    // detectFilled() finds what detect() finds.
    std::array<NetworkInputRows, 2> inputRows(cv::Size picture)
    {
        const auto rows = [&](const Placement& at, cv::Mat& input) {
            return NetworkInputRows(picture, at.top, at.left, at.side, kDetectorSize,
                                    cv::Size(kDetectorSize, kDetectorSize), kDetectorNormalisation, input);
        };
        return {rows(onSquare(picture), m_input), rows(centred(picture), m_centredInput)};
    }

    // detect() once its inputs are made: the square's made already, and the centred one's made by
    // `fillCentred` when the search comes to need it, or made already when no such function is given.
    std::vector<Detection> detectFilled(cv::Size picture, FaceSearch search,
                                        const std::function<void()>& fillCentred = {})
    {
        std::vector<Detection> all = detectOnSquare(picture);
        if (search == FaceSearch::untilUsableFace &&
            std::any_of(all.begin(), all.end(), [](const Detection& d) { return d.score >= kUsableScore; })) {
            return all;
        }
        if (fillCentred) {
            fillCentred();
        }
        const auto zoomedOut = detectCentred(picture);
        all.insert(all.end(), zoomedOut.begin(), zoomedOut.end());
        std::vector<QRectF> boxes;
        std::vector<float> scores;
        for (const Detection& d : all) {
            boxes.push_back(d.box);
            scores.push_back(d.score);
        }
        std::vector<Detection> found;
        for (const auto i : suppress(boxes, scores, 0.5)) {
            found.push_back(all[i]);
        }
        return found;
    }

private:
    // Where a picture lies on a square the network scales to its input: at row `top`, column `left` of
    // a black square `side` pixels wide.
    struct Placement
    {
        int top = 0;
        int left = 0;
        int side = 0;
    };

    // The whole picture at the top left of its square.
    static Placement onSquare(cv::Size picture) { return {0, 0, std::max(picture.width, picture.height)}; }

    // The picture in the middle of a black square wider by kZoomOutCanvas.
    static Placement centred(cv::Size picture)
    {
        const int side =
            static_cast<int>(std::lround(std::max(picture.width, picture.height) * kZoomOutCanvas));
        return {(side - picture.height) / 2, (side - picture.width) / 2, side};
    }

    // Scores and boxes (relative to the network's square, y first) of every anchor.
    void run(const cv::Mat& input, std::vector<QRectF>& boxes, std::vector<float>& scores)
    {
        const auto outputs = m_graph.forward(input);
        // Flattened the way the reference does: row, column, anchor, then the values of one box.
        std::vector<std::array<float, 4>> encodings;
        for (std::size_t i = 0; i + 1 < outputs.size(); i += 2) {
            const auto& encoded = outputs[i];
            const auto& classes = outputs[i + 1];
            const int rows = encoded.size[2];
            const int columns = encoded.size[3];
            const int anchors = encoded.size[1] / 4;
            for (int y = 0; y < rows; ++y) {
                for (int x = 0; x < columns; ++x) {
                    for (int a = 0; a < anchors; ++a) {
                        std::array<float, 4> encoding{};
                        for (int k = 0; k < 4; ++k) {
                            encoding[static_cast<std::size_t>(k)] = encoded.ptr<float>(0, a * 4 + k, y)[x];
                        }
                        encodings.push_back(encoding);
                        scores.push_back(sigmoid(classes.ptr<float>(0, a * 3 + 1, y)[x]));
                    }
                }
            }
        }
        if (encodings.size() * 4 != m_anchors.size()) {
            throw ModelFileError("the detector's anchors do not fit its predictions");
        }
        boxes.resize(encodings.size());
        for (std::size_t i = 0; i < encodings.size(); ++i) {
            const float* anchor = &m_anchors[i * 4];
            const float height = anchor[2] - anchor[0];
            const float width = anchor[3] - anchor[1];
            const float centreY = anchor[0] + height / 2;
            const float centreX = anchor[1] + width / 2;
            const auto& e = encodings[i];
            const float halfHeight = std::exp(e[2] / 5) * height / 2;
            const float halfWidth = std::exp(e[3] / 5) * width / 2;
            const float y = e[0] / 10 * height + centreY;
            const float x = e[1] / 10 * width + centreX;
            boxes[i] = QRectF(QPointF(x - halfWidth, y - halfHeight), QPointF(x + halfWidth, y + halfHeight));
        }
    }

    // The boxes of the whole picture at the top left of its square, decoded as the reference decodes
    // them.
    std::vector<Detection> detectOnSquare(cv::Size picture)
    {
        const int side = onSquare(picture).side;
        std::vector<QRectF> boxes;
        std::vector<float> scores;
        run(m_input, boxes, scores);
        const double scale = static_cast<double>(kDetectorSize) / side;
        const double paddedX = kDetectorSize / std::round(picture.width * scale);
        const double paddedY = kDetectorSize / std::round(picture.height * scale);
        std::vector<Detection> found;
        for (const auto i : suppress(boxes, scores, 0.5)) {
            const auto& b = boxes[i];
            const double top = std::max(0.0, b.top()) * paddedY;
            const double bottom = std::min(1.0, b.bottom()) * paddedY;
            const double left = std::max(0.0, b.left()) * paddedX;
            const double right = std::min(1.0, b.right()) * paddedX;
            found.push_back({QRectF(left * picture.width, top * picture.height,
                                    (right - left) * picture.width, (bottom - top) * picture.height),
                             scores[i]});
        }
        return found;
    }

    // The boxes of the picture in the middle of its wider black square, in picture pixels, clipped to
    // the picture.
    std::vector<Detection> detectCentred(cv::Size picture)
    {
        const Placement at = centred(picture);
        std::vector<QRectF> boxes;
        std::vector<float> scores;
        run(m_centredInput, boxes, scores);
        const QRectF inside(0, 0, picture.width, picture.height);
        std::vector<Detection> found;
        for (const auto i : suppress(boxes, scores, 0.5)) {
            const auto& b = boxes[i];
            const QRectF box(b.left() * at.side - at.left, b.top() * at.side - at.top, b.width() * at.side,
                             b.height() * at.side);
            const QRectF clipped = box.intersected(inside);
            if (!clipped.isEmpty()) {
                found.push_back({clipped, scores[i]});
            }
        }
        return found;
    }

    LayerGraph m_graph;
    cv::Mat m_input;
    cv::Mat m_centredInput;
    std::vector<float> m_anchors;
};

// The tiny detector: a small separable-convolution network on a grid of 32-pixel cells.
class SmallFaceDetector
{
public:
    explicit SmallFaceDetector(const WeightMap& w)
    {
        auto x =
            m_graph.conv(m_graph.input(),
                         ConvWeights::fromConv(weight(w, "conv0/filters")).addBias(weight(w, "conv0/bias")),
                         1, Padding::valid);
        x = m_graph.relu(x, 0.10000000149011612f);
        for (int i = 1; i <= 5; ++i) {
            x = m_graph.maxPool(x, 2, 2, Padding::same);
            const auto prefix = "conv" + std::to_string(i);
            x = m_graph.conv(x, ConvWeights::fromDepthwise(weight(w, prefix + "/depthwise_filter")), 1,
                             Padding::one);
            x = m_graph.conv(x,
                             ConvWeights::fromConv(weight(w, prefix + "/pointwise_filter"))
                                 .addBias(weight(w, prefix + "/bias")),
                             1, Padding::valid);
            x = m_graph.relu(x, 0.10000000149011612f);
        }
        x = m_graph.maxPool(x, 2, 1, Padding::same);
        auto head = ConvWeights::fromConv(weight(w, "conv8/filters")).addBias(weight(w, "conv8/bias"));
        if (head.outputs() != static_cast<int>(kSmallFaceAnchors.size()) * 5) {
            throw ModelFileError("the tiny detector's head is shaped otherwise");
        }
        m_graph.output(m_graph.conv(x, head, 1, Padding::valid));
    }

    std::vector<Detection> detect(const cv::Mat& rgb)
    {
        const Scan scan = scanOf(rgb.size());
        scaledNetworkInput(rgb, 0, 0, scan.side, scan.size, scan.extent, kSmallFaceNormalisation, m_input);
        return detectFilled(rgb.size());
    }

    // The input, to be made from the rows of a picture of `picture` pixels; then detectFilled() finds
    // what detect() finds.
    NetworkInputRows inputRows(cv::Size picture)
    {
        const Scan scan = scanOf(picture);
        return NetworkInputRows(picture, 0, 0, scan.side, scan.size, scan.extent, kSmallFaceNormalisation,
                                m_input);
    }

    // detect() on the input made already.
    std::vector<Detection> detectFilled(cv::Size picture)
    {
        const Scan scan = scanOf(picture);
        const int size = scan.size;
        const double scale = static_cast<double>(size) / scan.side;
        const auto out = m_graph.forward(m_input).at(0);
        const double correctX = size / std::round(picture.width * scale);
        const double correctY = size / std::round(picture.height * scale);
        // Positions are relative to the whole square's grid, as the reference decodes them.
        const double cells = size / 32.0;
        std::vector<QRectF> boxes;
        std::vector<float> scores;
        for (int row = 0; row < out.size[2]; ++row) {
            for (int column = 0; column < out.size[3]; ++column) {
                for (std::size_t a = 0; a < kSmallFaceAnchors.size(); ++a) {
                    auto value = [&](int k) {
                        return out.ptr<float>(0, static_cast<int>(a) * 5 + k, row)[column];
                    };
                    const float score = sigmoid(value(4));
                    if (score <= kMinScore) {
                        continue;
                    }
                    const double centreX = (column + sigmoid(value(0))) / cells * correctX;
                    const double centreY = (row + sigmoid(value(1))) / cells * correctY;
                    const double width = std::exp(value(2)) * kSmallFaceAnchors[a].width / cells * correctX;
                    const double height = std::exp(value(3)) * kSmallFaceAnchors[a].height / cells * correctY;
                    boxes.emplace_back(centreX - width / 2, centreY - height / 2, width, height);
                    scores.push_back(score);
                }
            }
        }
        std::vector<Detection> found;
        for (const auto i : suppress(boxes, scores, 0.4)) {
            const auto& b = boxes[i];
            found.push_back({QRectF(b.x() * picture.width, b.y() * picture.height, b.width() * picture.width,
                                    b.height() * picture.height),
                             scores[i]});
        }
        return found;
    }

private:
    // How the picture is scanned: on the padded square of `side`, scaled to `size` (a multiple of 32),
    // of which only the `extent` of whole cells over the picture is run. The reference scans the whole
    // padded square; the cells over its black band find nothing, so they are left out (a third less
    // for a 3:2 photo).
    struct Scan
    {
        int side = 0;
        int size = 0;
        cv::Size extent;
    };

    static Scan scanOf(cv::Size picture)
    {
        const int side = std::max(picture.width, picture.height);
        const int size = std::min(kSmallFaceInputLimit, (side + 31) / 32 * 32);
        const double scale = static_cast<double>(size) / side;
        auto cover = [&](int length) {
            return std::min(size, (static_cast<int>(std::round(length * scale)) + 31) / 32 * 32);
        };
        return {side, size, cv::Size(cover(picture.width), cover(picture.height))};
    }

    LayerGraph m_graph;
    cv::Mat m_input;
};

// Separable convolutions in dense blocks of four, a pooled feature and a dense layer of 136 values.
class LandmarkNetwork
{
public:
    explicit LandmarkNetwork(const WeightMap& w)
    {
        using N = LayerGraph::Node;
        auto separable = [&](N x, const std::string& prefix, int stride) {
            x = m_graph.conv(x, ConvWeights::fromDepthwise(weight(w, prefix + "/depthwise_filter")), stride,
                             Padding::same);
            return m_graph.conv(x,
                                ConvWeights::fromConv(weight(w, prefix + "/pointwise_filter"))
                                    .addBias(weight(w, prefix + "/bias")),
                                1, Padding::valid);
        };
        N x = m_graph.input();
        for (int block = 0; block < 4; ++block) {
            const auto prefix = "dense" + std::to_string(block);
            N first = block == 0 ? m_graph.conv(x,
                                                ConvWeights::fromConv(weight(w, prefix + "/conv0/filters"))
                                                    .addBias(weight(w, prefix + "/conv0/bias")),
                                                2, Padding::same)
                                 : separable(x, prefix + "/conv0", 2);
            first = m_graph.relu(first);
            N sum = first;
            for (int i = 1; i <= 3; ++i) {
                const N in = i == 1 ? first : m_graph.relu(sum);
                sum = m_graph.add(sum, separable(in, prefix + "/conv" + std::to_string(i), 1));
            }
            x = m_graph.relu(sum);
        }
        x = m_graph.averagePool(x, 7, 2);
        auto fc = ConvWeights::fromDense(weight(w, "fc/weights")).addBias(weight(w, "fc/bias"));
        if (fc.outputs() != 136) {
            throw ModelFileError("the landmark network's output is shaped otherwise");
        }
        m_graph.output(m_graph.conv(x, fc, 1, Padding::valid));
    }

    // The 68 points of the face in `box`, in picture pixels.
    std::array<QPointF, 68> locate(const cv::Mat& rgb, const QRectF& box)
    {
        std::array<QPointF, 68> points{};
        const double x0 = std::max(box.x(), 0.0);
        const double y0 = std::max(box.y(), 0.0);
        const cv::Rect crop(static_cast<int>(std::floor(x0)), static_cast<int>(std::floor(y0)),
                            static_cast<int>(std::floor(std::min(box.right() - x0, rgb.cols - x0))),
                            static_cast<int>(std::floor(std::min(box.bottom() - y0, rgb.rows - y0))));
        if (crop.width <= 0 || crop.height <= 0) {
            return points;
        }
        const int w = crop.width;
        const int h = crop.height;
        const int side = std::max(w, h);
        centredNetworkInput(rgb(crop), kLandmarkSize, m_input);
        const auto out = m_graph.forward(m_input).at(0);
        const double scale = static_cast<double>(kLandmarkSize) / side;
        const auto scaledW = static_cast<float>(w * scale);
        const auto scaledH = static_cast<float>(h * scale);
        const auto padX = static_cast<float>(scaledW < scaledH ? std::abs(scaledW - scaledH) / 2.0 : 0.0);
        const auto padY = static_cast<float>(scaledH < scaledW ? std::abs(scaledW - scaledH) / 2.0 : 0.0);
        const float* values = out.ptr<float>();
        for (std::size_t i = 0; i < points.size(); ++i) {
            const auto rx = (values[2 * i] * kLandmarkSize - padX) / scaledW;
            const auto ry = (values[2 * i + 1] * kLandmarkSize - padY) / scaledH;
            points[i] = QPointF(static_cast<double>(rx) * w + box.x(), static_cast<double>(ry) * h + box.y());
        }
        return points;
    }

private:
    LayerGraph m_graph;
    cv::Mat m_input;
};

// A ResNet-34-like network with scale layers (folded into its convolutions) and a 128-value head.
class DescriptionNetwork
{
public:
    explicit DescriptionNetwork(const WeightMap& w)
    {
        using N = LayerGraph::Node;
        auto conv = [&](N x, const std::string& prefix, int stride, Padding padding, bool relu) {
            auto weights = ConvWeights::fromConv(weight(w, prefix + "/conv/filters"))
                               .addBias(weight(w, prefix + "/conv/bias"))
                               .scaleOutputs(weight(w, prefix + "/scale/weights").values,
                                             weight(w, prefix + "/scale/biases").values);
            const N out = m_graph.conv(x, weights, stride, padding);
            return relu ? m_graph.relu(out) : out;
        };
        // Sizes of the feature map along the way, for the zero padding the shortcut needs.
        int size = (kDescriptionSize - 7) / 2 + 1;
        N x = conv(m_graph.input(), "conv32_down", 2, Padding::valid, true);
        x = m_graph.maxPool(x, 3, 2, Padding::valid);
        size = (size - 3) / 2 + 1;
        int channels = 32;
        auto residual = [&](N in, const std::string& prefix) {
            const N out = conv(conv(in, prefix + "/conv1", 1, Padding::same, true), prefix + "/conv2", 1,
                               Padding::same, false);
            return m_graph.relu(m_graph.add(out, in));
        };
        auto residualDown = [&](N in, const std::string& prefix, int outChannels) {
            N out = conv(conv(in, prefix + "/conv1", 2, Padding::valid, true), prefix + "/conv2", 1,
                         Padding::same, false);
            const int convolved = (size - 3) / 2 + 1;
            const int pooledSize = size / 2;
            if (convolved != pooledSize) {
                out = m_graph.padEnd(out, 0, pooledSize - convolved, pooledSize - convolved);
            }
            N pooled = m_graph.averagePool(in, 2, 2);
            if (outChannels != channels) {
                pooled = m_graph.padEnd(pooled, outChannels - channels, 0, 0);
            }
            size = pooledSize;
            channels = outChannels;
            return m_graph.relu(m_graph.add(pooled, out));
        };
        for (const char* name : {"conv32_1", "conv32_2", "conv32_3"}) {
            x = residual(x, name);
        }
        x = residualDown(x, "conv64_down", 64);
        for (const char* name : {"conv64_1", "conv64_2", "conv64_3"}) {
            x = residual(x, name);
        }
        x = residualDown(x, "conv128_down", 128);
        for (const char* name : {"conv128_1", "conv128_2"}) {
            x = residual(x, name);
        }
        x = residualDown(x, "conv256_down", 256);
        for (const char* name : {"conv256_1", "conv256_2"}) {
            x = residual(x, name);
        }
        x = residualDown(x, "conv256_down_out", 256);
        x = m_graph.globalAverage(x);
        auto fc = ConvWeights::fromDense(weight(w, "fc"));
        if (fc.outputs() != kFaceDescriptionLength) {
            throw ModelFileError("the description network's output is shaped otherwise");
        }
        m_graph.output(m_graph.conv(x, fc, 1, Padding::valid));
    }

    std::array<float, kFaceDescriptionLength> describe(const cv::Mat& rgb)
    {
        centredNetworkInput(rgb, kDescriptionSize, m_input);
        const auto out = m_graph.forward(m_input).at(0);
        std::array<float, kFaceDescriptionLength> values{};
        std::copy_n(out.ptr<float>(), values.size(), values.begin());
        return values;
    }

private:
    LayerGraph m_graph;
    cv::Mat m_input;
};

std::array<float, kFaceDescriptionLength> readMeanDescription(const std::filesystem::path& file)
{
    std::string text;
    try {
        text = readDataFile(file, kStateFileLimit);
    } catch (const std::system_error& error) {
        throw ModelFileError(error.what());
    }
    if (sha256Hex(text) != kShippedFiles.at(file.filename().string())) {
        throw ModelFileError(file.string() + ": not the file shipped with the program");
    }
    std::array<float, kFaceDescriptionLength> mean{};
    try {
        const auto document = json::Document::parse(text);
        const auto values = json::ObjectReader(document.root(), "mean description").numberArray("mean");
        if (values.size() != mean.size()) {
            throw ModelFileError(file.string() + ": not 128 values");
        }
        std::transform(values.begin(), values.end(), mean.begin(),
                       [](double v) { return static_cast<float>(v); });
    } catch (const json::JsonDecodeError& error) {
        throw ModelFileError(file.string() + ": " + error.what());
    }
    return mean;
}

// The 8-bit RGB pixels of a picture, sharing the converted image's memory.
cv::Mat rgbPixels(const QImage& rgb)
{
    return cv::Mat(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.constBits()),
                   static_cast<std::size_t>(rgb.bytesPerLine()));
}

class ShippedFaceNetworks final : public FaceNetworks
{
public:
    ShippedFaceNetworks(const QString& folder, std::optional<std::array<float, kFaceDescriptionLength>> mean,
                        FaceSearch search = FaceSearch::untilUsableFace)
        : m_folder(folder.toStdString()), m_mean(std::move(mean)), m_search(search)
    {}

    std::vector<FaceCandidate> detect(const QImage& picture) override { return found(picture, true); }

    std::vector<FaceCandidate> detectBoxes(const QImage& picture) override { return found(picture, false); }

    std::vector<FaceCandidate> detectBoxesInRows(PictureRows& rows) override
    {
        const QSize size = rows.size();
        if (size.isEmpty()) {
            throw CatalogError(CatalogError::Case::format);
        }
        const cv::Size picture(size.width(), size.height());
        guarded([&] { loadDetectors(); });
        // Every input the detectors read, made in one pass over the rows as they come. What fails
        // here is no damaged model, and is passed on as it is.
        auto [square, centred] = m_detector->inputRows(picture);
        NetworkInputRows small = m_smallDetector->inputRows(picture);
        const uchar* previous = nullptr;
        for (int y = 0; y < picture.height; ++y) {
            const uchar* row = rows.next();
            for (NetworkInputRows* input : {&square, &centred, &small}) {
                input->add(y, row, previous);
            }
            previous = row;
        }
        if (!square.complete() || !centred.complete() || !small.complete()) {
            throw CatalogError(CatalogError::Case::format);
        }
        return guarded([&] {
            return candidates(withSmallFaces(m_detector->detectFilled(picture, m_search),
                                             m_smallDetector->detectFilled(picture)),
                              {});
        });
    }

    std::array<float, kFaceDescriptionLength> describe(const QImage& face) override
    {
        if (face.isNull()) {
            throw CatalogError(CatalogError::Case::format);
        }
        const auto rgb = face.convertToFormat(QImage::Format_RGB888);
        auto values = guarded([&] {
            loadDescriber();
            return m_describer->describe(rgbPixels(rgb));
        });
        // What every face's description shares is taken out whole: its component along the mean
        // descriptor, not only the mean itself. Forty faces show that direction better than how far
        // along it other people's faces lie (bench/README.md, "Faces on a labelled set").
        double along = 0;
        double meanSquares = 0;
        for (std::size_t i = 0; i < values.size(); ++i) {
            along += static_cast<double>(values[i]) * (*m_mean)[i];
            meanSquares += static_cast<double>((*m_mean)[i]) * (*m_mean)[i];
        }
        const double shared = along / meanSquares;
        double length = 0;
        for (std::size_t i = 0; i < values.size(); ++i) {
            values[i] = static_cast<float>(values[i] - shared * (*m_mean)[i]);
            length += static_cast<double>(values[i]) * values[i];
        }
        if (!(length > 0) || !std::isfinite(length)) {
            throw CatalogError(CatalogError::Case::format);
        }
        const auto norm = static_cast<float>(std::sqrt(length));
        for (auto& value : values) {
            value /= norm;
        }
        return values;
    }

private:
    std::vector<FaceCandidate> found(const QImage& picture, bool withLandmarks)
    {
        if (picture.isNull()) {
            throw CatalogError(CatalogError::Case::format);
        }
        const auto rgb = picture.convertToFormat(QImage::Format_RGB888);
        const auto pixels = rgbPixels(rgb);
        return guarded([&] {
            loadDetectors();
            return candidates(
                withSmallFaces(m_detector->detect(pixels, m_search), m_smallDetector->detect(pixels)),
                withLandmarks ? pixels : cv::Mat());
        });
    }

    // The detections as faces, with their landmarks placed on `pixels` unless it is empty.
    std::vector<FaceCandidate> candidates(const std::vector<Detection>& detections, const cv::Mat& pixels)
    {
        std::vector<FaceCandidate> faces;
        for (const auto& detection : detections) {
            FaceCandidate face;
            face.box = detection.box;
            face.confidence = detection.score;
            if (!pixels.empty()) {
                face.landmarks = m_landmarks->locate(pixels, detection.box);
            }
            faces.push_back(face);
        }
        return faces;
    }

    // A model that cannot be read or run is a damaged install: the user sees the missing-model text
    // and nothing is kept, so the next call reads the files again.
    template <typename Work> std::invoke_result_t<Work> guarded(Work&& work)
    {
        try {
            return work();
        } catch (const ModelFileError& error) {
            qCWarning(neuralLog) << "face model unusable:" << error.what();
        } catch (const cv::Exception& error) {
            qCWarning(neuralLog) << "face network failed:" << error.what();
        }
        m_detector.reset();
        m_smallDetector.reset();
        m_landmarks.reset();
        m_describer.reset();
        throw OrganizationError(kMissingModel);
    }

    WeightMap read(const char* name) const
    {
        return readTfjsModel(m_folder / (std::string(name) + "-weights_manifest.json"), kShippedFiles)
            .weights;
    }

    void loadDetectors()
    {
        if (m_detector && m_smallDetector && m_landmarks) {
            return;
        }
        useFewerThreadsThanCores();
        m_detector = std::make_unique<FaceDetector>(read("ssd_mobilenetv1_model"));
        m_smallDetector = std::make_unique<SmallFaceDetector>(read("tiny_face_detector_model"));
        m_landmarks = std::make_unique<LandmarkNetwork>(read("face_landmark_68_model"));
    }

    void loadDescriber()
    {
        if (m_describer && m_mean) {
            return;
        }
        useFewerThreadsThanCores();
        if (!m_mean) {
            m_mean = readMeanDescription(m_folder / "mean-descriptor.json");
        }
        m_describer = std::make_unique<DescriptionNetwork>(read("face_recognition_model"));
    }

    std::filesystem::path m_folder;
    std::unique_ptr<FaceDetector> m_detector;
    std::unique_ptr<SmallFaceDetector> m_smallDetector;
    std::unique_ptr<LandmarkNetwork> m_landmarks;
    std::unique_ptr<DescriptionNetwork> m_describer;
    std::optional<std::array<float, kFaceDescriptionLength>> m_mean;
    FaceSearch m_search;
};

} // namespace

std::vector<ScoredBox> withSmallFaces(std::vector<ScoredBox> found, const std::vector<ScoredBox>& small)
{
    const auto mainFaces = found.size();
    for (const ScoredBox& candidate : small) {
        const bool smallEnough = std::max(candidate.box.width(), candidate.box.height()) < kSmallFaceSide;
        const bool seen =
            std::any_of(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(mainFaces),
                        [&](const ScoredBox& face) {
                            return face.score >= kUsableScore && overlap(face.box, candidate.box) > 0.3;
                        });
        if (smallEnough && !seen) {
            found.push_back(candidate);
        }
    }
    return found;
}

std::vector<FaceCandidate> FaceNetworks::detectBoxesInRows(PictureRows& rows)
{
    const QSize size = rows.size();
    QImage picture(size, QImage::Format_RGB888);
    if (picture.isNull()) {
        throw CatalogError(CatalogError::Case::format);
    }
    for (int y = 0; y < size.height(); ++y) {
        std::memcpy(picture.scanLine(y), rows.next(), static_cast<std::size_t>(size.width()) * 3);
    }
    return detectBoxes(picture);
}

std::unique_ptr<FaceNetworks> makeFaceNetworks(const QString& modelFolder, FaceSearch search)
{
    return std::make_unique<ShippedFaceNetworks>(modelFolder, std::nullopt, search);
}

std::unique_ptr<FaceNetworks> makeFaceNetworks(const QString& modelFolder,
                                               const std::array<float, kFaceDescriptionLength>& mean)
{
    return std::make_unique<ShippedFaceNetworks>(modelFolder, mean);
}

} // namespace ulv::neural
