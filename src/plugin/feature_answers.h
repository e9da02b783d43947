#pragma once
// The JSON answers of the device-information, location-permission and
// map-app services, as pure functions of their readings. The services answer
// in pretty-printed JSON; the page side strips it before the page sees it.
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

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
