#pragma once

// Whether a shared library is mapped into this process: a line of /proc/self/maps names it. For the
// tests of libraries loaded at their first use, each in a process of its own.

#include <fstream>
#include <string>

namespace ulv::test {

inline bool isMapped(const char* library)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(library) != std::string::npos) {
            return true;
        }
    }
    return false;
}

} // namespace ulv::test
