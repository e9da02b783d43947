#include "platform/sdk/sharing_sdk.h"

namespace velmora::sdk {

void UnavailableSharingSdk::registerApp(const std::string&) { logUnavailable("sharing", "registerApp"); }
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
    return false;
}

void RecordingSharingSdk::registerApp(const std::string& appKey) { log_.record("sharing", "registerApp", {appKey}); }
void RecordingSharingSdk::setUserInfoObserver(UserInfoObserver observer) {
    log_.record("sharing", "setUserInfoObserver");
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
    return handlesURLs;
}
void RecordingSharingSdk::updateUserInfo(const SharingUserInfo& info) {
    if (observer_) observer_(info);
}

}  // namespace velmora::sdk
