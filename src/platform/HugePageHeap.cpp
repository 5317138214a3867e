#include "platform/HugePageHeap.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace ulv {

namespace {

constexpr const char* kTunable = "glibc.malloc.hugetlb";

// The restart as the program is being loaded: the dynamic loader calls this, from the program's
// pre-initialisation array, before it runs the initialisers of the libraries the program links
// (Qt, OpenCV, ICU, Exiv2 and a hundred more), which would otherwise run twice, once for nothing.
// Nothing is initialised yet: it only reads its arguments and copies into static storage.
void restartAtLoad(int /*argc*/, char** argv, char** environment)
{
    constexpr std::string_view kVariable = "GLIBC_TUNABLES=";
    constexpr std::size_t kMostVariables = 4096;
    static char* restartEnvironment[kMostVariables + 2];
    static char tunables[4096];

    std::string_view current;
    std::size_t count = 0;
    for (char** variable = environment; variable != nullptr && *variable != nullptr; ++variable) {
        const std::string_view text(*variable);
        if (text.starts_with(kVariable)) {
            current = text.substr(kVariable.size());
            if (current.find(kTunable) != std::string_view::npos) {
                return;
            }
            continue;
        }
        if (count == kMostVariables) {
            return; // restartWithHugePageHeap() restarts later
        }
        restartEnvironment[count++] = *variable;
    }
    const std::string_view separator = current.empty() ? "" : ":";
    const std::string_view setting = "=1";
    const std::size_t length =
        kVariable.size() + current.size() + separator.size() + std::strlen(kTunable) + setting.size();
    if (length >= sizeof tunables) {
        return;
    }
    char* end = tunables;
    for (const std::string_view part : {kVariable, current, separator, std::string_view(kTunable), setting}) {
        end = std::copy(part.begin(), part.end(), end);
    }
    *end = '\0';
    restartEnvironment[count++] = tunables;
    restartEnvironment[count] = nullptr;
    ::execve("/proc/self/exe", argv, restartEnvironment);
    // Could not restart: restartWithHugePageHeap() tries again, or the ordinary heap stays.
}

// Only executables run this array; the program links this file because main() calls
// restartWithHugePageHeap().
[[gnu::section(".preinit_array"), gnu::used]] void (*const kRestartAtLoad)(int, char**,
                                                                           char**) = &restartAtLoad;

} // namespace

void restartWithHugePageHeap(char** argv)
{
    const char* current = std::getenv("GLIBC_TUNABLES");
    std::string value = current != nullptr ? current : "";
    if (value.find(kTunable) != std::string::npos) {
        return;
    }
    value += value.empty() ? "" : ":";
    value += std::string(kTunable) + "=1";
    if (::setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0) {
        return;
    }
    ::execv("/proc/self/exe", argv);
    // Could not restart: carry on with the ordinary heap.
}

} // namespace ulv
