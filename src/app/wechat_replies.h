// The WeChat open API's replies as the login reads them. Plain functions, so
// the reader runs without the toolkit.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// A reply body as a JSON object; nothing for anything else.
std::optional<nlohmann::json> readWeChatReply(std::string_view body);

// A member's text; "" when it is missing or not text.
std::string weChatReplyText(const nlohmann::json& reply, const char* key);

}  // namespace velmora
