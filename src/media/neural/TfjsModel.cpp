#include "media/neural/TfjsModel.h"

#include "platform/Json.h"
#include "platform/ReadFile.h"

#include <cmath>
#include <cstring>
#include <numeric>
#include <system_error>

namespace ulv::neural {

namespace {

// Far above the largest model we ship (the face descriptions take 6.2 MB) and still finite.
constexpr std::uint64_t kMaxManifestBytes = 16ull << 20;
constexpr std::uint64_t kMaxShardBytes = 512ull << 20;

std::string readModelFile(const std::filesystem::path& file, std::uint64_t maxBytes)
{
    try {
        return readDataFile(file, maxBytes);
    } catch (const std::system_error& error) {
        throw ModelFileError(error.what());
    }
}

std::size_t bytesPerElement(const std::string& dtype, const std::string& file)
{
    if (dtype == "float32" || dtype == "int32") {
        return 4;
    }
    if (dtype == "uint16" || dtype == "float16") {
        return 2;
    }
    if (dtype == "uint8" || dtype == "bool") {
        return 1;
    }
    throw ModelFileError(file + ": unknown weight type " + dtype);
}

float halfToFloat(std::uint16_t half)
{
    const std::uint32_t sign = (half >> 15) & 1u;
    const std::uint32_t exponent = (half >> 10) & 0x1fu;
    const std::uint32_t mantissa = half & 0x3ffu;
    float magnitude;
    if (exponent == 0) {
        magnitude = std::ldexp(static_cast<float>(mantissa), -24);
    } else if (exponent == 31) {
        magnitude = mantissa ? NAN : INFINITY;
    } else {
        magnitude = std::ldexp(static_cast<float>(mantissa | 0x400u), static_cast<int>(exponent) - 25);
    }
    return sign ? -magnitude : magnitude;
}

template <typename T> T readRaw(const char* bytes, std::size_t index)
{
    T value;
    std::memcpy(&value, bytes + index * sizeof(T), sizeof(T));
    return value;
}

// One entry of a manifest group, decoded into floats from `bytes`.
WeightTensor decodeWeight(const json::Value& entry, const char* bytes, std::size_t available,
                          std::size_t& used, std::string& name, const std::string& file)
{
    json::ObjectReader reader(entry, "weight");
    const auto dtype = reader.string("dtype");
    name = reader.string("name");
    WeightTensor tensor;
    for (const auto& dimension : reader.numberArray("shape")) {
        if (dimension < 0 || dimension > (1 << 24) || dimension != std::floor(dimension)) {
            throw ModelFileError(file + ": bad shape of " + name);
        }
        tensor.shape.push_back(static_cast<int>(dimension));
    }
    const auto count = tensor.elementCount();
    std::string storedType = dtype;
    double scale = 1;
    double minimum = 0;
    bool affine = false;
    if (const auto* quantization = reader.find("quantization")) {
        json::ObjectReader q(*quantization, "quantization");
        storedType = q.string("dtype");
        if (storedType == "uint8" || storedType == "uint16") {
            scale = q.number("scale");
            minimum = q.number("min");
            affine = true;
        } else if (storedType != "float16") {
            throw ModelFileError(file + ": unknown quantisation of " + name);
        }
    }
    const auto size = count * bytesPerElement(storedType, file);
    if (size > available - used) {
        throw ModelFileError(file + ": weights cut short at " + name);
    }
    const char* data = bytes + used;
    used += size;
    tensor.values.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        float value;
        if (storedType == "float32") {
            value = readRaw<float>(data, i);
        } else if (storedType == "int32") {
            value = static_cast<float>(readRaw<std::int32_t>(data, i));
        } else if (storedType == "float16") {
            value = halfToFloat(readRaw<std::uint16_t>(data, i));
        } else if (storedType == "uint16") {
            value = static_cast<float>(readRaw<std::uint16_t>(data, i));
        } else {
            value = static_cast<float>(static_cast<unsigned char>(data[i]));
        }
        // Computed in double and rounded once, as TensorFlow.js does, so the weights are bit for bit its own.
        tensor.values[i] = affine ? static_cast<float>(value * scale + minimum) : value;
        if (!std::isfinite(tensor.values[i])) {
            throw ModelFileError(file + ": a weight of " + name + " is not a number");
        }
    }
    return tensor;
}

void readGroup(const json::Value& group, const std::filesystem::path& folder, WeightMap& weights,
               const std::string& file)
{
    json::ObjectReader reader(group, "weight group");
    std::string bytes;
    for (const auto& path : reader.stringArray("paths")) {
        const std::filesystem::path shard(path);
        // Shards lie beside the manifest; a path that climbs out of the folder is not ours.
        if (shard.empty() || shard.is_absolute() || shard.filename() != shard) {
            throw ModelFileError(file + ": shard outside the model folder: " + path);
        }
        bytes += readModelFile(folder / shard, kMaxShardBytes);
    }
    const auto& entries = reader.array("weights");
    std::size_t used = 0;
    for (const auto& entry : entries.GetArray()) {
        std::string name;
        auto tensor = decodeWeight(entry, bytes.data(), bytes.size(), used, name, file);
        if (!weights.emplace(name, std::move(tensor)).second) {
            throw ModelFileError(file + ": weight named twice: " + name);
        }
    }
    if (used != bytes.size()) {
        throw ModelFileError(file + ": shards longer than their weights");
    }
}

} // namespace

std::size_t WeightTensor::elementCount() const
{
    return std::accumulate(shape.begin(), shape.end(), std::size_t{1},
                           [](std::size_t a, int b) { return a * static_cast<std::size_t>(b); });
}

TfjsModel readTfjsModel(const std::filesystem::path& manifest)
{
    const auto file = manifest.string();
    auto text = readModelFile(manifest, kMaxManifestBytes);
    TfjsModel model;
    try {
        auto document = std::make_shared<json::Document>(json::Document::parse(text));
        const json::Value* groups = &document->root();
        if (groups->IsObject()) {
            json::ObjectReader reader(*groups, "model");
            groups = &reader.array("weightsManifest");
            if (reader.find("modelTopology")) {
                model.document = document;
            }
        }
        if (!groups->IsArray()) {
            throw ModelFileError(file + ": no list of weight groups");
        }
        for (const auto& group : groups->GetArray()) {
            readGroup(group, manifest.parent_path(), model.weights, file);
        }
    } catch (const json::JsonDecodeError& error) {
        throw ModelFileError(file + ": " + error.what());
    }
    return model;
}

const WeightTensor& weight(const WeightMap& weights, const std::string& name, const std::vector<int>& shape)
{
    const auto found = weights.find(name);
    if (found == weights.end()) {
        throw ModelFileError("missing weight " + name);
    }
    if (!shape.empty() && found->second.shape != shape) {
        throw ModelFileError("weight " + name + " has another shape than the network's");
    }
    return found->second;
}

} // namespace ulv::neural
