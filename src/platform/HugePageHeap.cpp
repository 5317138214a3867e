/*
 * Re-executes the running binary with a glibc tunable added to its environment, and separately
 * trims the heap.
 */
#include "platform/HugePageHeap.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace ulv {

void restartWithHugePageHeap(char** argv)
{
    constexpr const char* kTunable = "glibc.malloc.hugetlb";
    const char* current = std::getenv("GLIBC_TUNABLES");
    std::string value = current != nullptr ? current : "";
    // Any value counts, even 0; this match also keeps the restarted process from restarting
    // forever.
    if (value.find(kTunable) != std::string::npos) {
        return;
    }
    // Inherited tunables are kept, colon-separated: "a=1" becomes "a=1:glibc.malloc.hugetlb=1".
    value += value.empty() ? "" : ":";
    value += std::string(kTunable) + "=1";
    if (::setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0) {
        return;
    }
    ::execv("/proc/self/exe", argv);
    // Could not restart: carry on with the ordinary heap.
}

void releaseFreedHeap()
{
    ::malloc_trim(0);
}

} // namespace ulv
