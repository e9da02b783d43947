#pragma once
// JSON text written by hand: the compact pretty form the login flows send
// to the site, and the one string-literal writer of the answers that are
// built directly (contacts, Bluetooth LE, location samples).
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Nothing when the value is not an object or a list, or holds text that is
// not UTF-8; `error` then says why.
// The object pretty-printed (one member per line) without the layout
// spaces, the indentation and the space after ":". Line breaks stay, and keys
// and string values keep every character, spaces included.
std::optional<std::string> compactPrettyJson(const nlohmann::json& value, std::string* error = nullptr);

enum class JsonSpaces {
    Keep,
    Drop,  // every space inside the value left out (answers that carry no spaces at all)
};

// Appends `text` as a JSON string literal, quotes included, escaped as the
// JSON library writes it with UTF-8 kept: the double quote, the backslash,
// \b \f \n \r \t, other control characters as \u00xx, every other byte as
// it is. Each byte that is not part of valid UTF-8 becomes U+FFFD.
void appendJsonString(std::string& out, std::string_view text, JsonSpaces spaces = JsonSpaces::Keep);

}  // namespace velmora
