#include "platform/sdk/sharing_sdk.h"

#include "platform/localized_strings.h"

#include "platform/later_turn.h"

#include <glib.h>

#include <memory>

namespace velmora::sdk {

// Every enumerator returns its own name; "Unknown" is reached only by a value cast from a number
// outside the enum, such as 5.
const char* sharePlatformName(SharePlatform platform) {
    switch (platform) {
    case SharePlatform::SinaWeibo: return "SinaWeibo";
    case SharePlatform::TencentWeibo: return "TencentWeibo";
    case SharePlatform::QZone: return "QZone";
    case SharePlatform::Sms: return "Sms";
    case SharePlatform::Copy: return "Copy";
    case SharePlatform::WeChatSession: return "WeChatSession";
    case SharePlatform::WeChatTimeline: return "WeChatTimeline";
    case SharePlatform::QQ: return "QQ";
    case SharePlatform::WeChatFav: return "WeChatFav";
    }
    return "Unknown";
}

// Returns the first unit whose platform matches, so a later duplicate for the same target is never
// seen; the pointer stays valid only while units is not changed or destroyed.
const ShareUnit* ShareContent::unitFor(SharePlatform platform) const {
    for (const ShareUnit& unit : units) {
        if (unit.platform == platform) return &unit;
    }
    return nullptr;
}

void UnavailableSharingSdk::share(SharePlatform platform, const ShareContent&, const ShareAuthOptions&,
                                  const ShareOptions&, GtkWidget*, ShareCallback callback) {
    logUnavailable("sharing", "share");
    // Without a callback there is no one to answer, so only the log line above is written.
    if (!callback) return;
    // The page's user reads this after "分享失败，": their words, not the
    // platform's internal name (which goes to the log).
    g_message("sharing to %s is not available on this system", sharePlatformName(platform));
    const LocalizedStrings& strings = LocalizedStrings::shared();
    // Falls back to a built-in English text when the localised strings have no "shareUnavailable"
    // entry.
    std::string description =
        strings.has("shareUnavailable") ? strings.text("shareUnavailable") : "sharing there is not available on this computer";
    // The callback is moved into the closure and runs once, on the later turn, with code -1 and
    // the description.
    onLaterTurn([callback = std::move(callback), description] { callback(ShareState::Fail, ShareError{-1, description}); },
                "share answer");
}

void RecordingSharingSdk::share(SharePlatform platform, const ShareContent& content, const ShareAuthOptions& auth,
                                const ShareOptions& options, GtkWidget* anchor, ShareCallback callback) {
    // The log keeps only the platform name, text, title and address; the whole share, with its
    // options and anchor, goes into shares for closer checks.
    log_.record("sharing", "share", {sharePlatformName(platform), content.text, content.title, content.url});
    shares.push_back({platform, content, auth, options, anchor});
    if (!callback) return;
    // The answer is copied now, so changing shareAnswer or shareError after this call affects only
    // later shares.
    ShareState state = shareAnswer;
    ShareError error = shareError;
    onLaterTurn([callback = std::move(callback), state, error] {
        callback(ShareState::Begin, ShareError{});
        // Begin is always sent first, and a configured Begin is not sent twice, which leaves the
        // share with no outcome; shareAnswer Cancel yields Begin, then Cancel with shareError.
        if (state != ShareState::Begin) callback(state, error);
    });
}

void UnavailableSharingSdk::registerApp(const std::string&) { logUnavailable("sharing", "registerApp"); }
// Keeps no observer, so no user-information notification is ever delivered.
void UnavailableSharingSdk::setUserInfoObserver(UserInfoObserver) {}
void UnavailableSharingSdk::allowQZoneWebAuthorisation() {
    logUnavailable("sharing", "allowQZoneWebAuthorisation");
}
void UnavailableSharingSdk::connectWeChat(const std::string&, const std::string&) {
    logUnavailable("sharing", "connectWeChat");
}
void UnavailableSharingSdk::connectSinaWeibo(const std::string&, const std::string&, const std::string&) {
    logUnavailable("sharing", "connectSinaWeibo");
}
void UnavailableSharingSdk::connectQQ(const std::string&) { logUnavailable("sharing", "connectQQ"); }
void UnavailableSharingSdk::connectQZone(const std::string&, const std::string&) {
    logUnavailable("sharing", "connectQZone");
}
void UnavailableSharingSdk::connectTextMessage() { logUnavailable("sharing", "connectTextMessage"); }
void UnavailableSharingSdk::connectPasteboard() { logUnavailable("sharing", "connectPasteboard"); }
bool UnavailableSharingSdk::handleOpenURL(const std::string&, const std::string&) {
    logUnavailable("sharing", "handleOpenURL");
    // Declines every URL.
    return false;
}

void RecordingSharingSdk::registerApp(const std::string& appKey) { log_.record("sharing", "registerApp", {appKey}); }
void RecordingSharingSdk::setUserInfoObserver(UserInfoObserver observer) {
    log_.record("sharing", "setUserInfoObserver");
    // Replaces any earlier observer, so updateUserInfo reaches only the last one set.
    observer_ = std::move(observer);
}
void RecordingSharingSdk::allowQZoneWebAuthorisation() { log_.record("sharing", "allowQZoneWebAuthorisation"); }
void RecordingSharingSdk::connectWeChat(const std::string& appId, const std::string& appSecret) {
    log_.record("sharing", "connectWeChat", {appId, appSecret});
}
void RecordingSharingSdk::connectSinaWeibo(const std::string& appKey, const std::string& appSecret,
                                           const std::string& redirectUrl) {
    log_.record("sharing", "connectSinaWeibo", {appKey, appSecret, redirectUrl});
}
void RecordingSharingSdk::connectQQ(const std::string& appId) { log_.record("sharing", "connectQQ", {appId}); }
void RecordingSharingSdk::connectQZone(const std::string& appId, const std::string& appKey) {
    log_.record("sharing", "connectQZone", {appId, appKey});
}
void RecordingSharingSdk::connectTextMessage() { log_.record("sharing", "connectTextMessage"); }
void RecordingSharingSdk::connectPasteboard() { log_.record("sharing", "connectPasteboard"); }
bool RecordingSharingSdk::handleOpenURL(const std::string& url, const std::string& sourceApplication) {
    log_.record("sharing", "handleOpenURL", {url, sourceApplication});
    // Answers with the test's setting, false unless changed.
    return handlesURLs;
}
void RecordingSharingSdk::updateUserInfo(const SharingUserInfo& info) {
    // Does nothing when no observer was set.
    if (observer_) observer_(info);
}

}  // namespace velmora::sdk
