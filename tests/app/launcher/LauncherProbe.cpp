// A program library for the launcher's test (launcher-test.sh): prints what its launcher started it
// with and ends with 7, so the test sees the launcher hand the program's exit code back.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

extern "C" __attribute__((visibility("default"))) int ulvLauncherProbeMain(int argc, char** argv)
{
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    std::printf("tunables %s\n", tunables != nullptr ? tunables : "");
    std::string name;
    std::getline(std::ifstream("/proc/self/comm"), name);
    std::printf("name %s\n", name.c_str());
    for (int i = 1; i < argc; ++i) {
        std::printf("argument %s\n", argv[i]);
    }
    return 7;
}
