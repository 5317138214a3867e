/*
 * Runs the main face network on one or two square placements of a picture and turns its
 * predictions into boxes in picture pixels. The constructor builds the graph, whose outputs come
 * in pairs of boxes and classes in the order the stored anchors follow. An input is filled first,
 * either whole by detect() or row by row through inputRows(), and detectFilled() then runs it.
 * run() decodes the outputs against the anchors, and each placement has its own way back to the
 * picture. The inputs are members, so one detection must end before the next fills them.
 */
#include "media/neural/FaceDetector.h"

#include <algorithm>
#include <cmath>

namespace ulv::neural {

namespace {

constexpr int kDetectorSize = 512;
// The detector's second placement: the picture in the middle of a black canvas this much wider.
constexpr double kZoomOutCanvas = 1.6;

const Normalisation kDetectorNormalisation{{0, 0, 0}, 127.5f, 1};

} // namespace

FaceDetector::FaceDetector(const WeightMap& w)
{
    using N = LayerGraph::Node;
    auto pointwise = [&](N x, const std::string& prefix, int stride) {
        auto weights = ConvWeights::fromConv(weight(w, prefix + "_pointwise/weights"))
                           .addBias(weight(w, prefix + "_pointwise/convolution_bn_offset"));
        // Clipping to 0 to 6 is the activation of this network, used after the depthwise layers
        // too.
        return m_graph.clip(m_graph.conv(x, weights, stride, Padding::same), 0, 6);
    };
    N x = pointwise(m_graph.input(), "MobilenetV1/Conv2d_0", 2);
    N conv11 = x;
    for (int i = 1; i <= 13; ++i) {
        const auto depthwise = "MobilenetV1/Conv2d_" + std::to_string(i) + "_depthwise";
        auto weights = ConvWeights::fromDepthwise(weight(w, depthwise + "/depthwise_weights"));
        // Folding the batch normalisation into the filter leaves one convolution to run in place
        // of two layers.
        weights.foldBatchNorm(weight(w, depthwise + "/BatchNorm/moving_mean"),
                              weight(w, depthwise + "/BatchNorm/moving_variance"),
                              weight(w, depthwise + "/BatchNorm/beta"),
                              weight(w, depthwise + "/BatchNorm/gamma"), 0.0010000000474974513f);
        // With the halving of layer 0, an input of 512 is 256 wide, then 128, 64 and 32 after
        // layers 2, 4 and 6, and 16 after layer 12. Layer 11 is therefore the last at 32, and is
        // kept for the first predictor.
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
        // Odd layers halve the map again: from 16 to 8, 4, 2 and 1. These are the ones picked as
        // sources below.
        previous = pointwise(previous, "Prediction/Conv2d_" + std::to_string(i), i % 2 == 1 ? 2 : 1);
        extra[static_cast<std::size_t>(i)] = previous;
    }
    // From the finest map to the coarsest. The anchors are matched to predictions by position
    // alone, so this order may not change.
    const std::array<N, 6> sources{conv11, x, extra[1], extra[3], extra[5], extra[7]};
    for (int i = 0; i < 6; ++i) {
        const auto prefix = "Prediction/BoxPredictor_" + std::to_string(i);
        // Boxes before classes: run() reads the outputs two at a time in this order.
        for (const char* part : {"/BoxEncodingPredictor", "/ClassPredictor"}) {
            auto weights = ConvWeights::fromConv(weight(w, prefix + part + "/weights"))
                               .addBias(weight(w, prefix + part + "/biases"));
            m_graph.output(m_graph.conv(sources[static_cast<std::size_t>(i)], weights, 1, Padding::same));
        }
    }
    const auto& anchors = weight(w, "Output/extra_dim");
    // Four numbers an anchor, which run() steps through as one flat array.
    if (anchors.shape.size() != 3 || anchors.shape[2] != 4) {
        throw ModelFileError("the detector's anchors are shaped otherwise");
    }
    m_anchors = anchors.values;
}

std::vector<Detection> FaceDetector::detect(const cv::Mat& rgb, FaceSearch search)
{
    const auto fill = [&](const Placement& at, cv::Mat& input) {
        squareNetworkInput(rgb, at.top, at.left, at.side, kDetectorSize, kDetectorNormalisation, input);
    };
    fill(onSquare(rgb.size()), m_input);
    // The centred input is only made if the first placement does not settle the search, which
    // spares a scaling of the picture.
    return detectFilled(rgb.size(), search, [&] { fill(centred(rgb.size()), m_centredInput); });
}

std::array<NetworkInputRows, 2> FaceDetector::inputRows(cv::Size picture)
{
    const auto rows = [&](const Placement& at, cv::Mat& input) {
        return NetworkInputRows(picture, at.top, at.left, at.side, kDetectorSize,
                                cv::Size(kDetectorSize, kDetectorSize), kDetectorNormalisation, input);
    };
    // Both write into this object's inputs, so all rows must be in before detectFilled() is
    // called, and a new pair overwrites the old one's pixels.
    return {rows(onSquare(picture), m_input), rows(centred(picture), m_centredInput)};
}

std::vector<Detection> FaceDetector::detectFilled(cv::Size picture, FaceSearch search,
                                                  const std::function<void()>& fillCentred)
{
    std::vector<Detection> all = detectOnSquare(picture);
    // One usable face ends the search, and everything the first placement found is returned,
    // weaker faces included.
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
    // Each list is already free of duplicates within itself, but a face seen at both placements
    // stands in `all` twice; the higher score wins.
    for (const auto i : suppress(boxes, scores, 0.5)) {
        found.push_back(all[i]);
    }
    return found;
}

FaceDetector::Placement FaceDetector::onSquare(cv::Size picture)
{
    return {0, 0, std::max(picture.width, picture.height)};
}

FaceDetector::Placement FaceDetector::centred(cv::Size picture)
{
    // A picture of 1000 by 600 gets a side of 1600, with 500 black rows above it and 300 black
    // columns to its left.
    const int side = static_cast<int>(std::lround(std::max(picture.width, picture.height) * kZoomOutCanvas));
    return {(side - picture.height) / 2, (side - picture.width) / 2, side};
}

void FaceDetector::run(const cv::Mat& input, std::vector<QRectF>& boxes, std::vector<float>& scores)
{
    const auto outputs = m_graph.forward(input);
    // Flattened the way the reference does: row, column, anchor, then the values of one box.
    std::vector<std::array<float, 4>> encodings;
    for (std::size_t i = 0; i + 1 < outputs.size(); i += 2) {
        const auto& encoded = outputs[i];
        const auto& classes = outputs[i + 1];
        // The blobs are laid out as batch, channels, rows, columns, with the four values of each
        // anchor in neighbouring channels. A map with 24 box channels has 6 anchors at each
        // position.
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
                    // The class blob holds three values an anchor, of which the second is the
                    // score used here.
                    scores.push_back(sigmoid(classes.ptr<float>(0, a * 3 + 1, y)[x]));
                }
            }
        }
    }
    // Checked before decoding, as the loop below indexes the anchors by prediction.
    if (encodings.size() * 4 != m_anchors.size()) {
        throw ModelFileError("the detector's anchors do not fit its predictions");
    }
    boxes.resize(encodings.size());
    for (std::size_t i = 0; i < encodings.size(); ++i) {
        // An anchor is top, left, bottom, right, as fractions of the square.
        const float* anchor = &m_anchors[i * 4];
        const float height = anchor[2] - anchor[0];
        const float width = anchor[3] - anchor[1];
        const float centreY = anchor[0] + height / 2;
        const float centreX = anchor[1] + width / 2;
        const auto& e = encodings[i];
        // The centre moves by a fraction of the anchor's size and the size changes by an
        // exponential, so it stays positive. An anchor from 0.2 to 0.4 in height with e[0] = 1 and
        // e[2] = 0 moves its centre from 0.3 to 0.32 and gives a box from 0.22 to 0.42.
        const float halfHeight = std::exp(e[2] / 5) * height / 2;
        const float halfWidth = std::exp(e[3] / 5) * width / 2;
        const float y = e[0] / 10 * height + centreY;
        const float x = e[1] / 10 * width + centreX;
        boxes[i] = QRectF(QPointF(x - halfWidth, y - halfHeight), QPointF(x + halfWidth, y + halfHeight));
    }
}

std::vector<Detection> FaceDetector::detectOnSquare(cv::Size picture)
{
    const int side = onSquare(picture).side;
    const double scale = static_cast<double>(kDetectorSize) / side;
    const double scaledWidth = std::round(picture.width * scale);
    const double scaledHeight = std::round(picture.height * scale);
    // A picture over 1,024 times longer than it is high lies on less than half a row of the input: a
    // strip that thin holds no face, and the reference's decoding would divide by its rounded size.
    if (scaledWidth == 0 || scaledHeight == 0) {
        return {};
    }
    std::vector<QRectF> boxes;
    std::vector<float> scores;
    run(m_input, boxes, scores);
    // Turns fractions of the square into fractions of the picture. At 1000 by 600 the picture
    // covers 512 by 307 pixels, so paddedY is about 1.668: a height of 0.3 on the square is 0.5 of
    // the picture, or row 300.
    const double paddedX = kDetectorSize / scaledWidth;
    const double paddedY = kDetectorSize / scaledHeight;
    std::vector<Detection> found;
    for (const auto i : suppress(boxes, scores, 0.5)) {
        const auto& b = boxes[i];
        // Clamped to the square and not to the picture, so a box may reach into the black part
        // below or to the right of it.
        const double top = std::max(0.0, b.top()) * paddedY;
        const double bottom = std::min(1.0, b.bottom()) * paddedY;
        const double left = std::max(0.0, b.left()) * paddedX;
        const double right = std::min(1.0, b.right()) * paddedX;
        found.push_back({QRectF(left * picture.width, top * picture.height, (right - left) * picture.width,
                                (bottom - top) * picture.height),
                         scores[i]});
    }
    return found;
}

std::vector<Detection> FaceDetector::detectCentred(cv::Size picture)
{
    const Placement at = centred(picture);
    std::vector<QRectF> boxes;
    std::vector<float> scores;
    run(m_centredInput, boxes, scores);
    const QRectF inside(0, 0, picture.width, picture.height);
    std::vector<Detection> found;
    for (const auto i : suppress(boxes, scores, 0.5)) {
        const auto& b = boxes[i];
        // The square's fractions become its pixels, then the margin is taken off. With a side of
        // 1600 and a left margin of 300, 0.25 is column 400 of the square and 100 of the picture.
        const QRectF box(b.left() * at.side - at.left, b.top() * at.side - at.top, b.width() * at.side,
                         b.height() * at.side);
        const QRectF clipped = box.intersected(inside);
        // A box wholly in the black margin has nothing left after clipping and is dropped.
        if (!clipped.isEmpty()) {
            found.push_back({clipped, scores[i]});
        }
    }
    return found;
}

} // namespace ulv::neural
