#pragma once

// Baseline greyscale JPEGs written bit by bit, for pictures no encoder makes on request: a size far
// past the picture limit in a few megabytes, or chosen DC differences in every block. Each block
// holds only its DC difference (tables with codes for categories 0 and 11 alone) and an end of
// block, so a difference is 0 or between 1024 and 2047 in size.

#include <functional>
#include <string>

namespace ulv::test {

// The last blocks of a picture, coded with every AC coefficient (no end of block): the decoder's
// last read of the data then ends inside them, wherever `acSize` puts it.
struct DenseTail
{
    int blocks = 0;
    int acSize = 1; // the size of every AC coefficient, 1 to 10
};

// `difference(block)` gives each 8 x 8 block's DC difference, in coding order.
std::string syntheticGreyJpeg(int width, int height, const std::function<int(long long block)>& difference,
                              DenseTail tail = {});

// The DC differences of a picture whose blocks are 0 or 2047 at random (a fixed seed).
std::function<int(long long)> randomSteps(unsigned seed);

} // namespace ulv::test
