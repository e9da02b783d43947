#include "platform/sdk/wechat_sdk.h"

namespace velmora::sdk {

bool UnavailableWeChatSdk::registerApp(const std::string&, const std::string&) {
    logUnavailable("wechat", "registerApp");
    return false;
}
bool UnavailableWeChatSdk::isInstalled() {
    logUnavailable("wechat", "isInstalled");
    return false;
}
bool UnavailableWeChatSdk::handleOpenURL(const std::string&) {
    logUnavailable("wechat", "handleOpenURL");
    return false;
}

bool RecordingWeChatSdk::registerApp(const std::string& appId, const std::string& description) {
    log_.record("wechat", "registerApp", {appId, description});
    return registerAnswer;
}
bool RecordingWeChatSdk::isInstalled() {
    log_.record("wechat", "isInstalled");
    return installed;
}
bool RecordingWeChatSdk::handleOpenURL(const std::string& url) {
    log_.record("wechat", "handleOpenURL", {url});
    return handlesURLs;
}

}  // namespace velmora::sdk
