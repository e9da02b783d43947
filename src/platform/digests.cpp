/*
 * Thin wrappers over GLib's checksum and Base64 routines. Decoding checks the text strictly first,
 * since g_base64_decode has no way to report malformed input.
 */
#include "platform/digests.h"

#include <glib.h>

namespace velmora {

std::string md5UpperHex(std::string_view text) {
    gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_MD5, reinterpret_cast<const guchar*>(text.data()), text.size());
    std::string out = hex ? hex : "";
    g_free(hex);
    // GLib writes lower-case hex, so the digits are raised to upper case.
    for (char& c : out) c = g_ascii_toupper(c);
    return out;
}

std::string base64Encode(std::string_view bytes) {
    // Empty input returns an empty string without calling GLib.
    if (bytes.empty()) return {};
    gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

std::optional<std::string> base64DecodeIgnoringWhitespace(std::string_view text) {
    std::string compact;
    compact.reserve(text.size());
    for (char c : text) {
        if (!g_ascii_isspace(c)) compact += c;
    }
    // Text that is all white space decodes to an empty byte string, not to nothing.
    if (compact.empty()) return std::string();
    if (compact.size() % 4 != 0) return std::nullopt;
    for (size_t i = 0; i < compact.size(); ++i) {
        const char c = compact[i];
        const size_t n = compact.size();
        // '=' is accepted only as the last character, or as the last two together: "QQ==" passes,
        // while "Q=Q=" fails.
        const bool padding = c == '=' && (i == n - 1 || (i == n - 2 && compact[n - 1] == '='));
        if (!g_ascii_isalnum(c) && c != '+' && c != '/' && !padding) return std::nullopt;
    }
    // Checked above: whole groups, the alphabet, padding only at the end.
    gsize size = 0;
    guchar* decoded = g_base64_decode(compact.c_str(), &size);
    std::string out(reinterpret_cast<const char*>(decoded), size);
    g_free(decoded);
    return out;
}

}  // namespace velmora
