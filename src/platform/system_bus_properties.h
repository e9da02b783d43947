#pragma once
// Reading the properties of a system service over D-Bus without ever holding
// up the window: the call is asynchronous on the main loop, and the whole
// reading (connecting to the bus included) gives up after a short time-out.
#include "platform/bus_answers.h"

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

// The same for a service the bus starts on demand (GeoClue, for one): the
// bus is first asked to start it, and its start is waited for up to
// `startTimeoutMs`; the reading itself then has the usual short time-out.
// A service that cannot be started gives null as an absent one does.
void readStartedSystemBusProperties(const std::string& busName, const std::string& path,
                                    const std::string& interface, int startTimeoutMs,
                                    SystemBusPropertiesDone done);

}  // namespace velmora
