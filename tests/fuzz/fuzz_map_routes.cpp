// fuzz max_len: 65536
// The map hand-off's route addresses made from the page's fields: printed
// coordinates and escaped place names, so a page's text can neither add a
// parameter nor leave the address.
#include "plugin/map_routes.h"
#include "support/fuzz_input.h"

#include <string>

using namespace velmora;

namespace {

void checkAddress(const std::optional<std::string>& address, size_t fields, size_t needed, size_t parameters) {
    if (!address) {
        if (fields >= needed) fuzz::finding("map route: %zu fields gave no address", fields);
        return;
    }
    if (fields < needed) fuzz::finding("map route: an address from %zu fields", fields);
    size_t ampersands = 0;
    for (char c : *address) {
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F || c == '#') {
            fuzz::finding("map route: byte %02x in %s", static_cast<unsigned>(static_cast<unsigned char>(c)), address->c_str());
        }
        ampersands += c == '&';
    }
    if (ampersands + 1 != parameters) fuzz::finding("map route: %zu parameters in %s", ampersands + 1, address->c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    std::vector<std::string> fields;
    const size_t count = input.byte() % 9;
    for (size_t i = 0; i < count; ++i) fields.emplace_back(input.text(","));
    checkAddress(baiduRouteAddress(fields, "App"), fields.size(), 4, 4);
    checkAddress(systemMapRouteAddress(fields), fields.size(), 4, 3);
    checkAddress(gaodeRouteAddress(fields, "App"), fields.size(), 5, 12);
    return 0;
}
