#pragma once
// What the application delegate's system callbacks reach: the push services
// that get the device token and the notifications, and the parties a URL
// opened by another app is offered to. Both are plain hooks, so the services
// above this layer (and the payment code, for the URLs) fill them in.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct PushCallbackServices {
    // The first push service's registerDevice (the token text).
    std::function<void(const std::string& token)> registerDevice;
    // The Velmora device registration (the token text).
    std::function<void(const std::string& token)> installStatistics;
    // The second push service (the token bytes, its notifications).
    std::function<void(const std::vector<uint8_t>& token)> registerDeviceToken;
    std::function<void(bool enabled)> setAutoAlertView;
    std::function<void(const nlohmann::json& notification)> didReceiveRemoteNotification;

    // Every hook set to the service it stands for (defined with the start-up,
    // which knows the services).
    static PushCallbackServices defaults();
};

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
