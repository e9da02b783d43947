#pragma once
// Readings of the machine that the bridge answers from: the vendor
// identifier and the Wi-Fi network name. Each reading sits behind a function
// that tests can replace.
#include <functional>
#include <optional>
#include <string>

namespace velmora {

// The identifier the app's vendor sees for this machine: a UUID text derived
// from the machine id and the app id `appId` (stable across launches,
// different per app). Nothing when the machine has no id.
std::optional<std::string> vendorIdentifier(const std::string& appId);

// The name of the Wi-Fi network of the active connection (asked of
// NetworkManager over D-Bus, with a short time-out); nothing without Wi-Fi.
std::optional<std::string> currentWifiNetworkName();

// The readings the bridge uses, replaceable in tests.
struct DeviceReadings {
    std::function<std::optional<std::string>(const std::string& appId)> vendorIdentifier = velmora::vendorIdentifier;
    std::function<std::optional<std::string>()> wifiNetworkName = currentWifiNetworkName;
};
DeviceReadings& deviceReadings();

}  // namespace velmora
