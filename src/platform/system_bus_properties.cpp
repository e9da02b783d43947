#include "platform/system_bus_properties.h"

#include <gio/gio.h>

#include <utility>

namespace velmora {
namespace {

struct Reading {
    std::string busName, path, interface;
    SystemBusPropertiesDone done;
    GCancellable* cancellable = g_cancellable_new();
    guint timeout = 0;

    ~Reading() {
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
    SystemBusPropertiesDone done = std::move(reading->done);
    delete reading;
    if (done) done(properties);
}

void onReply(GObject* source, GAsyncResult* result, gpointer data) {
    auto* reading = static_cast<Reading*>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    GVariant* properties = reply ? g_variant_get_child_value(reply, 0) : nullptr;
    finish(reading, properties, error);
    if (properties) g_variant_unref(properties);
    if (reply) g_variant_unref(reply);
    g_clear_error(&error);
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
    g_dbus_connection_call(bus, reading->busName.c_str(), reading->path.c_str(), "org.freedesktop.DBus.Properties",
                           "GetAll", g_variant_new("(s)", reading->interface.c_str()), G_VARIANT_TYPE("(a{sv})"),
                           G_DBUS_CALL_FLAGS_NONE, kSystemBusReadTimeoutMs, reading->cancellable, onReply, reading);
    g_object_unref(bus);
}

template <typename T>
std::optional<T> typedProperty(GVariant* properties, const char* name, const GVariantType* type,
                               T (*read)(GVariant*)) {
    if (!properties || !g_variant_is_of_type(properties, G_VARIANT_TYPE("a{sv}"))) return std::nullopt;
    GVariant* value = g_variant_lookup_value(properties, name, type);
    if (!value) return std::nullopt;
    T out = read(value);
    g_variant_unref(value);
    return out;
}

}  // namespace

void readSystemBusProperties(const std::string& busName, const std::string& path, const std::string& interface,
                             SystemBusPropertiesDone done) {
    auto* reading = new Reading{busName, path, interface, std::move(done)};
    // One bound for the whole reading: the connection to the bus as well as
    // the call. Cancelling makes the pending step finish with an error.
    reading->timeout = g_timeout_add(kSystemBusReadTimeoutMs, [](gpointer data) -> gboolean {
        auto* r = static_cast<Reading*>(data);
        r->timeout = 0;
        g_cancellable_cancel(r->cancellable);
        return G_SOURCE_REMOVE;
    }, reading);
    g_bus_get(G_BUS_TYPE_SYSTEM, reading->cancellable, onBus, reading);
}

std::optional<std::string> stringProperty(GVariant* properties, const char* name) {
    return typedProperty<std::string>(properties, name, G_VARIANT_TYPE_STRING,
                                      [](GVariant* v) { return std::string(g_variant_get_string(v, nullptr)); });
}

std::optional<bool> boolProperty(GVariant* properties, const char* name) {
    return typedProperty<bool>(properties, name, G_VARIANT_TYPE_BOOLEAN,
                               [](GVariant* v) { return g_variant_get_boolean(v) != FALSE; });
}

std::optional<unsigned> uint32Property(GVariant* properties, const char* name) {
    return typedProperty<unsigned>(properties, name, G_VARIANT_TYPE_UINT32,
                                   [](GVariant* v) { return static_cast<unsigned>(g_variant_get_uint32(v)); });
}

std::optional<double> doubleProperty(GVariant* properties, const char* name) {
    return typedProperty<double>(properties, name, G_VARIANT_TYPE_DOUBLE,
                                 [](GVariant* v) { return g_variant_get_double(v); });
}

}  // namespace velmora
