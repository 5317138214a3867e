#pragma once

// Builds an OpenCV dnn network layer by layer from TensorFlow.js weights. The weights come in
// TensorFlow's channels-last layout and are turned into dnn's channels-first one here; batch norms
// and per-channel scales are folded into the convolution before it. Depth to space, which dnn lacks,
// is a small kernel of our own. One graph per network; not shared between threads.
//
// dnn itself is called from a module the first graph loads (DnnGraph.h), so that it is not loaded
// with the program.

#include "media/neural/TfjsModel.h"

#include <opencv2/core.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace ulv::neural {

// Convolution weights in dnn's layout (out, in / groups, height, width) with one bias per output.
struct ConvWeights
{
    cv::Mat filters;
    std::vector<float> bias;
    int groups = 1;

    // A TensorFlow conv2d kernel (height, width, in, out), without bias until one is added.
    static ConvWeights fromConv(const WeightTensor& kernel);
    // A depthwise kernel (height, width, channels, 1).
    static ConvWeights fromDepthwise(const WeightTensor& kernel);
    // A dense layer's matrix (in, out) as a 1 x 1 convolution.
    static ConvWeights fromDense(const WeightTensor& matrix);

    int outputs() const { return filters.size[0]; }
    ConvWeights& addBias(const WeightTensor& values);
    // Each output becomes output * scale + shift: a folded batch norm or scale layer.
    ConvWeights& scaleOutputs(const std::vector<float>& scale, const std::vector<float>& shift);
    // A batch norm after the convolution, folded in.
    ConvWeights& foldBatchNorm(const WeightTensor& mean, const WeightTensor& variance,
                               const WeightTensor& offset, const WeightTensor& gamma, float epsilon);
};

enum class Padding
{
    same,  // TensorFlow's: output size in / stride, the extra row and column at the end
    valid, // none
    one,   // one pixel on every side, for kernels of three after an explicit pad
};

class DnnGraph;

class LayerGraph
{
public:
    // A layer's first output.
    using Node = int;

    // Throws ModelFileError when the dnn module cannot be loaded.
    LayerGraph();
    LayerGraph(LayerGraph&&) noexcept;
    LayerGraph& operator=(LayerGraph&&) noexcept;
    ~LayerGraph();

    Node input() const { return 0; }

    Node conv(Node x, const ConvWeights& weights, int stride, Padding padding);
    Node relu(Node x, float negativeSlope = 0);
    Node clip(Node x, float low, float high);
    Node sigmoid(Node x);
    Node add(Node a, Node b);
    Node concat(const std::vector<Node>& parts);
    Node maxPool(Node x, int size, int stride, Padding padding);
    Node averagePool(Node x, int size, int stride);
    Node globalAverage(Node x);
    // Zeros after the end of each axis of a batch of one: channels, rows, columns.
    Node padEnd(Node x, int channels, int rows, int columns);
    // Each pixel repeated `factor` times across and down, or interpolated between its neighbours.
    Node upsample(Node x, int factor, bool bilinear);
    Node depthToSpace(Node x, int blockSize);

    // A point between layers where a pass may end early: `x` unchanged, after forward() has told its
    // callback, before the layers that read it run.
    Node stop(Node x);

    // Marks `node` as an output; forward() returns the outputs in marking order.
    void output(Node node);

    // Input: a batch of one, channels-first floats. Outputs in marking order. `atStop` is told at each
    // stop on this thread; what it throws ends the pass there and leaves forward(), and the graph
    // runs whole again on the next call.
    std::vector<cv::Mat> forward(const cv::Mat& input, const std::function<void()>& atStop = {});

private:
    std::unique_ptr<DnnGraph> m_graph;
};

// The dnn module the first graph loads, for programs that do not sit beside it nor in the build tree
// (a test of a missing module). No effect once a graph has loaded it.
void setDnnModule(const std::filesystem::path& module);

// Where the first graph looks for the dnn module when none was set: `beside`, next to the code that
// loads it (the program library in lib/ulv-fotos, installed or built), when it is there; otherwise
// `built`, where the build made it, but only for a program of the build tree (`executable` inside
// `buildTree`: a test, a benchmark). An installed program never loads code from the folder it was
// built in, which may since belong to anyone; it reports the module missing beside it instead.
std::filesystem::path dnnModuleLocation(const std::filesystem::path& beside,
                                        const std::filesystem::path& executable,
                                        const std::filesystem::path& buildTree,
                                        const std::filesystem::path& built);

// A picture (rows of pixels, any depth, one or more channels) as a network's input: floats, a batch
// of one, channels first, as dnn's blobFromImage makes it without scaling.
cv::Mat planarBlob(const cv::Mat& picture);

// Where a network built from a model file may end a pass early.
enum class PassStops
{
    none,
    beforeConvolutions, // a stop before each convolution: it changes no bit of the outputs
};

// A Keras "layers-model" (a model.json with a functional topology, one input, one output) made of
// Conv2D, Activation (relu, sigmoid, linear), LeakyReLU, ReLU, Add, Concatenate, UpSampling2D and
// DepthToSpace layers: the studio's super-resolution networks. Throws ModelFileError for any other
// layer.
LayerGraph buildLayersModel(const TfjsModel& model, PassStops stops = PassStops::none);

} // namespace ulv::neural
