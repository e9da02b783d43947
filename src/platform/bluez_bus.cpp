/*
 * Implements BleBus over BlueZ on the system bus with GIO's D-Bus object manager client, and keeps
 * the factory that makeBleBus consults. start requests the manager asynchronously; when it
 * arrives, its signals are wired to static handlers that turn GDBus objects and proxies into
 * path/interface/property events, and ready fires whether or not the manager could be made.
 * Queries read the manager's cached proxies, and calls go straight to its connection. One
 * GCancellable, cancelled in the destructor, together with a shared flag seen through weak
 * handles, keeps replies and the manager's arrival from reaching a destroyed bus.
 */
#include "platform/ble_bus.h"

#include <gio/gio.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace velmora {
namespace {

// Each D-Bus method call fails with a timeout error if BlueZ has not answered within 30 seconds.
constexpr int kCallTimeoutMs = 30000;

class BluezBus final : public BleBus {
public:
    // Cancelling first makes pending replied calls and a still-pending manager creation finish
    // with CANCELLED, which their handlers drop. Disconnecting by `this` before the unref stops
    // the manager's signals from reaching this bus afterwards.
    ~BluezBus() override {
        g_cancellable_cancel(cancellable_);
        if (manager_) {
            g_signal_handlers_disconnect_by_data(manager_, this);
            g_object_unref(manager_);
        }
        g_object_unref(cancellable_);
    }

    void start(Events events) override {
        events_ = std::move(events);
        // The manager may be made after this bus is gone: the callback finds
        // out through a weak handle, never through a dangling pointer.
        g_dbus_object_manager_client_new_for_bus(
            G_BUS_TYPE_SYSTEM, G_DBUS_OBJECT_MANAGER_CLIENT_FLAGS_DO_NOT_AUTO_START, "org.bluez", "/", nullptr,
            nullptr, nullptr, cancellable_, &BluezBus::onManagerMade, new Handle{alive_, this});
    }

    // Ownership as the manager client reports it; a manager not yet made, or that could not be
    // made, counts as not owned.
    bool serviceOwned() const override {
        if (!manager_) return false;
        gchar* owner = g_dbus_object_manager_client_get_name_owner(G_DBUS_OBJECT_MANAGER_CLIENT(manager_));
        const bool owned = owner != nullptr;
        g_free(owner);
        return owned;
    }

    // Walks every object the manager knows and keeps those carrying `interface`. The sort gives
    // the promised path order, e.g. "/org/bluez/hci0/dev_A" before "/org/bluez/hci0/dev_B".
    std::vector<std::string> objectsWith(const std::string& interface) const override {
        std::vector<std::string> paths;
        if (!manager_) return paths;
        GList* objects = g_dbus_object_manager_get_objects(manager_);
        for (GList* o = objects; o; o = o->next) {
            GDBusObject* object = G_DBUS_OBJECT(o->data);
            if (GDBusInterface* found = g_dbus_object_get_interface(object, interface.c_str())) {
                paths.emplace_back(g_dbus_object_get_object_path(object));
                g_object_unref(found);
            }
        }
        g_list_free_full(objects, g_object_unref);
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    GVariant* property(const std::string& path, const std::string& interface,
                       const std::string& name) const override {
        // An empty or malformed path names no object (and GDBus would
        // complain of it as a programming error).
        if (!manager_ || !g_variant_is_object_path(path.c_str())) return nullptr;
        GDBusInterface* found = g_dbus_object_manager_get_interface(manager_, path.c_str(), interface.c_str());
        if (!found) return nullptr;
        // Reads only the proxy's cache, with no bus round-trip: a new reference, or null when the
        // property is not cached.
        GVariant* value = g_dbus_proxy_get_cached_property(G_DBUS_PROXY(found), name.c_str());
        g_object_unref(found);
        return value;
    }

    void call(const std::string& path, const std::string& interface, const std::string& method,
              GVariant* parameters, Reply done) override {
        // The connection is borrowed from the manager and is null until start's manager has
        // arrived.
        GDBusConnection* connection =
            manager_ ? g_dbus_object_manager_client_get_connection(G_DBUS_OBJECT_MANAGER_CLIENT(manager_)) : nullptr;
        const bool validPath = g_variant_is_object_path(path.c_str());
        // Fails at once, inside call itself rather than on a later turn. An invalid path, such as
        // "", gives INVALID_ARGUMENT even when the connection is also missing; a valid path
        // without a connection gives NOT_CONNECTED. Floating parameters are still consumed, as on
        // the success path.
        if (!connection || !validPath) {
            if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
            if (done) {
                GError* error = validPath
                                    ? g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_CONNECTED, "BlueZ is not reachable")
                                    : g_error_new(G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT, "no object at \"%s\"",
                                                  path.c_str());
                done(nullptr, error);
                g_error_free(error);
            }
            return;
        }
        // Pending carries the reply callback and a "path method" label for the warning; onCallDone
        // takes ownership of it.
        auto* pending = new Pending{std::move(done), path + " " + method};
        // A call without an answer to wait for outlives the bus: it is not
        // cancelled with it.
        GCancellable* cancellable = pending->done ? cancellable_ : nullptr;
        // g_dbus_connection_call consumes floating parameters; NO_AUTO_START keeps the call from
        // launching BlueZ.
        g_dbus_connection_call(connection, "org.bluez", path.c_str(), interface.c_str(), method.c_str(), parameters,
                               nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, cancellable,
                               &BluezBus::onCallDone, pending);
    }

private:
    struct Pending {
        Reply done;
        std::string what;
    };

    // Takes back ownership of Pending. A cancelled call ends silently, without calling `done`.
    // Otherwise `done` receives the reply or the error, and a call without `done` only logs
    // failures. Reply and error are freed once `done` returns. This function is static and uses
    // only Pending, so uncancellable calls may finish after the bus is gone.
    static void onCallDone(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            g_error_free(error);
            return;  // the bus is gone, and so is whoever asked
        }
        if (pending->done) {
            pending->done(reply, error);
        } else if (error) {
            g_warning("Bluetooth: %s failed: %s", pending->what.c_str(), error->message);
        }
        if (reply) g_variant_unref(reply);
        if (error) g_error_free(error);
    }

    // Passed through GIO on the heap; `alive` expires when the bus's shared flag is destroyed with
    // the bus, and only then is `bus` left untouched.
    struct Handle {
        std::weak_ptr<bool> alive;
        BluezBus* bus;
    };

    static void onManagerMade(GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Handle> handle(static_cast<Handle*>(data));
        GError* error = nullptr;
        GDBusObjectManager* manager = g_dbus_object_manager_client_new_for_bus_finish(result, &error);
        // The bus is gone, so the result is released and the bus pointer is never dereferenced.
        if (handle->alive.expired()) {
            if (manager) g_object_unref(manager);
            if (error) g_error_free(error);
            return;
        }
        auto* self = handle->bus;
        bool accessDenied = false;
        // On failure manager_ stays null, so later queries come back empty and calls fail with
        // NOT_CONNECTED. A denial is recognised either as GDBus's own ACCESS_DENIED or as a remote
        // error name ending in ".AccessDenied".
        if (!manager) {
            gchar* remote = g_dbus_error_get_remote_error(error);
            accessDenied = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED) ||
                           (remote && g_str_has_suffix(remote, ".AccessDenied"));
            g_warning("Bluetooth: BlueZ cannot be watched: %s", error->message);
            g_free(remote);
            g_error_free(error);
        } else {
            // The bus keeps the manager's reference until its destructor. Every handler is
            // connected with `this` as data, which is what the destructor disconnects by.
            self->manager_ = manager;
            g_signal_connect(manager, "object-added", G_CALLBACK(&BluezBus::onObjectAdded), self);
            g_signal_connect(manager, "object-removed", G_CALLBACK(&BluezBus::onObjectRemoved), self);
            g_signal_connect(manager, "interface-added", G_CALLBACK(&BluezBus::onInterfaceAdded), self);
            g_signal_connect(manager, "interface-removed", G_CALLBACK(&BluezBus::onInterfaceRemoved), self);
            g_signal_connect(manager, "interface-proxy-properties-changed",
                             G_CALLBACK(&BluezBus::onPropertiesChanged), self);
            g_signal_connect(manager, "notify::name-owner", G_CALLBACK(&BluezBus::onOwnerChanged), self);
        }
        // ready fires in both outcomes, after the signals are wired, so changes that follow
        // already reach the owner.
        if (self->events_.ready) self->events_.ready(accessDenied);
    }

    // Builds an owned a{sv} from every cached property of the proxy; a null name list gives an
    // empty dictionary, and each value's own reference is released once the builder has boxed it.
    static GVariant* allProperties(GDBusProxy* proxy) {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
        gchar** names = g_dbus_proxy_get_cached_property_names(proxy);
        for (gchar** n = names; n && *n; ++n) {
            GVariant* value = g_dbus_proxy_get_cached_property(proxy, *n);
            g_variant_builder_add(&builder, "{sv}", *n, value);
            g_variant_unref(value);
        }
        g_strfreev(names);
        return g_variant_ref_sink(g_variant_builder_end(&builder));
    }

    // Announces the interface's full cached property set under its proxy's interface name; nothing
    // is built when no one listens.
    void announceInterface(GDBusObject* object, GDBusInterface* interface) {
        if (!events_.interfaceAdded) return;
        const char* name = g_dbus_proxy_get_interface_name(G_DBUS_PROXY(interface));
        GVariant* properties = allProperties(G_DBUS_PROXY(interface));
        events_.interfaceAdded(g_dbus_object_get_object_path(object), name, properties);
        g_variant_unref(properties);
    }

    // A new object is reported as one interfaceAdded per interface it carries.
    static void onObjectAdded(GDBusObjectManager*, GDBusObject* object, gpointer data) {
        auto* self = static_cast<BluezBus*>(data);
        GList* interfaces = g_dbus_object_get_interfaces(object);
        for (GList* i = interfaces; i; i = i->next) self->announceInterface(object, G_DBUS_INTERFACE(i->data));
        g_list_free_full(interfaces, g_object_unref);
    }
    // A removed object is reported as one interfaceRemoved per interface it carried.
    static void onObjectRemoved(GDBusObjectManager*, GDBusObject* object, gpointer data) {
        auto* self = static_cast<BluezBus*>(data);
        GList* interfaces = g_dbus_object_get_interfaces(object);
        for (GList* i = interfaces; i; i = i->next) {
            if (self->events_.interfaceRemoved) {
                self->events_.interfaceRemoved(g_dbus_object_get_object_path(object),
                                               g_dbus_proxy_get_interface_name(G_DBUS_PROXY(i->data)));
            }
        }
        g_list_free_full(interfaces, g_object_unref);
    }
    static void onInterfaceAdded(GDBusObjectManager*, GDBusObject* object, GDBusInterface* interface, gpointer data) {
        static_cast<BluezBus*>(data)->announceInterface(object, interface);
    }
    static void onInterfaceRemoved(GDBusObjectManager*, GDBusObject* object, GDBusInterface* interface,
                                   gpointer data) {
        auto* self = static_cast<BluezBus*>(data);
        if (self->events_.interfaceRemoved) {
            self->events_.interfaceRemoved(g_dbus_object_get_object_path(object),
                                           g_dbus_proxy_get_interface_name(G_DBUS_PROXY(interface)));
        }
    }
    // The changed dictionary is passed through as GDBus delivered it; the list of invalidated
    // names is ignored.
    static void onPropertiesChanged(GDBusObjectManagerClient*, GDBusObjectProxy* object, GDBusProxy* interface,
                                    GVariant* changed, const gchar* const*, gpointer data) {
        auto* self = static_cast<BluezBus*>(data);
        if (self->events_.propertiesChanged) {
            self->events_.propertiesChanged(g_dbus_object_get_object_path(G_DBUS_OBJECT(object)),
                                            g_dbus_proxy_get_interface_name(interface), changed);
        }
    }
    // Reports the ownership read afresh from the client, not from the notify arguments.
    static void onOwnerChanged(GObject*, GParamSpec*, gpointer data) {
        auto* self = static_cast<BluezBus*>(data);
        if (self->events_.ownerChanged) self->events_.ownerChanged(self->serviceOwned());
    }

    Events events_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    GDBusObjectManager* manager_ = nullptr;
    GCancellable* cancellable_ = g_cancellable_new();
};

// A function-local static, empty until setBleBusFactory fills it.
BleBusFactory& factorySlot() {
    static BleBusFactory factory;
    return factory;
}

}  // namespace

std::unique_ptr<BleBus> makeBluezBus() { return std::make_unique<BluezBus>(); }

// Setting an empty factory makes makeBleBus return to the real BlueZ bus.
void setBleBusFactory(BleBusFactory factory) { factorySlot() = std::move(factory); }

std::unique_ptr<BleBus> makeBleBus() {
    if (factorySlot()) return factorySlot()();
    return makeBluezBus();
}

}  // namespace velmora
