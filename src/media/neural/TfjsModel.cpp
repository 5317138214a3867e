/*
 * Loads a model's weights from a JSON manifest and the binary shards it names, and hands them out
 * by name as float tensors. For each group, the entries are first described and their bytes added
 * up, then the shards are measured against that sum, and only then read into one buffer and
 * decoded in manifest order. The set of shards read and the running byte total pass from group to
 * group, so repeats and the size limit are judged over the whole model. Files that cannot be read,
 * malformed JSON and contradictions in the manifest all end as ModelFileError.
 */
#include "media/neural/TfjsModel.h"

#include "platform/Json.h"
#include "platform/ReadFile.h"
#include "platform/Sha256.h"

#include <cmath>
#include <cstring>
#include <set>
#include <system_error>

namespace ulv::neural {

namespace {

// Far above the largest model we ship (the face descriptions take 6.2 MB) and still finite.
constexpr std::uint64_t kMaxManifestBytes = 16ull << 20;
// Counts stored bytes over all groups together; decoded, uint8 weights take four times their
// stored size.
constexpr std::uint64_t kMaxModelBytes = 256ull << 20;
// A tensor of more values than this is no network of ours (the largest holds about 1.6 million).
constexpr std::size_t kMaxTensorElements = std::size_t{1} << 26;

// Turns system errors into ModelFileError, so callers have one kind of failure to handle for a
// missing or unreadable file.
std::string readModelFile(const std::filesystem::path& file, std::uint64_t maxBytes)
{
    try {
        return readDataFile(file, maxBytes);
    } catch (const std::system_error& error) {
        throw ModelFileError(error.what());
    }
}

// A file read as the model's, checked against its pinned digest when the caller pins the model.
std::string readPinnedFile(const std::filesystem::path& file, std::uint64_t maxBytes, const FileDigests& pins)
{
    const auto name = file.filename().string();
    const auto pin = pins.find(name);
    // Empty pins mean no checking at all; otherwise an unlisted file is refused before it is read.
    if (!pins.empty() && pin == pins.end()) {
        throw ModelFileError(file.string() + ": not a file of this model");
    }
    auto bytes = readModelFile(file, maxBytes);
    // The digest is taken of the bytes in memory, the same ones that are parsed or decoded
    // afterwards, so a later change on disk has no effect.
    if (pin != pins.end() && sha256Hex(bytes) != pin->second) {
        throw ModelFileError(file.string() + ": not the file shipped with the program");
    }
    return bytes;
}

// The size of one value as stored. decodeWeight() takes whatever it does not name as single bytes,
// so a type added here needs its own branch there.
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

// Widens an IEEE half: 1 sign bit, 5 exponent bits, 10 mantissa bits. Every half fits a float
// exactly, so nothing is rounded.
float halfToFloat(std::uint16_t half)
{
    const std::uint32_t sign = (half >> 15) & 1u;
    const std::uint32_t exponent = (half >> 10) & 0x1fu;
    const std::uint32_t mantissa = half & 0x3ffu;
    float magnitude;
    // Zero and the subnormals, which have no implicit leading bit: a mantissa of 1 is 2^-24.
    if (exponent == 0) {
        magnitude = std::ldexp(static_cast<float>(mantissa), -24);
    } else if (exponent == 31) {
        // Both are let through here and refused by decodeWeight(), which can name the weight.
        magnitude = mantissa ? NAN : INFINITY;
    } else {
        // 0x400 restores the implicit leading bit; 25 is the exponent bias of 15 plus the 10
        // mantissa bits. For 0x3E00 the exponent is 15 and the mantissa 512, so 1536 * 2^-10 =
        // 1.5.
        magnitude = std::ldexp(static_cast<float>(mantissa | 0x400u), static_cast<int>(exponent) - 25);
    }
    return sign ? -magnitude : magnitude;
}

// Copied rather than read through a cast pointer, as weights are packed without padding: after a
// uint8 tensor of 3 values, a float32 one starts at byte 3.
template <typename T> T readRaw(const char* bytes, std::size_t index)
{
    T value;
    std::memcpy(&value, bytes + index * sizeof(T), sizeof(T));
    return value;
}

// One entry of a manifest group as it is stored: its name, shape and how its values are kept.
struct StoredWeight
{
    std::string name;
    std::vector<int> shape;
    // The type on disk, which for a quantised weight is the quantised type and not the entry's own
    // "dtype".
    std::string storedType;
    double scale = 1;
    double minimum = 0;
    // Whether scale and minimum apply; float16 counts as quantised but has neither.
    bool affine = false;
    std::size_t count = 0;
    std::size_t bytes = 0;
};

StoredWeight describeEntry(const json::Value& entry, const std::string& file)
{
    json::ObjectReader reader(entry, "weight");
    StoredWeight stored;
    stored.storedType = reader.string("dtype");
    stored.name = reader.string("name");
    for (const auto& dimension : reader.numberArray("shape")) {
        // JSON numbers arrive as doubles: the range and the whole value are checked first, so the
        // cast to int loses nothing. Zero is allowed.
        if (dimension < 0 || dimension > (1 << 24) || dimension != std::floor(dimension)) {
            throw ModelFileError(file + ": bad shape of " + stored.name);
        }
        stored.shape.push_back(static_cast<int>(dimension));
    }
    // An empty shape is a scalar and counts as one value.
    stored.count = checkedElementCount(stored.shape);
    if (const auto* quantization = reader.find("quantization")) {
        json::ObjectReader q(*quantization, "quantization");
        stored.storedType = q.string("dtype");
        if (stored.storedType == "uint8" || stored.storedType == "uint16") {
            stored.scale = q.number("scale");
            stored.minimum = q.number("min");
            // The value is then stored * scale + minimum: with a scale of 0.5 and a minimum of -1,
            // a stored 3 reads as 0.5.
            stored.affine = true;
        } else if (stored.storedType != "float16") {
            throw ModelFileError(file + ": unknown quantisation of " + stored.name);
        }
    }
    // At most 2^26 values of at most 4 bytes: no overflow.
    stored.bytes = stored.count * bytesPerElement(stored.storedType, file);
    return stored;
}

// `data` must hold stored.bytes bytes; readGroup() ensures it by matching the buffer's length to
// the sum of all entries.
WeightTensor decodeWeight(const StoredWeight& stored, const char* data, const std::string& file)
{
    WeightTensor tensor;
    tensor.shape = stored.shape;
    tensor.values.resize(stored.count);
    const auto& type = stored.storedType;
    for (std::size_t i = 0; i < stored.count; ++i) {
        float value;
        if (type == "float32") {
            value = readRaw<float>(data, i);
        } else if (type == "int32") {
            value = static_cast<float>(readRaw<std::int32_t>(data, i));
        } else if (type == "float16") {
            value = halfToFloat(readRaw<std::uint16_t>(data, i));
        } else if (type == "uint16") {
            value = static_cast<float>(readRaw<std::uint16_t>(data, i));
        } else {
            value = static_cast<float>(static_cast<unsigned char>(data[i]));
        }
        // Computed in double and rounded once, as TensorFlow.js does, so the weights are bit for bit its own.
        tensor.values[i] = stored.affine ? static_cast<float>(value * stored.scale + stored.minimum) : value;
        // Tested after scaling, so it also catches a result too large for a float.
        if (!std::isfinite(tensor.values[i])) {
            throw ModelFileError(file + ": a weight of " + stored.name + " is not a number");
        }
    }
    return tensor;
}

// Adds one group's weights to `weights`. `shardsRead` and `modelBytes` carry over from the groups
// before and are updated for the next.
void readGroup(const json::Value& group, const std::filesystem::path& folder, const FileDigests& pins,
               std::set<std::string>& shardsRead, std::uint64_t& modelBytes, WeightMap& weights,
               const std::string& file)
{
    json::ObjectReader reader(group, "weight group");
    std::vector<StoredWeight> entries;
    std::uint64_t declared = 0;
    for (const auto& entry : reader.array("weights").GetArray()) {
        entries.push_back(describeEntry(entry, file));
        declared += entries.back().bytes;
        // Tested after each entry, which adds at most 2^28 bytes, so the sum cannot wrap around.
        if (modelBytes + declared > kMaxModelBytes) {
            throw ModelFileError(file + ": weights larger than any network of the program");
        }
    }
    // The shards are measured before any is read: a shard far larger than what the manifest declares
    // would cost its size in memory before being refused.
    std::vector<std::filesystem::path> shards;
    std::uint64_t onDisk = 0;
    for (const auto& path : reader.stringArray("paths")) {
        const std::filesystem::path shard(path);
        // Shards lie beside the manifest; a path that climbs out of the folder is not ours.
        if (shard.empty() || shard.is_absolute() || shard.filename() != shard) {
            throw ModelFileError(file + ": shard outside the model folder: " + path);
        }
        // The set spans all groups, so a shard cannot serve two of them either.
        if (!shardsRead.insert(path).second) {
            throw ModelFileError(file + ": shard listed twice: " + path);
        }
        std::error_code error;
        const auto size = std::filesystem::file_size(folder / shard, error);
        if (error) {
            throw ModelFileError((folder / shard).string() + ": " + error.message());
        }
        onDisk += size;
        // The group is already refused at this point: the loop stops with `shards` incomplete, and
        // the comparison below throws before the list is used.
        if (onDisk > declared) {
            break;
        }
        shards.push_back(folder / shard);
    }
    if (onDisk != declared) {
        throw ModelFileError(file + ": the shards hold " + std::to_string(onDisk) +
                             " bytes where the manifest declares " + std::to_string(declared));
    }
    // The shards are joined before decoding because a weight may begin in one and end in the next.
    std::string bytes;
    bytes.reserve(declared);
    for (const auto& shard : shards) {
        // The limit is what is still missing: with 10 bytes declared and 6 read, the next shard
        // may bring 4.
        bytes += readPinnedFile(shard, declared - bytes.size(), pins);
    }
    // Catches a shard that shrank after it was measured, which would leave decodeWeight() reading
    // past the buffer's end.
    if (bytes.size() != declared) {
        throw ModelFileError(file + ": shards changed while they were read");
    }
    std::size_t used = 0;
    for (const StoredWeight& stored : entries) {
        // Weights lie back to back in manifest order, so `used` has to advance by each entry's
        // stored size, not its decoded one.
        if (!weights.emplace(stored.name, decodeWeight(stored, bytes.data() + used, file)).second) {
            throw ModelFileError(file + ": weight named twice: " + stored.name);
        }
        used += stored.bytes;
    }
    modelBytes += declared;
}

} // namespace

std::size_t checkedElementCount(const std::vector<int>& shape)
{
    std::size_t count = 1;
    for (const int dimension : shape) {
        if (dimension < 0) {
            throw ModelFileError("a negative size in a weight's shape");
        }
        // Dividing the limit tests the product before it is formed: 8192 x 8192 is exactly 2^26
        // and passes, a further dimension of 2 does not. A zero is skipped here, as it cannot
        // divide, and makes the count 0.
        if (dimension != 0 && count > kMaxTensorElements / static_cast<std::size_t>(dimension)) {
            throw ModelFileError("a weight larger than any network of the program");
        }
        count *= static_cast<std::size_t>(dimension);
    }
    return count;
}

TfjsModel readTfjsModel(const std::filesystem::path& manifest, const FileDigests& pins)
{
    const auto file = manifest.string();
    auto text = readPinnedFile(manifest, kMaxManifestBytes, pins);
    TfjsModel model;
    try {
        // `groups` points into this document, which must therefore outlive the loop; it is kept
        // beyond that only when it has a topology.
        auto document = std::make_shared<json::Document>(json::Document::parse(text));
        const json::Value* groups = &document->root();
        // A bare weights manifest is the array of groups itself; a model.json keeps it under
        // "weightsManifest".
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
        std::set<std::string> shardsRead;
        std::uint64_t modelBytes = 0;
        for (const auto& group : groups->GetArray()) {
            readGroup(group, manifest.parent_path(), pins, shardsRead, modelBytes, model.weights, file);
        }
    } catch (const json::JsonDecodeError& error) {
        throw ModelFileError(file + ": " + error.what());
    }
    return model;
}

// The reference points into `weights` and is good only as long as that map keeps the entry.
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
