/*
 * Finds small faces by running a convolutional network over a scaled copy of the picture and
 * turning its output grid into boxes in picture pixels. The geometry comes from scanOf(), worked
 * out afresh from the picture's size when the input is made and again when the output is decoded,
 * so both steps must be given the same size. The input lives in m_input: detect() fills it in one
 * go, while inputRows() lets a caller fill it row by row before calling detectFilled().
 */
#include "media/neural/SmallFaceDetector.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace ulv::neural {

namespace {

// The small-face pass scans at most this many pixels across (a multiple of 32): at 0.58 of a
// 2200-pixel picture it still finds nearly every face from 48 pixels up, at a third of the cost of
// the full resolution (whose first layer alone would hold 300 MB).
constexpr int kSmallFaceInputLimit = 1280;

// Black does not become zero: a red of 0 turns into (0 - 117.001) / 255, about -0.459, and the
// black padding with it.
const Normalisation kSmallFaceNormalisation{{117.001f, 114.697f, 97.404f}, 255, 0};

// A box size in cells of 32 input pixels, which the network's output stretches or shrinks.
struct Anchor
{
    double width;
    double height;
};
// The order is part of the network: entry a belongs to output channels a * 5 to a * 5 + 4.
constexpr std::array<Anchor, 5> kSmallFaceAnchors{{{1.603231, 2.094468},
                                                   {6.041143, 7.080126},
                                                   {2.882459, 3.518061},
                                                   {4.266906, 5.178857},
                                                   {9.041765, 10.66308}}};

} // namespace

SmallFaceDetector::SmallFaceDetector(const WeightMap& w)
{
    auto x = m_graph.conv(m_graph.input(),
                          ConvWeights::fromConv(weight(w, "conv0/filters")).addBias(weight(w, "conv0/bias")),
                          1, Padding::valid);
    x = m_graph.relu(x, 0.10000000149011612f);
    // Each pass halves the grid before its convolutions, so five passes make cells of 2^5 = 32
    // input pixels, the 32 that scanOf() and detectFilled() count with.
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
    // A step of 1 here keeps the grid at 32-pixel cells.
    x = m_graph.maxPool(x, 2, 1, Padding::same);
    auto head = ConvWeights::fromConv(weight(w, "conv8/filters")).addBias(weight(w, "conv8/bias"));
    // Five values for each of five anchors make 25 channels; detectFilled() indexes them without a
    // further test.
    if (head.outputs() != static_cast<int>(kSmallFaceAnchors.size()) * 5) {
        throw ModelFileError("the tiny detector's head is shaped otherwise");
    }
    m_graph.output(m_graph.conv(x, head, 1, Padding::valid));
}

std::vector<Detection> SmallFaceDetector::detect(const cv::Mat& rgb)
{
    const Scan scan = scanOf(rgb.size());
    if (scan.extent.empty()) {
        return {};
    }
    // The picture sits in the canvas's top-left corner, so decoded boxes need scaling but no
    // shift.
    scaledNetworkInput(rgb, 0, 0, scan.side, scan.size, scan.extent, kSmallFaceNormalisation, m_input);
    return detectFilled(rgb.size());
}

// The object returned writes into m_input through a pointer: this detector must stay in place
// while it is used, and another detect() in between would overwrite the rows.
std::optional<NetworkInputRows> SmallFaceDetector::inputRows(cv::Size picture)
{
    const Scan scan = scanOf(picture);
    if (scan.extent.empty()) {
        return std::nullopt;
    }
    return NetworkInputRows(picture, 0, 0, scan.side, scan.size, scan.extent, kSmallFaceNormalisation,
                            m_input);
}

// Every row must have been added by now, with the same `picture` as was given to inputRows().
std::vector<Detection> SmallFaceDetector::detectFilled(cv::Size picture)
{
    const Scan scan = scanOf(picture);
    if (scan.extent.empty()) {
        return {};
    }
    const int size = scan.size;
    const double scale = static_cast<double>(size) / scan.side;
    const auto out = m_graph.forward(m_input).at(0);
    // Turns fractions of the square into fractions of the picture. For 3000 x 2000 the scan is
    // 1280 and the scaled height 853, so correctX is 1 and correctY 1280 / 853, about 1.5.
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
                // The sigmoid keeps the centre within its own cell: column 20 of 40 with a raw 0
                // gives 20.5 / 40 = 0.5125 of the square.
                const double centreX = (column + sigmoid(value(0))) / cells * correctX;
                const double centreY = (row + sigmoid(value(1))) / cells * correctY;
                // A raw 0 gives the anchor's own size, and the exponential keeps any size
                // positive.
                const double width = std::exp(value(2)) * kSmallFaceAnchors[a].width / cells * correctX;
                const double height = std::exp(value(3)) * kSmallFaceAnchors[a].height / cells * correctY;
                boxes.emplace_back(centreX - width / 2, centreY - height / 2, width, height);
                scores.push_back(score);
            }
        }
    }
    std::vector<Detection> found;
    // The indexes serve both vectors, which therefore have to grow together above. Boxes are not
    // clipped, so one at an edge may reach outside the picture.
    for (const auto i : suppress(boxes, scores, 0.4)) {
        const auto& b = boxes[i];
        found.push_back({QRectF(b.x() * picture.width, b.y() * picture.height, b.width() * picture.width,
                                b.height() * picture.height),
                         scores[i]});
    }
    return found;
}

SmallFaceDetector::Scan SmallFaceDetector::scanOf(cv::Size picture)
{
    const int side = std::max(picture.width, picture.height);
    // Rounded up to whole cells, so a small picture is slightly enlarged: a side of 1000 gives
    // 1024.
    const int size = std::min(kSmallFaceInputLimit, (side + 31) / 32 * 32);
    const double scale = static_cast<double>(size) / side;
    // Whole cells over the picture's length at the scan's scale; none when that rounds to nothing,
    // as the reference's decoding would then divide by zero.
    auto cover = [&](int length) {
        // With side 3000 and size 1280, a length of 2000 scales to 853 and is covered by 27 cells,
        // 864 pixels. A length of 1 scales to 0 and gives 0, which makes the extent empty.
        return std::min(size, (static_cast<int>(std::round(length * scale)) + 31) / 32 * 32);
    };
    return {side, size, cv::Size(cover(picture.width), cover(picture.height))};
}

} // namespace ulv::neural
