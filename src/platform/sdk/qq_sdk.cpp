/*
 * Implements the QQ SDK in two ways. The unavailable SDK makes OAuth objects whose authorize logs
 * the call and schedules a "not logged in, not cancelled" delegate call on an idle callback, and
 * whose other calls fail or return empty strings. The recording SDK logs makeOAuth, authorize and
 * getUserInfo, keeps every object it made alive, and lets the test fire each delegate call by
 * hand.
 */
#include "platform/sdk/qq_sdk.h"

#include <glib.h>

namespace velmora::sdk {

namespace {

// enable_shared_from_this lets authorize take a weak reference to itself; this works because
// makeOAuth creates the object with make_shared.
class UnavailableQqOAuth : public QqOAuth, public std::enable_shared_from_this<UnavailableQqOAuth> {
public:
    using QqOAuth::QqOAuth;

    bool authorize(const std::vector<std::string>&, bool) override {
        logUnavailable("qq", "authorize");
        // The login ends as not completed, later, if the object still exists.
        auto* weak = new std::weak_ptr<UnavailableQqOAuth>(weak_from_this());
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                if (auto self = static_cast<std::weak_ptr<UnavailableQqOAuth>*>(data)->lock()) {
                    if (self->delegate()) self->delegate()->tencentDidNotLogin(*self, false);
                }
                return G_SOURCE_REMOVE;
            },
            weak, [](gpointer data) { delete static_cast<std::weak_ptr<UnavailableQqOAuth>*>(data); });
        // Returns false because the authorisation could not start, yet the delegate still receives
        // its call later.
        return false;
    }
    bool getUserInfo() override {
        logUnavailable("qq", "getUserInfo");
        return false;
    }
    std::string accessToken() const override { return {}; }
    std::string openId() const override { return {}; }
};

}  // namespace

std::shared_ptr<QqOAuth> UnavailableQqSdk::makeOAuth(const std::string&, QqOAuthDelegate* delegate) {
    return std::make_shared<UnavailableQqOAuth>(delegate);
}

bool RecordingQqOAuth::authorize(const std::vector<std::string>& permissions, bool inSafari) {
    std::vector<std::string> args = permissions;
    // The flag is appended after the permissions as the last log argument.
    args.push_back(flagText(inSafari));
    log_.record("qq", "authorize", std::move(args));
    return true;
}

bool RecordingQqOAuth::getUserInfo() {
    log_.record("qq", "getUserInfo");
    return userInfoAnswer;
}

void RecordingQqOAuth::login(std::string accessToken, std::string openId) {
    token = std::move(accessToken);
    openIdText = std::move(openId);
    // The token and open id are stored before the delegate call, so accessToken() and openId()
    // already return them inside tencentDidLogin.
    if (delegate()) delegate()->tencentDidLogin(*this);
}

void RecordingQqOAuth::notLogin(bool cancelled) {
    if (delegate()) delegate()->tencentDidNotLogin(*this, cancelled);
}

void RecordingQqOAuth::noNetwork() {
    if (delegate()) delegate()->tencentDidNotNetWork(*this);
}

void RecordingQqOAuth::userInfo(const std::optional<nlohmann::json>& info) {
    if (delegate()) delegate()->getUserInfoResponse(*this, info);
}

std::shared_ptr<QqOAuth> RecordingQqSdk::makeOAuth(const std::string& appId, QqOAuthDelegate* delegate) {
    log_.record("qq", "makeOAuth", {appId});
    auto oauth = std::make_shared<RecordingQqOAuth>(log_, appId, delegate);
    // Keeping the object here holds it alive after the caller drops it, and lets the test reach it
    // through made or last().
    made.push_back(oauth);
    return oauth;
}

}  // namespace velmora::sdk
