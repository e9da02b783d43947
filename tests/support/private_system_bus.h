#pragma once
// A private D-Bus daemon that plays the system bus for one test process, and
// python3-dbusmock services on it, so that tests never reach the machine's
// own system services.
//
// The daemon starts on first use and points DBUS_SYSTEM_BUS_ADDRESS at
// itself; that must happen before anything in the process opens the system
// bus (GIO keeps its first system-bus connection). It stops when the process
// ends. Mocks start and stop per test.
#include "support/bus_daemon.h"

#include <gio/gio.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velmora::test {

class PrivateSystemBus {
public:
    // The process's private bus, started on first call; null (with a test
    // failure message in `error`) when dbus-daemon cannot start.
    static PrivateSystemBus* shared(std::string* error = nullptr);

    const std::string& address() const { return address_; }
    // A connection of the test's own, for driving the mocks.
    GDBusConnection* connection() const { return connection_; }
    // Whether `name` has an owner on the bus.
    bool hasOwner(const std::string& name) const;

    ~PrivateSystemBus();

private:
    PrivateSystemBus() = default;
    std::unique_ptr<BusDaemon> daemon_;
    GDBusConnection* connection_ = nullptr;
    std::string address_;
};

// The fence for "no signal": a round trip from the process's shared system
// bus connection (the one the app uses) to the bus daemon, then the queued
// callbacks. Whatever a service had sent to the app before it answered the
// test is in and handled by then.
void systemBusFence();

// One python3-dbusmock process on the private bus:
// `/usr/bin/python3 -m dbusmock --system ARGS...`. The constructor waits
// until `busName` is owned; the destructor stops the process and waits until
// the name is gone.
class DbusMock {
public:
    DbusMock(std::vector<std::string> arguments, std::string busName);
    ~DbusMock();
    DbusMock(const DbusMock&) = delete;
    DbusMock& operator=(const DbusMock&) = delete;

    // Whether the mock came up (`error` says why not).
    bool running() const { return process_ != nullptr && error.empty(); }
    std::string error;

    // A synchronous call on the mock (setting it up); false and `error` on failure.
    bool call(const std::string& path, const std::string& interface, const std::string& method,
              GVariant* parameters);

    // A mock of one object with one interface (dbusmock without a template).
    static std::vector<std::string> plainObject(const std::string& busName, const std::string& path,
                                                const std::string& interface);

private:
    friend class SilentService;
    DbusMock(std::string busName, std::vector<const char*> argv);
    GSubprocess* process_ = nullptr;
    std::string busName_;
};

// hostname1 as a plain dbusmock object with these string properties
// (PrettyHostname, Chassis...). Check running() and error.
std::unique_ptr<DbusMock> startHostname1(const std::vector<std::pair<std::string, std::string>>& properties);
// UPower's display device of the stock template, a battery with this state.
bool setUpDisplayDevice(DbusMock& upower, bool isPresent, unsigned state, double percentage);

// A process that owns `busName` on the private bus and never answers a call:
// what a hung service looks like to its callers.
class SilentService {
public:
    explicit SilentService(const std::string& busName);
    bool running() const { return process_.running(); }
    const std::string& error() const { return process_.error; }

private:
    DbusMock process_;
};

}  // namespace velmora::test
