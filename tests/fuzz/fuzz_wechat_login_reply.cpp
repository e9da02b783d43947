// fuzz max_len: 1048832 (a 1 MiB reply after the address)
// The WeChat login's replies (access token, refresh, token check, user
// information): the body read as the login reads it, the members it takes,
// the JSON text it posts and the result address with the openid.
#include "app/wechat_replies.h"
#include "app/wechat_responses.h"
#include "platform/address_text.h"
#include "platform/json_text.h"
#include "platform/log_excerpt.h"
#include "support/fuzz_input.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const std::string accessUrl(input.text());
    const std::optional<nlohmann::json> reply = readWeChatReply(input.remaining());
    if (!reply) return 0;
    (void)logExcerpt(*reply);  // the login's log lines
    (void)reply->dump();
    (void)weChatReplyText(*reply, "access_token");
    (void)weChatReplyText(*reply, "refresh_token");
    (void)weChatReplyText(*reply, "nickname");
    (void)WeChatLoginExchange::errcodeText(*reply);
    const std::string openId = weChatReplyText(*reply, "openid");
    fuzz::checkAddressWithOpenId(accessUrl, addressWithOpenId(accessUrl, openId));
    std::string error;
    (void)compactPrettyJson(*reply, &error);
    return 0;
}
