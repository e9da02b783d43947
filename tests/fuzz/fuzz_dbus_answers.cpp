// fuzz max_len: 65536
// The answers of the system services over D-Bus: bytes made into a GVariant
// of one of the types BlueZ, UPower, hostname1, NetworkManager, fprintd and
// GeoClue answer with (as a message's body would be, in GVariant's own
// serialization; not every byte string is a normal form, which the readers
// must bear too), then read by the app's readers of those answers. Every
// reader checks the type it reads: a value of any other type reads as
// nothing.
#include "platform/bus_answers.h"
#include "plugin/ble_text.h"
#include "support/fuzz_input.h"

#include <glib.h>

using namespace velmora;

namespace {

// The answer types: GetAll's property dictionaries (GeoClue's manager,
// UPower's devices, hostname1, BlueZ's objects), a Get's boxed value, BlueZ's
// values, fprintd's replies and signal, NetworkManager's properties.
constexpr const char* kTypes[] = {
    "a{sv}", "(a{sv})", "v", "(v)", "ay", "(ay)", "as", "s", "o", "n", "b", "u", "d",
    "(o)", "(as)", "(sb)", "a{oa{sa{sv}}}", "(oa{sa{sv}})", "(sa{sv}as)",
};

GVariant* variantOf(const char* type, std::string_view bytes) {
    // Untrusted: GLib keeps the bytes as they are and checks them as they
    // are read. The copy gives them the alignment a message body has.
    gpointer copy = g_memdup2(bytes.data(), bytes.size());
    GVariant* value = g_variant_new_from_data(G_VARIANT_TYPE(type), copy, bytes.size(), FALSE, g_free, copy);
    return g_variant_ref_sink(value);
}

void readEverything(GVariant* value) {
    // The property dictionaries, by every property the app reads.
    for (const char* name : {"Powered", "Discovering", "Name", "Address", "Connected", "RSSI", "AvailableAccuracyLevel",
                             "Percentage", "State", "Hostname", "Chassis", "PrimaryConnection", "Type", "Id"}) {
        (void)stringProperty(value, name);
        (void)boolProperty(value, name);
        (void)uint32Property(value, name);
        (void)doubleProperty(value, name);
    }
    const BluezDeviceChanges device = bluezDeviceChanges(value);
    if (device.servicesResolved && !g_variant_is_of_type(value, G_VARIANT_TYPE("a{sv}"))) fuzz::finding("bus: changes read from a non-dictionary");
    const BluezAdapterChanges adapter = bluezAdapterChanges(value);
    if (adapter.powered && !*adapter.powered && !adapter.scanEnded) fuzz::finding("bus: power off did not end the scan");

    // BlueZ's values on to the texts the page gets.
    if (const auto text = busText(value)) {
        if (!g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr)) fuzz::finding("bus: a text that is not UTF-8");
        (void)ble::uuidText(*text);
    }
    const std::vector<uint8_t> bytes = busBytes(value);
    if (!bytes.empty() && !g_variant_is_of_type(value, G_VARIANT_TYPE_BYTESTRING)) fuzz::finding("bus: bytes read from another type");
    (void)ble::hexFromBytes(bytes);
    (void)ble::descriptorValue("00002901-0000-1000-8000-00805f9b34fb", bytes);
    std::vector<std::string> flags = busTexts(value);
    (void)ble::propertyValue(flags);

    // fprintd.
    if (const auto path = fprintdDevicePath(value)) {
        if (!g_variant_is_object_path(path->c_str())) fuzz::finding("bus: fprintd device \"%s\" is no object path", path->c_str());
    }
    (void)fprintdHasEnrolledFinger(value);
    (void)fprintdVerifyStatus(value);

    // NetworkManager.
    if (const auto path = networkManagerConnectionPath(value)) {
        if (!g_variant_is_object_path(path->c_str()) || *path == "/") fuzz::finding("bus: connection path \"%s\"", path->c_str());
    }
    (void)wifiNetworkName(value, value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const char* type = kTypes[input.byte() % G_N_ELEMENTS(kTypes)];
    const std::string_view bytes = input.remaining();
    GVariant* value = variantOf(type, bytes);
    readEverything(value);
    // A boxed value and the members of a container, as the callers unwrap them.
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(value);
        readEverything(inner);
        g_variant_unref(inner);
    } else if (g_variant_is_container(value) && g_variant_n_children(value) > 0) {
        GVariant* first = g_variant_get_child_value(value, 0);
        readEverything(first);
        g_variant_unref(first);
    }
    // The normal form reads exactly as the bytes did.
    GVariant* normal = g_variant_get_normal_form(value);
    if (!g_variant_equal(normal, value)) fuzz::finding("bus: the normal form differs");
    g_variant_unref(normal);
    g_variant_unref(value);
    return 0;
}
