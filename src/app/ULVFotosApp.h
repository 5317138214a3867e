#pragma once

// The program: its one window over the identity of the signed-in user, the application's answers to
// the desktop, and the event loop.

#include "app/Alerts.h"

#include <filesystem>
#include <memory>

class QLockFile;

namespace ulv {
class Keychain;
}

namespace ulv::app {

// One program per data folder: "ulv-fotos.lock" in `folder` (the folder made when missing), held
// for as long as the result lives. Null when a running program holds it, however long it has run;
// a lock whose program is no longer running (a crash, a power cut) is taken over. Throws
// std::runtime_error when the lock file cannot be made at all (a read-only folder).
std::unique_ptr<QLockFile> lockDataFolder(const std::filesystem::path& folder);

// What a second start on the same data folder says before it ends, once it has asked the running
// program to bring its window forward (platform/InstanceChannel.h).
Alert alreadyRunningAlert();

class ULVFotosApp
{
public:
    // Runs the program; returns 0 when the event loop ends normally. Without a display it says so
    // and returns 1; so does a second start on a data folder another running program holds. `keychain` is
    // where the identity keeps the account, the user's Secret Service when absent (the window benchmark keeps
    // it in memory).
    static int main(int argc, char** argv, std::shared_ptr<Keychain> keychain = nullptr);
};

} // namespace ulv::app
