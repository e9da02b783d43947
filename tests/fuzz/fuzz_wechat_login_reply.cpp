// The WeChat login's replies (access token, refresh, token check, user
// information): the body read as the login reads it, the members it takes,
// the JSON text it posts and the result address with the openid.
#include "app/wechat_replies.h"
#include "app/wechat_responses.h"
#include "platform/address_text.h"
#include "platform/json_text.h"
#include "support/fuzz_input.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const std::string accessUrl(input.text());
    const std::optional<nlohmann::json> reply = readWeChatReply(input.remaining());
    if (!reply) return 0;
    (void)reply->dump();
    (void)weChatReplyText(*reply, "access_token");
    (void)weChatReplyText(*reply, "refresh_token");
    (void)weChatReplyText(*reply, "nickname");
    (void)WeChatLoginExchange::errcodeText(*reply);
    const std::string openId = weChatReplyText(*reply, "openid");
    const std::string address = addressWithOpenId(accessUrl, openId);
    // The openid is one query value: it cannot add a field or a fragment.
    const std::string_view added = std::string_view(address).substr(accessUrl.size());
    if (added.find_first_of("#", 0) != std::string_view::npos ||
        added.find('&', 1) != std::string_view::npos || added.find('=', 8) != std::string_view::npos) {
        fuzz::finding("wechat login: the openid changed the result address");
    }
    std::string error;
    (void)compactPrettyJson(*reply, &error);
    return 0;
}
