/*
 * WeChat SDK implementations sharing one process-wide response receiver slot. The unavailable SDK
 * logs each call and answers false. The recording SDK logs each call with its arguments, keeps the
 * last request of each kind and answers from its public flags. Its deliver methods let a test play
 * WeChat by calling whichever receiver is registered at that moment.
 */
#include "platform/sdk/wechat_sdk.h"

#include <glib.h>

namespace velmora::sdk {

namespace {
WeChatResponseReceiver*& receiverSlot() {
    // A function-local static, created on first use. There is one slot per process, and setting it
    // replaces any earlier receiver without notice.
    static WeChatResponseReceiver* receiver = nullptr;
    return receiver;
}
}  // namespace

// Passing null clears the slot, so later deliveries return false.
void setWeChatResponseReceiver(WeChatResponseReceiver* receiver) { receiverSlot() = receiver; }
WeChatResponseReceiver* weChatResponseReceiver() { return receiverSlot(); }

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
bool UnavailableWeChatSdk::sendPayRequest(const WeChatPayRequest&) {
    logUnavailable("wechat", "sendPayRequest");
    return false;
}
bool UnavailableWeChatSdk::sendAuthRequest(const WeChatAuthRequest&) {
    logUnavailable("wechat", "sendAuthRequest");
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
bool RecordingWeChatSdk::sendPayRequest(const WeChatPayRequest& r) {
    log_.record("wechat", "sendPayRequest",
                {r.openId, r.partnerId, r.prepayId, r.nonceStr, std::to_string(r.timeStamp), r.package, r.sign});
    lastPayRequest = r;
    return sendAnswer;
}
bool RecordingWeChatSdk::sendAuthRequest(const WeChatAuthRequest& r) {
    log_.record("wechat", "sendAuthRequest", {r.scope, r.state});
    lastAuthRequest = r;
    // Pay and auth requests share the single sendAnswer flag.
    return sendAnswer;
}

bool RecordingWeChatSdk::deliverPayResponse(int errorCode) {
    WeChatResponseReceiver* receiver = weChatResponseReceiver();
    // With no receiver registered, the response is neither queued nor retried: the call just
    // reports false.
    if (!receiver) return false;
    receiver->onPayResponse(errorCode);
    return true;
}

bool RecordingWeChatSdk::deliverAuthResponse(int errorCode, const std::string& authCode) {
    WeChatResponseReceiver* receiver = weChatResponseReceiver();
    if (!receiver) return false;
    receiver->onAuthResponse(errorCode, authCode);
    return true;
}

}  // namespace velmora::sdk
