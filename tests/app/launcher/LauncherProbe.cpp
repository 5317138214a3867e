// A program library for the launcher's test (launcher-test.sh): prints what its launcher started it
// with, what a process it starts is given and which file the program takes for its own (where it
// looks for its modules and resources), and ends with 7, so the test sees the launcher hand the
// program's exit code back.
#include "platform/ResourcePaths.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// GLIBC_TUNABLES as the process was started with it: the environment given to execve, which later
// changes through setenv do not touch. glibc ends each setting it knows in place as it reads them
// at start, so the settings after the first may follow as entries of their own.
std::string startedTunables()
{
    std::ifstream environment("/proc/self/environ");
    std::string value;
    for (std::string entry; std::getline(environment, entry, '\0');) {
        if (entry.starts_with("GLIBC_TUNABLES=")) {
            value = entry;
        } else if (!value.empty() && entry.starts_with("glibc.")) {
            value += ":" + entry;
        } else if (!value.empty()) {
            break;
        }
    }
    return value;
}

// The entries naming the glibc settings in the environment of a process the program starts.
std::string childTunables()
{
    std::string environment;
    if (FILE* output = popen("/usr/bin/env", "r")) {
        char buffer[4096];
        for (size_t read; (read = std::fread(buffer, 1, sizeof buffer, output)) > 0;) {
            environment.append(buffer, read);
        }
        pclose(output);
    }
    std::istringstream entries(environment);
    std::string found;
    for (std::string entry; std::getline(entries, entry);) {
        if (entry.find("TUNABLES") != std::string::npos) {
            found += (found.empty() ? "" : " ") + entry;
        }
    }
    return found;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int ulvLauncherProbeMain(int argc, char** argv)
{
    std::printf("started %s\n", startedTunables().c_str());
    std::printf("child %s\n", childTunables().c_str());
    std::string name;
    std::getline(std::ifstream("/proc/self/comm"), name);
    std::printf("name %s\n", name.c_str());
    std::printf("executable %s\n", ulv::executablePath().c_str());
    for (int i = 1; i < argc; ++i) {
        std::printf("argument %s\n", argv[i]);
    }
    return 7;
}
