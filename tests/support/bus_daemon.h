#pragma once
// A private dbus-daemon for one test process, started from a configuration
// text. Whatever it starts on demand inherits the process's environment as it
// is when the daemon starts, and ends with the daemon (its process group).
#include <gio/gio.h>

#include <memory>
#include <string>

namespace velmora::test {

class BusDaemon {
public:
    enum class Errors { Shown, Silenced };
    enum class Kind { System, Session };

    // A bus that lets anyone own and call anything and starts on demand only
    // the services described in `serviceDir` (nothing without one).
    static std::string openConfig(Kind kind, const std::string& serviceDir = {});

    // The running daemon; null, with why in `failure`, when it cannot start
    // or gives no address.
    static std::unique_ptr<BusDaemon> start(const std::string& config, Errors errors, std::string& failure);
    // Stops the daemon and waits for it; what it started goes with it.
    ~BusDaemon();

    const std::string& address() const { return address_; }

private:
    BusDaemon() = default;
    GSubprocess* process_ = nullptr;
    std::string address_;
};

}  // namespace velmora::test
