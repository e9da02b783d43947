#pragma once
// Reading the properties of a system service over D-Bus without ever holding
// up the window: the call is asynchronous on the main loop, and the whole
// reading (connecting to the bus included) gives up after a short time-out.
#include <glib.h>

#include <functional>
#include <optional>
#include <string>

namespace velmora {

// How long one reading may take before it counts as unanswered.
inline constexpr int kSystemBusReadTimeoutMs = 300;

// The a{sv} dictionary of one interface's properties, or null when the
// service did not answer (no system bus, no such service or object, an
// error, or the time-out).
using SystemBusPropertiesDone = std::function<void(GVariant* properties)>;

// Reads every property of `interface` on `path` of `busName` on the system
// bus (org.freedesktop.DBus.Properties.GetAll). `done` runs once, on a later
// main-loop turn, never inside this call.
void readSystemBusProperties(const std::string& busName, const std::string& path, const std::string& interface,
                             SystemBusPropertiesDone done);

// One property out of such a dictionary, when present with the given type.
std::optional<std::string> stringProperty(GVariant* properties, const char* name);
std::optional<bool> boolProperty(GVariant* properties, const char* name);
std::optional<unsigned> uint32Property(GVariant* properties, const char* name);
std::optional<double> doubleProperty(GVariant* properties, const char* name);

}  // namespace velmora
