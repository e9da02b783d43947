/*
 * Reads the WeChat open API's replies. A body is kept only when it parses to a JSON object, a
 * member is read only when it is a string, and errcode is turned into text whatever JSON type it
 * has.
 */
#include "app/wechat_replies.h"

#include "app/wechat_responses.h"
#include "platform/outside_json.h"
#include "platform/text_values.h"

namespace velmora {

std::optional<nlohmann::json> readWeChatReply(std::string_view body) {
    std::optional<nlohmann::json> reply = parseOutsideJson(body, "WeChat reply");
    if (!reply || !reply->is_object()) return std::nullopt;
    return reply;
}

std::string weChatReplyText(const nlohmann::json& reply, const char* key) {
    auto it = reply.find(key);
    return it != reply.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string WeChatLoginExchange::errcodeText(const nlohmann::json& reply) {
    auto it = reply.find("errcode");
    if (it == reply.end()) return {};
    if (it->is_string()) return it->get<std::string>();
    // The integer 0 reads "0", the same as the string "0", which is the value the token check
    // compares against.
    if (it->is_number_integer()) return std::to_string(it->get<long long>());
    if (it->is_number()) return numberText(it->get<double>());
    return it->dump();
}

}  // namespace velmora
