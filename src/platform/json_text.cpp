#include "platform/json_text.h"

#include <glib.h>

namespace velmora {

std::optional<std::string> compactPrettyJson(const nlohmann::json& value, std::string* error) {
    if (!value.is_object() && !value.is_array()) {
        if (error) *error = "only an object or a list can be written as JSON text";
        return std::nullopt;
    }
    std::string pretty;
    try {
        pretty = value.dump(2, ' ', /*ensure_ascii=*/false);
    } catch (const nlohmann::json::exception& e) {
        if (error) *error = e.what();
        return std::nullopt;
    }
    // Outside string literals every space is layout; inside them nothing is.
    std::string out;
    out.reserve(pretty.size());
    bool inString = false;
    bool escaped = false;
    for (char c : pretty) {
        if (inString) {
            out += c;
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c != ' ') {
            out += c;
            if (c == '"') inString = true;
        }
    }
    return out;
}

namespace {

// `text` with every byte that is not part of valid UTF-8 replaced by U+FFFD.
// A NUL is valid UTF-8 and stays (to be written as \u0000): GLib's own
// repair would take it for an invalid byte.
std::string validUtf8KeepingNul(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    size_t start = 0;
    while (true) {
        const size_t nul = text.find('\0', start);
        const std::string_view piece = text.substr(start, nul == std::string_view::npos ? std::string_view::npos : nul - start);
        gchar* made = g_utf8_make_valid(piece.data(), static_cast<gssize>(piece.size()));
        out += made;
        g_free(made);
        if (nul == std::string_view::npos) break;
        out += '\0';
        start = nul + 1;
    }
    return out;
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text, JsonSpaces spaces) {
    std::string valid;
    if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) {
        valid = validUtf8KeepingNul(text);
        text = valid;
    }
    const bool dropSpaces = spaces == JsonSpaces::Drop;
    out += '"';
    size_t run = 0;  // start of the stretch that is copied as it is
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && c != '"' && c != '\\' && (c != ' ' || !dropSpaces)) continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
        switch (c) {
        case ' ': break;  // dropped
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: {
            char escape[8];
            g_snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(byte));
            out += escape;
        }
        }
    }
    out.append(text.data() + run, text.size() - run);
    out += '"';
}

}  // namespace velmora
