/*
 * Reads all properties of one D-Bus interface on the system bus, asynchronously. Each reading is a
 * heap Reading passed as user data through a chain: get the bus, optionally ask the bus to start
 * the service, then call Properties.GetAll. Every branch of that chain ends in finish, which
 * deletes the Reading and runs the callback once. A single timer and cancellable cover the whole
 * chain. When the timer fires it only cancels, so whichever step is pending fails and reaches
 * finish with null.
 */
#include "platform/system_bus_properties.h"

#include <gio/gio.h>

#include <algorithm>
#include <utility>

namespace velmora {
namespace {

// Owned by no one but the chain: it is created by new in the public functions and deleted only in
// finish.
struct Reading {
    std::string busName, path, interface;
    SystemBusPropertiesDone done;
    int startTimeoutMs = 0;  // 0: read at once, without asking for a start
    GCancellable* cancellable = g_cancellable_new();
    guint timeout = 0;

    ~Reading() {
        // Removing a pending timer here keeps its callback from running on a deleted Reading when
        // the reading ends first. The callback zeroes the id, so a timer that has already fired is
        // not removed twice.
        if (timeout) g_source_remove(timeout);
        g_object_unref(cancellable);
    }
};

// Ends the reading: `properties` (or null) goes to its caller.
void finish(Reading* reading, GVariant* properties, GError* error) {
    if (!properties) {
        g_debug("system bus: no answer from %s %s (%s)", reading->busName.c_str(), reading->interface.c_str(),
                error ? error->message : "no properties");
    }
    // The callback is moved out before the delete, so it runs after the Reading is gone and may
    // start another reading. The properties it gets are unreffed after it returns, so it must take
    // its own reference to keep them.
    SystemBusPropertiesDone done = std::move(reading->done);
    delete reading;
    if (done) done(properties);
}

void onReply(GObject* source, GAsyncResult* result, gpointer data) {
    auto* reading = static_cast<Reading*>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    // Child 0 of the "(a{sv})" reply is the property dictionary itself.
    GVariant* properties = reply ? g_variant_get_child_value(reply, 0) : nullptr;
    finish(reading, properties, error);
    if (properties) g_variant_unref(properties);
    if (reply) g_variant_unref(reply);
    g_clear_error(&error);
}

void readAll(GDBusConnection* bus, Reading* reading) {
    g_dbus_connection_call(bus, reading->busName.c_str(), reading->path.c_str(), "org.freedesktop.DBus.Properties",
                           "GetAll", g_variant_new("(s)", reading->interface.c_str()), G_VARIANT_TYPE("(a{sv})"),
                           G_DBUS_CALL_FLAGS_NONE, kSystemBusReadTimeoutMs, reading->cancellable, onReply, reading);
}

void onStarted(GObject* source, GAsyncResult* result, gpointer data) {
    auto* reading = static_cast<Reading*>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply) g_variant_unref(reply);
    // A cancellation means the overall timer fired, so the reading ends here instead of attempting
    // GetAll with a cancelled cancellable.
    if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        finish(reading, nullptr, error);
        g_clear_error(&error);
        return;
    }
    // Not startable (no such service, say): the reading tells the rest.
    if (error) g_debug("system bus: %s was not started: %s", reading->busName.c_str(), error->message);
    g_clear_error(&error);
    // Other start errors are not fatal: GetAll still runs, under the same cancellable and the
    // remaining overall timer, and its failure reports null.
    readAll(G_DBUS_CONNECTION(source), reading);
}

void onBus(GObject*, GAsyncResult* result, gpointer data) {
    auto* reading = static_cast<Reading*>(data);
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (!bus) {
        finish(reading, nullptr, error);
        g_clear_error(&error);
        return;
    }
    if (reading->startTimeoutMs > 0) {
        // The bus answers once the service owns its name (at once when it
        // runs already).
        g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "StartServiceByName", g_variant_new("(su)", reading->busName.c_str(), 0u),
                               G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, reading->startTimeoutMs,
                               reading->cancellable, onStarted, reading);
    } else {
        readAll(bus, reading);
    }
    // Drops the reference that g_bus_get_finish returned, once the next call has been issued.
    g_object_unref(bus);
}

void startReading(Reading* reading) {
    // One bound for the whole reading: the connection to the bus, the
    // service's start and the call. Cancelling makes the pending step finish
    // with an error.
    reading->timeout = g_timeout_add(static_cast<guint>(kSystemBusReadTimeoutMs + reading->startTimeoutMs),
                                     [](gpointer data) -> gboolean {
                                         auto* r = static_cast<Reading*>(data);
                                         r->timeout = 0;
                                         g_cancellable_cancel(r->cancellable);
                                         return G_SOURCE_REMOVE;
                                     },
                                     reading);
    // Every step completes on a later main-loop turn, so done never runs inside the public call.
    g_bus_get(G_BUS_TYPE_SYSTEM, reading->cancellable, onBus, reading);
}

}  // namespace

void readSystemBusProperties(const std::string& busName, const std::string& path, const std::string& interface,
                             SystemBusPropertiesDone done) {
    // startTimeoutMs stays 0, so onBus goes straight to GetAll.
    startReading(new Reading{busName, path, interface, std::move(done)});
}

void readStartedSystemBusProperties(const std::string& busName, const std::string& path,
                                    const std::string& interface, int startTimeoutMs,
                                    SystemBusPropertiesDone done) {
    auto* reading = new Reading{busName, path, interface, std::move(done)};
    // A negative start time-out is clamped to 0, which also skips the start request: -5 behaves
    // like readSystemBusProperties.
    reading->startTimeoutMs = std::max(0, startTimeoutMs);
    startReading(reading);
}

}  // namespace velmora
