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

// The answer of a reading that arrives later: the text, or nothing.
using ReadingAnswer = std::function<void(std::optional<std::string>)>;

// The name of the Wi-Fi network of the active connection, asked of
// NetworkManager over D-Bus without waiting on the main loop: `answer` runs
// once, on a later main-loop turn, with nothing without Wi-Fi or when
// NetworkManager does not answer within its short time-out.
void readCurrentWifiNetworkName(ReadingAnswer answer);

// The readings the bridge uses, replaceable in tests. The Wi-Fi reading
// answers through its callback, later or (a test's reading) at once.
struct DeviceReadings {
    std::function<std::optional<std::string>(const std::string& appId)> vendorIdentifier = velmora::vendorIdentifier;
    std::function<void(ReadingAnswer)> wifiNetworkName = readCurrentWifiNetworkName;
};
DeviceReadings& deviceReadings();

}  // namespace velmora
