#pragma once
// Commands that answer the page at once from a single reading: the device
// identifier, the Wi-Fi network name, the push client id, the WeChat check,
// and the JSON answers of the device-information, location-permission,
// map-app and contacts services. The readings come in as functions, so these
// handlers need neither GTK nor the services themselves; the answer texts of
// the device and map services are built here as pure functions.
#include "pages/bridge_commands.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velmora {

// A text an answer is made of: owned, or lent by a store that does not change
// while the reply is built, so a stored value of any length goes into the
// reply without a copy of its own.
class AnswerText {
public:
    AnswerText() = default;
    AnswerText(std::nullopt_t) {}
    AnswerText(std::string text) : owned_(std::move(text)) {}
    AnswerText(std::optional<std::string> text) : owned_(std::move(text)) {}
    static AnswerText lent(std::optional<std::string_view> text) {
        AnswerText t;
        t.lent_ = text;
        return t;
    }
    std::optional<std::string_view> view() const {
        if (owned_) return std::string_view(*owned_);
        return lent_;
    }

private:
    std::optional<std::string> owned_;
    std::optional<std::string_view> lent_;
};

// The readings behind the immediate answers. An empty function leaves its
// command without a handler (it then answers nothing).
struct ImmediateAnswerSources {
    std::function<std::optional<std::string>()> vendorIdentifier;  // GetDeviceInformation
    std::function<std::optional<std::string>()> wifiNetworkName;   // GetWifiSsid
    std::function<AnswerText()> pushClientId;                      // GetClientIDOfGetui
    std::function<bool()> weChatInstalled;                         // isWXAppInstalled
    std::function<std::string()> deviceInfo;                       // GetBaseInfo (pretty JSON)
    std::function<std::string()> locationPermission;               // GpsState (pretty JSON)
    std::function<std::string()> mapApps;                          // NavigatorInfo (pretty JSON)
    std::function<std::string()> allContacts;                      // ContactAll (pretty JSON)
};

void installImmediateAnswerHandlers(BridgeCommandRegistry& registry, const ImmediateAnswerSources& sources);

// The stored push client id (user default "MYCLIENTID"), the reading of
// GetClientIDOfGetui.
std::optional<std::string> storedPushClientId();
// The same reading lent from the user defaults (valid until they next change).
AnswerText lentPushClientId();

// Device information answer.
struct DeviceFacts {
    std::string name;                             // the name the user gave the device
    std::string model;                            // the platform's model text
    std::string systemVersion;
    std::string machineIdentifier;                // as uname's machine field
    std::optional<std::string> vendorIdentifier;  // UUID text; may be missing
    int batteryState = 0;                         // 0 unknown, 1 unplugged, 2 charging, 3 full
    float batteryLevel = -1;                      // 0…1, or -1 when unknown
};
// The model name of a machine identifier; unknown identifiers come back as they are.
std::string deviceModelName(std::string_view machineIdentifier);
// "Charging,57": state word, comma, charge in percent with no decimals.
std::string batteryText(int state, float level);
// Pretty-printed JSON of name, type, version, device, uuid, battery in that
// order; without a vendor identifier the map ends before "uuid".
std::string deviceInfoAnswer(const DeviceFacts& facts);

// {"gps": "true"/"false"}: true when location services are on and the
// authorisation state is not determined (0), always (3) or when in use (4).
std::string locationPermissionAnswer(bool servicesEnabled, int authorizationState);

// {"bMap", "aMap", "gMap"} with the words "ture" (installed) or "false".
std::string mapAppsAnswer(bool baiduInstalled, bool gaodeInstalled, bool googleInstalled);

}  // namespace velmora
