// A made-up Keras model built through the layers-model reader and run on dnn, against a plain
// channels-last computation of the same layers: the layout change of every weight, TensorFlow's
// asymmetric "same" padding at stride 2, joins, sums, upsampling and depth to space. Also the
// studio's super-resolution model, when installed, loads and doubles a picture.

#include "media/neural/LayerGraph.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <sstream>

namespace ulv::test {
namespace {

using neural::buildLayersModel;
using neural::ModelFileError;
using neural::readTfjsModel;

// Channels-last feature map.
struct Map
{
    int height;
    int width;
    int channels;
    // Rows, then columns, then channels, the channel running fastest. In a map 5 wide with 2
    // channels, (y 1, x 2, c 1) is element (1 * 5 + 2) * 2 + 1 = 15.
    std::vector<float> v;
    float& at(int y, int x, int c) { return v[(static_cast<std::size_t>(y) * width + x) * channels + c]; }
    float at(int y, int x, int c) const
    {
        return v[(static_cast<std::size_t>(y) * width + x) * channels + c];
    }
};

// A square convolution kernel with one bias per output channel. The weights keep the Keras order,
// so they can go into the weights file as they are.
struct Kernel
{
    int size;
    int in;
    int out;
    std::vector<float> weights; // height, width, in, out
    std::vector<float> bias;
};

// Repeatable values from -1 to 1 in steps of 0.001, from a linear congruential generator whose
// unsigned arithmetic wraps by definition. The upper bits are used because the low ones repeat
// after short periods. Seed 7 starts with (52332 % 2001) / 1000 - 1 = -0.694.
std::vector<float> pseudoRandom(std::size_t count, unsigned seed)
{
    std::vector<float> values(count);
    for (auto& value : values) {
        seed = seed * 1103515245u + 12345u;
        value = static_cast<float>((seed >> 16) % 2001) / 1000.0f - 1.0f;
    }
    return values;
}

Kernel kernel(int size, int in, int out, unsigned seed)
{
    const auto count = static_cast<std::size_t>(size * size * in * out);
    // The bias takes the next seed, so seeds passed by callers should differ by more than one to
    // keep kernels and biases distinct.
    return {size, in, out, pseudoRandom(count, seed), pseudoRandom(static_cast<std::size_t>(out), seed + 1)};
}

// TensorFlow's "same": output ceil(in / stride), the odd padding pixel at the end.
Map convSame(const Map& x, const Kernel& k, int stride, bool relu)
{
    Map y{(x.height + stride - 1) / stride, (x.width + stride - 1) / stride, k.out, {}};
    y.v.assign(static_cast<std::size_t>(y.height * y.width * y.channels), 0.0f);
    // Halving rounds down, which leaves an odd pixel for the end. A 3x3 kernel at stride 2 on 4
    // rows needs (2 - 1) * 2 + 3 - 4 = 1 row, so none goes before and one after; on 5 columns it
    // needs 2, one on each side. The max covers a 1x1 kernel at stride 2, where the total can be
    // negative.
    const int padY = std::max(0, (y.height - 1) * stride + k.size - x.height) / 2;
    const int padX = std::max(0, (y.width - 1) * stride + k.size - x.width) / 2;
    for (int oy = 0; oy < y.height; ++oy) {
        for (int ox = 0; ox < y.width; ++ox) {
            for (int o = 0; o < k.out; ++o) {
                double sum = k.bias[static_cast<std::size_t>(o)];
                for (int ky = 0; ky < k.size; ++ky) {
                    for (int kx = 0; kx < k.size; ++kx) {
                        const int iy = oy * stride + ky - padY;
                        const int ix = ox * stride + kx - padX;
                        // Skipping a position outside the map is the same as padding with zeros.
                        if (iy < 0 || ix < 0 || iy >= x.height || ix >= x.width) {
                            continue;
                        }
                        for (int i = 0; i < k.in; ++i) {
                            sum +=
                                x.at(iy, ix, i) *
                                k.weights[((static_cast<std::size_t>(ky) * k.size + kx) * k.in + i) * k.out +
                                          o];
                        }
                    }
                }
                // The activation comes last, after the bias is in the sum.
                y.at(oy, ox, o) = relu ? std::max(0.0f, static_cast<float>(sum)) : static_cast<float>(sum);
            }
        }
    }
    return y;
}

// The raw bytes of the floats in the host's order, the form in which the weights file holds them.
std::string floats(const std::vector<float>& values)
{
    std::string bytes(values.size() * sizeof(float), '\0');
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// One Conv2D entry of the model's layer list. The name does double duty: later layers refer to it
// as their input, and the manifest's "name/kernel" and "name/bias" entries use it too. Padding and
// bias are fixed to what convSame computes.
std::string convLayer(const char* name, const Kernel& k, int stride, const char* activation,
                      const char* input)
{
    std::ostringstream json;
    json << R"({"class_name":"Conv2D","config":{"name":")" << name << R"(","filters":)" << k.out
         << R"(,"kernel_size":[)" << k.size << "," << k.size << R"(],"strides":[)" << stride << "," << stride
         << R"(],"padding":"same","activation":")" << activation
         << R"(","use_bias":true},"inbound_nodes":[[[")" << input << R"(",0,0,{}]]]})";
    return json.str();
}

TEST(LayerGraphTest, LayersModelMatchesAChannelsLastComputation)
{
    const Map input{4, 5, 2, pseudoRandom(40, 7)};
    // The channel counts have to chain: c1 turns 2 into 4, the join makes 2 + 4 = 6, and c2 and c3
    // both give 8 so that they can be added. Those 8 are 2 output channels times a 2x2 block.
    const auto k1 = kernel(3, 2, 4, 11);
    const auto k2 = kernel(3, 6, 8, 23);
    const auto k3 = kernel(1, 6, 8, 31);

    // in -> c1 (relu) -> join [in, c1] -> c2 (3x3, stride 2) + c3 (1x1, stride 2) -> upsample x2
    // -> depth to space x2
    const auto c1 = convSame(input, k1, 1, true);
    // Filled by push_back, so the loops must run in Map's own order. The input's channels come
    // before c1's, as the join lists them in the model below.
    Map joined{4, 5, 6, {}};
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 5; ++x) {
            for (int c = 0; c < 2; ++c) {
                joined.v.push_back(input.at(y, x, c));
            }
            for (int c = 0; c < 4; ++c) {
                joined.v.push_back(c1.at(y, x, c));
            }
        }
    }
    const auto c2 = convSame(joined, k2, 2, false);
    const auto c3 = convSame(joined, k3, 2, false);
    // c2 is 2 x 3 x 8; upsampling makes it 4 x 6 x 8 and depth to space 8 x 12 x 2, hence the
    // factor 4 on each side.
    Map expected{c2.height * 4, c2.width * 4, 2, {}};
    expected.v.assign(static_cast<std::size_t>(expected.height * expected.width * 2), 0.0f);
    for (int y = 0; y < expected.height; ++y) {
        for (int x = 0; x < expected.width; ++x) {
            for (int c = 0; c < 2; ++c) {
                // Depth to space: block (y % 2, x % 2) of the upsampled map's channel group.
                const int channel = ((y % 2) * 2 + (x % 2)) * 2 + c;
                // Undoes the two enlargements in reverse order: the first halving leaves depth to
                // space, the second, in the indices below, leaves the nearest upsampling. For y 5,
                // x 2, c 1 the channel is (1 * 2 + 0) * 2 + 1 = 5, the upsampled pixel (2, 1) and
                // the summed pixel (1, 0).
                const int uy = y / 2;
                const int ux = x / 2;
                expected.at(y, x, c) = c2.at(uy / 2, ux / 2, channel) + c3.at(uy / 2, ux / 2, channel);
            }
        }
    }

    TempDir temp;
    // The same network as above, written as Keras layers. Each layer names its inputs in
    // inbound_nodes, and the order within the join decides the channel order.
    const std::string layers =
        std::string(R"([{"class_name":"InputLayer","config":{"name":"in"},"inbound_nodes":[]},)") +
        convLayer("c1", k1, 1, "relu", "in") + "," +
        R"({"class_name":"Concatenate","config":{"name":"join","axis":-1},"inbound_nodes":[[["in",0,0,{}],["c1",0,0,{}]]]},)" +
        convLayer("c2", k2, 2, "linear", "join") + "," + convLayer("c3", k3, 2, "linear", "join") + "," +
        R"({"class_name":"Add","config":{"name":"sum"},"inbound_nodes":[[["c2",0,0,{}],["c3",0,0,{}]]]},)" +
        R"({"class_name":"UpSampling2D","config":{"name":"up","size":[2,2],"interpolation":"nearest"},"inbound_nodes":[[["sum",0,0,{}]]]},)" +
        R"({"class_name":"DepthToSpace","config":{"name":"d2s","block_size":2},"inbound_nodes":[[["up",0,0,{}]]]}])";
    std::string weights;
    std::string entries;
    // The manifest gives no offsets: a tensor's place in w.bin follows from the sizes of those
    // before it. Bytes and entries are therefore appended in one loop, kernel before bias in both.
    for (const auto& [name, k] : {std::pair{"c1", k1}, std::pair{"c2", k2}, std::pair{"c3", k3}}) {
        weights += floats(k.weights) + floats(k.bias);
        entries += std::string(entries.empty() ? "" : ",") + R"({"name":")" + name +
                   R"(/kernel","dtype":"float32","shape":[)" + std::to_string(k.size) + "," +
                   std::to_string(k.size) + "," + std::to_string(k.in) + "," + std::to_string(k.out) +
                   R"(]},{"name":")" + name + R"(/bias","dtype":"float32","shape":[)" +
                   std::to_string(k.out) + "]}";
    }
    writeFile(
        temp / "model.json",
        R"({"format":"layers-model","modelTopology":{"model_config":{"class_name":"Functional","config":{"layers":)" +
            layers + R"(}}},"weightsManifest":[{"paths":["w.bin"],"weights":[)" + entries + "]}]}");
    writeFile(temp / "w.bin", weights);

    auto graph = buildLayersModel(readTfjsModel(temp / "model.json"));
    // dnn takes channels first, so the same values are laid out as batch, channels, rows, columns.
    cv::Mat blob(std::vector<int>{1, 2, 4, 5}, CV_32F);
    for (int c = 0; c < 2; ++c) {
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 5; ++x) {
                blob.ptr<float>(0, c, y)[x] = input.at(y, x, c);
            }
        }
    }
    const auto out = graph.forward(blob).at(0);
    // These stop the test on a wrong shape, since the loops below index the output by the expected
    // sizes.
    ASSERT_EQ(out.dims, 4);
    ASSERT_EQ(out.size[1], 2);
    ASSERT_EQ(out.size[2], expected.height);
    ASSERT_EQ(out.size[3], expected.width);
    for (int c = 0; c < 2; ++c) {
        for (int y = 0; y < expected.height; ++y) {
            for (int x = 0; x < expected.width; ++x) {
                // The plain computation sums in double and the network works on floats, so the
                // values are compared with a small tolerance.
                EXPECT_NEAR(out.ptr<float>(0, c, y)[x], expected.at(y, x, c), 1e-4)
                    << c << "," << y << "," << x;
            }
        }
    }
}

TEST(LayerGraphTest, UnknownLayerIsRefused)
{
    TempDir temp;
    writeFile(temp / "model.json", R"({"modelTopology":{"model_config":{"config":{"layers":[
        {"class_name":"InputLayer","config":{"name":"in"},"inbound_nodes":[]},
        {"class_name":"Lambda","config":{"name":"l"},"inbound_nodes":[[["in",0,0,{}]]]}]}}},"weightsManifest":[]})");
    // The layer's input does resolve, which leaves its class as the thing to refuse. Reading and
    // building are both inside the expectation, so either may throw.
    EXPECT_THROW(buildLayersModel(readTfjsModel(temp / "model.json")), ModelFileError);
}

// Weights whose values do not fill the shape the builder reads them by (a manifest whose shape
// wrapped around, a tensor put together by hand) are refused instead of read past their end.
struct MisfitCase
{
    // Becomes part of the test's name, so it must be unique in the list and hold only letters,
    // digits and underscores.
    const char* name;
    // A plain function pointer, which lets one test body run all three builders.
    neural::ConvWeights (*build)(const neural::WeightTensor&);
    neural::WeightTensor tensor;
};

// GoogleTest finds this through the parameter's namespace and prints the name instead of the raw
// bytes of the struct.
void PrintTo(const MisfitCase& c, std::ostream* out)
{
    *out << c.name;
}

class MisfitWeightTest : public ::testing::TestWithParam<MisfitCase>
{};

TEST_P(MisfitWeightTest, IsRefused)
{
    EXPECT_THROW(GetParam().build(GetParam().tensor), ModelFileError);
}

// The shapes ask for 72, 4, 2^64, 0, 72 and 32768 values and get 5, 9, 1, 0, 9 and 128. The
// product 65536^4 wraps to 0 in 64 bits, so a plain multiplication would not show how large the
// shape is. In ConvEmptySide the counts agree at 0, so the zero side itself has to be refused. The
// last argument names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Builders, MisfitWeightTest,
    ::testing::Values(
        MisfitCase{"ConvFewerValues", &neural::ConvWeights::fromConv, {{3, 3, 2, 4}, std::vector<float>(5)}},
        MisfitCase{"ConvMoreValues", &neural::ConvWeights::fromConv, {{1, 1, 2, 2}, std::vector<float>(9)}},
        MisfitCase{"ConvWrappedShape",
                   &neural::ConvWeights::fromConv,
                   {{65536, 65536, 65536, 65536}, std::vector<float>(1)}},
        MisfitCase{"ConvEmptySide", &neural::ConvWeights::fromConv, {{3, 0, 2, 4}, {}}},
        MisfitCase{"DepthwiseFewerValues",
                   &neural::ConvWeights::fromDepthwise,
                   {{3, 3, 8, 1}, std::vector<float>(9)}},
        MisfitCase{
            "DenseFewerValues", &neural::ConvWeights::fromDense, {{256, 128}, std::vector<float>(128)}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(LayerGraphTest, SuperResolutionModelDoublesAPicture)
{
    // The model is looked for in a package folder next to the face package.
    const std::filesystem::path model = std::filesystem::path(ULV_TEST_FACE_PACKAGE).parent_path() /
                                        "upscalerjs-esrgan-medium-1.0.0/models/x2/model.json";
    if (!std::filesystem::exists(model)) {
        GTEST_SKIP() << "The super-resolution model is not installed; scripts/install-deps.sh fetches it.";
    }
    auto graph = buildLayersModel(readTfjsModel(model));
    // A soft gradient, in the 0 to 1 range the model takes.
    cv::Mat blob(std::vector<int>{1, 3, 24, 32}, CV_32F);
    for (int c = 0; c < 3; ++c) {
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 32; ++x) {
                // x + y reaches at most 31 + 23 = 54, so the values run from 0.2 to 0.8. The three
                // channels are equal, which makes the picture grey.
                blob.ptr<float>(0, c, y)[x] = 0.2f + 0.6f * static_cast<float>(x + y) / 54.0f;
            }
        }
    }
    const auto out = graph.forward(blob).at(0);
    // The sizes are checked before the output is read: 24 x 32 must have become 48 x 64.
    ASSERT_EQ(out.size[1], 3);
    ASSERT_EQ(out.size[2], 48);
    ASSERT_EQ(out.size[3], 64);
    // Away from the border, the doubled picture keeps the gradient it was given.
    for (int y = 8; y < 40; y += 7) {
        // The steps of 7 and 9 give both even and odd positions, and keep at least 8 output
        // pixels, 4 of the input, from each edge.
        for (int x = 8; x < 56; x += 9) {
            // Integer halves lead back to the input pixel: y 15, x 17 gives 8 + 7 = 15 and about
            // 0.367. Neighbouring input pixels differ by only 0.6 / 54, about 0.011, so where
            // exactly the model places its samples matters little against the tolerance of 0.08.
            const float given = 0.2f + 0.6f * static_cast<float>(x / 2 + y / 2) / 54.0f;
            EXPECT_NEAR(out.ptr<float>(0, 1, y)[x], given, 0.08) << y << "," << x;
        }
    }
}

} // namespace
} // namespace ulv::test
