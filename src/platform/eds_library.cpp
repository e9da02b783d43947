#include "platform/eds_library.h"

#include <glib.h>

#include <dlfcn.h>

namespace velmora {

std::unique_ptr<EdsLibrary> loadEdsLibrary(const std::string& file) {
    // Kept loaded for the life of the process: its GObject types are
    // registered for good once used.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        g_warning("contacts: the address book library %s cannot be loaded: %s", file.c_str(), why ? why : "?");
        return nullptr;
    }
    auto library = std::make_unique<EdsLibrary>();
    bool complete = true;
    // Looked up in the library and in the libraries it brought along.
#define VELMORA_EDS_LOOKUP(name)                                                                            \
    if (complete) {                                                                                         \
        library->name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));                         \
        if (!library->name) {                                                                               \
            g_warning("contacts: the address book library %s has no %s", file.c_str(), #name);              \
            complete = false;                                                                               \
        }                                                                                                   \
    }
    VELMORA_EDS_FUNCTIONS(VELMORA_EDS_LOOKUP)
#undef VELMORA_EDS_LOOKUP
    if (!complete) {
        dlclose(handle);
        return nullptr;
    }
    return library;
}

const EdsLibrary* edsLibrary() {
    static const std::unique_ptr<EdsLibrary> library = loadEdsLibrary(VELMORA_EBOOK_LIBRARY);
    return library.get();
}

const EdsLibrary& eds() {
    const EdsLibrary* library = edsLibrary();
    if (!library) g_error("contacts: an address book operation ran without the address book library");
    return *library;
}

}  // namespace velmora
