#pragma once

// GLib keeps the names of its quarks in an array allocated by its library's constructor as the
// process starts, and abandons that array, by design, when the names outgrow it (2,048 of them:
// GStreamer's types take them past that as a movie first plays). LeakSanitizer would report it at
// the end of every process that plays a movie. GLib's inner functions carry no names in Debian's
// library, so no suppression by function can tell that block apart, and a suppression by library
// would hide any GLib memory our own code leaks (a hash table, a GError, a GList). So, under
// AddressSanitizer, main() marks that one block ignored before anything else runs: the block a
// pointer in GLib's own data points at, holding at a new quark's index the very name it was just
// given. Nothing else of GLib's is overlooked; where GLib keeps its names otherwise, the block is not
// found and its leak is reported.

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ULV_TEST_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ULV_TEST_ADDRESS_SANITIZER 1
#endif

#ifdef ULV_TEST_ADDRESS_SANITIZER
#include <dlfcn.h>
#include <link.h>
#include <sanitizer/allocator_interface.h>
#include <sanitizer/lsan_interface.h>

#include <cstdint>
#include <cstring>
#endif

namespace ulv::test {

#ifdef ULV_TEST_ADDRESS_SANITIZER
namespace glib_quarks {

struct Search
{
    const char* name;
    std::uintptr_t quark;
};

// Over the writable segments of GLib's library (its data and bss): the array holding the name at the
// quark's index, a live block of the heap, is marked ignored.
inline int ignoreTheArrayIn(dl_phdr_info* library, size_t, void* data)
{
    if (library->dlpi_name == nullptr || std::strstr(library->dlpi_name, "/libglib-2.0.so") == nullptr) {
        return 0;
    }
    const Search& search = *static_cast<const Search*>(data);
    for (int index = 0; index < library->dlpi_phnum; ++index) {
        const ElfW(Phdr)& segment = library->dlpi_phdr[index];
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) == 0) {
            continue;
        }
        constexpr std::uintptr_t kWord = sizeof(void*);
        const std::uintptr_t end = library->dlpi_addr + segment.p_vaddr + segment.p_memsz;
        for (std::uintptr_t at = (library->dlpi_addr + segment.p_vaddr + kWord - 1) / kWord * kWord;
             at + kWord <= end; at += kWord) {
            void* block = nullptr;
            std::memcpy(&block, reinterpret_cast<const void*>(at), kWord);
            if (block != nullptr && __sanitizer_get_ownership(block) != 0 &&
                __sanitizer_get_allocated_size(block) > search.quark * kWord &&
                static_cast<const char* const*>(block)[search.quark] == search.name) {
                __lsan_ignore_object(block);
            }
        }
    }
    return 1;
}

} // namespace glib_quarks
#endif

inline void ignoreGlibsFirstQuarkArray()
{
#ifdef ULV_TEST_ADDRESS_SANITIZER
    // Through the loader: the test programs do not link GLib themselves, Qt brings it.
    using FromStaticString = std::uint32_t(const char*);
    void* address = ::dlsym(RTLD_DEFAULT, "g_quark_from_static_string");
    if (address == nullptr) {
        return;
    }
    FromStaticString* fromStaticString = nullptr;
    std::memcpy(&fromStaticString, &address, sizeof address);
    static const char kName[] = "ulv-test-first-quark-array";
    glib_quarks::Search search{kName, fromStaticString(kName)};
    ::dl_iterate_phdr(glib_quarks::ignoreTheArrayIn, &search);
#endif
}

} // namespace ulv::test
