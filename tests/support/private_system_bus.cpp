/*
 * Keeps one private system-bus daemon per test process, made on first use by shared() and reused
 * afterwards, and runs python dbusmock services on it. shared() starts the daemon and opens a
 * connection of its own, exporting DBUS_SYSTEM_BUS_ADDRESS only when both worked; a failure is
 * remembered and returned on every later call. DbusMock spawns a guarded process and waits through
 * the bus's name-owner notifications until that process owns its name. On destruction it ends the
 * process and waits until the name is gone. call() invokes mock methods over the private
 * connection, and systemBusFence lets traffic already sent to the app's own system-bus connection
 * arrive.
 */
#include "support/private_system_bus.h"

#include "support/bus_daemon.h"
#include "support/main_loop.h"
#include "support/process_guard.h"

#include <csignal>
#include <functional>
#include <memory>
#include <optional>

namespace velmora::test {
namespace {

std::string messageOf(GError* error) {
    std::string out = error ? error->message : "unknown error";
    g_clear_error(&error);
    return out;
}

}  // namespace

PrivateSystemBus* PrivateSystemBus::shared(std::string* error) {
    // Both statics live for the whole process: once made, the bus is reused, and once creation has
    // failed, it is never retried.
    static std::unique_ptr<PrivateSystemBus> bus;
    static std::string failure;
    if (bus) return bus.get();
    if (!failure.empty()) {
        if (error) *error = failure;
        return nullptr;
    }
    auto made = std::unique_ptr<PrivateSystemBus>(new PrivateSystemBus());
    // failure is passed in and carries the reason when no daemon is returned.
    made->daemon_ =
        BusDaemon::start(BusDaemon::openConfig(BusDaemon::Kind::System), BusDaemon::Errors::Silenced, failure);
    if (made->daemon_) {
        made->address_ = made->daemon_->address();
        GError* err = nullptr;
        made->connection_ = g_dbus_connection_new_for_address_sync(
            made->address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &err);
        // On failure, made is destroyed on return, taking its daemon with it.
        if (!made->connection_) failure = "cannot connect to the private bus: " + messageOf(err);
    }
    if (!failure.empty()) {
        if (error) *error = failure;
        return nullptr;
    }
    // The address is exported only after success and before the bus is published, so GIO's later
    // system-bus connection finds this daemon.
    g_setenv("DBUS_SYSTEM_BUS_ADDRESS", made->address_.c_str(), TRUE);
    bus = std::move(made);
    return bus.get();
}

PrivateSystemBus::~PrivateSystemBus() {
    if (connection_) {
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
    // The daemon member stops after the connection has closed.
}

void systemBusFence() {
    // This is the app's shared GIO connection, not the private one. Because the daemon delivers to
    // one connection in order, once the GetId reply is back, everything the daemon sent earlier
    // has reached the app's connection; drainPending follows.
    if (GDBusConnection* app = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr)) {
        GVariant* reply = g_dbus_connection_call_sync(app, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
        g_object_unref(app);
    }
    drainPending();
}

bool PrivateSystemBus::hasOwner(const std::string& name) const {
    GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

DbusMock::DbusMock(std::vector<std::string> arguments, std::string busName)
    : DbusMock(std::move(busName), [&] {
          // The system python: the first python3 on PATH may lack the module.
          std::vector<const char*> argv = {"/usr/bin/python3", "-m", "dbusmock", "--system"};
          // argv points into arguments, which stay alive until the delegated constructor has
          // copied them into strings.
          for (const std::string& a : arguments) argv.push_back(a.c_str());
          return argv;
      }()) {}

namespace {

// Waits, by the bus's own NameOwnerChanged, until `name` has an owner
// (`owned`) or none; false when the cap passes first or `stillRunning` says
// the process has gone.
bool waitForOwner(GDBusConnection* connection, const std::string& name, bool owned,
                  const std::function<bool()>& stillRunning) {
    struct State {
        std::optional<bool> hasOwner;
    } state;
    // GIO reports the current owner, or the lack of one, shortly after the watch starts, then each
    // change; until then hasOwner stays empty and matches neither value. state lives on this stack
    // frame, and the watch is removed before returning.
    const guint watch = g_bus_watch_name_on_connection(
        connection, name.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer data) { static_cast<State*>(data)->hasOwner = true; },
        [](GDBusConnection*, const gchar*, gpointer data) { static_cast<State*>(data)->hasOwner = false; }, &state,
        nullptr);
    // Uses runUntil's default cap.
    const bool reached = runUntil([&] { return state.hasOwner == owned || !stillRunning(); });
    g_bus_unwatch_name(watch);
    return reached && state.hasOwner == owned;
}

}  // namespace

DbusMock::DbusMock(std::string busName, std::vector<const char*> argv) : busName_(std::move(busName)) {
    // Puts the remembered bus failure into error when no bus can be had.
    PrivateSystemBus* bus = PrivateSystemBus::shared(&error);
    if (!bus) return;
    std::vector<std::string> args(argv.begin(), argv.end());
    GError* err = nullptr;
    // Guarded: the mock ends with the test process however it ends.
    process_ = spawnGuarded(args, G_SUBPROCESS_FLAGS_STDOUT_SILENCE, &err);
    if (!process_) {
        error = "cannot start " + args[0] + ": " + messageOf(err);
        return;
    }
    GSubprocess* process = process_;
    // g_subprocess_get_identifier returns null once the process has exited, which ends the wait
    // early.
    if (!waitForOwner(bus->connection(), busName_, true,
                      [process] { return g_subprocess_get_identifier(process) != nullptr; })) {
        // process_ stays set, so the destructor still ends the process.
        error = args[0] + " never took " + busName_;
    }
}

DbusMock::~DbusMock() {
    if (!process_) return;
    endGuarded(process_);
    process_ = nullptr;
    // The next test must find the name gone.
    if (PrivateSystemBus* bus = PrivateSystemBus::shared()) {
        // With stillRunning always true, only the name vanishing or runUntil's cap ends this wait.
        waitForOwner(bus->connection(), busName_, false, [] { return true; });
    }
}

bool DbusMock::call(const std::string& path, const std::string& interface, const std::string& method,
                    GVariant* parameters) {
    PrivateSystemBus* bus = PrivateSystemBus::shared(&error);
    if (!bus) {
        // parameters may be floating; sinking and dropping it consumes it as the call would have.
        if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
        return false;
    }
    GError* err = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus->connection(), busName_.c_str(), path.c_str(),
                                                  interface.c_str(), method.c_str(), parameters, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &err);
    if (!reply) {
        // error keeps only the latest failure, named by method.
        error = method + " failed: " + messageOf(err);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

// dbus-python without a main loop takes the name and then reads nothing.
SilentService::SilentService(const std::string& busName)
    : process_(busName, {"/usr/bin/python3", "-c",
                         "import dbus, sys, time\n"
                         "bus = dbus.bus.BusConnection(sys.argv[1])\n"
                         "bus.request_name(sys.argv[2])\n"
                         "time.sleep(3600)\n",
                         PrivateSystemBus::shared() ? PrivateSystemBus::shared()->address().c_str() : "",
                         busName.c_str()}) {}

std::vector<std::string> DbusMock::plainObject(const std::string& busName, const std::string& path,
                                               const std::string& interface) {
    // The positional arguments dbusmock takes after --system: bus name, object path and interface.
    return {busName, path, interface};
}

std::unique_ptr<DbusMock> startHostname1(const std::vector<std::pair<std::string, std::string>>& properties) {
    auto mock = std::make_unique<DbusMock>(DbusMock::plainObject("org.freedesktop.hostname1",
                                                                 "/org/freedesktop/hostname1",
                                                                 "org.freedesktop.hostname1"),
                                           "org.freedesktop.hostname1");
    // A mock that failed is still returned, so the caller can read why.
    if (!mock->running()) return mock;
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    for (const auto& [name, value] : properties) {
        g_variant_builder_add(&props, "{sv}", name.c_str(), g_variant_new_string(value.c_str()));
    }
    // Every value is sent as a string; g_variant_new consumes the builder.
    mock->call("/org/freedesktop/hostname1", "org.freedesktop.DBus.Mock", "AddProperties",
               g_variant_new("(sa{sv})", "org.freedesktop.hostname1", &props));
    return mock;
}

// state and percentage pass through unchanged and isPresent becomes the boolean field; the result
// is whether the mock answered the call.
bool setUpDisplayDevice(DbusMock& upower, bool isPresent, unsigned state, double percentage) {
    // Type 2 is a battery; the other fields do not matter here.
    return upower.call("/org/freedesktop/UPower", "org.freedesktop.DBus.Mock", "SetupDisplayDevice",
                       g_variant_new("(uuddddxxbsu)", 2u, state, percentage, 0.0, 0.0, 0.0, gint64{0}, gint64{0},
                                     isPresent ? TRUE : FALSE, "", 1u));
}

}  // namespace velmora::test
