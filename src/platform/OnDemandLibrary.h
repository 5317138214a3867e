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
#include <filesystem>
#include <string>
#include <string_view>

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

// A module of this program, loaded by its path (RTLD_NOW: a module that does not fit the program fails
// here, not later; RTLD_LOCAL), and its symbol `name`; null, with the Spanish reason in `failure`,
// when either cannot be had. The module stays loaded for the rest of the run, unless it lacks the
// symbol: it is then closed again.
void* loadModuleSymbol(const std::filesystem::path& module, const char* name, std::string& failure);

// The same, its function typed as `Function`.
template <typename Function>
Function* loadModuleFunction(const std::filesystem::path& module, const char* name, std::string& failure)
{
    void* address = loadModuleSymbol(module, name, failure);
    Function* function = nullptr;
    static_assert(sizeof function == sizeof address);
    std::memcpy(&function, &address, sizeof function);
    return function;
}

// Whether libheif, LibRaw and FFmpeg load: the first call loads the library, as its first use would
// (HeifOnDemand.cpp, LibrawOnDemand.cpp, FfmpegOnDemand.cpp).
bool heifLoads();
bool librawLoads();
bool ffmpegLoads();

// The dynamic loader's message (dlerror, in English or the process's language) as a Spanish phrase
// to follow a colon, naming the file it is about: "falta la biblioteca «libQt6Multimedia.so.6»".
std::string loaderFailureReason(std::string_view loaderMessage);

} // namespace ulv::on_demand

// Inside the definition of a library function: `loaded`, the same function of the library `handle`
// (an expression giving the loaded library), typed from its declaration and resolved once.
#define ULV_ON_DEMAND(handle, name)                                                                          \
    static auto* const loaded = ::ulv::on_demand::resolve<decltype(::name)>(handle, #name)
