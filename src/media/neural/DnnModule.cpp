// The dnn module: the networks' layers built in OpenCV's dnn (media/neural/DnnGraph.h). Built as a
// module of its own that links dnn, and loaded by LayerGraph when it first builds a network.

#include "media/neural/DnnGraph.h"

#include <opencv2/dnn.hpp>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace ulv::neural {

namespace {

// TensorFlow's depth_to_space on channels-first data: block (i, j) of each output pixel comes from
// channel group i * block + j.
class DepthToSpaceLayer final : public cv::dnn::Layer
{
public:
    // The `get` without a default throws when "block_size" is absent, so a layer of this type must
    // be created with that parameter, as OpenCvGraph::depthToSpace does.
    explicit DepthToSpaceLayer(const cv::dnn::LayerParams& params)
        : cv::dnn::Layer(params), m_block(params.get<int>("block_size"))
    {}

    static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params)
    {
        return cv::makePtr<DepthToSpaceLayer>(params);
    }

    // Shapes are batch, channels, rows, columns. With a block of 2, an input of 1 x 12 x 5 x 7
    // becomes 1 x 3 x 10 x 14: the channels shrink by the block squared and each side grows by the
    // block.
    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int,
                         std::vector<cv::dnn::MatShape>& outputs,
                         std::vector<cv::dnn::MatShape>&) const override
    {
        const auto& in = inputs.at(0);
        // A channel count that the squared block does not divide throws cv::Exception here, before
        // forward() could index channel groups that do not exist.
        CV_Assert(in.size() == 4 && in[1] % (m_block * m_block) == 0);
        outputs.assign(
            1, cv::dnn::MatShape{in[0], in[1] / (m_block * m_block), in[2] * m_block, in[3] * m_block});
        // False tells dnn that the output may not share the input's memory. forward() scatters
        // values to other positions, so working in place would overwrite input still to be read.
        return false;
    }

    void forward(cv::InputArrayOfArrays inputsArray, cv::OutputArrayOfArrays outputsArray,
                 cv::OutputArrayOfArrays) override
    {
        std::vector<cv::Mat> inputs;
        std::vector<cv::Mat> outputs;
        inputsArray.getMatVector(inputs);
        outputsArray.getMatVector(outputs);
        const auto& in = inputs.at(0);
        auto& out = outputs.at(0);
        const int batch = in.size[0];
        const int channels = out.size[1];
        const int rows = in.size[2];
        const int columns = in.size[3];
        for (int n = 0; n < batch; ++n) {
            for (int c = 0; c < channels; ++c) {
                for (int i = 0; i < m_block; ++i) {
                    for (int j = 0; j < m_block; ++j) {
                        // With a block of 2 and 3 output channels, i = 1, j = 0, c = 2 gives (1 *
                        // 2 + 0) * 3 + 2 = 8: input channel 8 fills the odd rows and even columns
                        // of output channel 2.
                        const int source = (i * m_block + j) * channels + c;
                        for (int y = 0; y < rows; ++y) {
                            const float* from = in.ptr<float>(n, source, y);
                            // Input row y lands on output row y * m_block + i, and the inner loop
                            // writes every m_block-th column from j on. Over all i and j each
                            // output pixel is written exactly once. Both blobs are read as 32-bit
                            // floats.
                            float* to = out.ptr<float>(n, c, y * m_block + i);
                            for (int x = 0; x < columns; ++x) {
                                to[x * m_block + j] = from[x];
                            }
                        }
                    }
                }
            }
        }
    }

private:
    int m_block;
};

// The callback of the pass that runs on this thread: dnn runs the layers one after another on the
// thread that called forward().
thread_local const std::function<void()>* t_atStop = nullptr;

// A stop of the pass (LayerGraph::stop): tells the running pass's callback, whose exception leaves
// dnn's forward() from here, and hands its input on untouched (in place when dnn lets it).
class StopLayer final : public cv::dnn::Layer
{
public:
    explicit StopLayer(const cv::dnn::LayerParams& params) : cv::dnn::Layer(params) {}

    static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params)
    {
        return cv::makePtr<StopLayer>(params);
    }

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int,
                         std::vector<cv::dnn::MatShape>& outputs,
                         std::vector<cv::dnn::MatShape>&) const override
    {
        outputs.assign(1, inputs.at(0));
        // True lets dnn give the output the input's own buffer, which makes a stop free of
        // copying; forward() copes with either choice.
        return true;
    }

    void forward(cv::InputArrayOfArrays inputsArray, cv::OutputArrayOfArrays outputsArray,
                 cv::OutputArrayOfArrays) override
    {
        // The pointer is null when no OpenCvGraph::forward is running on this thread, and the
        // callback it points to may itself be empty; in both cases the layer only passes its data
        // on.
        if (t_atStop != nullptr && *t_atStop) {
            (*t_atStop)();
        }
        std::vector<cv::Mat> inputs;
        std::vector<cv::Mat> outputs;
        inputsArray.getMatVector(inputs);
        outputsArray.getMatVector(outputs);
        // Equal data pointers mean dnn ran the layer in place and nothing is left to do. Otherwise
        // the values go into the buffer dnn already allocated, whose shape and type match, so
        // copyTo does not replace it.
        if (outputs.at(0).data != inputs.at(0).data) {
            inputs.at(0).copyTo(outputs.at(0));
        }
    }
};

// These names serve both as the key registered with dnn and as the layer type given to
// OpenCvGraph::add; the two uses must agree or dnn cannot create the layer.
constexpr const char* kDepthToSpace = "UlvDepthToSpace";
constexpr const char* kStop = "UlvStop";

void registerOwnLayers()
{
    // The layer factory is shared by the whole process while every graph's constructor comes
    // through here, so the flag keeps registration to a single time, also when graphs are made on
    // several threads at once.
    static std::once_flag once;
    std::call_once(once, [] {
        cv::dnn::LayerFactory::registerLayer(kDepthToSpace, DepthToSpaceLayer::create);
        cv::dnn::LayerFactory::registerLayer(kStop, StopLayer::create);
    });
}

cv::dnn::DictValue intArray(std::initializer_list<int> values)
{
    const std::vector<int> list(values);
    // arrayInt copies the values, so the local vector may go away on return.
    return cv::dnn::DictValue::arrayInt(list.data(), static_cast<int>(list.size()));
}

// Builds the network in a cv::dnn::Net: each layer method fills a LayerParams and hands it to the
// private add(), which returns dnn's layer id as the node. Nodes marked with output() are what
// forward() computes and returns.
class OpenCvGraph final : public DnnGraph
{
public:
    OpenCvGraph();

    Node conv(Node x, const ConvWeights& weights, int stride, Padding padding) override;
    Node relu(Node x, float negativeSlope) override;
    Node clip(Node x, float low, float high) override;
    Node sigmoid(Node x) override;
    Node add(Node a, Node b) override;
    Node concat(const std::vector<Node>& parts) override;
    Node maxPool(Node x, int size, int stride, Padding padding) override;
    Node averagePool(Node x, int size, int stride) override;
    Node globalAverage(Node x) override;
    Node padEnd(Node x, int channels, int rows, int columns) override;
    Node upsample(Node x, int factor, bool bilinear) override;
    Node depthToSpace(Node x, int blockSize) override;
    Node stop(Node x) override;
    void output(Node node) override;
    std::vector<cv::Mat> forward(const cv::Mat& input, const std::function<void()>& atStop) override;

private:
    Node add(const std::string& type, cv::dnn::LayerParams& params, const std::vector<Node>& inputs);
    Node pool(Node x, const char* kind, int size, int stride, Padding padding);

    cv::dnn::Net m_net;
    // Layer names by node id, kept because forward() asks dnn for its outputs by name. The input,
    // node 0, has no entry.
    std::map<Node, std::string> m_names;
    // In the order of the output() calls, which is also the order of the results of forward().
    std::vector<std::string> m_outputs;
    int m_count = 0;
};

OpenCvGraph::OpenCvGraph()
{
    registerOwnLayers();
    // The two layers of this module compute on cv::Mat in main memory, so the network is held to
    // dnn's own CPU implementation instead of a default that may differ between OpenCV builds.
    m_net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    m_net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    m_net.setInputsNames({"input"});
}

OpenCvGraph::Node OpenCvGraph::add(const std::string& type, cv::dnn::LayerParams& params,
                                   const std::vector<Node>& inputs)
{
    // dnn needs a distinct name for each layer; the running count provides it, as in
    // "Convolution_1" followed by "ReLU_2".
    const auto name = type + "_" + std::to_string(++m_count);
    const int id = m_net.addLayer(name, type, params);
    m_names[id] = name;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // Joins output 0 of each input node to input slot i of the new layer, so the order of
        // `inputs` is kept; for concat it decides the order of the channels.
        m_net.connect(inputs[i], 0, id, static_cast<int>(i));
    }
    return id;
}

OpenCvGraph::Node OpenCvGraph::conv(Node x, const ConvWeights& weights, int stride, Padding padding)
{
    // The filters are laid out as outputs, inputs per group, rows, columns, hence sizes 2 and 3
    // for the kernel.
    cv::dnn::LayerParams params;
    params.set("kernel_h", weights.filters.size[2]);
    params.set("kernel_w", weights.filters.size[3]);
    params.set("stride_h", stride);
    params.set("stride_w", stride);
    params.set("num_output", weights.outputs());
    params.set("group", weights.groups);
    params.set("bias_term", true);
    // Padding::one puts one pixel on every side whatever the kernel. The other modes leave the
    // amount to dnn: at stride 1, a 3-wide kernel over 8 columns yields 8 with SAME and 6 with
    // VALID.
    if (padding == Padding::one) {
        params.set("pad", 1);
    } else {
        params.set("pad_mode", padding == Padding::same ? "SAME" : "VALID");
    }
    // dnn expects the filters as the first blob and the bias as the second.
    params.blobs.push_back(weights.filters);
    // The Mat only wraps the vector's memory, and the const_cast is there because its constructor
    // takes a non-const pointer. The clone gives the network its own bias, independent of the
    // lifetime of `weights`, which must hold one value per output.
    params.blobs.push_back(
        cv::Mat(1, weights.outputs(), CV_32F, const_cast<float*>(weights.bias.data())).clone());
    return add("Convolution", params, {x});
}

OpenCvGraph::Node OpenCvGraph::relu(Node x, float negativeSlope)
{
    cv::dnn::LayerParams params;
    // Without the parameter dnn applies a plain ReLU, with 0 for negative input.
    if (negativeSlope != 0) {
        params.set("negative_slope", negativeSlope);
    }
    return add("ReLU", params, {x});
}

OpenCvGraph::Node OpenCvGraph::clip(Node x, float low, float high)
{
    cv::dnn::LayerParams params;
    params.set("min_value", low);
    params.set("max_value", high);
    // dnn's ReLU6 takes its limits as parameters, so it clips to any range and not just 0..6.
    return add("ReLU6", params, {x});
}

OpenCvGraph::Node OpenCvGraph::sigmoid(Node x)
{
    cv::dnn::LayerParams params;
    return add("Sigmoid", params, {x});
}

OpenCvGraph::Node OpenCvGraph::add(Node a, Node b)
{
    cv::dnn::LayerParams params;
    params.set("operation", "sum");
    return add("Eltwise", params, {a, b});
}

OpenCvGraph::Node OpenCvGraph::concat(const std::vector<Node>& parts)
{
    cv::dnn::LayerParams params;
    // Axis 1 is the channels; the parts must agree in batch, rows and columns.
    params.set("axis", 1);
    return add("Concat", params, parts);
}

OpenCvGraph::Node OpenCvGraph::pool(Node x, const char* kind, int size, int stride, Padding padding)
{
    cv::dnn::LayerParams params;
    params.set("pool", kind);
    params.set("kernel_h", size);
    params.set("kernel_w", size);
    params.set("stride_h", stride);
    params.set("stride_w", stride);
    params.set("pad_mode", padding == Padding::same ? "SAME" : "VALID");
    return add("Pooling", params, {x});
}

OpenCvGraph::Node OpenCvGraph::maxPool(Node x, int size, int stride, Padding padding)
{
    return pool(x, "max", size, stride, padding);
}

OpenCvGraph::Node OpenCvGraph::averagePool(Node x, int size, int stride)
{
    // Without padding, each mean is taken over real pixels only.
    return pool(x, "ave", size, stride, Padding::valid);
}

OpenCvGraph::Node OpenCvGraph::globalAverage(Node x)
{
    cv::dnn::LayerParams params;
    params.set("pool", "ave");
    // The window covers the whole plane, whatever its size, leaving one value per channel (rows
    // and columns of 1).
    params.set("global_pooling", true);
    return add("Pooling", params, {x});
}

OpenCvGraph::Node OpenCvGraph::padEnd(Node x, int channels, int rows, int columns)
{
    cv::dnn::LayerParams params;
    // A before/after pair for each of batch, channels, rows and columns, with only the ends
    // filled. Padding 1 x 16 x 10 x 10 by 8 channels, 0 rows and 1 column gives 1 x 24 x 10 x 11,
    // the new values being zero.
    params.set("paddings", intArray({0, 0, 0, channels, 0, rows, 0, columns}));
    params.set("value", 0);
    return add("Padding", params, {x});
}

OpenCvGraph::Node OpenCvGraph::upsample(Node x, int factor, bool bilinear)
{
    cv::dnn::LayerParams params;
    params.set("interpolation", bilinear ? "bilinear" : "nearest");
    params.set("zoom_factor_x", factor);
    params.set("zoom_factor_y", factor);
    return add("Resize", params, {x});
}

OpenCvGraph::Node OpenCvGraph::depthToSpace(Node x, int blockSize)
{
    cv::dnn::LayerParams params;
    params.set("block_size", blockSize);
    return add(kDepthToSpace, params, {x});
}

OpenCvGraph::Node OpenCvGraph::stop(Node x)
{
    cv::dnn::LayerParams params;
    // The layer carries no callback: it looks up t_atStop when it runs, so one built graph can
    // serve passes with different callbacks.
    return add(kStop, params, {x});
}

void OpenCvGraph::output(Node node)
{
    // Throws std::out_of_range for a node without a name, which includes the input node.
    m_outputs.push_back(m_names.at(node));
}

std::vector<cv::Mat> OpenCvGraph::forward(const cv::Mat& input, const std::function<void()>& atStop)
{
    // Restored however the pass ends, so a stop of a later pass never calls a callback gone by then.
    struct Telling
    {
        const std::function<void()>* previous;
        // Keeps the address of the callback, not a copy; `atStop` outlives this object because it
        // belongs to the caller of forward(). Saving the previous pointer lets a pass started
        // inside another on the same thread hand back the outer callback.
        explicit Telling(const std::function<void()>& callback) : previous(t_atStop) { t_atStop = &callback; }
        ~Telling() { t_atStop = previous; }
        Telling(const Telling&) = delete;
        Telling& operator=(const Telling&) = delete;
    } telling(atStop);
    m_net.setInput(input);
    std::vector<cv::Mat> outputs;
    // An exception thrown by the callback in a StopLayer comes out here; no outputs are returned
    // and `telling` restores the pointer on the way.
    m_net.forward(outputs, m_outputs);
    for (auto& output : outputs) {
        // dnn reuses its buffers on the next run.
        output = output.clone();
    }
    return outputs;
}

} // namespace

} // namespace ulv::neural

// C linkage keeps the symbol equal to the text of kDnnGraphMaker, by which it is looked up, and
// the visibility attribute exports it even when the module hides its symbols by default. The
// graph's code, its destructor included, lives in this module, so the module must stay loaded
// until the caller has deleted the graph.
extern "C" __attribute__((visibility("default"))) ulv::neural::DnnGraph* ulvMakeDnnGraph()
{
    return new ulv::neural::OpenCvGraph();
}
