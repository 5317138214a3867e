/*
 * Builds the shared settings on first call; callers change them in place.
 */
#include "design/Accessibility.h"

namespace ulv::design {

AccessibilitySettings& accessibility()
{
    static AccessibilitySettings settings;
    return settings;
}

} // namespace ulv::design
