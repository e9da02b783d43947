#include "platform/log_excerpt.h"

#include "platform/json_text.h"

#include <glib.h>

namespace velmora {

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // …

// The longest prefix of valid UTF-8 `text` of at most `limit` bytes that ends
// on a character boundary.
std::size_t characterCut(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text.size();
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

std::string validUtf8(std::string_view text) {
    if (g_utf8_validate_len(text.data(), text.size(), nullptr)) return std::string(text);
    gchar* made = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out = made;
    g_free(made);
    return out;
}

// Writes `value` compactly into `out`, stopping once `out` holds more than
// `limit` bytes. The depth of outside values is bounded by their reader.
void writeBounded(std::string& out, const nlohmann::json& value, std::size_t limit) {
    if (out.size() > limit) return;
    switch (value.type()) {
    case nlohmann::json::value_t::object: {
        out += '{';
        bool first = true;
        for (auto it = value.begin(); it != value.end() && out.size() <= limit; ++it) {
            if (!first) out += ',';
            first = false;
            appendJsonString(out, std::string_view(it.key()).substr(0, limit + 4 - std::min(limit, out.size())));
            out += ':';
            writeBounded(out, it.value(), limit);
        }
        out += '}';
        break;
    }
    case nlohmann::json::value_t::array: {
        out += '[';
        bool first = true;
        for (auto it = value.begin(); it != value.end() && out.size() <= limit; ++it) {
            if (!first) out += ',';
            first = false;
            writeBounded(out, *it, limit);
        }
        out += ']';
        break;
    }
    case nlohmann::json::value_t::string: {
        const std::string& text = value.get_ref<const std::string&>();
        // A few bytes past the room left, so a cut character is still seen whole.
        appendJsonString(out, std::string_view(text).substr(0, limit + 4 - std::min(limit, out.size())));
        break;
    }
    default:
        out += value.dump();  // a number, a flag or null: no recursion, no text
        break;
    }
}

}  // namespace

std::string logExcerpt(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) {
        std::string whole = validUtf8(text);
        if (whole.size() <= limit) return whole;
    }
    // A few bytes past the limit, so a character cut by it is still seen whole.
    const std::string valid = validUtf8(text.substr(0, limit + 4));
    std::string out = valid.substr(0, characterCut(valid, limit));
    out += kEllipsis;
    out += "(" + std::to_string(text.size()) + " bytes)";
    return out;
}

std::string logExcerpt(const nlohmann::json& value, std::size_t limit) {
    std::string out;
    writeBounded(out, value, limit);
    if (out.size() <= limit) return out;
    out.resize(characterCut(out, limit));
    out += kEllipsis;
    return out;
}

}  // namespace velmora
