/*
 * Drives a dbusmock BlueZ template on the private system bus. The constructor starts the mock from
 * the given template under the name org.bluez. Each setup or query method is one synchronous D-Bus
 * call through mockCall on the shared PrivateSystemBus connection. Methods that create objects
 * return the new object path, which later calls take as a parent or target, so the adapter comes
 * before devices, devices before services, and so on. A failed call adds a gtest failure and
 * yields an empty path or list, so the test goes on and fails on what follows.
 */
#include "support/bluez_gatt_mock.h"

#include "plugin/ble_text.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

// The template's own setup methods live on org.bluez.Mock. The generic dbusmock methods,
// UpdateProperties and GetMethodCalls, live on org.freedesktop.DBus.Mock.
constexpr const char* kBluezMock = "org.bluez.Mock";
constexpr const char* kDbusMock = "org.freedesktop.DBus.Mock";

// The array has an element size of 1. It comes back floating, and the enclosing g_variant_new
// takes it through "@ay".
GVariant* bytes(const std::vector<uint8_t>& value) {
    return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, value.data(), value.size(), 1);
}

// Takes ownership of the reply and always unrefs it. Its first child is read as a string, which
// works for an object path. A null reply gives "".
std::string pathOf(GVariant* reply) {
    std::string out;
    if (reply) {
        GVariant* child = g_variant_get_child_value(reply, 0);
        out = g_variant_get_string(child, nullptr);
        g_variant_unref(child);
        g_variant_unref(reply);
    }
    return out;
}

}  // namespace

// For example, "2a37" becomes "00002a37-0000-1000-8000-00805f9b34fb"; the short form is used as
// given.
std::string bluetoothUuid(const std::string& shortForm) {
    return "0000" + shortForm + "-0000-1000-8000-00805f9b34fb";
}

BluezGattMock::BluezGattMock(const std::string& templatePath)
    : mock_(std::make_unique<DbusMock>(std::vector<std::string>{"-t", templatePath}, "org.bluez")) {}

// Uses the default timeout and no expected reply type. The caller owns a non-null reply.
GVariant* BluezGattMock::mockCall(const std::string& path, const std::string& interface, const std::string& method,
                                  GVariant* parameters) {
    PrivateSystemBus* bus = PrivateSystemBus::shared();
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus->connection(), "org.bluez", path.c_str(), interface.c_str(),
                                                  method.c_str(), parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                                                  nullptr, &error);
    if (!reply) {
        ADD_FAILURE() << method << " on the BlueZ mock failed: " << error->message;
        g_error_free(error);
    }
    return reply;
}

std::string BluezGattMock::addAdapter() {
    return pathOf(mockCall("/", kBluezMock, "AddAdapter", g_variant_new("(ss)", "hci0", "velmora-test")));
}

std::string BluezGattMock::addDevice(const std::string& address, const std::string& name) {
    // The device is always placed under hci0, so addAdapter must run first.
    return pathOf(mockCall("/", kBluezMock, "AddDevice", g_variant_new("(sss)", "hci0", address.c_str(), name.c_str())));
}

std::string BluezGattMock::addService(const std::string& device, const std::string& name, const std::string& uuid) {
    return pathOf(mockCall("/", kBluezMock, "AddGattService",
                           g_variant_new("(oss)", device.c_str(), name.c_str(), uuid.c_str())));
}

std::string BluezGattMock::addCharacteristic(const std::string& service, const std::string& name,
                                             const std::string& uuid, const std::vector<std::string>& flags) {
    // The flags are packed as "as"; g_variant_new ends the builder whose address it is given.
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    for (const std::string& flag : flags) g_variant_builder_add(&builder, "s", flag.c_str());
    return pathOf(mockCall("/", kBluezMock, "AddGattCharacteristic",
                           g_variant_new("(ossas)", service.c_str(), name.c_str(), uuid.c_str(), &builder)));
}

std::string BluezGattMock::addDescriptor(const std::string& characteristic, const std::string& name,
                                         const std::string& uuid, const std::vector<uint8_t>& value) {
    return pathOf(mockCall("/", kBluezMock, "AddGattDescriptor",
                           g_variant_new("(oss@ay)", characteristic.c_str(), name.c_str(), uuid.c_str(), bytes(value))));
}

void BluezGattMock::setReadValue(const std::string& characteristic, const std::vector<uint8_t>& value) {
    // Only failure matters here, so the reply is dropped at once.
    if (GVariant* r = mockCall("/", kBluezMock, "SetReadValue", g_variant_new("(o@ay)", characteristic.c_str(), bytes(value)))) g_variant_unref(r);
}

void BluezGattMock::notify(const std::string& characteristic, const std::vector<uint8_t>& value) {
    if (GVariant* r = mockCall("/", kBluezMock, "Notify", g_variant_new("(o@ay)", characteristic.c_str(), bytes(value)))) g_variant_unref(r);
}

void BluezGattMock::setReadOrder(const std::string& characteristic, const std::string& order) {
    if (GVariant* r = mockCall("/", kBluezMock, "SetReadOrder", g_variant_new("(os)", characteristic.c_str(), order.c_str()))) g_variant_unref(r);
}

void BluezGattMock::notifyDuringRead(const std::string& characteristic, const std::vector<uint8_t>& value) {
    if (GVariant* r = mockCall("/", kBluezMock, "NotifyDuringRead", g_variant_new("(o@ay)", characteristic.c_str(), bytes(value)))) g_variant_unref(r);
}

void BluezGattMock::setRssi(const std::string& device, int16_t rssi) {
    // The RSSI is sent as a D-Bus int16 ("n").
    if (GVariant* r = mockCall("/", kBluezMock, "SetRSSI", g_variant_new("(on)", device.c_str(), rssi))) g_variant_unref(r);
}

void BluezGattMock::updateProperty(const std::string& path, const std::string& interface, const std::string& name,
                                   GVariant* value) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    // A floating `value` is consumed by the builder. Callers pass a fresh variant, such as
    // g_variant_new_boolean(TRUE).
    g_variant_builder_add(&builder, "{sv}", name.c_str(), value);
    // The update goes to the object's own path, not "/", and names the interface whose property
    // changes.
    if (GVariant* r = mockCall(path, kDbusMock, "UpdateProperties", g_variant_new("(sa{sv})", interface.c_str(), &builder))) {
        g_variant_unref(r);
    }
}

std::vector<std::string> BluezGattMock::calls(const std::string& path, const std::string& method) {
    std::vector<std::string> out;
    GVariant* reply = mockCall(path, kDbusMock, "GetMethodCalls", g_variant_new("(s)", method.c_str()));
    if (!reply) return out;
    GVariant* list = g_variant_get_child_value(reply, 0);
    // Child 1 of each recorded call holds its arguments, which are printed without type
    // annotations. A failed call gives an empty list.
    for (gsize i = 0; i < g_variant_n_children(list); ++i) {
        GVariant* call = g_variant_get_child_value(list, i);
        GVariant* args = g_variant_get_child_value(call, 1);
        gchar* text = g_variant_print(args, FALSE);
        out.emplace_back(text);
        g_free(text);
        g_variant_unref(args);
        g_variant_unref(call);
    }
    g_variant_unref(list);
    g_variant_unref(reply);
    return out;
}

std::string BluezGattMock::peripheralUuidOf(const std::string& address) {
    // The first address is the one addAdapter gives hci0, so the result matches what the service
    // derives for a device under that adapter.
    return ble::peripheralUuid("00:01:02:03:04:05", address);
}

}  // namespace velmora::test
