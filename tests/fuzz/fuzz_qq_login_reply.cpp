// fuzz max_len: 1048832 (1 MiB of user information after the address and openid)
// The QQ login's user information (JSON as the SDK answers it): checked and
// written as the JSON text the login posts, with the result address built
// from the stored address and the openid.
#include "platform/address_text.h"
#include "platform/json_text.h"
#include "platform/log_excerpt.h"
#include "platform/outside_json.h"
#include "support/fuzz_input.h"

#include <glib.h>

#include <cstdlib>

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const std::string address(input.text()), openId(input.text());
    const nlohmann::json userInfo = parseOutsideJson(input.remaining(), "qq user information").value_or(nullptr);
    fuzz::checkAddressWithOpenId(address, addressWithOpenId(address, openId));
    if (!userInfo.is_object()) return 0;
    // The login's log line of the user information: never throws, whatever
    // bytes the texts hold.
    const std::string line = logExcerpt(userInfo);
    if (!g_utf8_validate(line.data(), static_cast<gssize>(line.size()), nullptr)) {
        fuzz::finding("qq login: the log line is not UTF-8");
    }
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
