/*
 * Drives BlueZ over the system bus through a BleBus from makeBleBus and answers a web page with
 * JSON texts. Some answers are returned as an Answer; others are posted on string channels such as
 * StateString, NotifyString or writeString. createManager must run first: it builds the bus and
 * routes its events into handlers that track the adapter state word, the peripherals a scan finds,
 * and the reads in flight. Peripherals are stored under a UUID derived from the adapter and device
 * addresses. Services, characteristics and descriptors are named by UUID text and resolved to
 * object paths by walking the bus's objects. Each dropScan bumps generation_, so replies to calls
 * made before it are ignored.
 */
#include "plugin/kble.h"

#include "platform/bus_answers.h"
#include "platform/log_excerpt.h"

#include <gio/gio.h>
#include <glib.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace velmora {
namespace {

// The two fixed texts yesNo picks from; every yes/no method hands the page one of them, byte for
// byte.
constexpr const char* kTure = "{\"status\":\"ture\"}";
constexpr const char* kFalse = "{\"status\":\"false\"}";

Kble::Answer yesNo(bool yes) { return std::string(yes ? kTure : kFalse); }

// Element size 1 makes this an "ay" of bytes.size() bytes; an empty vector gives an empty array
// rather than a null value.
GVariant* byteArray(const std::vector<uint8_t>& bytes) {
    return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
}

// "(aya{sv})" for WriteValue, with the write type when there is one.
GVariant* writeParameters(const std::vector<uint8_t>& bytes, const char* type) {
    // The options dictionary starts empty, so a null type still yields a valid "a{sv}" with no
    // entries.
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    if (type) g_variant_builder_add(&options, "{sv}", "type", g_variant_new_string(type));
    // "@ay" takes the ready-made byte array and "a{sv}" ends the builder, so the builder needs no
    // separate clear.
    return g_variant_new("(@aya{sv})", byteArray(bytes), &options);
}

// A null array argument to g_variant_new gives an empty dictionary, which is what ReadValue's
// single options parameter needs.
GVariant* noOptions() { return g_variant_new("(a{sv})", nullptr); }

void logFailure(const char* what, const GError* error) {
    // A null error is logged as "no reply" rather than dereferenced.
    g_warning("Bluetooth: %s failed: %s", what, error ? error->message : "no reply");
}

// The label is moved into the reply, so it outlives the caller's string; successful replies are
// dropped without a trace.
BleBus::Reply logOnly(std::string what) {
    return [what = std::move(what)](GVariant*, const GError* error) {
        if (error) logFailure(what.c_str(), error);
    };
}

// BlueZ's answer to a discovery that already runs (started by another
// program, or by us before a reply was lost): the scan runs.
bool inProgress(const GError* error) {
    // The remote name is null when the error did not come from the bus peer; it is freed here on
    // both paths. For example, "org.bluez.Error.InProgress" ends in ".InProgress" and counts as
    // running.
    gchar* remote = g_dbus_error_get_remote_error(error);
    const bool running = remote && g_str_has_suffix(remote, ".InProgress");
    g_free(remote);
    return running;
}

// Checks only the first `needed` fields, and extra ones are ignored. With needed 3, {"a","b",""}
// fails, {"a","b"} fails, and {"a","b","c","d"} passes.
bool allNonEmpty(const std::vector<std::string>& fields, size_t needed) {
    if (fields.size() < needed) return false;
    for (size_t i = 0; i < needed; ++i) {
        if (fields[i].empty()) return false;
    }
    return true;
}

}  // namespace

// The instance is never deleted, so the `this` captured by the bus callbacks stays valid for the
// life of the process.
Kble& Kble::sharedObject() {
    static Kble* instance = new Kble();  // lives until the process ends
    return *instance;
}

// --- Central ---------------------------------------------------------------

std::string Kble::createManager() {
    // This only runs on a second or later call, while the old bus still exists and can still send
    // Disconnect.
    if (centralManager) {
        // The new manager cannot address what the old one connected; leave
        // nothing connected behind the page's back.
        for (const std::string& path : connectedByUs_) {
            // Only devices this object asked to connect, and only those still connected by the old
            // bus's account, are disconnected.
            if (boolProperty(path, kBluezDevice, "Connected")) {
                centralManager->call(path, kBluezDevice, "Disconnect", nullptr, {});
            }
        }
    }
    // Every piece of per-bus state is reset. dropScan also bumps generation_, so replies still
    // pending from the old bus find a newer generation and return early.
    centralManager.reset();
    dropScan();
    connectedByUs_.clear();
    // Until the new bus reports ready, updateState posts nothing. Clearing lastWord_ makes the
    // first state after ready always reach the page, even if it equals the last one posted.
    ready_ = false;
    accessDenied_ = false;
    lostWhileInUse_ = false;
    lastWord_.reset();

    // The logger object is created once for the process and passed to StateString.set on every
    // call. The handler logs each posted state, printing "(null)" for an empty Answer.
    static const auto logger = std::make_shared<int>(0);
    StateString.set<int>(logger, [](int&, const Answer& answer) {
        g_message("Bluetooth state: %s", answer ? answer->c_str() : "(null)");
    });

    // Each event is forwarded to a member handler; the lambdas hold `this`, which the shared
    // instance keeps valid.
    centralManager = makeBleBus();
    BleBus::Events events;
    events.ready = [this](bool accessDenied) { onReady(accessDenied); };
    events.ownerChanged = [this](bool owned) { onOwnerChanged(owned); };
    events.interfaceAdded = [this](const std::string& path, const std::string& interface, GVariant* properties) {
        onInterfaceAdded(path, interface, properties);
    };
    events.interfaceRemoved = [this](const std::string& path, const std::string& interface) {
        onInterfaceRemoved(path, interface);
    };
    events.propertiesChanged = [this](const std::string& path, const std::string& interface, GVariant* changed) {
        onPropertiesChanged(path, interface, changed);
    };
    // Returns at once with "{}". The adapter state reaches the page later through StateString,
    // once onReady runs.
    centralManager->start(std::move(events));
    return "{}";
}

// This is the first point at which updateState can post; accessDenied turns the state into
// Unauthorized.
void Kble::onReady(bool accessDenied) {
    ready_ = true;
    accessDenied_ = accessDenied;
    updateState();
}

void Kble::onOwnerChanged(bool owned) {
    if (!owned) {
        // When BlueZ disappears, the page sees Resetting only if it was last told a working word.
        // A page last told "unsupported" or "unknown", or told nothing, gets Unsupported instead.
        lostWhileInUse_ = lastWord_ && *lastWord_ != "unsupported" && *lastWord_ != "unknown";
        scanRequested_ = false;
        scanning_ = false;
        // The object paths died with the service, so the path-to-record map goes. allPeripheral
        // keeps the peripherals it has stored.
        recordOfPath_.clear();
    } else {
        lostWhileInUse_ = false;
        // A returning owner clears an earlier denial; only the next ready event can set it again.
        accessDenied_ = false;
    }
    updateState();
}

// The checks run in order, and the first one that holds wins: not ready gives Unknown, denied
// gives Unauthorized, no BlueZ gives Resetting or Unsupported, no adapter gives Unsupported, and
// otherwise the first adapter's Powered flag decides.
ble::AdapterState Kble::currentState() const {
    using ble::AdapterState;
    if (!ready_) return AdapterState::Unknown;
    if (accessDenied_) return AdapterState::Unauthorized;
    if (!centralManager->serviceOwned()) return lostWhileInUse_ ? AdapterState::Resetting : AdapterState::Unsupported;
    const std::string adapter = adapterPath();
    if (adapter.empty()) return AdapterState::Unsupported;
    return boolProperty(adapter, kBluezAdapter, "Powered") ? AdapterState::PoweredOn : AdapterState::PoweredOff;
}

void Kble::updateState() {
    if (!ready_) return;
    const std::string word(ble::stateWord(currentState()));
    // An unset lastWord_ never equals a word, so the first call after a reset always posts.
    // Repeats of the same word post nothing.
    if (lastWord_ == word) return;
    lastWord_ = word;
    // For example, a powered-off adapter posts {"state":"<word>"}, where the word is
    // ble::stateWord of PoweredOff.
    StateString.post("{\"state\":\"" + word + "\"}");
}

std::string Kble::adapterPath() const {
    // Only the first adapter the bus lists is ever used. With no adapter the path is empty, and
    // callers treat that as "nothing to do".
    std::vector<std::string> adapters = centralManager->objectsWith(kBluezAdapter);
    return adapters.empty() ? std::string() : adapters.front();
}

// False when there is no bus, no cached value, or a value that is not boolean. The value is a
// reference owned here, so it is released on each path.
bool Kble::boolProperty(const std::string& path, const char* interface, const char* name) const {
    if (!centralManager) return false;
    GVariant* value = centralManager->property(path, interface, name);
    const bool yes = value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    if (value) g_variant_unref(value);
    return yes;
}

std::string Kble::stringProperty(const std::string& path, const char* interface, const char* name) const {
    if (!centralManager) return {};
    GVariant* value = centralManager->property(path, interface, name);
    // A missing value or a value that is not text gives an empty string; callers use empty to mean
    // "absent".
    std::string text = busText(value).value_or("");
    if (value) g_variant_unref(value);
    return text;
}

void Kble::onInterfaceAdded(const std::string& path, const std::string& interface, GVariant* properties) {
    // A new device counts as discovered only while a scan is requested and its initial properties
    // carry an int16 RSSI, which is read with type "n".
    if (interface == kBluezDevice) {
        gint16 rssi = 0;
        if (scanRequested_ && g_variant_lookup(properties, "RSSI", "n", &rssi)) discovered(path, rssi);
    } else if (interface == kBluezAdapter) {
        // While BlueZ is gone, the owner-change event sets the state instead.
        if (centralManager->serviceOwned()) updateState();
    }
}

void Kble::onInterfaceRemoved(const std::string& path, const std::string& interface) {
    if (interface == kBluezDevice) {
        // The stored peripheral stays, but a device made again under this
        // path is a new object.
        recordOfPath_.erase(path);
    } else if (interface == kBluezAdapter) {
        if (!centralManager->serviceOwned()) return;  // the owner change says what happened
        // Only the adapter the scan runs on ends the scan; clearing both flags lets the next
        // scan() start afresh.
        if (path == adapterPathOfScan_) {
            scanRequested_ = false;
            scanning_ = false;
        }
        updateState();
    }
}

void Kble::onPropertiesChanged(const std::string& path, const std::string& interface, GVariant* changed) {
    if (interface == kBluezDevice) {
        // The discovery path: advertisement reports arrive by the thousand.
        const BluezDeviceChanges changes = bluezDeviceChanges(changed);
        if (changes.rssi && scanRequested_) discovered(path, *changes.rssi);
        // The erase returns 1 only for a device awaiting services, so each discoverService that
        // waited is answered at most once, and only while the device is still a delegate.
        if (changes.servicesResolved && awaitingServices_.erase(path) && delegates_.count(path)) answerServices(path);
    } else if (interface == kBluezCharacteristic) {
        // The lookup yields null when Value is absent from this change or is not a byte string;
        // other characteristic property changes stop here.
        GVariant* value = g_variant_lookup_value(changed, "Value", G_VARIANT_TYPE_BYTESTRING);
        if (!value) return;
        std::vector<uint8_t> bytes = busBytes(value);
        g_variant_unref(value);
        // valueChanged decides whether these bytes answer a read or go out as a notification.
        valueChanged(path, std::move(bytes));
    } else if (interface == kBluezAdapter) {
        const BluezAdapterChanges changes = bluezAdapterChanges(changed);
        // The scan flags are cleared only when discovery ends on the scan's own adapter.
        if (changes.scanEnded && path == adapterPathOfScan_) {
            scanRequested_ = false;
            scanning_ = false;
        }
        // Power changes can move the state between PoweredOn and PoweredOff; updateState posts
        // only if the word changed.
        if (changes.powered) updateState();
    }
}

void Kble::discovered(const std::string& path, int rssi) {
    // A device seen before only updates its signal strength, through the pointer into
    // allPeripheralInfo. std::map entries do not move on insert, and dropScan clears both maps
    // together.
    if (auto known = recordOfPath_.find(path); known != recordOfPath_.end()) {
        known->second->rssi = rssi;
        return;
    }
    const std::string adapter = adapterPath();
    // Devices of any adapter other than the first one are ignored, as are devices whose Adapter
    // property cannot be read.
    if (adapter.empty() || stringProperty(path, kBluezDevice, "Adapter") != adapter) return;
    const std::string address = stringProperty(path, kBluezDevice, "Address");
    if (address.empty()) return;
    // The same adapter and device address always give the same UUID text, so a device keeps its
    // UUID across scans.
    const std::string uuid = ble::peripheralUuid(stringProperty(adapter, kBluezAdapter, "Address"), address);
    // A new object, even under a UUID text stored before (a device BlueZ
    // removed and made again): the new one takes the place.
    if (auto old = allPeripheral.find(uuid); old != allPeripheral.end()) recordOfPath_.erase(old->second.path);
    allPeripheral[uuid] = Peripheral{path};
    Record& record = allPeripheralInfo[uuid];
    // The stored entry is rebuilt from scratch; a device without a Name gets an empty name, which
    // appendRecord leaves out.
    record = Record{uuid, stringProperty(path, kBluezDevice, "Name"), rssi};
    recordOfPath_[path] = &record;
}

// Forgets every peripheral, delegate, notification and read. The bump of generation_ makes
// callbacks captured before it return without acting.
void Kble::dropScan() {
    allPeripheral.clear();
    allPeripheralInfo.clear();
    recordOfPath_.clear();
    delegates_.clear();
    awaitingServices_.clear();
    notifying_.clear();
    reads_.clear();
    scanRequested_ = false;
    scanning_ = false;
    ++generation_;
}

Kble::Answer Kble::scan() {
    if (!centralManager) return yesNo(false);
    const std::string adapter = adapterPath();
    if (adapter.empty()) {
        g_warning("Bluetooth: no adapter to scan with");
        return yesNo(true);
    }
    // A scan already confirmed on the same adapter sends no new calls. A scan on a different first
    // adapter is started again.
    if (scanning_ && adapter == adapterPathOfScan_) return yesNo(true);  // already running
    // The flag is set before any reply arrives, so devices reported while discovery starts up are
    // counted.
    scanRequested_ = true;
    adapterPathOfScan_ = adapter;
    GVariantBuilder filter;
    g_variant_builder_init(&filter, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&filter, "{sv}", "Transport", g_variant_new_string("le"));
    g_variant_builder_add(&filter, "{sv}", "DuplicateData", g_variant_new_boolean(FALSE));
    const uint64_t generation = generation_;
    // The calls are chained: StartDiscovery is sent from SetDiscoveryFilter's reply. Each reply
    // returns early once stopScan or a new manager has changed the generation or dropped the
    // request. A failed filter is only logged, and discovery still starts.
    centralManager->call(
        adapter, kBluezAdapter, "SetDiscoveryFilter", g_variant_new("(a{sv})", &filter),
        [this, adapter, generation](GVariant*, const GError* error) {
            if (generation != generation_ || !scanRequested_) return;
            if (error) logFailure("SetDiscoveryFilter", error);
            centralManager->call(adapter, kBluezAdapter, "StartDiscovery", nullptr,
                                 [this, generation](GVariant*, const GError* error) {
                                     if (generation != generation_ || !scanRequested_) return;
                                     // InProgress means discovery already runs, so it counts as
                                     // success; any other error cancels the request.
                                     if (error && !inProgress(error)) {
                                         logFailure("StartDiscovery", error);
                                         scanRequested_ = false;
                                         return;
                                     }
                                     scanning_ = true;
                                 });
        });
    // The yes answer only means the calls were sent; isScanning turns true once StartDiscovery has
    // answered.
    return yesNo(true);
}

// Stays false between scan() and StartDiscovery's successful reply.
Kble::Answer Kble::isScanning() { return yesNo(centralManager && scanning_); }

Kble::Answer Kble::stopScan() {
    if (!centralManager) return std::nullopt;
    const std::string adapter = adapterPath();
    // StopDiscovery is sent without waiting for its reply. dropScan then wipes every stored
    // peripheral, so later calls that name one of them fail until a new scan finds it.
    if (!adapter.empty()) centralManager->call(adapter, kBluezAdapter, "StopDiscovery", nullptr, logOnly("StopDiscovery"));
    dropScan();
    return std::nullopt;
}

const Kble::Peripheral* Kble::storedPeripheral(const std::string& uuid) const {
    // An empty UUID, a missing bus or an unknown UUID all give null, and every caller answers
    // "false" or does nothing.
    if (uuid.empty() || !centralManager) return nullptr;
    auto found = allPeripheral.find(uuid);
    return found == allPeripheral.end() ? nullptr : &found->second;
}

Kble::Answer Kble::connect(const std::string& uuid) {
    const Peripheral* peripheral = storedPeripheral(uuid);
    if (!peripheral) return yesNo(false);
    if (!boolProperty(peripheral->path, kBluezDevice, "Connected")) {
        // The path is recorded before Connect is sent, so a later createManager disconnects it
        // even if the reply never came. A device that was already connected is not recorded.
        connectedByUs_.insert(peripheral->path);
        centralManager->call(peripheral->path, kBluezDevice, "Connect", nullptr, logOnly("Connect"));
    }
    return yesNo(true);
}

Kble::Answer Kble::disconnect(const std::string& uuid) {
    const Peripheral* peripheral = storedPeripheral(uuid);
    if (!peripheral) return yesNo(false);
    // Disconnect is sent only for a connected device; either way the answer is yes once the
    // peripheral is known.
    if (boolProperty(peripheral->path, kBluezDevice, "Connected")) {
        centralManager->call(peripheral->path, kBluezDevice, "Disconnect", nullptr, logOnly("Disconnect"));
    }
    return yesNo(true);
}

Kble::Answer Kble::isConnected(const std::string& uuid) {
    const Peripheral* peripheral = storedPeripheral(uuid);
    // No when the UUID is unknown, as well as when the device is not connected.
    return yesNo(peripheral && boolProperty(peripheral->path, kBluezDevice, "Connected"));
}

std::vector<std::string> Kble::children(const char* interface, const char* parentProperty,
                                        const std::string& parent) const {
    std::vector<std::string> out;
    // An empty parent gives no children. A missing service therefore yields no characteristics,
    // and the lookups below fail quietly.
    if (!centralManager || parent.empty()) return out;
    for (const std::string& path : centralManager->objectsWith(interface)) {
        if (stringProperty(path, interface, parentProperty) == parent) out.push_back(path);
    }
    return out;
}

// One pass over all services builds a map from device path to service UUID texts, so each record
// then needs only a lookup; services without a UUID are left out.
std::map<std::string, std::vector<std::string>> Kble::servicesByDevice() const {
    std::map<std::string, std::vector<std::string>> out;
    for (const std::string& path : centralManager->objectsWith(kBluezService)) {
        std::string uuid = ble::uuidText(stringProperty(path, kBluezService, "UUID"));
        if (!uuid.empty()) out[stringProperty(path, kBluezService, "Device")].push_back(std::move(uuid));
    }
    return out;
}

void Kble::appendRecord(std::string& out, const std::string& path, const Record& record,
                        const std::map<std::string, std::vector<std::string>>& services) const {
    // An entry with an empty UUID prints as {} to keep its place in the list.
    if (record.uuid.empty()) {
        out += "{}";
        return;
    }
    // Keys come in a fixed order: name, rssi, services, uuid. Each optional key ends with a comma
    // because uuid always follows. For example, no name, rssi -60 and no services give
    // {"rssi":-60,"uuid":"…"}.
    out += '{';
    if (!record.name.empty()) {
        out += "\"name\":";
        ble::appendJsonString(out, record.name);
        out += ',';
    }
    if (record.rssi) {
        out += "\"rssi\":";
        out += std::to_string(*record.rssi);
        out += ',';
    }
    if (auto found = services.find(path); found != services.end() && !found->second.empty()) {
        out += "\"services\":[";
        for (size_t i = 0; i < found->second.size(); ++i) {
            if (i) out += ',';
            ble::appendJsonString(out, found->second[i]);
        }
        out += "],";
    }
    out += "\"uuid\":";
    ble::appendJsonString(out, record.uuid);
    out += '}';
}

Kble::Record Kble::liveRecord(const std::string& path, const std::string& uuid) const {
    // Unlike the stored records, name and RSSI are read from the bus now; the RSSI is absent when
    // BlueZ has none cached or it is not int16.
    Record record{uuid, stringProperty(path, kBluezDevice, "Name"), std::nullopt};
    if (GVariant* rssi = centralManager->property(path, kBluezDevice, "RSSI")) {
        if (g_variant_is_of_type(rssi, G_VARIANT_TYPE_INT16)) record.rssi = g_variant_get_int16(rssi);
        g_variant_unref(rssi);
    }
    return record;
}

Kble::Answer Kble::getPeripheral() {
    // Answers nothing at all, rather than an empty list, when no peripheral has been discovered.
    if (!centralManager || allPeripheralInfo.empty()) return std::nullopt;
    const auto services = servicesByDevice();
    std::string out = "{\"peripherals\":[";
    // 96 bytes per entry is only a size guess, to limit regrowth of the string.
    out.reserve(allPeripheralInfo.size() * 96);
    // Both maps always hold the same keys: walk them side by side.
    auto stored = allPeripheral.begin();
    for (auto info = allPeripheralInfo.begin(); info != allPeripheralInfo.end(); ++info, ++stored) {
        if (info != allPeripheralInfo.begin()) out += ',';
        // The path comes from allPeripheral, so each entry's services are looked up under the
        // device's current path.
        appendRecord(out, stored->second.path, info->second, services);
    }
    out += "]}";
    return out;
}

std::string Kble::peripheralsAnswer(const std::vector<std::pair<std::string, std::string>>& pathsAndUuids) const {
    const auto services = servicesByDevice();
    std::string out = "{\"peripherals\":[";
    for (size_t i = 0; i < pathsAndUuids.size(); ++i) {
        if (i) out += ',';
        appendRecord(out, pathsAndUuids[i].first, liveRecord(pathsAndUuids[i].first, pathsAndUuids[i].second),
                     services);
    }
    out += "]}";
    return out;
}

Kble::Answer Kble::retrievePeripheral(const std::vector<std::string>& uuids) {
    // Without a bus the answer is an empty list, never a missing answer.
    if (!centralManager) return std::string("{\"peripherals\":[]}");
    // Texts that are not 36-character UUIDs are skipped; the others compare
    // as UUIDs, so any case finds the device.
    std::set<std::array<uint8_t, 16>> wanted;
    for (const std::string& text : uuids) {
        // isFullUuidText is checked first, so the dereference of uuidBits only sees text that
        // passed that check.
        if (ble::isFullUuidText(text)) wanted.insert(*ble::uuidBits(text));
    }
    std::vector<std::pair<std::string, std::string>> found;
    const std::string adapter = adapterPath();
    if (adapter.empty()) return peripheralsAnswer(found);  // no adapter: nothing to look up
    const std::string adapterAddress = stringProperty(adapter, kBluezAdapter, "Address");
    // Every device known under the first adapter is considered, connected or not, and whether or
    // not a scan found it.
    for (const std::string& path : children(kBluezDevice, "Adapter", adapter)) {
        const std::string address = stringProperty(path, kBluezDevice, "Address");
        if (address.empty()) continue;
        std::string uuid = ble::peripheralUuid(adapterAddress, address);
        // Matching goes by UUID bits, so {"AB…"} and {"ab…"} find the same device.
        if (wanted.count(*ble::uuidBits(uuid))) found.emplace_back(path, std::move(uuid));
    }
    return peripheralsAnswer(found);
}

Kble::Answer Kble::retrieveConnectedPeripheral(const std::vector<std::string>& servicesThenCallback) {
    std::vector<std::array<uint8_t, 16>> services;
    // The last element is the callback and is never parsed as a service. With {s1, s2, cb} only s1
    // and s2 count, and a list of one or zero elements gives no services.
    for (size_t i = 0; i + 1 < servicesThenCallback.size(); ++i) {
        if (auto bits = ble::uuidBits(servicesThenCallback[i])) services.push_back(*bits);
    }
    // With no parsable service there is no answer at all, and this is decided before the bus is
    // even checked.
    if (services.empty()) return std::nullopt;
    if (!centralManager) return std::string("{\"peripherals\":[]}");
    std::vector<std::pair<std::string, std::string>> found;
    const std::string adapter = adapterPath();
    if (adapter.empty()) return peripheralsAnswer(found);  // no adapter: nothing to look up
    const std::string adapterAddress = stringProperty(adapter, kBluezAdapter, "Address");
    for (const std::string& path : children(kBluezDevice, "Adapter", adapter)) {
        if (!boolProperty(path, kBluezDevice, "Connected")) continue;
        GVariant* uuids = centralManager->property(path, kBluezDevice, "UUIDs");
        if (!uuids) continue;
        bool offers = false;
        for (const std::string& text : busTexts(uuids)) {
            auto bits = ble::uuidBits(text);
            // A device is kept when any of its listed UUIDs equals any requested service;
            // unparsable entries never match.
            for (const auto& wanted : services) offers = offers || (bits && *bits == wanted);
            if (offers) break;
        }
        g_variant_unref(uuids);
        if (offers) found.emplace_back(path, ble::peripheralUuid(adapterAddress, stringProperty(path, kBluezDevice, "Address")));
    }
    return peripheralsAnswer(found);
}

// --- Services, characteristics and descriptors ----------------------------

std::string Kble::find(const char* interface, const char* parentProperty, const std::string& parent,
                       const std::string& uuid) const {
    // Gives the first child whose normalized UUID text equals the requested text exactly. An empty
    // request finds nothing.
    if (uuid.empty()) return {};
    for (const std::string& path : children(interface, parentProperty, parent)) {
        const std::string text = ble::uuidText(stringProperty(path, interface, "UUID"));
        if (text.empty()) return {};  // a UUID-less entry ends the walk
        if (text == uuid) return path;
    }
    return {};
}

std::string Kble::connectedDelegate(const std::vector<std::string>& fields, size_t needed) const {
    // fields[0] is the peripheral UUID. It must be stored and its device connected; each failure
    // is logged and gives an empty path.
    if (!allNonEmpty(fields, needed)) return {};
    const Peripheral* peripheral = storedPeripheral(fields[0]);
    if (!peripheral) {
        g_warning("Bluetooth: no stored peripheral %s", fields[0].c_str());
        return {};
    }
    if (!boolProperty(peripheral->path, kBluezDevice, "Connected")) {
        g_warning("Bluetooth: peripheral %s is not connected", fields[0].c_str());
        return {};
    }
    return peripheral->path;
}

std::string Kble::characteristicAt(const std::vector<std::string>& fields, size_t needed) const {
    const std::string device = connectedDelegate(fields, needed);
    if (device.empty()) return {};
    // fields[1] names the service and fields[2] the characteristic. A missing service leaves the
    // service path empty, so the characteristic lookup finds nothing and the one warning covers
    // both cases.
    const std::string service = find(kBluezService, "Device", device, fields[1]);
    const std::string characteristic = find(kBluezCharacteristic, "Service", service, fields[2]);
    if (characteristic.empty()) g_warning("Bluetooth: no characteristic %s in service %s", fields[2].c_str(), fields[1].c_str());
    return characteristic;
}

std::string Kble::deviceOf(const std::string& characteristicPath) const {
    // Two hops, characteristic to service to device; an empty path at either hop gives an empty
    // device.
    return stringProperty(stringProperty(characteristicPath, kBluezCharacteristic, "Service"), kBluezService, "Device");
}

std::string Kble::descriptorRecord(const std::string& path, const std::vector<uint8_t>* value) const {
    const std::string uuid = ble::uuidText(stringProperty(path, kBluezDescriptor, "UUID"));
    if (uuid.empty()) return "{}";
    const std::string characteristic = stringProperty(path, kBluezDescriptor, "Characteristic");
    const std::string service = stringProperty(characteristic, kBluezCharacteristic, "Service");
    std::optional<ble::DescriptorValue> typed;
    // Bytes the caller supplies take precedence over BlueZ's cached Value. If neither exists, the
    // decode and value keys are left out.
    if (value) {
        typed = ble::descriptorValue(uuid, *value);
    } else if (GVariant* cached = centralManager->property(path, kBluezDescriptor, "Value")) {
        typed = ble::descriptorValue(uuid, busBytes(cached));
        g_variant_unref(cached);
    }
    std::string out = "{\"characteristicUUID\":";
    ble::appendJsonString(out, ble::uuidText(stringProperty(characteristic, kBluezCharacteristic, "UUID")));
    // decode and value are written only when ble::descriptorValue gave a result for this UUID and
    // bytes.
    if (typed) out += typed->decode ? ",\"decode\":true" : ",\"decode\":false";
    out += ",\"serviceUUID\":";
    ble::appendJsonString(out, ble::uuidText(stringProperty(service, kBluezService, "UUID")));
    out += ",\"uuid\":";
    ble::appendJsonString(out, uuid);
    if (typed) {
        out += ",\"value\":";
        ble::appendJsonString(out, typed->value);
    }
    return out + "}";
}

std::string Kble::characteristicRecord(const std::string& path, const std::vector<uint8_t>* value) const {
    const std::string uuid = ble::uuidText(stringProperty(path, kBluezCharacteristic, "UUID"));
    if (uuid.empty()) return "{}";
    std::string out = "{";
    // Each descriptor is rendered with its cached value, since descriptorRecord is called here
    // without bytes.
    const std::vector<std::string> descriptors = children(kBluezDescriptor, "Characteristic", path);
    if (!descriptors.empty()) {
        out += "\"descriptors\":[";
        for (size_t i = 0; i < descriptors.size(); ++i) {
            if (i) out += ',';
            out += descriptorRecord(descriptors[i]);
        }
        out += "],";
    }
    out += "\"properties\":\"";
    // The properties word comes from the characteristic's Flags through ble::propertyValue and
    // ble::propertyWord.
    out += ble::propertyWord(propertyValueOf(path));
    out += '"';
    const std::string serviceUuid =
        ble::uuidText(stringProperty(stringProperty(path, kBluezCharacteristic, "Service"), kBluezService, "UUID"));
    if (!serviceUuid.empty()) {
        out += ",\"serviceUUID\":";
        ble::appendJsonString(out, serviceUuid);
    }
    out += ",\"uuid\":";
    ble::appendJsonString(out, uuid);
    std::optional<std::string> hex;
    // As with descriptors, supplied bytes take precedence over the cached Value; the value key is
    // left out when neither exists.
    if (value) {
        hex = ble::hexFromBytes(*value);
    } else if (GVariant* cached = centralManager->property(path, kBluezCharacteristic, "Value")) {
        hex = ble::hexFromBytes(busBytes(cached));
        g_variant_unref(cached);
    }
    if (hex) out += ",\"value\":\"" + *hex + "\"";
    return out + "}";
}

unsigned Kble::propertyValueOf(const std::string& characteristicPath) const {
    std::vector<std::string> flags;
    // Missing Flags give ble::propertyValue an empty list.
    if (GVariant* value = centralManager->property(characteristicPath, kBluezCharacteristic, "Flags")) {
        flags = busTexts(value);
        g_variant_unref(value);
    }
    return ble::propertyValue(flags);
}

void Kble::answerServices(const std::string& devicePath) {
    std::string out = "{\"services\":[";
    bool first = true;
    for (const std::string& path : children(kBluezService, "Device", devicePath)) {
        const std::string uuid = ble::uuidText(stringProperty(path, kBluezService, "UUID"));
        // Services without a UUID are skipped and add no comma, so the list stays well formed.
        if (uuid.empty()) continue;
        if (!first) out += ',';
        first = false;
        ble::appendJsonString(out, uuid);
    }
    // status is always true here; failures post nothing.
    complateString.post(out + "],\"status\":true}");
}

void Kble::answerValue(const std::string& characteristicPath, const std::vector<uint8_t>* value) {
    // Values reach the page only for devices a discoverService call has registered.
    if (!delegates_.count(deviceOf(characteristicPath))) return;
    NotifyString.post(characteristicRecord(characteristicPath, value));
}

BleBus::Reply Kble::guarded(const std::string& devicePath, std::function<void(GVariant*)> onSuccess,
                            std::string what) {
    // The generation is captured when the reply is built. Errors are logged even when stale, but
    // success runs onSuccess only if no dropScan has happened since and the device is still a
    // delegate.
    return [this, devicePath, generation = generation_, onSuccess = std::move(onSuccess),
            what = std::move(what)](GVariant* reply, const GError* error) {
        if (error) {
            logFailure(what.c_str(), error);
            return;
        }
        if (generation != generation_ || !delegates_.count(devicePath)) return;
        onSuccess(reply);
    };
}

void Kble::discoverService(const std::string& uuid) {
    const Peripheral* peripheral = storedPeripheral(uuid);
    if (!peripheral) {
        g_warning("Bluetooth: no stored peripheral %s to discover", uuid.c_str());
        return;
    }
    const std::string path = peripheral->path;
    // The device is registered as a delegate before the connection check, so a later value or
    // write answer for it can still be posted even though no services are answered now.
    delegates_.insert(path);
    if (!boolProperty(path, kBluezDevice, "Connected")) {
        g_warning("Bluetooth: peripheral %s is not connected; no services discovered", uuid.c_str());
        return;
    }
    // If services are already resolved, they are answered now. Otherwise onPropertiesChanged
    // answers them when ServicesResolved arrives.
    if (boolProperty(path, kBluezDevice, "ServicesResolved")) {
        answerServices(path);  // posted: reaches the page on a later turn
    } else {
        awaitingServices_.insert(path);
    }
}

void Kble::discoverCharacteristics(const std::vector<std::string>& fields) {
    // fields[0] is the peripheral and fields[1] the service; the answer is a bare JSON array of
    // characteristic records.
    const std::string device = connectedDelegate(fields, 2);
    if (device.empty()) return;
    const std::string service = find(kBluezService, "Device", device, fields[1]);
    if (service.empty()) {
        g_warning("Bluetooth: no service %s", fields[1].c_str());
        return;
    }
    // A device that discoverService never registered gets no answer.
    if (!delegates_.count(device)) return;
    std::string out = "[";
    const std::vector<std::string> characteristics = children(kBluezCharacteristic, "Service", service);
    for (size_t i = 0; i < characteristics.size(); ++i) {
        if (i) out += ',';
        out += characteristicRecord(characteristics[i]);
    }
    CharacteristicString.post(out + "]");
}

void Kble::discoverDescriptorsForCharacteristic(const std::vector<std::string>& fields) {
    const std::string characteristic = characteristicAt(fields, 3);
    // fields[0..2] name peripheral, service and characteristic. The descriptors are posted only
    // for delegate devices.
    if (characteristic.empty() || !delegates_.count(deviceOf(characteristic))) return;
    std::string out = "{\"descriptors\":[";
    const std::vector<std::string> descriptors = children(kBluezDescriptor, "Characteristic", characteristic);
    for (size_t i = 0; i < descriptors.size(); ++i) {
        if (i) out += ',';
        out += descriptorRecord(descriptors[i]);
    }
    DescriptorString.post(out + "],\"status\":true}");
}

void Kble::setNotify(const std::vector<std::string>& fields) {
    const std::string characteristic = characteristicAt(fields, 3);
    if (characteristic.empty()) return;
    // The characteristic is marked before StartNotify is sent, so values arriving at once are
    // passed on. One already notifying sends no call.
    notifying_.insert(characteristic);
    if (boolProperty(characteristic, kBluezCharacteristic, "Notifying")) return;
    const uint64_t generation = generation_;
    centralManager->call(characteristic, kBluezCharacteristic, "StartNotify", nullptr,
                         [this, characteristic, generation](GVariant*, const GError* error) {
                             if (!error) return;
                             logFailure("StartNotify", error);
                             // On failure the mark is removed, unless a dropScan since has already
                             // cleared the set.
                             if (generation == generation_) notifying_.erase(characteristic);
                         });
}

void Kble::valueChanged(const std::string& characteristicPath, std::vector<uint8_t> value) {
    // Values for a characteristic with reads in flight are held back until the reads answer,
    // because BlueZ may announce a read's result as a property change too.
    if (auto r = reads_.find(characteristicPath); r != reads_.end()) {
        ReadWatch& watch = r->second;
        if (watch.inFlight > 0) {
            watch.heard.push_back(std::move(value));
            return;
        }
        // The announcement of a read already answered.
        if (auto e = std::find(watch.expected.begin(), watch.expected.end(), value); e != watch.expected.end()) {
            watch.expected.erase(e);
            if (watch.expected.empty()) reads_.erase(r);
            return;
        }
    }
    // Any other change is a notification, passed on only if setNotify asked for it.
    if (notifying_.count(characteristicPath)) answerValue(characteristicPath, &value);
}

void Kble::readAnswered(const std::string& characteristicPath, const std::vector<uint8_t>* value) {
    // Reads whose watch was dropped by dropScan find nothing and stop here.
    auto r = reads_.find(characteristicPath);
    if (r == reads_.end()) return;
    ReadWatch& watch = r->second;
    --watch.inFlight;
    bool announced = false;
    // A failed read (null value) only counts down. A successful one is posted at once through
    // answerValue.
    if (value) {
        answerValue(characteristicPath, value);
        // If the read's own bytes were already heard, that was its announcement, consumed here.
        // Otherwise the announcement is still to come and is expected.
        if (auto h = std::find(watch.heard.begin(), watch.heard.end(), *value); h != watch.heard.end()) {
            watch.heard.erase(h);
            announced = true;
        } else {
            watch.expected.push_back(*value);
        }
    }
    // While other reads are still in flight, everything heard so far stays held.
    if (watch.inFlight > 0) return;
    // What was heard during the reads and is not theirs: notifications.
    std::vector<std::vector<uint8_t>> heard = std::move(watch.heard);
    watch.heard.clear();
    // Trace: one read in flight hears X, then answers Y. Y is posted and expected, X is posted as
    // a notification, and the watch stays because Y is expected.
    if (watch.expected.empty()) reads_.erase(r);
    for (const std::vector<uint8_t>& change : heard) {
        if (notifying_.count(characteristicPath)) answerValue(characteristicPath, &change);
    }
    // No Get is needed for a failed read or one whose announcement was already consumed.
    if (!value || announced) return;
    // Any announcement of this read comes before BlueZ answers a later call.
    const uint64_t generation = generation_;
    // The Get is used only as a round trip; its reply or error arrives after any announcement of
    // the read. The reply drops Y from expected, so a later genuine notification of Y is not
    // swallowed.
    centralManager->call(characteristicPath, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kBluezCharacteristic, "UUID"),
                         [this, characteristicPath, generation, expected = *value](GVariant*, const GError*) {
                             if (generation != generation_) return;
                             auto w = reads_.find(characteristicPath);
                             if (w == reads_.end()) return;
                             auto e = std::find(w->second.expected.begin(), w->second.expected.end(), expected);
                             if (e != w->second.expected.end()) w->second.expected.erase(e);
                             if (w->second.expected.empty() && w->second.inFlight == 0) reads_.erase(w);
                         });
}

void Kble::readValueForCharacteristic(const std::vector<std::string>& fields) {
    const std::string characteristic = characteristicAt(fields, 3);
    if (characteristic.empty()) return;
    // The count goes up before the call, and every reply, error included, brings it down through
    // readAnswered. A stale generation skips that, but dropScan has already cleared reads_.
    ++reads_[characteristic].inFlight;
    const uint64_t generation = generation_;
    centralManager->call(characteristic, kBluezCharacteristic, "ReadValue", noOptions(),
                         [this, characteristic, generation](GVariant* reply, const GError* error) {
                             if (generation != generation_) return;
                             if (error) {
                                 logFailure("ReadValue", error);
                                 readAnswered(characteristic, nullptr);
                                 return;
                             }
                             // ReadValue replies "(ay)"; child 0 holds the bytes.
                             GVariant* bytes = g_variant_get_child_value(reply, 0);
                             const std::vector<uint8_t> value = busBytes(bytes);
                             g_variant_unref(bytes);
                             readAnswered(characteristic, &value);
                         });
}

void Kble::readValueForDescriptor(const std::vector<std::string>& fields) {
    // Four fields are needed; fields[3] is the descriptor UUID, looked up under the
    // characteristic.
    const std::string characteristic = characteristicAt(fields, 4);
    if (characteristic.empty()) return;
    const std::string descriptor = find(kBluezDescriptor, "Characteristic", characteristic, fields[3]);
    if (descriptor.empty()) {
        g_warning("Bluetooth: no descriptor %s", logExcerpt(fields[3]).c_str());
        return;
    }
    centralManager->call(descriptor, kBluezDescriptor, "ReadValue", noOptions(),
                         guarded(deviceOf(characteristic),
                                 [this, descriptor](GVariant* reply) {
                                     GVariant* bytes = g_variant_get_child_value(reply, 0);
                                     const std::vector<uint8_t> value = busBytes(bytes);
                                     g_variant_unref(bytes);
                                     // The answer wraps the descriptor record built from the bytes
                                     // just read, posted only through guarded's checks.
                                     readDescriptorString.post("{\"descriptor\":" + descriptorRecord(descriptor, &value) +
                                                               ",\"status\":true}");
                                 },
                                 "ReadValue"));
}

void Kble::writeValueForCharacteristic(const std::vector<std::string>& fields) {
    const std::string characteristic = characteristicAt(fields, 4);
    if (characteristic.empty()) return;
    // fields[3] is the value in hexadecimal, checked before anything is sent.
    std::optional<std::vector<uint8_t>> bytes = ble::bytesFromHex(fields[3]);
    if (!bytes) {
        g_warning("Bluetooth: %s is not a hexadecimal value; nothing written", logExcerpt(fields[3]).c_str());
        return;
    }
    // A characteristic whose properties call for command writes gets a "command" write. Its reply
    // is only logged, so writeString posts nothing for it.
    if (ble::writesAsCommand(propertyValueOf(characteristic))) {
        centralManager->call(characteristic, kBluezCharacteristic, "WriteValue", writeParameters(*bytes, "command"),
                             logOnly("WriteValue"));
        return;
    }
    // Other characteristics get a "request" write; on success the characteristic record, with its
    // cached value, is posted on writeString.
    centralManager->call(characteristic, kBluezCharacteristic, "WriteValue", writeParameters(*bytes, "request"),
                         guarded(deviceOf(characteristic),
                                 [this, characteristic](GVariant*) {
                                     writeString.post("{\"characteristic\":" + characteristicRecord(characteristic) +
                                                      ",\"status\":true}");
                                 },
                                 "WriteValue"));
}

void Kble::writeValueForDescriptor(const std::vector<std::string>& fields) {
    // Five fields are needed: peripheral, service, characteristic, descriptor UUID, and a Base64
    // value in fields[4].
    const std::string characteristic = characteristicAt(fields, 5);
    if (characteristic.empty()) return;
    const std::string descriptor = find(kBluezDescriptor, "Characteristic", characteristic, fields[3]);
    if (descriptor.empty()) {
        g_warning("Bluetooth: no descriptor %s", logExcerpt(fields[3]).c_str());
        return;
    }
    std::optional<std::vector<uint8_t>> bytes = ble::bytesFromBase64(fields[4]);
    if (!bytes) {
        g_warning("Bluetooth: %s is not Base64; nothing written", fields[4].c_str());
        return;
    }
    // No write type option is sent for descriptors, and the reply is only logged; the page gets no
    // answer.
    centralManager->call(descriptor, kBluezDescriptor, "WriteValue", writeParameters(*bytes, nullptr),
                         logOnly("WriteValue"));
}

}  // namespace velmora
