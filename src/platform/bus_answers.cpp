/*
 * Turns GVariant values from D-Bus (property dictionaries, method replies, signal parameters) into
 * plain C++ values for BlueZ, fprintd and NetworkManager answers. Each reader checks the variant's
 * type first and answers nullopt, an empty container or false when the value is null or of another
 * type, so callers never meet GVariant type errors.
 */
#include "platform/bus_answers.h"

#include <cstring>

namespace velmora {
namespace {

// Looks `name` up in an a{sv} dictionary; g_variant_lookup_value unboxes the variant and gives
// null when the key is missing or its value is not of `type`, so a wrongly typed property reads as
// absent.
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

bool isOfType(GVariant* value, const char* type) {
    return value && g_variant_is_of_type(value, G_VARIANT_TYPE(type));
}

}  // namespace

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

std::optional<std::string> objectPathProperty(GVariant* properties, const char* name) {
    return typedProperty<std::string>(properties, name, G_VARIANT_TYPE_OBJECT_PATH,
                                      [](GVariant* v) { return std::string(g_variant_get_string(v, nullptr)); });
}

// Accepts both a string and an object path, so either reads as text.
std::optional<std::string> busText(GVariant* value) {
    if (!value || !(g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
                    g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))) {
        return std::nullopt;
    }
    return std::string(g_variant_get_string(value, nullptr));
}

// Only "ay" is read; the fixed array may come back null for an empty value, which leaves the
// vector empty.
std::vector<uint8_t> busBytes(GVariant* value) {
    std::vector<uint8_t> bytes;
    if (!value || !g_variant_is_of_type(value, G_VARIANT_TYPE_BYTESTRING)) return bytes;
    gsize length = 0;
    const auto* data = static_cast<const uint8_t*>(g_variant_get_fixed_array(value, &length, 1));
    if (data) bytes.assign(data, data + length);
    return bytes;
}

std::vector<std::string> busTexts(GVariant* value) {
    std::vector<std::string> texts;
    if (!value || !g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) return texts;
    gsize count = 0;
    // g_variant_get_strv returns a shallow array whose strings stay owned by the variant, so only
    // the container is freed.
    const gchar** strv = g_variant_get_strv(value, &count);
    texts.reserve(count);
    for (gsize i = 0; i < count; ++i) texts.emplace_back(strv[i]);
    g_free(strv);
    return texts;
}

BluezDeviceChanges bluezDeviceChanges(GVariant* changed) {
    BluezDeviceChanges out;
    if (!isOfType(changed, "a{sv}")) return out;
    // Advertisement reports arrive by the thousand: the changes are walked
    // once, without format strings.
    const gsize count = g_variant_n_children(changed);
    // Each entry is a {sv} pair: child 0 is the key and child 1 the boxed value, unboxed here. An
    // RSSI of another type than int16 is skipped. ServicesResolved is set only when true, so a
    // false report leaves the field as constructed.
    for (gsize i = 0; i < count; ++i) {
        GVariant* entry = g_variant_get_child_value(changed, i);
        GVariant* key = g_variant_get_child_value(entry, 0);
        GVariant* boxed = g_variant_get_child_value(entry, 1);
        GVariant* value = g_variant_get_variant(boxed);
        const char* name = g_variant_get_string(key, nullptr);
        if (std::strcmp(name, "RSSI") == 0) {
            if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT16)) out.rssi = g_variant_get_int16(value);
        } else if (std::strcmp(name, "ServicesResolved") == 0) {
            if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value)) {
                out.servicesResolved = true;
            }
        }
        g_variant_unref(value);
        g_variant_unref(boxed);
        g_variant_unref(key);
        g_variant_unref(entry);
    }
    return out;
}

BluezAdapterChanges bluezAdapterChanges(GVariant* changed) {
    BluezAdapterChanges out;
    if (!isOfType(changed, "a{sv}")) return out;
    out.powered = boolProperty(changed, "Powered");
    const std::optional<bool> discovering = boolProperty(changed, "Discovering");
    // The scan counts as ended when power goes off or discovery stops: {"Powered": false} sets it,
    // while {"Discovering": true} alone leaves it false with powered absent.
    out.scanEnded = (out.powered && !*out.powered) || (discovering && !*discovering);
    return out;
}

std::optional<std::string> fprintdDevicePath(GVariant* reply) {
    if (!isOfType(reply, "(o)")) return std::nullopt;
    const char* path = nullptr;
    // "&o" borrows the string from the reply; it is copied into the returned std::string.
    g_variant_get(reply, "(&o)", &path);
    return std::string(path);
}

bool fprintdHasEnrolledFinger(GVariant* reply) {
    if (!isOfType(reply, "(as)")) return false;
    GVariant* fingers = g_variant_get_child_value(reply, 0);
    // True when the reply's string array lists at least one finger.
    const bool any = g_variant_n_children(fingers) > 0;
    g_variant_unref(fingers);
    return any;
}

std::optional<std::pair<std::string, bool>> fprintdVerifyStatus(GVariant* parameters) {
    if (!isOfType(parameters, "(sb)")) return std::nullopt;
    const char* result = nullptr;
    gboolean done = FALSE;
    // The status text and the done flag, the text copied out of the borrowed "&s".
    g_variant_get(parameters, "(&sb)", &result, &done);
    return std::pair<std::string, bool>(result, done != FALSE);
}

std::optional<std::string> networkManagerConnectionPath(GVariant* value) {
    if (!isOfType(value, "o")) return std::nullopt;
    std::string path = g_variant_get_string(value, nullptr);
    // The object path "/" names no connection and reads as none.
    if (path == "/") return std::nullopt;
    return path;
}

std::optional<std::string> wifiNetworkName(GVariant* type, GVariant* id) {
    const std::optional<std::string> kind = busText(type);
    // Only an "802-11-wireless" connection type yields a name, which is the id's text.
    if (!kind || *kind != "802-11-wireless") return std::nullopt;
    return busText(id);
}

}  // namespace velmora
