#pragma once

// The largest picture the program decodes, in every format. A file that declares more is refused
// before anything is allocated for it: at full size such a picture takes 400 MB at 8 bits a sample
// (800 MB at 16), and while it decodes every thumbnail queued behind it waits. Any thread.

#include <cstdint>

namespace ulv {

inline constexpr std::uint64_t kMaxPicturePixels = 100'000'000;

// Whether a declared size is a picture at all and within kMaxPicturePixels.
constexpr bool withinPictureLimit(std::uint64_t width, std::uint64_t height)
{
    return width > 0 && height > 0 && width <= kMaxPicturePixels && height <= kMaxPicturePixels / width;
}

} // namespace ulv
