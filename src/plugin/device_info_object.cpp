/*
 * Gathers the facts for the device answer. Local facts (host name, uname, the os-release version,
 * the vendor identifier) are filled in first as defaults. Two system-bus property reads, hostname1
 * and UPower's display device, then run side by side and may overwrite them. Both reads share one
 * PendingAnswer through a shared pointer their callbacks capture, and the second to finish turns
 * the facts into JSON for the caller's callback.
 */
#include "plugin/device_info_object.h"

#include "config/strings_xml.h"
#include "platform/device_readings.h"
#include "platform/system_bus_properties.h"

#include <glib.h>
#include <sys/utsname.h>

#include <memory>
#include <optional>
#include <utility>

namespace velmora {
namespace {

// UPower's Device.State values.
enum UPowerState : unsigned {
    kUnknown = 0,
    kCharging = 1,
    kDischarging = 2,
    kEmpty = 3,
    kFullyCharged = 4,
    kPendingCharge = 5,
    kPendingDischarge = 6,
};

struct Uname {
    std::string release, machine;
};
// If uname fails, both fields come back empty, so the machine identifier is empty and the version
// can only come from os-release.
Uname readUname() {
    struct utsname names {};
    if (uname(&names) != 0) return {};
    return {names.release, names.machine};
}

std::string systemVersion(const Uname& names) {
    // g_get_os_info returns a newly allocated string or null, hence the g_free. A missing or empty
    // VERSION_ID falls back to the kernel release.
    if (char* version = g_get_os_info(G_OS_INFO_KEY_VERSION_ID)) {
        std::string out = version;
        g_free(version);
        if (!out.empty()) return out;
    }
    return names.release;
}

// The platform's battery state and level from UPower's display device (any
// property may be missing): not present gives state 0 and level -1.
struct BatteryReading {
    int state = 0;
    float level = -1;
};
// Maps UPower states to the answer's scale and the 0–100 percentage to a fraction; for example,
// state 4 at 57.0 gives {3, 0.57}. A missing IsPresent counts as absent, and a present battery
// with no Percentage keeps level -1.
BatteryReading batteryFromUPower(std::optional<bool> isPresent, std::optional<unsigned> state,
                                 std::optional<double> percentage) {
    if (!isPresent.value_or(false)) return {};
    BatteryReading reading;
    switch (state.value_or(kUnknown)) {
    case kCharging:
    case kPendingCharge: reading.state = 2; break;
    case kDischarging:
    case kEmpty:
    case kPendingDischarge: reading.state = 1; break;
    case kFullyCharged: reading.state = 3; break;
    default: reading.state = 0; break;
    }
    if (percentage) reading.level = static_cast<float>(*percentage / 100.0);
    return reading;
}

// The answer is made once both readings have come back.
struct PendingAnswer {
    DeviceFacts facts;
    // There is one count per system-bus read, so the answer goes out only after both have called
    // readingDone, in whichever order they finish.
    int outstanding = 2;
    std::function<void(const std::string&)> done;

    void readingDone() {
        if (--outstanding > 0) return;
        if (done) done(deviceInfoAnswer(facts));
    }
};

}  // namespace

DeviceInfoObject& DeviceInfoObject::sharedObject() {
    // Created on first use and never deleted, so the reference stays valid through static
    // destruction.
    static DeviceInfoObject* instance = new DeviceInfoObject();
    return *instance;
}

void DeviceInfoObject::retanDeviceInfo(std::function<void(const std::string& answer)> done) {
    auto pending = std::make_shared<PendingAnswer>();
    pending->done = std::move(done);
    const Uname names = readUname();
    DeviceFacts& facts = pending->facts;
    // These defaults stay when hostname1 gives no non-empty PrettyHostname or Chassis.
    facts.name = g_get_host_name();
    facts.model = "desktop";
    facts.systemVersion = systemVersion(names);
    facts.machineIdentifier = names.machine;
    // Set only when the platform supplies a reader; without it the answer carries neither uuid nor
    // battery.
    if (deviceReadings().vendorIdentifier) {
        facts.vendorIdentifier =
            deviceReadings().vendorIdentifier(StringsXML::getStringXmlBase().appsid().value_or(""));
    }

    readSystemBusProperties("org.freedesktop.hostname1", "/org/freedesktop/hostname1", "org.freedesktop.hostname1",
                            [pending](GVariant* properties) {
                                std::optional<std::string> pretty = stringProperty(properties, "PrettyHostname");
                                if (pretty && !pretty->empty()) pending->facts.name = *pretty;
                                std::optional<std::string> chassis = stringProperty(properties, "Chassis");
                                if (chassis && !chassis->empty()) pending->facts.model = *chassis;
                                pending->readingDone();
                            });
    readSystemBusProperties("org.freedesktop.UPower", "/org/freedesktop/UPower/devices/DisplayDevice",
                            "org.freedesktop.UPower.Device", [pending](GVariant* properties) {
                                BatteryReading battery =
                                    batteryFromUPower(boolProperty(properties, "IsPresent"),
                                                      uint32Property(properties, "State"),
                                                      doubleProperty(properties, "Percentage"));
                                pending->facts.batteryState = battery.state;
                                pending->facts.batteryLevel = battery.level;
                                pending->readingDone();
                            });
}

}  // namespace velmora
