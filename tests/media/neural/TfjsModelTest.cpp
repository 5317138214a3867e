// The TensorFlow.js model reader on small made-up models: every stored weight type read back to the
// value TensorFlow.js computes, shards joined in order, and the damage it must refuse.

#include "media/neural/TfjsModel.h"

#include "platform/Sha256.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstring>
#include <fstream>
#include <ostream>

namespace ulv::test {
namespace {

using neural::ModelFileError;
using neural::readTfjsModel;

// Copies the in-memory bytes of each value one after the other, so the result has the byte order
// of the machine the test runs on. On a little-endian machine bytesOf<float>({1}) gives the four
// bytes 00 00 80 3f, which is how a shard stores 1.0.
template <typename T> std::string bytesOf(std::initializer_list<T> values)
{
    std::string bytes;
    for (const T value : values) {
        char raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof(T));
        bytes.append(raw, sizeof(T));
    }
    return bytes;
}

// One stored type with its shard and the result wanted from it. The shape is fixed at [2, 2], so
// bytes must hold exactly four stored values, whatever their width: 4 bytes for uint8, 8 for
// uint16 and 16 for float32.
struct StoredCase
{
    const char* name;
    const char* entry; // the manifest entry of one weight named "w" of shape [2, 2]
    std::string bytes;
    std::vector<float> expected;
};

// GoogleTest finds this overload through the argument's namespace and prints the case name where
// it would otherwise dump the raw bytes of the struct.
void PrintTo(const StoredCase& c, std::ostream* out)
{
    *out << c.name;
}

class StoredWeightTest : public ::testing::TestWithParam<StoredCase>
{};

TEST_P(StoredWeightTest, ReadsBackTheValues)
{
    TempDir temp;
    // The entry goes in after the name and shape. The closing text then ends, in order, the
    // weight, the weight list, the group and the manifest array, so an entry must bring no brace
    // of its own for the weight.
    writeFile(temp / "m.json", std::string(R"([{"paths":["a.bin"],"weights":[{"name":"w","shape":[2,2],)") +
                                   GetParam().entry + "}]}]");
    writeFile(temp / "a.bin", GetParam().bytes);
    const auto model = readTfjsModel(temp / "m.json");
    const auto& w = neural::weight(model.weights, "w", {2, 2});
    // Stops the test here on a wrong count, since the loop below indexes four values.
    ASSERT_EQ(w.values.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        // Compared for exact equality, not within a tolerance: a value rounded to float at an
        // earlier step of the sum could differ in its last bit and fail.
        EXPECT_EQ(w.values[i], GetParam().expected[i]) << i;
    }
    // A bare array of weight groups carries no topology, so there is no document to keep. The
    // layers-model test below shows the other case.
    EXPECT_EQ(model.document, nullptr);
}

// The Uint8 bytes need their length given, because the first is zero and would end a C string.
// Byte 0x0a is 10, so it reads as 10 * 0.1 - 1.0. The Float16 row takes in the smallest subnormal,
// 0x0001, and the largest finite value, 0x7bff, which a plain shift of the exponent would get
// wrong or miss.
INSTANTIATE_TEST_SUITE_P(
    Types, StoredWeightTest,
    ::testing::Values(
        StoredCase{"Float32",
                   R"("dtype":"float32")",
                   bytesOf<float>({1.5f, -2.25f, 0.0f, 3e-8f}),
                   {1.5f, -2.25f, 0.0f, 3e-8f}},
        // value * scale + min in double, rounded once to float, as TensorFlow.js does
        StoredCase{"Uint8",
                   R"("dtype":"float32","quantization":{"dtype":"uint8","scale":0.1,"min":-1.0})",
                   std::string("\x00\x01\x0a\xff", 4),
                   {-1.0f, static_cast<float>(1 * 0.1 - 1.0), static_cast<float>(10 * 0.1 - 1.0),
                    static_cast<float>(255 * 0.1 - 1.0)}},
        StoredCase{"Uint16",
                   R"("dtype":"float32","quantization":{"dtype":"uint16","scale":0.001,"min":-2.5})",
                   bytesOf<std::uint16_t>({0, 1, 2500, 65535}),
                   {-2.5f, static_cast<float>(0.001 - 2.5), static_cast<float>(2500 * 0.001 - 2.5),
                    static_cast<float>(65535 * 0.001 - 2.5)}},
        StoredCase{"Float16",
                   R"("dtype":"float32","quantization":{"dtype":"float16"})",
                   bytesOf<std::uint16_t>({0x3c00, 0xc000, 0x0001, 0x7bff}),
                   {1.0f, -2.0f, 5.9604645e-8f, 65504.0f}},
        StoredCase{"Int32",
                   R"("dtype":"int32")",
                   bytesOf<std::int32_t>({-7, 0, 1, 1 << 20}),
                   {-7.0f, 0.0f, 1.0f, 1048576.0f}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(TfjsModelTest, ShardsJoinInOrderAndAModelKeepsItsTopology)
{
    TempDir temp;
    // "a" spans both shards; "b" starts in the second.
    writeFile(temp / "model.json", R"({"format":"layers-model","modelTopology":{"model_config":{}},
        "weightsManifest":[{"paths":["s1.bin","s2.bin"],"weights":[
          {"name":"a","shape":[3],"dtype":"float32"},{"name":"b","shape":[1],"dtype":"float32"}]}]})");
    const auto all = bytesOf<float>({1, 2, 3, 4});
    // The cut at byte 6 falls inside the second float: this shard holds 1 and half of 2, the next
    // one the other 10 bytes. A reader that decoded each shard alone could not rebuild "a", and
    // "b" starts at byte 12 of the joined data, byte 6 of the second shard.
    writeFile(temp / "s1.bin", all.substr(0, 6));
    writeFile(temp / "s2.bin", all.substr(6));
    const auto model = readTfjsModel(temp / "model.json");
    EXPECT_EQ(neural::weight(model.weights, "a", {3}).values, (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(neural::weight(model.weights, "b").values, (std::vector<float>{4}));
    EXPECT_NE(model.document, nullptr);
    // [1, 3] holds as many values as [3], yet it is refused: the shape asked for must match
    // dimension by dimension, not by count.
    EXPECT_THROW(neural::weight(model.weights, "a", {1, 3}), ModelFileError);
    EXPECT_THROW(neural::weight(model.weights, "c"), ModelFileError);
}

// A manifest and its shard with one thing wrong. Where it can be, the rest is kept consistent, so
// that the refusal comes from the damage the case is named after.
struct DamageCase
{
    const char* name;
    std::string manifest;
    std::string shard; // written as "a.bin" beside the manifest
};

void PrintTo(const DamageCase& c, std::ostream* out)
{
    *out << c.name;
}

class DamagedManifestTest : public ::testing::TestWithParam<DamageCase>
{};

TEST_P(DamagedManifestTest, IsRefused)
{
    TempDir temp;
    writeFile(temp / "m.json", GetParam().manifest);
    writeFile(temp / "a.bin", GetParam().shard);
    writeFile(temp.path().parent_path() / (temp.path().filename().string() + "-outside.bin"),
              bytesOf<float>({1}));
    EXPECT_THROW(readTfjsModel(temp / "m.json"), ModelFileError);
}

// A piece of a group object, not JSON by itself: the user of it opens the group with its paths and
// closes it with "}]". It declares one float, so a matching shard has 4 bytes.
const std::string kOneFloat = R"("weights":[{"name":"w","shape":[1],"dtype":"float32"}])";

// Several cases have the right number of bytes on purpose. ShardListedTwice reads 4 bytes twice,
// the 8 that shape [2] needs, and NotANumber is a full 4-byte float. In ShardListedInTwoGroups the
// weights have different names, so the shared shard is the only thing left to refuse.
// ShapeBeyondAnyNetwork asks for 2^48 values, which a 64-bit count holds without wrapping.
INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedManifestTest,
    ::testing::Values(
        DamageCase{"ShardMissing", R"([{"paths":["b.bin"],)" + kOneFloat + "}]", bytesOf<float>({1})},
        DamageCase{"ShardCutShort", R"([{"paths":["a.bin"],)" + kOneFloat + "}]", "\x01\x02"},
        DamageCase{"ShardLongerThanItsWeights", R"([{"paths":["a.bin"],)" + kOneFloat + "}]",
                   bytesOf<float>({1, 2})},
        DamageCase{"ShardOutsideTheFolder", R"([{"paths":["../outside.bin"],)" + kOneFloat + "}]",
                   bytesOf<float>({1})},
        DamageCase{"ManifestNotJson", R"([{"paths":["a.bin"],)", bytesOf<float>({1})},
        DamageCase{"NoWeightGroups", R"({"format":"graph-model"})", ""},
        DamageCase{"UnknownType",
                   R"([{"paths":["a.bin"],"weights":[{"name":"w","shape":[1],"dtype":"complex64"}]}])",
                   bytesOf<float>({1, 2})},
        DamageCase{
            "UnknownQuantisation",
            R"([{"paths":["a.bin"],"weights":[{"name":"w","shape":[1],"dtype":"float32","quantization":{"dtype":"int4"}}]}])",
            "\x01"},
        DamageCase{"NegativeShape",
                   R"([{"paths":["a.bin"],"weights":[{"name":"w","shape":[-1],"dtype":"float32"}]}])", ""},
        DamageCase{
            "WeightNamedTwice",
            R"([{"paths":["a.bin"],"weights":[{"name":"w","shape":[1],"dtype":"float32"},{"name":"w","shape":[1],"dtype":"float32"}]}])",
            bytesOf<float>({1, 2})},
        DamageCase{"NotANumber", R"([{"paths":["a.bin"],)" + kOneFloat + "}]",
                   bytesOf<std::uint32_t>({0x7fc00000u})},
        // 2^16 five times over wraps a 64-bit count to zero: no bytes, a shape of 2^80 values.
        DamageCase{
            "ShapeOverflowsWhenMultiplied",
            R"([{"paths":["a.bin"],"weights":[{"name":"w","shape":[65536,65536,65536,65536,65536],"dtype":"float32"}]}])",
            ""},
        DamageCase{
            "ShapeBeyondAnyNetwork",
            R"([{"paths":["a.bin"],"weights":[{"name":"w","shape":[16777216,16777216],"dtype":"uint8"}]}])",
            "\x01"},
        DamageCase{"ShardListedTwice",
                   R"([{"paths":["a.bin","a.bin"],"weights":[{"name":"w","shape":[2],"dtype":"float32"}]}])",
                   bytesOf<float>({1})},
        DamageCase{"ShardListedInTwoGroups",
                   R"([{"paths":["a.bin"],)" + kOneFloat +
                       R"(},{"paths":["a.bin"],"weights":[{"name":"v","shape":[1],"dtype":"float32"}]}])",
                   bytesOf<float>({1})}),
    [](const auto& test) { return std::string(test.param.name); });

// A shard far larger than its manifest declares is refused by its size on disk, before it is read:
// a 480 MB shard for one declared value must not cost 480 MB (it cost twice that before). Measured in
// a process of its own, whose peak memory is this read's.
TEST(TfjsModelDeathTest, AShardFarLargerThanDeclaredIsNotRead)
{
    // The threadsafe style starts the test binary again for the child and runs this test up to the
    // EXPECT_EXIT, so memory used by earlier tests does not count in the peak.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir temp;
    writeFile(temp / "m.json", R"([{"paths":["a.bin"],)" + kOneFloat + "}]");
    constexpr std::uintmax_t kShard = 480ull << 20;
    {
        // resize_file needs a file that exists, so one byte creates it. The stream is a temporary
        // and is closed at the end of the statement, before the file is resized.
        std::ofstream(temp / "a.bin").put('\0');
    }
    std::filesystem::resize_file(temp / "a.bin", kShard); // sparse: no disk used
    // The child exits with 0 only if the read was refused and its peak stayed under half the
    // shard, 240 MiB. Both are needed: a refusal after loading the shard fails on memory, and a
    // cheap read that accepted it fails on the flag. Linux gives ru_maxrss in kibibytes, hence the
    // factor of 1024.
    EXPECT_EXIT(
        {
            bool refused = false;
            try {
                readTfjsModel(temp / "m.json");
            } catch (const ModelFileError&) {
                refused = true;
            }
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            const auto peak = static_cast<std::uintmax_t>(usage.ru_maxrss) * 1024;
            std::exit(refused && peak < kShard / 2 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(TfjsModelTest, PinnedFilesMustHaveTheirDigests)
{
    TempDir temp;
    const std::string manifest = R"([{"paths":["a.bin"],)" + kOneFloat + "}]";
    writeFile(temp / "m.json", manifest);
    writeFile(temp / "a.bin", bytesOf<float>({1}));
    // Keyed by file name, with the digest of the exact bytes written above, for the manifest as
    // well as the shard.
    const neural::FileDigests pins{{"m.json", sha256Hex(manifest)},
                                   {"a.bin", sha256Hex(bytesOf<float>({1}))}};
    // The unchanged files must pass first; otherwise the refusals below would prove nothing about
    // the digests.
    EXPECT_EQ(neural::weight(readTfjsModel(temp / "m.json", pins).weights, "w").values,
              std::vector<float>{1});
    // One bit changed in the shard: same size, another value.
    writeFile(temp / "a.bin", bytesOf<float>({-1}));
    EXPECT_THROW(readTfjsModel(temp / "m.json", pins), ModelFileError);
    // A file the pins do not name is not the model's.
    EXPECT_THROW(readTfjsModel(temp / "m.json", {{"m.json", sha256Hex(manifest)}}), ModelFileError);
}

// A manifest that cannot be opened is reported with the same error type as a damaged one, so a
// caller has one type to catch.
TEST(TfjsModelTest, MissingManifestIsRefused)
{
    TempDir temp;
    EXPECT_THROW(readTfjsModel(temp / "none.json"), ModelFileError);
}

} // namespace
} // namespace ulv::test
