/*
 * Counts the nesting of outside JSON text with a quick scan, and parses it with nlohmann::json
 * only when that depth is within kOutsideJsonDepthLimit; parse failures come back as nothing,
 * without exceptions.
 */
#include "platform/outside_json.h"

#include "platform/log_excerpt.h"

#include <glib.h>

namespace velmora {

std::size_t jsonNestingDepth(std::string_view text, std::size_t stopAbove) {
    std::size_t depth = 0, deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') ++i;  // the escaped character is never a quote that ends the string
            else if (c == '"') inString = false;
            continue;
        }
        switch (c) {
        case '"': inString = true; break;
        case '[':
        case '{':
            if (++depth > deepest) {
                deepest = depth;
                // Stops early: with the default limit of 256, a text of 300 opening brackets
                // returns 257 after reading 257 characters.
                if (deepest > stopAbove) return deepest;
            }
            break;
        case ']':
        case '}':
            // Never below zero: "]]][[[" still counts three levels.
            if (depth > 0) --depth;
            break;
        default: break;
        }
    }
    return deepest;
}

std::optional<nlohmann::json> parseOutsideJson(std::string_view text, std::string_view what) {
    if (jsonNestingDepth(text) > kOutsideJsonDepthLimit) {
        g_warning("%s: JSON nested deeper than %zu levels; read as invalid JSON", logExcerpt(what).c_str(),
                  kOutsideJsonDepthLimit);
        return std::nullopt;
    }
    // With exceptions off, invalid text yields a discarded value, which becomes nothing.
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

}  // namespace velmora
