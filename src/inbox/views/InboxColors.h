#pragma once

// The orange of the inbox's warnings (dates to review), in both appearances.

#include "design/UlvaraPalette.h"

namespace ulv {

inline constexpr design::DynamicColor kWarningOrange{0xC2410C, 0xFDBA74};

} // namespace ulv
