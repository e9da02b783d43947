/*
 * Derives a per-app machine identifier from the machine id, and reads the current Wi-Fi name from
 * NetworkManager through two chained asynchronous property reads. deviceReadings holds the one
 * shared set of these readings, which tests can swap.
 */
#include "platform/device_readings.h"

#include "platform/app_folders.h"
#include "platform/system_bus_properties.h"

#include <gio/gio.h>

namespace velmora {

std::optional<std::string> vendorIdentifier(const std::string& appId) {
    std::string machineId;
    // The systemd location is tried first, then the D-Bus one. Trailing newlines and spaces are
    // trimmed so that the same id always gives the same digest.
    if (!readWholeFile("/etc/machine-id", machineId) && !readWholeFile("/var/lib/dbus/machine-id", machineId)) {
        return std::nullopt;
    }
    while (!machineId.empty() && (machineId.back() == '\n' || machineId.back() == ' ')) machineId.pop_back();
    if (machineId.empty()) return std::nullopt;
    // The app id is joined with a colon, so two apps on one machine hash different seeds and get
    // different identifiers.
    std::string seed = machineId + ":" + appId;
    char* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, seed.c_str(), static_cast<gssize>(seed.size()));
    std::string hex = digest;
    g_free(digest);
    // Upper-case UUID layout, version 4 and variant bits set, as vendor
    // identifiers are written.
    for (char& c : hex) c = static_cast<char>(g_ascii_toupper(c));
    // SHA-256 gives 64 hex digits, of which only the first 32 are used. Digit 12 becomes the
    // version nibble 4. Digit 16 keeps its low two bits with the top bits set to 10, so 'E' (14,
    // low bits 2) becomes 'A'.
    hex[12] = '4';
    hex[16] = "89AB"[g_ascii_xdigit_value(hex[16]) & 3];
    // Groups of 8-4-4-4-12 digits form the 36-character UUID text.
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20, 12);
}

namespace {

constexpr const char* kNetworkManager = "org.freedesktop.NetworkManager";
constexpr const char* kWireless = "802-11-wireless";

}  // namespace

void readCurrentWifiNetworkName(ReadingAnswer answer) {
    // The primary connection, then its type and name: two readings, each
    // asynchronous and bounded.
    readSystemBusProperties(
        kNetworkManager, "/org/freedesktop/NetworkManager", kNetworkManager,
        [answer = std::move(answer)](GVariant* manager) mutable {
            // A missing property and the root path "/" both mean no active connection, and the
            // answer is given at once with nothing.
            const std::optional<std::string> path = objectPathProperty(manager, "PrimaryConnection");
            if (!path || *path == "/") {
                if (answer) answer(std::nullopt);
                return;
            }
            // The answer is moved into the second reading, so it runs once, from whichever step
            // ends the chain.
            readSystemBusProperties(kNetworkManager, *path, "org.freedesktop.NetworkManager.Connection.Active",
                                    [answer = std::move(answer)](GVariant* active) {
                                        std::optional<std::string> name;
                                        // A missing Type compares unequal to the text, so only
                                        // wireless connections yield a name; Id may still be
                                        // absent.
                                        if (stringProperty(active, "Type") == kWireless) {
                                            name = stringProperty(active, "Id");
                                        }
                                        if (answer) answer(std::move(name));
                                    });
        });
}

// A function-local static, made on the first call and shared after it, so a test's replacement of
// a member is seen by every later caller.
DeviceReadings& deviceReadings() {
    static DeviceReadings readings;
    return readings;
}

}  // namespace velmora
