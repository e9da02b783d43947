#pragma once
// What the application delegate's system callbacks reach: the push services
// that get the device token and the notifications, and the parties a URL
// opened by another app is offered to. Both are plain hooks, so the services
// above this layer (and the payment code, for the URLs) fill them in.
#include "app/opened_urls.h"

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

}  // namespace velmora
