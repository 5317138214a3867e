/*
 * Turns network descriptions and weights kept in TensorFlow.js form into graphs that a separately
 * loaded module runs. buildLayersModel walks the layers of a model in file order, rearranges each
 * kernel through ConvWeights and adds the layers to a LayerGraph, which hands its calls to the
 * DnnGraph it owns. The first LayerGraph loads the module; one state for the whole process,
 * guarded by a mutex, keeps the maker or the reason of the failure for the graphs after it. A
 * module path therefore has to be set before that first load succeeds. Faults found here in a
 * model or in the module are thrown as ModelFileError.
 */
#include "media/neural/LayerGraph.h"

#include "media/neural/DnnGraph.h"
#include "platform/Json.h"
#include "platform/OnDemandLibrary.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <system_error>

namespace ulv::neural {

namespace {

// Checks the length before the callers index the values by output, so a short tensor cannot be
// read past its end. `what` only names the tensor in the message.
std::vector<float> valuesOf(const WeightTensor& tensor, std::size_t count, const char* what)
{
    if (tensor.values.size() != count) {
        throw ModelFileError(std::string("a ") + what + " does not fit its convolution");
    }
    return tensor.values;
}

} // namespace

// Moves each value from TensorFlow's order (height, width, in, out) to dnn's (out, in, height,
// width). The result has one group and a bias of zero for each output.
ConvWeights ConvWeights::fromConv(const WeightTensor& kernel)
{
    if (kernel.shape.size() != 4) {
        throw ModelFileError("a convolution kernel without four dimensions");
    }
    // Every builder comes here: the values are read by the shape, which must describe them all.
    if (std::any_of(kernel.shape.begin(), kernel.shape.end(), [](int size) { return size <= 0; }) ||
        checkedElementCount(kernel.shape) != kernel.values.size()) {
        throw ModelFileError("a convolution kernel whose values do not fill its shape");
    }
    const int height = kernel.shape[0];
    const int width = kernel.shape[1];
    const int in = kernel.shape[2];
    const int out = kernel.shape[3];
    ConvWeights weights;
    // A newly created matrix is one unbroken block, which lets the loops below address all four
    // dimensions through a single pointer.
    weights.filters.create(std::vector<int>{out, in, height, width}, CV_32F);
    auto* target = weights.filters.ptr<float>();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int i = 0; i < in; ++i) {
                for (int o = 0; o < out; ++o) {
                    // In both layouts the last dimension varies fastest. For a 3 x 3 kernel with 2
                    // inputs and 4 outputs, y=1, x=2, i=1, o=3 is read from ((1*3+2)*2+1)*4+3 = 47
                    // and written to ((3*2+1)*3+1)*3+2 = 68, of 72 values.
                    const auto from = ((static_cast<std::size_t>(y) * width + x) * in + i) * out + o;
                    target[((static_cast<std::size_t>(o) * in + i) * height + y) * width + x] =
                        kernel.values[from];
                }
            }
        }
    }
    // Zeros rather than an empty list: addBias and scaleOutputs take their number of outputs from
    // here or write into it without resizing.
    weights.bias.assign(static_cast<std::size_t>(out), 0.0f);
    return weights;
}

// Swaps the roles of the last two dimensions and lets fromConv do the checks and the reordering. A
// 3 x 3 kernel over 8 channels gives filters of (8, 1, 3, 3) in 8 groups.
ConvWeights ConvWeights::fromDepthwise(const WeightTensor& kernel)
{
    if (kernel.shape.size() != 4 || kernel.shape[3] != 1) {
        throw ModelFileError("a depthwise kernel with a channel multiplier other than one");
    }
    // (height, width, channels, 1) read as a kernel of one input and `channels` outputs, one group each.
    WeightTensor asConv{{kernel.shape[0], kernel.shape[1], 1, kernel.shape[2]}, kernel.values};
    auto weights = fromConv(asConv);
    weights.groups = kernel.shape[2];
    return weights;
}

// Only the shape changes: (in, out) becomes (1, 1, in, out) with the values in the same order.
// fromConv then refuses an empty dimension or a wrong number of values.
ConvWeights ConvWeights::fromDense(const WeightTensor& matrix)
{
    if (matrix.shape.size() != 2) {
        throw ModelFileError("a dense layer without two dimensions");
    }
    return fromConv(WeightTensor{{1, 1, matrix.shape[0], matrix.shape[1]}, matrix.values});
}

// Adds to the bias already there instead of replacing it. The order matters: a bias added before
// scaleOutputs or foldBatchNorm is scaled with the filters, one added afterwards is not.
ConvWeights& ConvWeights::addBias(const WeightTensor& values)
{
    const auto add = valuesOf(values, bias.size(), "bias");
    for (std::size_t o = 0; o < bias.size(); ++o) {
        bias[o] += add[o];
    }
    return *this;
}

// Uses (w*x + b) * s + t = (w*s)*x + (b*s + t), so no layer of its own is needed; a bias of 2 with
// scale 3 and shift 1 becomes 7. The filters are changed in place, and copies of a cv::Mat share
// their values: a ConvWeights copied earlier sees its filters scaled too, while its bias stays as
// it was.
ConvWeights& ConvWeights::scaleOutputs(const std::vector<float>& scale, const std::vector<float>& shift)
{
    const auto out = static_cast<std::size_t>(outputs());
    if (scale.size() != out || shift.size() != out) {
        throw ModelFileError("a scale that does not fit its convolution");
    }
    // The values of one output lie together because it is the first dimension. Dividing the total
    // also holds for grouped filters, whose second dimension is in / groups.
    const auto perOutput = filters.total() / out;
    auto* values = filters.ptr<float>();
    for (std::size_t o = 0; o < out; ++o) {
        for (std::size_t k = 0; k < perOutput; ++k) {
            values[o * perOutput + k] *= scale[o];
        }
        bias[o] = bias[o] * scale[o] + shift[o];
    }
    return *this;
}

// Rewrites gamma * (x - mean) / sqrt(variance + epsilon) + offset as x * scale + shift. With gamma
// 4, variance 3, epsilon 1, mean 3 and offset 1, scale is 4 / 2 = 2 and shift is 1 - 3 * 2 = -5.
// The convolution's own bias must already be added, since the norm applies to it as well.
ConvWeights& ConvWeights::foldBatchNorm(const WeightTensor& mean, const WeightTensor& variance,
                                        const WeightTensor& offset, const WeightTensor& gamma, float epsilon)
{
    const auto out = bias.size();
    const auto m = valuesOf(mean, out, "batch norm");
    const auto v = valuesOf(variance, out, "batch norm");
    const auto b = valuesOf(offset, out, "batch norm");
    const auto g = valuesOf(gamma, out, "batch norm");
    std::vector<float> scale(out);
    std::vector<float> shift(out);
    for (std::size_t o = 0; o < out; ++o) {
        scale[o] = g[o] / std::sqrt(v[o] + epsilon);
        shift[o] = b[o] - m[o] * scale[o];
    }
    return scaleOutputs(scale, shift);
}

namespace {

// Three states: not tried (no maker, no failure), loaded (maker set) and failed (failure filled).
// The mutex guards the other fields, and an empty path means that the default place is still to be
// looked up.
struct DnnModule
{
    std::mutex mutex;
    std::filesystem::path path;
    DnnGraphMaker maker = nullptr;
    std::string failure;
};

// Loaded by the first graph; its path may be set until then. Any thread.
DnnModule& dnnModule()
{
    static DnnModule module;
    return module;
}

// Beside the code of this file (the program library, installed or built), or where the build made it
// for the build tree's own programs.
std::filesystem::path defaultDnnModule()
{
    std::filesystem::path beside = ULV_DNN_MODULE_NAME;
    Dl_info info{};
    // dladdr names the file this function was loaded from, which is the library rather than the
    // program when the code sits in one. If it fails, the bare module name stays.
    if (::dladdr(reinterpret_cast<void*>(&defaultDnnModule), &info) != 0 && info.dli_fname != nullptr) {
        beside = std::filesystem::path(info.dli_fname).parent_path() / ULV_DNN_MODULE_NAME;
    }
    std::error_code error;
    // If the link cannot be read the path is empty, which dnnModuleLocation does not take for a
    // program of the build tree.
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    // /proc/self/exe gives a path with its links resolved, so the build tree's links are resolved
    // too; otherwise the same folder could look like two. The call sets `error` anew, so the test
    // below concerns the build tree alone.
    const std::filesystem::path buildTree = std::filesystem::weakly_canonical(ULV_BUILD_TREE, error);
    return dnnModuleLocation(beside, executable, error ? std::filesystem::path() : buildTree,
                             ULV_DNN_MODULE_BUILT);
}

// Loads the module on the first call and gives the kept maker afterwards. A failure is kept as
// well: later calls throw the same reason without trying again, until setDnnModule clears it.
DnnGraphMaker dnnGraphMaker()
{
    DnnModule& module = dnnModule();
    // Held through the whole load, so that graphs made at the same time on several threads wait
    // for one attempt and share its result.
    const std::lock_guard lock(module.mutex);
    if (module.maker == nullptr && module.failure.empty()) {
        if (module.path.empty()) {
            module.path = defaultDnnModule();
        }
        // Every symbol at once: a module that does not fit this program fails here, not later.
        void* library = ::dlopen(module.path.c_str(), RTLD_NOW | RTLD_LOCAL);
        module.maker = on_demand::resolve<DnnGraph*()>(library, kDnnGraphMaker);
        if (module.maker == nullptr) {
            // dlerror forgets the error once it has told it, so it is asked once and its answer
            // kept.
            const char* reason = ::dlerror();
            module.failure = module.path.string() + ": " + (reason != nullptr ? reason : "no maker");
        }
    }
    if (module.maker == nullptr) {
        throw ModelFileError("the networks' dnn module cannot be loaded: " + module.failure);
    }
    return module.maker;
}

} // namespace

// Clearing the failure lets the next graph try again after a load that failed. An empty path
// brings back the default place.
void setDnnModule(const std::filesystem::path& module)
{
    DnnModule& state = dnnModule();
    const std::lock_guard lock(state.mutex);
    if (state.maker == nullptr) {
        state.path = module;
        state.failure.clear();
    }
}

std::filesystem::path dnnModuleLocation(const std::filesystem::path& beside,
                                        const std::filesystem::path& executable,
                                        const std::filesystem::path& buildTree,
                                        const std::filesystem::path& built)
{
    std::error_code error;
    // An error while looking counts as not there, and the search goes on to the build tree.
    if (std::filesystem::exists(beside, error)) {
        return beside;
    }
    // Compared folder by folder, so that a sibling folder whose name starts with the build tree's
    // ("build-old") is not inside it.
    std::filesystem::path tree = buildTree.lexically_normal();
    // A path ending in a separator has an empty last element, which no program path would match:
    // "/src/build/" must become "/src/build" to contain "/src/build/bin/test".
    if (!tree.has_filename()) {
        tree = tree.parent_path(); // a trailing separator
    }
    const std::filesystem::path program = executable.lexically_normal();
    // The program is inside when the comparison uses up every element of the tree. An empty tree
    // would be used up at once and contain everything, which the test for an absolute path
    // prevents.
    const bool inBuildTree =
        tree.is_absolute() && program.is_absolute() &&
        std::mismatch(tree.begin(), tree.end(), program.begin(), program.end()).first == tree.end();
    return inBuildTree ? built : beside;
}

// The first call fetches the maker, loading the module if need be; the second makes the graph,
// which m_graph then owns.
LayerGraph::LayerGraph() : m_graph(dnnGraphMaker()()) {}

// These are defined here because the header only declares DnnGraph, and destroying one needs its
// full type. A graph that was moved from holds none: it may only be assigned to or destroyed.
LayerGraph::LayerGraph(LayerGraph&&) noexcept = default;
LayerGraph& LayerGraph::operator=(LayerGraph&&) noexcept = default;
LayerGraph::~LayerGraph() = default;

// Like the layer methods below, passes its arguments on unchanged. A Node is a plain number that
// means something only in the graph that returned it.
LayerGraph::Node LayerGraph::conv(Node x, const ConvWeights& weights, int stride, Padding padding)
{
    return m_graph->conv(x, weights, stride, padding);
}

LayerGraph::Node LayerGraph::relu(Node x, float negativeSlope)
{
    return m_graph->relu(x, negativeSlope);
}

LayerGraph::Node LayerGraph::clip(Node x, float low, float high)
{
    return m_graph->clip(x, low, high);
}

LayerGraph::Node LayerGraph::sigmoid(Node x)
{
    return m_graph->sigmoid(x);
}

LayerGraph::Node LayerGraph::add(Node a, Node b)
{
    return m_graph->add(a, b);
}

LayerGraph::Node LayerGraph::concat(const std::vector<Node>& parts)
{
    return m_graph->concat(parts);
}

LayerGraph::Node LayerGraph::maxPool(Node x, int size, int stride, Padding padding)
{
    return m_graph->maxPool(x, size, stride, padding);
}

LayerGraph::Node LayerGraph::averagePool(Node x, int size, int stride)
{
    return m_graph->averagePool(x, size, stride);
}

LayerGraph::Node LayerGraph::globalAverage(Node x)
{
    return m_graph->globalAverage(x);
}

LayerGraph::Node LayerGraph::padEnd(Node x, int channels, int rows, int columns)
{
    return m_graph->padEnd(x, channels, rows, columns);
}

LayerGraph::Node LayerGraph::upsample(Node x, int factor, bool bilinear)
{
    return m_graph->upsample(x, factor, bilinear);
}

LayerGraph::Node LayerGraph::depthToSpace(Node x, int blockSize)
{
    return m_graph->depthToSpace(x, blockSize);
}

LayerGraph::Node LayerGraph::stop(Node x)
{
    return m_graph->stop(x);
}

void LayerGraph::output(Node node)
{
    m_graph->output(node);
}

std::vector<cv::Mat> LayerGraph::forward(const cv::Mat& input, const std::function<void()>& atStop)
{
    return m_graph->forward(input, atStop);
}

// Turns interleaved samples into one plane per channel: r g b r g b becomes r r g g b b. Values
// keep their range, so an 8-bit 255 becomes 255.0, and any scaling is up to the caller.
cv::Mat planarBlob(const cv::Mat& picture)
{
    cv::Mat samples;
    picture.convertTo(samples, CV_32F);
    const int channels = samples.channels();
    cv::Mat blob(std::vector<int>{1, channels, samples.rows, samples.cols}, CV_32F);
    std::vector<cv::Mat> planes;
    for (int c = 0; c < channels; ++c) {
        // A header over the blob's own memory, not a new plane. It already has the size and type
        // cv::split wants, so split writes straight into the blob.
        planes.emplace_back(samples.rows, samples.cols, CV_32F, blob.ptr<float>(0, c));
    }
    cv::split(samples, planes);
    return blob;
}
namespace {

// Reads a setting written either as one number or as a pair for rows and columns: 2 and [2, 2]
// both give 2, while [1, 2] is refused. A missing or null setting gives `fallback`.
int pairValue(const json::Value& config, const char* key, int fallback)
{
    const auto found = config.FindMember(key);
    if (found == config.MemberEnd() || found->value.IsNull()) {
        return fallback;
    }
    const auto& value = found->value;
    // An empty list is kept as it is, and then fails the whole-number test below instead of being
    // indexed.
    const auto& first = value.IsArray() && !value.Empty() ? value[0] : value;
    if (!first.IsInt()) {
        throw ModelFileError(std::string("layer setting ") + key + " is not a whole number");
    }
    if (value.IsArray() && value.Size() == 2 && value[1].GetInt() != first.GetInt()) {
        throw ModelFileError(std::string("layer setting ") + key + " differs between rows and columns");
    }
    return first.GetInt();
}

// A setting of another type counts as missing, so the caller's fallback decides whether that is
// accepted or refused.
std::string textValue(const json::Value& config, const char* key, const char* fallback)
{
    const auto found = config.FindMember(key);
    return found == config.MemberEnd() || !found->value.IsString() ? fallback : found->value.GetString();
}

// The names of the layers feeding a functional layer's first call.
std::vector<std::string> inboundNames(const json::Value& layer)
{
    std::vector<std::string> names;
    const auto found = layer.FindMember("inbound_nodes");
    if (found == layer.MemberEnd() || !found->value.IsArray() || found->value.Empty()) {
        return names;
    }
    // A call lists its links, each starting with the name of the source layer: [[["a", 0, 0, {}],
    // ["b", 0, 0, {}]]] gives "a" and "b". Their order is kept, which matters to Concatenate.
    const auto& call = found->value[0];
    if (!call.IsArray()) {
        throw ModelFileError("a layer call that is not a list");
    }
    for (const auto& link : call.GetArray()) {
        if (!link.IsArray() || link.Empty() || !link[0].IsString()) {
            throw ModelFileError("a layer link without a name");
        }
        names.emplace_back(link[0].GetString());
    }
    return names;
}

// "linear" adds no layer and returns `x` itself. An unknown name throws, since leaving it out
// would quietly give other results.
LayerGraph::Node activation(LayerGraph& graph, LayerGraph::Node x, const std::string& kind)
{
    if (kind == "linear") {
        return x;
    }
    if (kind == "relu") {
        return graph.relu(x);
    }
    if (kind == "sigmoid") {
        return graph.sigmoid(x);
    }
    throw ModelFileError("unknown activation " + kind);
}

} // namespace

LayerGraph buildLayersModel(const TfjsModel& model, PassStops stops)
{
    if (!model.document) {
        throw ModelFileError("a weights manifest without a network");
    }
    const auto& root = model.document->root();
    const auto topology = root.FindMember("modelTopology");
    const auto* config = &topology->value;
    // Each turn goes one level deeper, from modelTopology to its model_config and then to the
    // config in that, where the layers are listed.
    for (const char* key : {"model_config", "config"}) {
        const auto found = config->FindMember(key);
        if (!config->IsObject() || found == config->MemberEnd()) {
            throw ModelFileError("a model without its layers");
        }
        config = &found->value;
    }
    const auto layers = config->FindMember("layers");
    if (layers == config->MemberEnd() || !layers->value.IsArray()) {
        throw ModelFileError("a model without its layers");
    }
    LayerGraph graph;
    std::map<std::string, LayerGraph::Node> nodes;
    std::string last;
    for (const auto& layer : layers->value.GetArray()) {
        const auto kind = textValue(layer, "class_name", "");
        const auto settings = layer.FindMember("config");
        if (settings == layer.MemberEnd() || !settings->value.IsObject()) {
            throw ModelFileError("a layer without settings");
        }
        const auto& s = settings->value;
        const auto name = textValue(s, "name", "");
        std::vector<LayerGraph::Node> in;
        for (const auto& source : inboundNames(layer)) {
            // Only layers already built are known here, so the file must list each layer after the
            // ones it reads.
            const auto found = nodes.find(source);
            if (found == nodes.end()) {
                throw ModelFileError("layer " + name + " reads " + source + " before it is made");
            }
            in.push_back(found->second);
        }
        // From here on every kind but the input layer may read in[0].
        if (kind != "InputLayer" && in.empty()) {
            throw ModelFileError("layer " + name + " has no input");
        }
        LayerGraph::Node node;
        if (kind == "InputLayer") {
            node = graph.input();
        } else if (kind == "Conv2D") {
            if (pairValue(s, "dilation_rate", 1) != 1 || pairValue(s, "groups", 1) != 1) {
                throw ModelFileError("layer " + name + " uses dilation or groups");
            }
            // A missing filter count or kernel size becomes 0, which no kernel from fromConv has,
            // so the comparison below refuses it.
            const int filters = pairValue(s, "filters", 0);
            const int size = pairValue(s, "kernel_size", 0);
            auto weights = ConvWeights::fromConv(weight(model.weights, name + "/kernel"));
            // The filters are in dnn's layout by now, where dimension 2 is the kernel's height.
            if (weights.outputs() != filters || weights.filters.size[2] != size) {
                throw ModelFileError("layer " + name + " has other weights than its settings say");
            }
            // A layer that does not mention use_bias has one, as in Keras; only an explicit false
            // leaves the bias at zero.
            if (const auto useBias = s.FindMember("use_bias");
                useBias == s.MemberEnd() || !useBias->value.IsFalse()) {
                weights.addBias(weight(model.weights, name + "/bias"));
            }
            const auto padding = textValue(s, "padding", "valid") == "same" ? Padding::same : Padding::valid;
            // Before the convolution, never between it and what dnn fuses into it (its activation).
            const LayerGraph::Node source =
                stops == PassStops::beforeConvolutions ? graph.stop(in[0]) : in[0];
            node = activation(graph, graph.conv(source, weights, pairValue(s, "strides", 1), padding),
                              textValue(s, "activation", "linear"));
        } else if (kind == "Activation") {
            // The empty fallback is an unknown activation, so a layer without one is refused,
            // whereas a Conv2D without one counts as linear.
            node = activation(graph, in[0], textValue(s, "activation", ""));
        } else if (kind == "LeakyReLU") {
            const auto alpha = s.FindMember("alpha");
            // 0.3 is the slope Keras uses when none is given.
            node = graph.relu(in[0], alpha != s.MemberEnd() && alpha->value.IsNumber()
                                         ? static_cast<float>(alpha->value.GetDouble())
                                         : 0.3f);
        } else if (kind == "ReLU") {
            node = graph.relu(in[0]);
        } else if (kind == "Add") {
            // Summed in pairs from the left: a, b and c become (a + b) + c. A single input passes
            // through unchanged.
            node = in[0];
            for (std::size_t i = 1; i < in.size(); ++i) {
                node = graph.add(node, in[i]);
            }
        } else if (kind == "Concatenate") {
            const auto axis = s.FindMember("axis");
            // The file counts axes channels-last, where both 3 and -1 are the channels of a
            // four-dimensional batch. A missing axis is accepted as the channels too.
            if (axis != s.MemberEnd() && axis->value.IsInt() && axis->value.GetInt() != -1 &&
                axis->value.GetInt() != 3) {
                throw ModelFileError("layer " + name + " joins along another axis than the channels");
            }
            node = graph.concat(in);
        } else if (kind == "UpSampling2D") {
            const int factor = pairValue(s, "size", 2);
            node = graph.upsample(in[0], factor, textValue(s, "interpolation", "nearest") == "bilinear");
        } else if (kind == "DepthToSpace") {
            node = graph.depthToSpace(in[0], pairValue(s, "block_size", 2));
        } else {
            throw ModelFileError("layer " + name + " of unsupported kind " + kind);
        }
        nodes[name] = node;
        last = name;
    }
    if (last.empty()) {
        throw ModelFileError("a model without layers");
    }
    // The layer listed last is the output; the model's own list of outputs is not read.
    graph.output(nodes[last]);
    return graph;
}

} // namespace ulv::neural
