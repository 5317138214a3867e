#pragma once

// Reads a TensorFlow.js model from its folder: the manifest (a bare weights manifest, or a model.json
// with its topology and "weightsManifest"), the weight shards it names, quantised weights turned back
// into floats. Any thread; no state. What the network is made of is left to the caller
// (LayerGraph.h builds it).

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ulv::json {
class Document;
}

namespace ulv::neural {

// A model file that is missing, cut short or not what its manifest says. The text names the file
// and the fault, for the log; the user is told only that the model is missing.
class ModelFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct WeightTensor
{
    std::vector<int> shape; // as TensorFlow keeps it: convolutions height, width, in, out
    std::vector<float> values;
};

// The product of `shape`, refused (ModelFileError) for a negative size or a product beyond any
// network of the program, so that it never wraps around.
std::size_t checkedElementCount(const std::vector<int>& shape);

// The sha256 (lower-case hex) of each file of a model, by file name.
using FileDigests = std::map<std::string, std::string>;

using WeightMap = std::map<std::string, WeightTensor>;

struct TfjsModel
{
    WeightMap weights;
    // The parsed model.json when the manifest has a "modelTopology", else null.
    std::shared_ptr<json::Document> document;
};

// Throws ModelFileError. `manifest` is the JSON file; the shards are found beside it, each listed
// once, their sizes on disk adding up to what the manifest declares (checked before any is read).
// With `pins`, the manifest and every shard must be listed there and have that digest.
TfjsModel readTfjsModel(const std::filesystem::path& manifest, const FileDigests& pins = {});

// The tensor called `name`, checked against the shape the network expects (an empty `shape` takes
// any). Throws ModelFileError naming it when it is missing or shaped otherwise.
const WeightTensor& weight(const WeightMap& weights, const std::string& name,
                           const std::vector<int>& shape = {});

} // namespace ulv::neural
