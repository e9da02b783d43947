#pragma once
// JSON text as the login flows send it to the site: the object pretty-printed
// (one member per line) without the layout spaces, the indentation and the
// space after ":". Line breaks stay, and keys and string values keep every
// character, spaces included.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace velmora {

// Nothing when the value is not an object or a list, or holds text that is
// not UTF-8; `error` then says why.
std::optional<std::string> compactPrettyJson(const nlohmann::json& value, std::string* error = nullptr);

}  // namespace velmora
