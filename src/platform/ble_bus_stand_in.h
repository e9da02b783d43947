#pragma once
// A scripted stand-in for BlueZ, for fast tests of the Bluetooth LE service:
// an object tree the test fills and changes (each change delivered to the
// service at once, as BlueZ's signals would be), a record of every method
// call, and replies the test scripts (by default success, on a later turn).
#include "platform/ble_bus.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

class BleBusStandIn final : public BleBus {
public:
    struct Call {
        std::string path, interface, method;
        std::string parameters;  // g_variant_print of the parameters
    };
    // What the stand-ins made by the factory share with the test.
    struct World {
        std::map<std::string, std::map<std::string, std::map<std::string, GVariant*>>> objects;  // owned refs
        bool owned = true;
        bool accessDenied = false;
        std::vector<Call> calls;
        // Scripted replies by method name: an error message to fail with, or
        // a reply tuple (a floating or owned GVariant, taken).
        std::map<std::string, std::string> failures;
        std::map<std::string, GVariant*> replies;
        BleBusStandIn* live = nullptr;  // the bus last made
        ~World();

        // Tree changes, announced to the live bus's owner.
        void addObject(const std::string& path, const std::string& interface,
                       std::map<std::string, GVariant*> properties);
        void removeObject(const std::string& path);
        void setProperty(const std::string& path, const std::string& interface, const std::string& name,
                         GVariant* value);
        void setOwned(bool owned);
        size_t callCount(const std::string& method) const;
    };

    explicit BleBusStandIn(std::shared_ptr<World> world);
    ~BleBusStandIn() override;
    // A factory that makes stand-ins over `world`.
    static BleBusFactory factory(std::shared_ptr<World> world);

    void start(Events events) override;
    bool serviceOwned() const override;
    std::vector<std::string> objectsWith(const std::string& interface) const override;
    GVariant* property(const std::string& path, const std::string& interface, const std::string& name) const override;
    void call(const std::string& path, const std::string& interface, const std::string& method, GVariant* parameters,
              Reply done) override;

    const Events& events() const { return events_; }

private:
    std::shared_ptr<World> world_;
    Events events_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmora
