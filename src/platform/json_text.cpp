#include "platform/json_text.h"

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

}  // namespace velmora
