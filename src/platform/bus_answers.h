#pragma once
// What the system services answer over D-Bus, read into plain values: the
// property dictionaries of a GetAll (GeoClue, UPower, hostname1 and the
// like), BlueZ's values and property changes, fprintd's answers and signals,
// NetworkManager's active connection. Pure GLib: no bus is needed, so every
// reader runs on values made from bytes as well as on a service's answers.
// Every reader checks the type it reads and answers "nothing" for any other.
#include <glib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

// One property out of an a{sv} dictionary, when present with the given type.
std::optional<std::string> stringProperty(GVariant* properties, const char* name);
std::optional<bool> boolProperty(GVariant* properties, const char* name);
std::optional<unsigned> uint32Property(GVariant* properties, const char* name);
std::optional<double> doubleProperty(GVariant* properties, const char* name);
std::optional<std::string> objectPathProperty(GVariant* properties, const char* name);

// A string or an object path (BlueZ's Name, Address, Adapter, Device, UUID).
std::optional<std::string> busText(GVariant* value);
// A byte string "ay" (a characteristic's or descriptor's Value); empty for
// any other type.
std::vector<uint8_t> busBytes(GVariant* value);
// A string list "as" (a device's UUIDs, a characteristic's Flags); empty for
// any other type.
std::vector<std::string> busTexts(GVariant* value);

// What a BlueZ device's PropertiesChanged (a{sv}) says that the app acts on.
struct BluezDeviceChanges {
    std::optional<int16_t> rssi;   // "RSSI" of type n
    bool servicesResolved = false;  // "ServicesResolved" true
};
BluezDeviceChanges bluezDeviceChanges(GVariant* changed);

// What a BlueZ adapter's PropertiesChanged says: its power when given, and
// whether a scan ended (power off, or Discovering false).
struct BluezAdapterChanges {
    std::optional<bool> powered;
    bool scanEnded = false;
};
BluezAdapterChanges bluezAdapterChanges(GVariant* changed);

// fprintd: the device of GetDefaultDevice "(o)"; whether ListEnrolledFingers
// "(as)" names a finger; the result word and "done" of a VerifyStatus signal
// "(sb)".
std::optional<std::string> fprintdDevicePath(GVariant* reply);
bool fprintdHasEnrolledFinger(GVariant* reply);
std::optional<std::pair<std::string, bool>> fprintdVerifyStatus(GVariant* parameters);

// NetworkManager: the path of the PrimaryConnection property's value (an
// object path, "/" meaning none), and the network name of an active
// connection from its Type and Id values: the Id when the type is
// "802-11-wireless".
std::optional<std::string> networkManagerConnectionPath(GVariant* value);
std::optional<std::string> wifiNetworkName(GVariant* type, GVariant* id);

}  // namespace velmora
