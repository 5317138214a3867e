// The networks' input made from a picture's rows as they come, against the input made from the
// picture held whole: the very same values, wherever the picture lies on the canvas and whether it is
// reduced or enlarged.

#include "media/neural/NetworkInput.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <array>
#include <cstring>
#include <ostream>
#include <vector>

namespace ulv::neural {
namespace {

struct Placement
{
    const char* name;
    cv::Size picture;
    int top;
    int left;
    int side;
    int size;
    cv::Size extent;
};

void PrintTo(const Placement& at, std::ostream* out)
{
    *out << at.name;
}

class InputRows : public testing::TestWithParam<Placement>
{};

TEST_P(InputRows, MakeTheInputOfThePictureHeldWhole)
{
    const Placement& at = GetParam();
    cv::Mat picture(at.picture, CV_8UC3);
    cv::RNG(11).fill(picture, cv::RNG::UNIFORM, 0, 256);
    const Normalisation normalisation{{117.001f, 114.697f, 97.404f}, 255, 0};
    cv::Mat whole;
    scaledNetworkInput(picture, at.top, at.left, at.side, at.size, at.extent, normalisation, whole);

    cv::Mat made;
    NetworkInputRows rows(picture.size(), at.top, at.left, at.side, at.size, at.extent, normalisation, made);
    // Each row comes in a buffer of its own that is scribbled over once two more rows have come: the
    // input may read a row and the one before it, nothing older.
    const std::size_t rowBytes = static_cast<std::size_t>(picture.cols) * 3;
    std::array<std::vector<unsigned char>, 3> buffers;
    buffers.fill(std::vector<unsigned char>(rowBytes));
    for (int y = 0; y < picture.rows; ++y) {
        std::vector<unsigned char>& row = buffers[static_cast<std::size_t>(y % 3)];
        std::memcpy(row.data(), picture.ptr(y), rowBytes);
        std::fill(buffers[static_cast<std::size_t>((y + 1) % 3)].begin(),
                  buffers[static_cast<std::size_t>((y + 1) % 3)].end(), 255);
        rows.add(y, row.data(), y > 0 ? buffers[static_cast<std::size_t>((y + 2) % 3)].data() : nullptr);
    }
    ASSERT_TRUE(rows.complete());
    ASSERT_EQ(made.size, whole.size);
    ASSERT_EQ(made.type(), whole.type());
    EXPECT_EQ(std::memcmp(made.ptr(), whole.ptr(), whole.total() * whole.elemSize()), 0)
        << "largest difference " << cv::norm(made, whole, cv::NORM_INF);
}

INSTANTIATE_TEST_SUITE_P(
    Placements, InputRows,
    testing::Values(
        // The main detector's two placements of a photo, and of a picture smaller than its input.
        Placement{"ReducedOnTheSquare", {1000, 750}, 0, 0, 1000, 512, {512, 512}},
        Placement{"ReducedInTheMiddle", {1000, 750}, 425, 300, 1600, 512, {512, 512}},
        Placement{"EnlargedOnTheSquare", {300, 200}, 0, 0, 300, 512, {512, 512}},
        Placement{"EnlargedInTheMiddle", {200, 300}, 90, 140, 480, 512, {512, 512}},
        // The small-face scan: whole cells over a preview of a tall photo (enlarged a little) and
        // over a 2048-pixel copy (reduced).
        Placement{"TallPreviewsScan", {905, 1200}, 0, 0, 1200, 1216, {928, 1216}},
        Placement{"CopysScan", {2048, 1545}, 0, 0, 2048, 1280, {1280, 992}},
        // Every tap on a row of its own, and a picture one row high.
        Placement{"HalvedExactly", {1024, 512}, 0, 0, 1024, 512, {512, 256}},
        Placement{"OneRow", {40, 1}, 0, 0, 40, 64, {64, 64}}),
    [](const testing::TestParamInfo<Placement>& info) { return std::string(info.param.name); });

} // namespace
} // namespace ulv::neural
