#pragma once

// The program: its one window over the identity of the signed-in user, the application's answers to
// the desktop, and the event loop.

namespace ulv::app {

class ULVFotosApp
{
public:
    // Runs the program; returns 0 when the event loop ends normally. Without a display it says so
    // and returns 1.
    static int main(int argc, char** argv);
};

} // namespace ulv::app
