#include "platform/address_text.h"

#include "platform/http_client.h"

#include <glib.h>

namespace velmora {

std::string escapeWholeAddress(std::string_view address) {
    static constexpr std::string_view kKept = "!#$&'()*+,-./:;=?@_~";
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(address.size());
    for (unsigned char c : address) {
        if (g_ascii_isalnum(c) || kKept.find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string queryValue(std::string_view value) { return http::percentEncode(value); }

std::string addressWithOpenId(std::string_view address, std::string_view openId) {
    std::string out(address);
    out += address.find('?') == std::string_view::npos ? "?openid=" : "&openid=";
    out += queryValue(openId);
    return out;
}

}  // namespace velmora
