#include "platform/digests.h"

#include <glib.h>
#include <openssl/evp.h>

#include <vector>

namespace velmora {

std::string md5UpperHex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr)) {
        g_warning("md5: the digest could not be made");
        return {};
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0x0F];
    }
    return out;
}

std::string base64Encode(std::string_view bytes) {
    if (bytes.empty()) return {};
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                        reinterpret_cast<const unsigned char*>(bytes.data()),
                                        static_cast<int>(bytes.size()));
    out.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return out;
}

std::optional<std::string> base64DecodeIgnoringWhitespace(std::string_view text) {
    std::string compact;
    compact.reserve(text.size());
    for (char c : text) {
        if (!g_ascii_isspace(c)) compact += c;
    }
    if (compact.empty()) return std::string();
    if (compact.size() % 4 != 0) return std::nullopt;
    for (size_t i = 0; i < compact.size(); ++i) {
        const char c = compact[i];
        const size_t n = compact.size();
        const bool padding = c == '=' && (i == n - 1 || (i == n - 2 && compact[n - 1] == '='));
        if (!g_ascii_isalnum(c) && c != '+' && c != '/' && !padding) return std::nullopt;
    }
    std::vector<unsigned char> out(compact.size() / 4 * 3);
    const int written = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(compact.data()),
                                        static_cast<int>(compact.size()));
    if (written < 0) return std::nullopt;
    // EVP_DecodeBlock counts the padding as decoded zero bytes.
    size_t size = static_cast<size_t>(written);
    if (compact.ends_with("==")) size -= 2;
    else if (compact.ends_with("=")) size -= 1;
    return std::string(reinterpret_cast<const char*>(out.data()), size);
}

}  // namespace velmora
