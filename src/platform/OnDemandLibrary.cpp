#include "platform/OnDemandLibrary.h"

#include "platform/Logging.h"
#include "platform/SystemErrorText.h"

#include <string.h>

#include <cerrno>

namespace ulv::on_demand {
namespace {

// The errno whose text the loader put at the end of its message, in English or in the process's
// language; 0 when none fits.
int errnoOfText(std::string_view text)
{
    for (int code = 1; code < 134; ++code) {
        const char* english = ::strerrordesc_np(code);
        char buffer[256];
        const char* local = ::strerror_r(code, buffer, sizeof buffer);
        if ((english != nullptr && text == english) || (local != nullptr && text == local)) {
            return code;
        }
    }
    return 0;
}

} // namespace

void* load(const char* soname, const char* whatFails)
{
    void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = ::dlerror();
        qCWarning(platformLog, "%s could not be loaded, so %s: %s", soname, whatFails,
                  reason != nullptr ? reason : "no reason given");
    }
    return library;
}

void* loadModuleSymbol(const std::filesystem::path& module, const char* name, std::string& failure)
{
    void* library = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* function = library != nullptr ? ::dlsym(library, name) : nullptr;
    if (function == nullptr) {
        // Copied before the module is closed, which may clear it.
        const char* loaderMessage = ::dlerror();
        const std::string reason = loaderMessage != nullptr ? loaderMessage : "";
        // A module without the function is not this program's: it does not stay in the process.
        if (library != nullptr) {
            ::dlclose(library);
        }
        qCWarning(platformLog, "The module %s could not be loaded: %s", module.c_str(),
                  reason.empty() ? "no reason given" : reason.c_str());
        failure = loaderFailureReason(reason);
    }
    return function;
}

std::string loaderFailureReason(std::string_view message)
{
    // glibc's messages: the file first, then what went wrong with it.
    const auto colon = message.find(": ");
    if (colon == std::string_view::npos || colon == 0) {
        return "no se pudo cargar una biblioteca";
    }
    const std::string file(message.substr(0, colon));
    const std::string_view what = message.substr(colon + 2);
    const std::string named = "«" + file + "»";
    constexpr std::string_view kCannotOpen = "cannot open shared object file: ";
    constexpr std::string_view kUndefined = "undefined symbol: ";
    if (what.starts_with(kCannotOpen)) {
        const int code = errnoOfText(what.substr(kCannotOpen.size()));
        if (code == ENOENT) {
            return (file.find('/') == std::string::npos ? "falta la biblioteca " : "falta el archivo ") +
                   named;
        }
        return "no se pudo abrir " + named + ": " +
               (code != 0 ? errnoReason(code) : std::string("error del sistema"));
    }
    if (what.starts_with(kUndefined)) {
        return named + " no corresponde a esta versión de ULV Fotos (le falta «" +
               std::string(what.substr(kUndefined.size())) + "»)";
    }
    if (what.starts_with("version `")) {
        return named + " es de una versión distinta de la que necesita ULV Fotos";
    }
    return named + " está dañado o no es para este equipo";
}

} // namespace ulv::on_demand
