// HwTools: the QQ login.
#include "services/hw_tools.h"

#include "app/notification_center.h"
#include "app/user_notices.h"
#include "config/strings_xml.h"
#include "platform/address_text.h"
#include "platform/log_excerpt.h"
#include "platform/sdk/sdks.h"
#include "platform/user_defaults.h"

#include <glib.h>

namespace velmora {

// The app id may be absent, in which case an empty id is handed to the SDK below.
void HwTools::initQQloading() {
    const std::optional<std::string> appId = StringsXML::getStringXmlBase().qqappid();
    g_message("QQAPPID: %s", appId ? appId->c_str() : "(null)");
    // Nothing of an earlier login may reach the site with this one.
    accesstoken.clear();
    openid.clear();
    // A multipart post still pending from an earlier login is cancelled, so its reply cannot post
    // "toTwoview" for this login.
    qqPost_.cancel();
    // Replacing the pointer makes `isCurrentQqLogin` reject every later call from the old object.
    qqOAuth_ = sdk::sdks().qq->makeOAuth(appId.value_or(""), this);
    if (!qqOAuth_) {
        g_warning("qq login: no OAuth object");
        return;
    }
    // Both user-information scopes are requested, and the authorisation stays inside the app.
    const bool started = qqOAuth_->authorize({"get_user_info", "get_simple_userinfo"}, /*inSafari=*/false);
    g_message("qq login: authorisation %s", started ? "started" : "not started");
}

// Compares by address, so only callbacks from the object made by the latest `initQQloading` are
// handled.
bool HwTools::isCurrentQqLogin(const sdk::QqOAuth& oauth, const char* call) const {
    if (&oauth == qqOAuth_.get()) return true;
    g_message("qq login: %s of an earlier login ignored", call);
    return false;
}

void HwTools::tencentDidLogin(sdk::QqOAuth& oauth) {
    if (!isCurrentQqLogin(oauth, "login")) return;
    g_message("登录完成");
    const std::string token = oauth.accessToken();
    // `accesstoken` stays empty here, so a later `getUserInfoResponse` for this login posts
    // nothing.
    if (token.empty()) {
        userNotices().showError("登录不成功 没有获取accesstoken");
        return;
    }
    accesstoken = token;
    openid = oauth.openId();
    // The token and open id are stored before asking, because the user-information reply is posted
    // with both.
    const bool asked = oauth.getUserInfo();
    g_message("qq login: user information %s", asked ? "requested" : "not requested");
}

void HwTools::tencentDidNotLogin(sdk::QqOAuth& oauth, bool cancelled) {
    if (!isCurrentQqLogin(oauth, "not-completed call")) return;
    userNotices().showError(cancelled ? "用户取消登录" : "登录失败");
}

void HwTools::tencentDidNotNetWork(sdk::QqOAuth& oauth) {
    if (!isCurrentQqLogin(oauth, "no-network call")) return;
    userNotices().showError("无网络连接，请设置网络");
}

void HwTools::getUserInfoResponse(sdk::QqOAuth& oauth, const std::optional<nlohmann::json>& userInfo) {
    if (!isCurrentQqLogin(oauth, "user information")) return;
    // A reply that is missing or is not a JSON object ends the login without a post.
    if (!userInfo || !userInfo->is_object()) {
        g_warning("qq login: the user information did not come; nothing is posted");
        return;
    }
    g_message("---%s----", logExcerpt(*userInfo).c_str());
    if (accesstoken.empty()) {
        g_warning("qq login: user information without a token of this login; nothing is posted");
        return;
    }
    const std::optional<std::string> address = UserDefaults::standard().stringForKey("qqweburl");
    if (!address || address->empty()) {
        g_warning("qq login: no address under \"qqweburl\"; nothing is posted");
        return;
    }
    // Fails for text that is not UTF-8, and the reason is already logged by `DataTOjsonString`.
    const std::optional<std::string> userText = DataTOjsonString(*userInfo);
    if (!userText) {
        g_warning("qq login: the user information cannot be written as text; nothing is posted");
        return;
    }
    const std::string target = addressWithOpenId(*address, openid);
    http::Fields fields{{"token", accesstoken}, {"openid", openid}, {"userinfo", *userText}};
    // `target` is captured by value, so the notification carries the very address that was posted
    // to. Keeping the request in `qqPost_` lets the next login cancel it.
    qqPost_ = http::postMultipart(target, fields, {}, {}, [target](const http::Response& response) {
        if (!response.isSuccess()) {
            g_message("pic----fai---%s", logExcerpt(response.describe()).c_str());
            return;
        }
        g_message("pic----suc---%zu bytes----%s", response.body.size(), logExcerpt(response.contentType).c_str());
        g_message("pic----succ---%s", logExcerpt(response.body).c_str());
        NotificationCenter::defaultCenter().post(notifications::kToTwoview, {{"url", target}});
    });
}

}  // namespace velmora
