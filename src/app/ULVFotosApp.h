#pragma once

// The program: its one window over the identity of the signed-in user, the application's answers to
// the desktop, and the event loop.

#include <memory>

namespace ulv {
class Keychain;
}

namespace ulv::app {

class ULVFotosApp
{
public:
    // Runs the program; returns 0 when the event loop ends normally. Without a display it says so
    // and returns 1. `keychain` is where the identity keeps the account, the user's Secret Service
    // when absent (the window benchmark keeps it in memory).
    static int main(int argc, char** argv, std::shared_ptr<Keychain> keychain = nullptr);
};

} // namespace ulv::app
