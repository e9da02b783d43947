/*
 * Converts between BlueZ values and the text forms that Bluetooth answers use. It shortens
 * base-UUID texts to 4 or 8 digits and parses short or full UUID texts into 16 bytes. It derives
 * stable name-based UUIDs for peripherals from their adapter and device addresses. It also maps
 * characteristic property flags to bit values and words, converts between hex or base64 and bytes,
 * and formats descriptor values by their UUID.
 */
#include "plugin/ble_text.h"

#include "platform/json_text.h"

#include <glib.h>

#include <algorithm>
#include <cstring>

namespace velmora::ble {
namespace {

// The Bluetooth base UUID 0000xxxx-0000-1000-8000-00805F9B34FB, tail only.
constexpr std::string_view kBaseTail = "-0000-1000-8000-00805F9B34FB";

// Our own namespace for peripheral UUID texts; never change it, pages keep
// the texts it gives.
constexpr std::array<uint8_t, 16> kPeripheralNamespace = {0x5b, 0x0e, 0x6a, 0x31, 0x92, 0x4d, 0x4c, 0x7e,
                                                          0xa0, 0x3f, 0x1d, 0x2b, 0x86, 0xc4, 0x57, 0xe9};

// Only ASCII letters change case; other bytes pass through unchanged.
std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = g_ascii_toupper(c);
    return out;
}

bool allHex(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return g_ascii_xdigit_value(c) >= 0; });
}

std::string textOfBits(const std::array<uint8_t, 16>& bits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (size_t i = 0; i < 16; ++i) {
        // Dashes go before bytes 4, 6, 8 and 10, giving the 8-4-4-4-12 layout of 36 characters.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kDigits[bits[i] >> 4];
        out += kDigits[bits[i] & 0xf];
    }
    return out;
}

}  // namespace

bool isFullUuidText(std::string_view text) {
    // Exactly 36 characters, with dashes at 8, 13, 18 and 23 and hex digits everywhere else.
    if (text.size() != 36) return false;
    for (size_t i = 0; i < 36; ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : g_ascii_xdigit_value(text[i]) < 0) return false;
    }
    return true;
}

std::string uuidText(std::string_view bluezUuid) {
    std::string full = upper(bluezUuid);
    // A text that is not a full UUID comes back upper-cased and otherwise unchanged.
    if (!isFullUuidText(full)) return full;
    if (std::string_view(full).substr(8) != kBaseTail) return full;
    // For example, 0000180D plus the base tail gives "180D", and 12345678 plus the tail gives
    // "12345678".
    if (full.compare(0, 4, "0000") == 0) return full.substr(4, 4);
    return full.substr(0, 8);
}

std::optional<std::array<uint8_t, 16>> uuidBits(std::string_view text) {
    std::string full;
    // Short forms are padded to 8 digits and given the base tail: "180d" becomes
    // 0000180D-0000-1000-8000-00805F9B34FB.
    if ((text.size() == 4 || text.size() == 8) && allHex(text)) {
        full = std::string(8 - text.size(), '0') + upper(text) + std::string(kBaseTail);
    } else if (isFullUuidText(text)) {
        full = upper(text);
    } else {
        return std::nullopt;
    }
    std::array<uint8_t, 16> bits{};
    size_t at = 0;
    // All characters were checked above, so each pair of hex digits is one byte; `++i` consumes
    // the low digit.
    for (size_t i = 0; i < full.size(); ++i) {
        if (full[i] == '-') continue;
        const int high = g_ascii_xdigit_value(full[i]);
        const int low = g_ascii_xdigit_value(full[++i]);
        bits[at++] = static_cast<uint8_t>(high << 4 | low);
    }
    return bits;
}

std::string peripheralUuid(std::string_view adapterAddress, std::string_view deviceAddress) {
    // Both addresses are upper-cased, so the same device gives the same UUID whatever the case of
    // its address.
    const std::string name = upper(adapterAddress) + "/" + upper(deviceAddress);
    std::string input(reinterpret_cast<const char*>(kPeripheralNamespace.data()), kPeripheralNamespace.size());
    input += name;
    // A name-based (version 5) UUID: the first 16 bytes of the SHA-1 digest.
    guint8 digest[20];
    gsize length = sizeof digest;
    GChecksum* sha1 = g_checksum_new(G_CHECKSUM_SHA1);
    g_checksum_update(sha1, reinterpret_cast<const guchar*>(input.data()), static_cast<gssize>(input.size()));
    g_checksum_get_digest(sha1, digest, &length);
    g_checksum_free(sha1);
    std::array<uint8_t, 16> bits{};
    std::memcpy(bits.data(), digest, bits.size());
    // Sets the version nibble to 5 and then the RFC 4122 variant bits (10) in byte 8.
    bits[6] = static_cast<uint8_t>((bits[6] & 0x0f) | 0x50);
    bits[8] = static_cast<uint8_t>((bits[8] & 0x3f) | 0x80);
    return textOfBits(bits);
}

unsigned propertyValue(std::span<const std::string> flags) {
    // The bit values of the characteristic property flags, matched against BlueZ flag words.
    static constexpr std::pair<std::string_view, unsigned> kFlags[] = {
        {"broadcast", 1},   {"read", 2},      {"write-without-response", 4},        {"write", 8},
        {"notify", 16},     {"indicate", 32}, {"authenticated-signed-writes", 64}, {"extended-properties", 128},
    };
    unsigned value = 0;
    for (const std::string& flag : flags) {
        for (const auto& [name, bit] : kFlags) {
            // Unknown words are ignored and repeated words set their bit only once; {"read",
            // "notify"} gives 18.
            if (flag == name) value |= bit;
        }
    }
    return value;
}

std::string_view propertyWord(unsigned value) {
    // Only single bits are named; 1, combinations and unknown values all give "broadcast".
    switch (value) {
    case 2: return "read";
    case 4: return "writeWithoutResponse";
    case 8: return "write";
    case 16: return "notify";
    case 32: return "indicate";
    case 64: return "authenticatedSignedWrites";
    case 128: return "extendedProperties";
    case 256: return "notifyEncryptionRequired";
    case 512: return "indicateEncryptionRequired";
    default: return "broadcast";
    }
}

std::optional<std::vector<uint8_t>> bytesFromHex(std::string_view text) {
    std::string digits;
    for (char c : text) {
        // Spaces anywhere are dropped: "0a 1B" becomes "0A1B", which gives {0x0A, 0x1B}.
        if (c != ' ') digits += g_ascii_toupper(c);
    }
    // An empty text or an odd digit count gives nothing.
    if (digits.empty() || digits.size() % 2 != 0) return std::nullopt;
    std::vector<uint8_t> bytes;
    bytes.reserve(digits.size() / 2);
    for (size_t i = 0; i < digits.size(); i += 2) {
        // Upper-cased already: lower-case digits cannot remain.
        const int high = g_ascii_xdigit_value(digits[i]);
        const int low = g_ascii_xdigit_value(digits[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return bytes;
}

std::string hexFromBytes(std::span<const uint8_t> bytes) {
    // Output is lower-case, with two digits per byte and no separators.
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0xf];
    }
    return out;
}

std::optional<std::vector<uint8_t>> bytesFromBase64(std::string_view text) {
    // GLib's decoder skips what it does not know; the platform's refuses it.
    if (text.size() % 4 != 0) return std::nullopt;
    size_t padding = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '=') {
            // An '=' is allowed only in the last two positions, and nothing but '=' may follow it:
            // "QQ==" passes, while "Q=Q=" fails at the next check.
            if (i + 2 < text.size()) return std::nullopt;
            ++padding;
            continue;
        }
        if (padding > 0) return std::nullopt;
        if (!g_ascii_isalnum(c) && c != '+' && c != '/') return std::nullopt;
    }
    // An empty text decodes to no bytes without calling GLib.
    if (text.empty()) return std::vector<uint8_t>{};
    // The copy supplies the NUL terminator that g_base64_decode needs.
    const std::string copy(text);
    gsize length = 0;
    guchar* decoded = g_base64_decode(copy.c_str(), &length);
    std::vector<uint8_t> bytes(decoded, decoded + length);
    g_free(decoded);
    return bytes;
}

std::string base64FromBytes(std::span<const uint8_t> bytes) {
    gchar* encoded = g_base64_encode(bytes.data(), bytes.size());
    std::string out(encoded);
    g_free(encoded);
    return out;
}

std::optional<DescriptorValue> descriptorValue(std::string_view descriptorUuidText, std::span<const uint8_t> bytes) {
    if (descriptorUuidText == "2900" || descriptorUuidText == "2902" || descriptorUuidText == "2903") {
        uint64_t number = 0;
        // Read as a little-endian unsigned number from at most the first 8 bytes: {0x01, 0x00}
        // gives "1".
        for (size_t i = 0; i < bytes.size() && i < 8; ++i) number |= uint64_t{bytes[i]} << (8 * i);
        return DescriptorValue{std::to_string(number), false};
    }
    if (descriptorUuidText == "2901") {
        const std::string text(bytes.begin(), bytes.end());
        // Text that is not valid UTF-8 gives no value at all.
        if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::nullopt;
        return DescriptorValue{text, false};
    }
    // Any other descriptor is sent as base64, and the flag marks it as encoded.
    return DescriptorValue{base64FromBytes(bytes), true};
}

std::string_view stateWord(AdapterState state) {
    switch (state) {
    case AdapterState::Resetting: return "resetting";
    case AdapterState::Unsupported: return "unsupported";
    case AdapterState::Unauthorized: return "unauthorized";
    case AdapterState::PoweredOff: return "poweredOff";
    case AdapterState::PoweredOn: return "poweredOn";
    // Unknown leaves the switch, as does any value outside the enum, and both give "unknown".
    case AdapterState::Unknown: break;
    }
    return "unknown";
}

void appendJsonString(std::string& out, std::string_view text) {
    // The answers carry no spaces, values included.
    velmora::appendJsonString(out, text, JsonSpaces::Drop);
}

}  // namespace velmora::ble
