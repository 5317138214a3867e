#pragma once

// The two accessibility settings the components follow: reduced transparency (glass panels become
// opaque) and reduced motion (buttons do not shrink or animate when pressed). Process-wide, main
// thread; both start off.

namespace ulv::design {

struct AccessibilitySettings
{
    bool reduceTransparency = false;
    bool reduceMotion = false;
};

AccessibilitySettings& accessibility();

} // namespace ulv::design
