/*
 * Loads libebook's functions into a table at run time on first use, and keeps that one table for
 * the life of the process.
 */
#include "platform/eds_library.h"

#include "platform/runtime_library.h"

#include <glib.h>

namespace velmora {

std::unique_ptr<EdsLibrary> loadEdsLibrary(const std::string& file) {
    // The X-macro names every function once, so each slot is filled from its own symbol, and a
    // missing symbol fails the load.
    return loadRuntimeTable<EdsLibrary>(file.c_str(), "contacts", [](EdsLibrary& table) {
#define VELMORA_EDS_SLOT(name) VELMORA_RUNTIME_SYMBOL(table, name),
        return RuntimeSymbols{VELMORA_EDS_FUNCTIONS(VELMORA_EDS_SLOT)};
#undef VELMORA_EDS_SLOT
    });
}

const EdsLibrary* edsLibrary() {
    static const std::unique_ptr<EdsLibrary> library = loadEdsLibrary(VELMORA_EBOOK_LIBRARY);
    return library.get();
}

const EdsLibrary& eds() {
    const EdsLibrary* library = edsLibrary();
    // g_error ends the program, so callers must already hold an open address book.
    if (!library) g_error("contacts: an address book operation ran without the address book library");
    return *library;
}

}  // namespace velmora
