/*
 * Starts a dbus-daemon child to stand in for the system bus and launches python-dbusmock services
 * on it. The constructor spawns the daemon, reads the address it prints, opens a connection of its
 * own and only then exports DBUS_SYSTEM_BUS_ADDRESS, so ok() turns true only after every step has
 * worked. startMock gives each mock that address and runs the main loop until the mock owns its
 * name, which hasOwner asks over the private connection. Destruction closes the connection before
 * stopping the daemon, and each DbusMock stops its own process.
 */
#include "support/private_bus.h"

#include "support/main_loop.h"

#include <csignal>
#include <vector>

namespace velmora::test {

namespace {

// Takes ownership of the error and frees it; a null error gives a fixed text.
std::string errorText(GError* error) {
    std::string text = error ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

}  // namespace

PrivateSystemBus::PrivateSystemBus() {
    GError* error = nullptr;
    // A session-type daemon: it admits this user, and its name is ours alone.
    daemon_ = g_subprocess_new(static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                             G_SUBPROCESS_FLAGS_STDERR_SILENCE),
                               &error, "dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr);
    if (!daemon_) {
        failure_ = "dbus-daemon: " + errorText(error);
        return;
    }
    GDataInputStream* lines = g_data_input_stream_new(g_subprocess_get_stdout_pipe(daemon_));
    // Blocks until the daemon writes its first line, which is the address, because
    // --print-address=1 writes to stdout.
    char* line = g_data_input_stream_read_line(lines, nullptr, nullptr, &error);
    g_object_unref(lines);
    if (!line || !*line) {
        failure_ = "dbus-daemon printed no address: " + errorText(error);
        g_free(line);
        return;
    }
    std::string address = line;
    g_free(line);
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection_) {
        failure_ = "cannot connect to the private bus: " + errorText(error);
        return;
    }
    // address_ is set last, so ok() stays false after any failure above.
    address_ = address;
    g_setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), TRUE);
}

PrivateSystemBus::~PrivateSystemBus() {
    if (connection_) {
        // The connection is closed before the daemon is signalled, so the daemon is still there
        // while it closes.
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
    if (daemon_) {
        g_subprocess_send_signal(daemon_, SIGTERM);
        g_subprocess_wait(daemon_, nullptr, nullptr);
        g_object_unref(daemon_);
    }
    // Unsets only what this object set, since address_ is non-empty only once g_setenv has run.
    if (!address_.empty()) g_unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

bool PrivateSystemBus::hasOwner(const std::string& busName) {
    if (!connection_) return false;
    // Uses a 2000 ms timeout; any error or timeout reads as no owner.
    GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", busName.c_str()), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

std::unique_ptr<DbusMock> PrivateSystemBus::startMock(const std::string& templateName, const std::string& busName,
                                                      const nlohmann::json& parameters,
                                                      const std::filesystem::path& callLog) {
    if (!ok()) return nullptr;
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
    // Set on the launcher, so the mock talks to this bus.
    g_subprocess_launcher_setenv(launcher, "DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), TRUE);
    const std::string params = parameters.dump();
    // The interpreter the module is installed for; the first python3 on PATH may lack it.
    std::vector<const char*> argv = {"/usr/bin/python3", "-m", "dbusmock", "--system", "--template",
                                     templateName.c_str(), "--parameters", params.c_str()};
    // params and log must outlive the spawn, since argv holds their c_str pointers.
    const std::string log = callLog.string();
    if (!log.empty()) {
        argv.push_back("--logfile");
        argv.push_back(log.c_str());
    }
    argv.push_back(nullptr);
    GError* error = nullptr;
    GSubprocess* process = g_subprocess_launcher_spawnv(launcher, argv.data(), &error);
    g_object_unref(launcher);
    if (!process) {
        failure_ = "dbusmock: " + errorText(error);
        return nullptr;
    }
    auto mock = std::make_unique<DbusMock>(process);
    // Ready when it owns the name; given up when it exits first.
    auto exited = std::make_shared<bool>(false);
    g_subprocess_wait_async(
        process, nullptr,
        [](GObject*, GAsyncResult*, gpointer data) {
            // The callback owns the heap copy passed as data and frees it after setting the flag.
            auto* flag = static_cast<std::shared_ptr<bool>*>(data);
            **flag = true;
            delete flag;
        },
        new std::shared_ptr<bool>(exited));
    // hasOwner is asked again because runUntil also stops when the process exits. Returning null
    // destroys mock, whose destructor terminates the process.
    if (!runUntil([&] { return *exited || hasOwner(busName); }, std::chrono::seconds(20)) || !hasOwner(busName)) {
        failure_ = "dbusmock did not take " + busName + (*exited ? " (it exited)" : "");
        return nullptr;
    }
    return mock;
}

DbusMock::~DbusMock() {
    if (!process_) return;
    g_subprocess_send_signal(process_, SIGTERM);
    g_subprocess_wait(process_, nullptr, nullptr);
    g_object_unref(process_);
}

}  // namespace velmora::test
