// The QQ login's user information (JSON as the SDK answers it): checked and
// written as the JSON text the login posts, with the result address built
// from the stored address and the openid.
#include "platform/address_text.h"
#include "platform/json_text.h"
#include "support/fuzz_input.h"

#include <cstdlib>

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const std::string address(input.text()), openId(input.text());
    const nlohmann::json userInfo = nlohmann::json::parse(input.remaining(), nullptr, false);
    fuzz::checkAddressWithOpenId(address, addressWithOpenId(address, openId));
    if (!userInfo.is_object()) return 0;
    std::string error;
    const std::optional<std::string> text = compactPrettyJson(userInfo, &error);
    if (text) {
        // The posted text is JSON that reads back as the same object.
        const nlohmann::json back = nlohmann::json::parse(*text, nullptr, false);
        if (back != userInfo) {
            fuzz::finding("qq login: the posted user information does not read back\n%s", text->c_str());
        }
    }
    return 0;
}
