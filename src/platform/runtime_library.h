#pragma once
// Libraries a feature opens the first time it is used rather than when the
// app starts. Each library linked into the program is loaded and linked at
// every start, with everything it brings along, even in the runs that never
// touch its feature; these are opened with dlopen and their functions taken
// with dlsym, into a table typed from the library's own headers.
#include <memory>
#include <utility>
#include <vector>

namespace velmora {

// The library by file name (its SONAME), or nullptr with the reason logged
// under `feature`. An opened library stays loaded for the life of the
// process.
void* openRuntimeLibrary(const char* file, const char* feature);

// The named functions and the table slots they go into.
using RuntimeSymbols = std::vector<std::pair<const char*, void**>>;

// Fills each slot with the named function, looked up in the library and in
// the libraries it brought along. False, logged, at the first name it lacks.
bool findRuntimeSymbols(void* handle, const char* file, const char* feature, const RuntimeSymbols& slots);

// One table entry: the function's name and its slot.
#define VELMORA_RUNTIME_SYMBOL(table, name) {#name, reinterpret_cast<void**>(&(table).name)}

// Opens the library and fills a table of its functions (`slotsOf` names
// them); nothing, logged, when the library or any function is missing.
template <typename Table, typename SlotsOf>
std::unique_ptr<Table> loadRuntimeTable(const char* file, const char* feature, SlotsOf slotsOf) {
    void* handle = openRuntimeLibrary(file, feature);
    if (!handle) return nullptr;
    auto table = std::make_unique<Table>();
    if (!findRuntimeSymbols(handle, file, feature, slotsOf(*table))) return nullptr;
    return table;
}

}  // namespace velmora
