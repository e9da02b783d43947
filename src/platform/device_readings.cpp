#include "platform/device_readings.h"

#include "platform/app_folders.h"

#include <gio/gio.h>

namespace velmora {

std::optional<std::string> vendorIdentifier(const std::string& appId) {
    std::string machineId;
    if (!readWholeFile("/etc/machine-id", machineId) && !readWholeFile("/var/lib/dbus/machine-id", machineId)) {
        return std::nullopt;
    }
    while (!machineId.empty() && (machineId.back() == '\n' || machineId.back() == ' ')) machineId.pop_back();
    if (machineId.empty()) return std::nullopt;
    std::string seed = machineId + ":" + appId;
    char* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, seed.c_str(), static_cast<gssize>(seed.size()));
    std::string hex = digest;
    g_free(digest);
    // Upper-case UUID layout, version 4 and variant bits set, as vendor
    // identifiers are written.
    for (char& c : hex) c = static_cast<char>(g_ascii_toupper(c));
    hex[12] = '4';
    hex[16] = "89AB"[g_ascii_xdigit_value(hex[16]) & 3];
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20, 12);
}

namespace {

GVariant* nmProperty(GDBusConnection* bus, const char* path, const char* interface, const char* property) {
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.NetworkManager", path,
                                                  "org.freedesktop.DBus.Properties", "Get",
                                                  g_variant_new("(ss)", interface, property), G_VARIANT_TYPE("(v)"),
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, 300, nullptr, nullptr);
    if (!reply) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
}

}  // namespace

std::optional<std::string> currentWifiNetworkName() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    if (!bus) return std::nullopt;
    std::optional<std::string> name;
    if (GVariant* primary = nmProperty(bus, "/org/freedesktop/NetworkManager", "org.freedesktop.NetworkManager",
                                       "PrimaryConnection")) {
        const char* path = g_variant_get_string(primary, nullptr);
        GVariant* type = nmProperty(bus, path, "org.freedesktop.NetworkManager.Connection.Active", "Type");
        GVariant* id = nmProperty(bus, path, "org.freedesktop.NetworkManager.Connection.Active", "Id");
        if (type && id && g_strcmp0(g_variant_get_string(type, nullptr), "802-11-wireless") == 0) {
            name = g_variant_get_string(id, nullptr);
        }
        if (type) g_variant_unref(type);
        if (id) g_variant_unref(id);
        g_variant_unref(primary);
    }
    g_object_unref(bus);
    return name;
}

DeviceReadings& deviceReadings() {
    static DeviceReadings readings;
    return readings;
}

}  // namespace velmora
