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

void appendJsonString(std::string& out, std::string_view text, JsonSpaces spaces) {
    std::string valid;
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        gchar* made = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
        valid = made;
        g_free(made);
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
