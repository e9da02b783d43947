/*
 * Opens a library at run time and fills a table of its functions by name, logging under the
 * feature's name when either step fails.
 */
#include "platform/runtime_library.h"

#include <glib.h>

#include <dlfcn.h>

namespace velmora {

void* openRuntimeLibrary(const char* file, const char* feature) {
    // RTLD_NOW binds every reference at load, so an incomplete library fails here and not at a
    // later call.
    void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        g_warning("%s: the library %s cannot be loaded: %s", feature, file, why ? why : "?");
    }
    return handle;
}

bool findRuntimeSymbols(void* handle, const char* file, const char* feature, const RuntimeSymbols& slots) {
    for (const auto& [name, slot] : slots) {
        *slot = dlsym(handle, name);
        if (!*slot) {
            g_warning("%s: the library %s has no %s", feature, file, name);
            return false;
        }
    }
    return true;
}

}  // namespace velmora
