#include "platform/OnDemandLibrary.h"

#include "platform/Logging.h"

namespace ulv::on_demand {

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

} // namespace ulv::on_demand
