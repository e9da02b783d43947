#include "platform/address_text.h"

#include "platform/http_client.h"

#include <glib.h>

namespace velmora {

std::string percentEscapeBytes(std::string_view text, bool (*keep)(unsigned char)) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (keep(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string escapeWholeAddress(std::string_view address) {
    return percentEscapeBytes(address, [](unsigned char c) {
        return g_ascii_isalnum(c) || std::string_view("!#$&'()*+,-./:;=?@_~").find(static_cast<char>(c)) !=
                                         std::string_view::npos;
    });
}

std::string queryValue(std::string_view value) { return http::percentEncode(value); }

std::string addressWithOpenId(std::string_view address, std::string_view openId) {
    // The parameter goes into the query, before a fragment: behind a "#" it
    // would never reach the server.
    const size_t hash = address.find('#');
    const std::string_view beforeFragment = address.substr(0, hash);
    std::string out(beforeFragment);
    out += beforeFragment.find('?') == std::string_view::npos ? "?openid=" : "&openid=";
    out += queryValue(openId);
    if (hash != std::string_view::npos) out += address.substr(hash);
    return out;
}

}  // namespace velmora
