/*
 * Builds two face networks as layer graphs from named weights and runs each on one face crop. Both
 * constructors add the nodes in the order the data flows and check the length of the last layer,
 * since the results are later read through a bare pointer. At run time both classes pad the crop
 * to a centred square with centredNetworkInput(), forward it and read the first output. The
 * landmark network must also undo that padding to place its points in the picture.
 */
#include "media/neural/FaceCropNetworks.h"

#include "media/neural/NetworkInput.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace ulv::neural {

namespace {

constexpr int kLandmarkSize = 112;
constexpr int kDescriptionSize = 150;

const Normalisation kFaceNormalisation{{122.782f, 117.001f, 104.298f}, 255, 0};

// A face centred on a black square as the package pads it (the larger half of the padding after the
// face), scaled to `size` and normalised for the landmark and recognition networks.
void centredNetworkInput(const cv::Mat& rgb, int size, cv::Mat& blob)
{
    const int side = std::max(rgb.cols, rgb.rows);
    const int difference = std::abs(rgb.cols - rgb.rows);
    // The rounded half goes after the face and what is left before it. A crop of 100 by 61 has a
    // difference of 39: floor(19.5 + 0.5) = 20 rows below, 19 above.
    const int before = difference - static_cast<int>(std::floor(difference * 0.5 + 0.5));
    // The offsets are top, then left. A tall crop is moved right and a wide one down, so one of
    // the two is always 0.
    squareNetworkInput(rgb, rgb.cols < rgb.rows ? 0 : before, rgb.cols < rgb.rows ? before : 0, side, size,
                       kFaceNormalisation, blob);
}

} // namespace

LandmarkNetwork::LandmarkNetwork(const WeightMap& w)
{
    using N = LayerGraph::Node;
    // A depthwise filter per channel, then a 1 by 1 convolution that mixes the channels. The
    // stride belongs to the first half and the bias to the second, with no activation between
    // them.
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
        // The first block reads the picture itself through a full convolution; the later ones
        // start with a separable one. Each halves the map: 112 to 56, 28, 14 and 7.
        N first = block == 0 ? m_graph.conv(x,
                                            ConvWeights::fromConv(weight(w, prefix + "/conv0/filters"))
                                                .addBias(weight(w, prefix + "/conv0/bias")),
                                            2, Padding::same)
                             : separable(x, prefix + "/conv0", 2);
        first = m_graph.relu(first);
        N sum = first;
        // `sum` is kept before activation and grows by one convolution a turn, while each
        // convolution reads the activated sum so far. The first reads `first` directly because it
        // has been through relu already.
        for (int i = 1; i <= 3; ++i) {
            const N in = i == 1 ? first : m_graph.relu(sum);
            sum = m_graph.add(sum, separable(in, prefix + "/conv" + std::to_string(i), 1));
        }
        x = m_graph.relu(sum);
    }
    // The map is 7 by 7 here, so this pooling leaves a single position and the dense layer can run
    // as a 1 by 1 convolution.
    x = m_graph.averagePool(x, 7, 2);
    auto fc = ConvWeights::fromDense(weight(w, "fc/weights")).addBias(weight(w, "fc/bias"));
    // An x and a y for each of 68 points; locate() reads that many values without a further check.
    if (fc.outputs() != 136) {
        throw ModelFileError("the landmark network's output is shaped otherwise");
    }
    m_graph.output(m_graph.conv(x, fc, 1, Padding::valid));
}

std::array<QPointF, 68> LandmarkNetwork::locate(const cv::Mat& rgb, const QRectF& box)
{
    std::array<QPointF, 68> points{};
    const double x0 = std::max(box.x(), 0.0);
    const double y0 = std::max(box.y(), 0.0);
    // The size is measured from the clamped corner, so a part of the box outside the picture is
    // cut off: a box from -10 to 40 gives a crop 40 wide.
    const cv::Rect crop(static_cast<int>(std::floor(x0)), static_cast<int>(std::floor(y0)),
                        static_cast<int>(std::floor(std::min(box.right() - x0, rgb.cols - x0))),
                        static_cast<int>(std::floor(std::min(box.bottom() - y0, rgb.rows - y0))));
    // Nothing of the box lies on the picture: the points stay at (0, 0) and the network is not
    // run.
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
    // Undoes the centring. A crop of 60 by 120 is scaled to 56 by 112, with padX 28 and padY 0; a
    // network x of 0.5 is pixel 56, and (56 - 28) / 56 puts it halfway across the crop.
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

DescriptionNetwork::DescriptionNetwork(const WeightMap& w)
{
    using N = LayerGraph::Node;
    // The scale layer's weights and biases are folded in after the convolution's own bias, the
    // order in which the layers would run, and relu comes last. Branches that end in a sum ask for
    // no relu, as it is applied after the addition.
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
    // `size` is 72 after this convolution, and 35 after the pooling below: (72 - 3) / 2 + 1. It
    // has to follow each layer that shrinks the map.
    N x = conv(m_graph.input(), "conv32_down", 2, Padding::valid, true);
    x = m_graph.maxPool(x, 3, 2, Padding::valid);
    size = (size - 3) / 2 + 1;
    int channels = 32;
    auto residual = [&](N in, const std::string& prefix) {
        const N out = conv(conv(in, prefix + "/conv1", 1, Padding::same, true), prefix + "/conv2", 1,
                           Padding::same, false);
        return m_graph.relu(m_graph.add(out, in));
    };
    // Halves the map on both branches and adds them, which needs equal shapes. It reads and
    // updates `size` and `channels`, so the calls must stand in the order of the graph.
    auto residualDown = [&](N in, const std::string& prefix, int outChannels) {
        N out = conv(conv(in, prefix + "/conv1", 2, Padding::valid, true), prefix + "/conv2", 1,
                     Padding::same, false);
        const int convolved = (size - 3) / 2 + 1;
        const int pooledSize = size / 2;
        // The unpadded convolution can come out one smaller than the pooled shortcut. A map of 35
        // gives 17 on both; a map of 8 gives 3 against 4, so one row and one column of zeros are
        // added.
        if (convolved != pooledSize) {
            out = m_graph.padEnd(out, 0, pooledSize - convolved, pooledSize - convolved);
        }
        N pooled = m_graph.averagePool(in, 2, 2);
        // The shortcut has no weights of its own: channels it lacks are filled with zeros, 32 of
        // them on the way from 32 to 64.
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
    // The maps have gone from 35 to 17, 8 and 4, and end here at 2; the global average then leaves
    // one value a channel.
    x = residualDown(x, "conv256_down_out", 256);
    x = m_graph.globalAverage(x);
    auto fc = ConvWeights::fromDense(weight(w, "fc"));
    // describe() copies exactly this many values from the output.
    if (fc.outputs() != kFaceDescriptionLength) {
        throw ModelFileError("the description network's output is shaped otherwise");
    }
    m_graph.output(m_graph.conv(x, fc, 1, Padding::valid));
}

std::array<float, kFaceDescriptionLength> DescriptionNetwork::describe(const cv::Mat& rgb)
{
    centredNetworkInput(rgb, kDescriptionSize, m_input);
    const auto out = m_graph.forward(m_input).at(0);
    std::array<float, kFaceDescriptionLength> values{};
    std::copy_n(out.ptr<float>(), values.size(), values.begin());
    return values;
}

} // namespace ulv::neural
