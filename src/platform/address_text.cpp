#include "platform/address_text.h"

#include "platform/http_client.h"

#include <glib.h>

namespace velmora {

std::string percentEscapeBytes(std::string_view text, bool (*keep)(unsigned char)) {
    // The predicate asked once per byte value, not once per byte of the text:
    // a location upload escapes hundreds of kilobytes at every tick.
    bool kept[256];
    for (unsigned c = 0; c < 256; ++c) kept[c] = keep(static_cast<unsigned char>(c));
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    size_t run = 0;  // start of the stretch copied as it is
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (kept[c]) continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
        const char escape[3] = {'%', kHex[c >> 4], kHex[c & 0x0F]};
        out.append(escape, 3);
    }
    out.append(text.data() + run, text.size() - run);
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

bool isWebAddressWithHost(std::string_view address) {
    const std::string text(address);
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (!uri) return false;
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    const bool web = scheme && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0);
    const bool hasHost = host && *host;
    g_uri_unref(uri);
    return web && hasHost;
}

}  // namespace velmora
