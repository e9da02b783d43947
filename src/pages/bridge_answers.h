#pragma once
// Commands that answer the page at once from a single reading: the device
// identifier, the Wi-Fi network name, the push client id, the WeChat check,
// and the JSON answer of the contacts service. The readings come in as
// functions, so these handlers need neither GTK nor the services themselves.
#include "pages/bridge_commands.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The readings behind the immediate answers. An empty function leaves its
// command without a handler (it then answers nothing).
struct ImmediateAnswerSources {
    std::function<std::optional<std::string>()> vendorIdentifier;  // GetDeviceInformation
    std::function<std::optional<std::string>()> wifiNetworkName;   // GetWifiSsid
    std::function<std::optional<std::string>()> pushClientId;      // GetClientIDOfGetui
    std::function<bool()> weChatInstalled;                         // isWXAppInstalled
    std::function<std::string()> allContacts;                      // ContactAll (pretty JSON)
};

void installImmediateAnswerHandlers(BridgeCommandRegistry& registry, const ImmediateAnswerSources& sources);

// The stored push client id (user default "MYCLIENTID"), the reading of
// GetClientIDOfGetui.
std::optional<std::string> storedPushClientId();

}  // namespace velmora
