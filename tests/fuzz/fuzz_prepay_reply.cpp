// fuzz max_len: 1048576 (a 1 MiB reply)
// The prepay reply: the unified-order answer's XML bytes in, the flat map of
// its root's children out; and every value written back as XML text.
#include "services/pay_requsest_handler.h"
#include "support/fuzz_input.h"

#include <cstdlib>

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::map<std::string, std::string> reply = readFlatXmlReply(bytes);
    for (const auto& [name, value] : reply) {
        const std::string escaped = escapeXmlText(value);
        if (escaped.find_first_of("<>") != std::string::npos) {
            fuzz::finding("prepay: escaped XML text holds markup");
        }
        (void)numericKeyLess(name, value);
    }
    const std::string escaped = escapeXmlText(bytes);
    if (escaped.find_first_of("<>") != std::string::npos) fuzz::finding("prepay: escaped XML text holds markup");
    return 0;
}
