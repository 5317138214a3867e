#pragma once

// Loading a C library at its first use instead of with the program (FFmpeg, libheif, LibRaw): the
// program calls the library's functions as usual, and a file of its own defines each of them to pass
// the call on to the loaded library. Such a file is compiled with hidden visibility, so that its
// definitions never stand in for the library's own in any other library. The library and its
// dependencies then stay out of every start that does not need them.
//
// Any thread.

#include <dlfcn.h>

#include <cstring>

namespace ulv::on_demand {

// The library of this soname (RTLD_NOW, RTLD_LOCAL); null when it cannot be loaded, which is logged
// once with the loader's reason and `whatFails`, what the program cannot do without it. Callers load
// once and keep the handle.
void* load(const char* soname, const char* whatFails);

// The library's function `name` typed as `Function`; null without the library or the function.
template <typename Function> Function* resolve(void* library, const char* name)
{
    void* address = library != nullptr ? ::dlsym(library, name) : nullptr;
    Function* function = nullptr;
    static_assert(sizeof function == sizeof address);
    std::memcpy(&function, &address, sizeof function);
    return function;
}

} // namespace ulv::on_demand

// Inside the definition of a library function: `loaded`, the same function of the library `handle`
// (an expression giving the loaded library), typed from its declaration and resolved once.
#define ULV_ON_DEMAND(handle, name)                                                                          \
    static auto* const loaded = ::ulv::on_demand::resolve<decltype(::name)>(handle, #name)
