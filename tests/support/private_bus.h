#pragma once
// A private D-Bus daemon that plays the system bus for this test process, and
// python-dbusmock services on it (stock templates or our own in
// tests/fixtures/dbusmock/). Nothing here reaches the machine's own buses.
//
// GIO reads DBUS_SYSTEM_BUS_ADDRESS when it first connects to the system bus
// and keeps that connection while anyone holds it, so a test executable makes
// one PrivateSystemBus before its first system-bus use and keeps it for all
// its tests (a suite-level fixture).
#include <gio/gio.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>

namespace velmora::test {

class DbusMock;

class PrivateSystemBus {
public:
    // Starts the daemon and points DBUS_SYSTEM_BUS_ADDRESS at it.
    PrivateSystemBus();
    ~PrivateSystemBus();
    PrivateSystemBus(const PrivateSystemBus&) = delete;
    PrivateSystemBus& operator=(const PrivateSystemBus&) = delete;

    // False when the daemon could not be started (the reason is in failure()).
    bool ok() const { return !address_.empty(); }
    const std::string& failure() const { return failure_; }
    const std::string& address() const { return address_; }

    // Starts `/usr/bin/python3 -m dbusmock --template TEMPLATE -p PARAMETERS`
    // on this bus and waits until it owns `busName`. Null (with failure()
    // set) when it does not come up. `callLog` (optional) receives dbusmock's
    // log of the calls it answered.
    std::unique_ptr<DbusMock> startMock(const std::string& templateName, const std::string& busName,
                                        const nlohmann::json& parameters = nlohmann::json::object(),
                                        const std::filesystem::path& callLog = {});

    // Whether `busName` has an owner on this bus.
    bool hasOwner(const std::string& busName);

private:
    GSubprocess* daemon_ = nullptr;
    GDBusConnection* connection_ = nullptr;  // our own, not GIO's shared one
    std::string address_;
    std::string failure_;
};

// A running dbusmock service; stopped when destroyed.
class DbusMock {
public:
    explicit DbusMock(GSubprocess* process) : process_(process) {}
    ~DbusMock();
    DbusMock(const DbusMock&) = delete;
    DbusMock& operator=(const DbusMock&) = delete;

private:
    GSubprocess* process_ = nullptr;
};

// A template of our own: tests/fixtures/dbusmock/<name>.py.
#ifdef VELMORA_FIXTURES
inline std::string ownDbusmockTemplate(const std::string& name) {
    return std::string(VELMORA_FIXTURES) + "/dbusmock/" + name + ".py";
}
#endif

}  // namespace velmora::test
