#pragma once
// The Bluetooth LE service's view of BlueZ: the org.bluez object tree (objects
// by path, their interfaces and cached properties), its change events, and
// asynchronous method calls. The real one watches org.bluez on the system bus
// through a GDBusObjectManagerClient; tests use the scripted stand-in
// (ble_bus_stand_in.h). Destroying a bus stops every event and every reply
// still to come: nothing of it reaches its owner afterwards.
#include <glib.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

inline constexpr const char* kBluezAdapter = "org.bluez.Adapter1";
inline constexpr const char* kBluezDevice = "org.bluez.Device1";
inline constexpr const char* kBluezService = "org.bluez.GattService1";
inline constexpr const char* kBluezCharacteristic = "org.bluez.GattCharacteristic1";
inline constexpr const char* kBluezDescriptor = "org.bluez.GattDescriptor1";

class BleBus {
public:
    struct Events {
        // The object tree is loaded (or could not be: `accessDenied` when
        // BlueZ refused us). Comes once, on a later turn.
        std::function<void(bool accessDenied)> ready;
        // org.bluez gained or lost its owner.
        std::function<void(bool owned)> ownerChanged;
        // `properties` holds all the interface's properties (a{sv}).
        std::function<void(const std::string& path, const std::string& interface, GVariant* properties)>
            interfaceAdded;
        std::function<void(const std::string& path, const std::string& interface)> interfaceRemoved;
        // `changed` holds the changed properties (a{sv}).
        std::function<void(const std::string& path, const std::string& interface, GVariant* changed)>
            propertiesChanged;
    };
    // A call's outcome: the reply tuple, or the error. Never called after
    // the bus is gone.
    using Reply = std::function<void(GVariant* reply, const GError* error)>;

    virtual ~BleBus() = default;
    // Starts watching; events go to `events` until the bus is destroyed.
    virtual void start(Events events) = 0;
    virtual bool serviceOwned() const = 0;
    // Paths of the objects that have `interface`, in path order.
    virtual std::vector<std::string> objectsWith(const std::string& interface) const = 0;
    // A cached property (a new reference), or null.
    virtual GVariant* property(const std::string& path, const std::string& interface,
                               const std::string& name) const = 0;
    // Calls a method; `parameters` is consumed when floating. `done` may be
    // empty: the call is then sent and its outcome only logged, also after
    // the bus is gone.
    virtual void call(const std::string& path, const std::string& interface, const std::string& method,
                      GVariant* parameters, Reply done) = 0;
};

// BlueZ on the system bus.
std::unique_ptr<BleBus> makeBluezBus();

// What makes a new bus for each new central manager; tests replace it.
using BleBusFactory = std::function<std::unique_ptr<BleBus>()>;
void setBleBusFactory(BleBusFactory factory);
std::unique_ptr<BleBus> makeBleBus();

}  // namespace velmora
