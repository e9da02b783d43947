#pragma once
// URLs opened by other programs: which party of the app each goes to. Pure
// routing; the parties themselves come in as callbacks.
#include <functional>
#include <string>
#include <string_view>

namespace velmora {

// The parties a URL opened by another app is offered to, in the order of the
// offering. Each answers whether it took the URL.
struct OpenedUrlTargets {
    // A URL with the host "safepay": the payment SDK's result processing.
    std::function<void(const std::string& url)> alipayResult;
    std::function<bool(const std::string& url, const std::string& sourceApplication)> sharing;
    std::function<bool(const std::string& url)> weChat;
    std::function<bool(const std::string& url)> qq;
    // Asked last, when none of the others took the URL.
    std::function<bool(const std::string& url, const std::string& sourceApplication)> socialNetwork;

    // The installed vendor SDKs, looked up at each call. The Alipay result
    // is only logged ("result = …"): the pay call's own callback acts on it.
    static OpenedUrlTargets fromSdks();
};

// Routes a URL opened by another app: the host "safepay" (exactly, as
// written) to the payment SDK, answering yes; otherwise the sharing SDK,
// WeChat and QQ in turn, the first that takes it answering yes; when none
// does, the social network SDK's answer.
bool routeOpenedUrl(const std::string& url, const std::string& sourceApplication, const OpenedUrlTargets& targets);

// The host of a URL as written (case and escapes kept): the authority after
// "scheme://" without user information and port; "" when there is none.
std::string hostAsWritten(std::string_view url);

}  // namespace velmora
