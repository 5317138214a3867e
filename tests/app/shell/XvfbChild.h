#pragma once

// Runs one test of this test program again on an X server of its own, for what only a real window
// system shows (the offscreen platform has no window manager to ask a window to close).

#include <string>

namespace ulv::app::test {

struct XvfbChildRun
{
    // Xvfb started, and the child ran the test and passed it.
    bool passed = false;
    // What went wrong, or the child's output.
    std::string output;
};

// Starts Xvfb on a free display, runs this program with only the test `testName` (the suite, a dot,
// the test) there on Qt's X11 platform, ends the server and says how it went. A child that skips
// its test, or runs none, has not passed.
XvfbChildRun runTestOnXvfb(const std::string& testName);

} // namespace ulv::app::test
