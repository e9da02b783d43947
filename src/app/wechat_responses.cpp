// The application delegate's WeChat responses: payment outcomes and the
// completion of a login.
#include "app/wechat_responses.h"

#include "app/app_delegate.h"
#include "app/notification_center.h"
#include "app/user_notices.h"
#include "app/wechat_replies.h"
#include "config/strings_xml.h"
#include "platform/address_text.h"
#include "platform/digests.h"
#include "platform/json_text.h"
#include "platform/log_excerpt.h"
#include "platform/text_values.h"
#include "platform/user_defaults.h"
#include "platform/velmora_hosts.h"
#include "platform/vendor_timeouts.h"

#include <glib.h>

namespace velmora {

// ---- AppDelegate ----------------------------------------------------------

// The delegate receives WeChat's responses and the remote-notification
// answers for as long as it lives.
AppDelegate::AppDelegate() {
    // Registering in the constructor makes this delegate the receiver of WeChat responses and
    // remote-notification answers, replacing any earlier receiver.
    sdk::setWeChatResponseReceiver(this);
    setRemoteNotificationReceiver(this);
}

AppDelegate::~AppDelegate() {
    // Cancelling stops the pending request and hides the overlay, so no step of the exchange runs
    // after the delegate is gone.
    if (weChatLogin_) weChatLogin_->cancel();
    // Each receiver is cleared only while it still points here, so destroying an older delegate
    // leaves a newer one hooked up.
    if (sdk::weChatResponseReceiver() == this) sdk::setWeChatResponseReceiver(nullptr);
    if (remoteNotificationReceiver() == this) setRemoteNotificationReceiver(nullptr);
}

void AppDelegate::onWeChatRequest() {}

void AppDelegate::onPayResponse(int errorCode) {
    g_message("wechat pay response: %d", errorCode);
    // Code -2 is reported as a cancellation and any other non-zero code as a failure. Only 0 shows
    // success and posts "weixindenglu" with null user info.
    if (errorCode == -2) {
        userNotices().showError("支付取消！");
    } else if (errorCode != 0) {
        userNotices().showError("支付失败！");
    } else {
        userNotices().showSuccess("支付成功！");
        NotificationCenter::defaultCenter().post(notifications::kWeixindenglu);
    }
}

void AppDelegate::onAuthResponse(int errorCode, const std::string& authCode) {
    // A non-zero code is only logged: no notice is shown, and any exchange already running carries
    // on.
    if (errorCode != 0) {
        g_message("wechat login response %d ignored", errorCode);
        return;
    }
    // One exchange at a time: the earlier one posts nothing.
    if (weChatLogin_) weChatLogin_->cancel();
    weChatLogin_.reset();
    const StringsXmlBase config = StringsXML::getStringXmlBase();
    // If either value is missing or empty, the login stops with an alert before any request is
    // made; the dereferences below rely on this check.
    if (textIsEmpty(config.wxappid()) || textIsEmpty(config.wxsecrect())) {
        userNotices().alert("提示", "缺少APPID或者APP秘钥。", "确定");
        return;
    }
    // make_shared is required because getJson and postResult call weak_from_this, which would be
    // empty if the exchange were not owned by a shared_ptr.
    weChatLogin_ = std::make_shared<WeChatLoginExchange>(*config.wxappid(), *config.wxsecrect(), authCode);
    weChatLogin_->start();
}

// ---- WeChatLoginExchange --------------------------------------------------

namespace {

// "k=v&k=v" in the given order, each value encoded as a query value.
std::string queryText(const WeChatLoginExchange::Query& query) {
    // For {{"appid","a b"},{"code","x"}} the text is "appid=", then the encoded "a b", then
    // "&code=x"; keys are appended without encoding.
    std::string text;
    for (const auto& [key, value] : query) {
        if (!text.empty()) text += '&';
        text += key + "=" + queryValue(value);
    }
    return text;
}

}  // namespace

WeChatLoginExchange::WeChatLoginExchange(std::string appId, std::string secret, std::string authCode)
    : appId_(std::move(appId)), secret_(std::move(secret)), code_(std::move(authCode)) {}

void WeChatLoginExchange::start() { fetchAccessToken(); }

void WeChatLoginExchange::cancel() {
    if (finished_) return;
    finished_ = true;
    request_.cancel();
    if (overlayShown_) userNotices().hideWindowText();
    overlayShown_ = false;
    g_message("wechat login: an exchange in flight was replaced");
}

// The request is not cancelled here, because finish is reached only while a reply is being
// handled, when no other request is pending.
void WeChatLoginExchange::finish() {
    finished_ = true;
    if (overlayShown_) userNotices().hideWindowText();
    overlayShown_ = false;
}

void WeChatLoginExchange::fail(const std::string& why) {
    g_warning("wechat login failed: %s", why.c_str());
    finish();
    // Every failure ends with the same error notice, shown after the overlay is hidden; the reason
    // goes only to the log.
    userNotices().showError("登录失败！");
}

void WeChatLoginExchange::getJson(const std::string& path, const Query& query, const char* what,
                                  void (WeChatLoginExchange::*next)(const nlohmann::json&)) {
    const std::string url = hosts::joinUrl(hosts::weChatApiBase(), path + "?" + queryText(query));
    // The callback holds only a weak reference, so once the delegate drops or replaces the
    // exchange, a late reply finds nothing and is ignored.
    std::weak_ptr<WeChatLoginExchange> weak = weak_from_this();
    const std::string step = what;
    request_ = http::get(url, http::Options{{}, vendorTimeout(kWeChatApiTimeout)},
                         [weak, step, next](const http::Response& response) {
                             auto self = weak.lock();
                             if (!self || self->finished_) return;
                             if (!response.isSuccess()) {
                                 self->fail(step + ": " + response.describe());
                                 return;
                             }
                             std::optional<nlohmann::json> reply = readWeChatReply(response.body);
                             if (!reply) {
                                 self->fail(step + ": the reply is not a JSON object");
                                 return;
                             }
                             ((*self).*next)(*reply);
                         });
}

void WeChatLoginExchange::fetchAccessToken() {
    getJson("/sns/oauth2/access_token",
            {{"appid", appId_}, {"secret", secret_}, {"code", code_}, {"grant_type", "authorization_code"}},
            "access token", &WeChatLoginExchange::onAccessToken);
}

void WeChatLoginExchange::onAccessToken(const nlohmann::json& reply) {
    g_message("----%s", logExcerpt(reply).c_str());
    // The whole reply is kept because mode "1" later posts it as the "resault" field.
    accessReply_ = reply;
    accessToken_ = weChatReplyText(reply, "access_token");
    refreshToken_ = weChatReplyText(reply, "refresh_token");
    if (accessToken_.empty()) return fail("the access-token reply has no access_token");
    if (refreshToken_.empty()) return fail("the access-token reply has no refresh_token");
    fetchOpenId();
}

void WeChatLoginExchange::fetchOpenId() {
    // The open id comes from the refresh reply; the refresh token stored above and the app id are
    // this step's only inputs.
    getJson("/sns/oauth2/refresh_token",
            {{"appid", appId_}, {"grant_type", "refresh_token"}, {"refresh_token", refreshToken_}}, "refresh",
            &WeChatLoginExchange::onRefresh);
}

void WeChatLoginExchange::onRefresh(const nlohmann::json& reply) {
    openId_ = weChatReplyText(reply, "openid");
    g_message("%s,%s", logExcerpt(reply).c_str(), logExcerpt(openId_).c_str());
    if (openId_.empty()) return fail("the refresh reply has no openid");
    afterOpenId();
}

void WeChatLoginExchange::afterOpenId() {
    UserDefaults& defaults = UserDefaults::standard();
    // A missing "returnDataType" reads as "", which is neither "0" nor "1": the token check and
    // user-information steps still run, and then nothing is posted.
    mode_ = defaults.stringForKey("returnDataType").value_or("");
    const std::optional<std::string> accessUrl = defaults.stringForKey("accessUrl");
    if (!accessUrl || accessUrl->empty()) return fail("no result address under \"accessUrl\"");
    resultAddress_ = addressWithOpenId(*accessUrl, openId_);
    std::optional<std::string> singKey = defaults.stringForKey("singkey");
    if (!singKey) g_warning("wechat login: no \"singkey\" stored; signing with an empty key");
    singKey_ = singKey.value_or("");

    // Mode "0" skips the token check and the user information and posts at once; the overlay stays
    // up until the post ends.
    if (mode_ == "0") {
        userNotices().showWindowText("加载中...");
        overlayShown_ = true;
        // With open id "o1", token "t1" and key "k", the text "openid=o1&token=t1k" is signed
        // through md5UpperHex.
        const std::string sign = md5UpperHex("openid=" + openId_ + "&token=" + accessToken_ + singKey_);
        postResult({{"token", accessToken_}, {"openid", openId_}, {"sign", sign}});
        return;
    }
    checkToken();
}

void WeChatLoginExchange::checkToken() {
    getJson("/sns/auth", {{"access_token", accessToken_}, {"openid", openId_}}, "token check",
            &WeChatLoginExchange::onAuth);
}

void WeChatLoginExchange::onAuth(const nlohmann::json& reply) {
    const std::string errcode = errcodeText(reply);
    g_message("wechat login token check: %s", logExcerpt(errcode).c_str());
    // A missing errcode reads "" and also ends the login here, without any error notice.
    if (errcode != "0") {
        // The token is not valid: the login ends silently.
        finish();
        return;
    }
    fetchUserInfo();
}

void WeChatLoginExchange::fetchUserInfo() {
    getJson("/sns/userinfo", {{"access_token", accessToken_}, {"openid", openId_}}, "user information",
            &WeChatLoginExchange::onUserInfo);
}

void WeChatLoginExchange::onUserInfo(const nlohmann::json& reply) {
    g_message("%s\n", logExcerpt(reply).c_str());
    g_message("name:%s", weChatReplyText(reply, "nickname").c_str());
    // Every mode other than "1" ends here after the user information is logged, posting nothing
    // and showing no notice.
    if (mode_ != "1") {
        g_message("wechat login: result mode \"%s\" posts nothing", mode_.c_str());
        finish();
        return;
    }
    userNotices().showWindowText("加载中...");
    overlayShown_ = true;
    std::string error;
    // The second conversion runs only if the first one succeeded, so error describes the reply
    // that failed.
    const std::optional<std::string> resault = compactPrettyJson(accessReply_, &error);
    const std::optional<std::string> token = resault ? compactPrettyJson(reply, &error) : std::nullopt;
    if (!resault || !token) return fail("a reply cannot be written as JSON text: " + error);
    // The signed text is sent as "notice" with the key at its end; "token" here holds the
    // user-information reply, not the access token.
    const std::string notice = "openid=" + openId_ + "&resault=" + *resault + "&token=" + *token + singKey_;
    g_message("%s", logExcerpt(notice).c_str());
    const std::string sign = md5UpperHex(notice);
    g_message("singkey:%s", logExcerpt(sign).c_str());
    postResult({{"resault", *resault}, {"token", *token}, {"openid", openId_}, {"notice", notice}, {"sign", sign}});
}

void WeChatLoginExchange::postResult(const http::Fields& fields) {
    g_message("----returnurl:%s  userInfo:%zu fields", logExcerpt(resultAddress_).c_str(), fields.size());
    std::weak_ptr<WeChatLoginExchange> weak = weak_from_this();
    request_ = http::postMultipart(resultAddress_, fields, {}, {}, [weak](const http::Response& response) {
        auto self = weak.lock();
        if (!self || self->finished_) return;
        if (!response.isSuccess()) {
            g_message("pic----fai---%s", logExcerpt(response.describe()).c_str());
            self->fail("the result post failed");
            return;
        }
        g_message("pic----suc---%zu bytes----%s", response.body.size(), logExcerpt(response.contentType).c_str());
        g_message("pic----succ---%s", logExcerpt(response.body).c_str());
        // finish hides the overlay before "toTwoview" carries the result address to its observers;
        // no success notice is shown.
        const std::string address = self->resultAddress_;
        self->finish();
        NotificationCenter::defaultCenter().post(notifications::kToTwoview, {{"url", address}});
    });
}

}  // namespace velmora
