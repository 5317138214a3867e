#pragma once

// What both window probes share: what they print when their window is first painted (bench/WindowBench.cpp
// reads it) and how they take their own flags.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

namespace ulv::bench {

// The shared libraries mapped into this process: each file named "*.so" or "*.so.<version>" counted
// once, the dynamic loader and the program library among them, the program's launcher not.
inline int loadedSharedLibraries()
{
    std::ifstream maps("/proc/self/maps");
    std::set<std::string> libraries;
    std::string line;
    while (std::getline(maps, line)) {
        const std::size_t path = line.find('/');
        if (path == std::string::npos) {
            continue;
        }
        const std::string file = line.substr(path);
        const std::size_t so = file.rfind(".so");
        if (so != std::string::npos && (so + 3 == file.size() || file[so + 3] == '.')) {
            libraries.insert(file);
        }
    }
    return static_cast<int>(libraries.size());
}

// "painted" and "libraries <n>", flushed at once.
inline void sayPainted()
{
    std::printf("painted\nlibraries %d\n", loadedSharedLibraries());
    std::fflush(stdout);
}

// Whether `flag` is among the arguments, removing it from those the application sees.
inline bool takeFlag(int& argc, char** argv, const char* flag)
{
    bool found = false;
    int kept = 0;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::string(argv[i]) == flag) {
            found = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argv[kept] = nullptr;
    argc = kept;
    return found;
}

} // namespace ulv::bench
