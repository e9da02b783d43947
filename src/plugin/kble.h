#pragma once
// The Bluetooth LE central service of the pages: adapter state, scanning, the
// table of discovered peripherals and their records, connection, retrieval,
// and the services, characteristics and descriptors of connected
// peripherals, on BlueZ through a BleBus. Immediate answers come from cached
// state; later answers go to the seven callback properties, each holding the
// callback set last. Every answer is compact JSON with every space and line
// feed removed; an absent answer is nothing.
#include "platform/ble_bus.h"
#include "plugin/ble_text.h"
#include "plugin/service_callback.h"

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace velmora {

class Kble {
public:
    using Answer = std::optional<std::string>;

    // The one process-wide instance.
    static Kble& sharedObject();

    // Central.
    std::string createManager();
    Answer scan();
    Answer getPeripheral();
    Answer isScanning();
    Answer stopScan();
    Answer connect(const std::string& uuid);
    Answer disconnect(const std::string& uuid);
    Answer isConnected(const std::string& uuid);
    Answer retrievePeripheral(const std::vector<std::string>& uuids);
    Answer retrieveConnectedPeripheral(const std::vector<std::string>& servicesThenCallback);

    // Services, characteristics and descriptors: answers come later.
    void discoverService(const std::string& uuid);
    void discoverCharacteristics(const std::vector<std::string>& fields);
    void discoverDescriptorsForCharacteristic(const std::vector<std::string>& fields);
    void setNotify(const std::vector<std::string>& fields);
    void readValueForCharacteristic(const std::vector<std::string>& fields);
    void readValueForDescriptor(const std::vector<std::string>& fields);
    void writeValueForCharacteristic(const std::vector<std::string>& fields);
    void writeValueForDescriptor(const std::vector<std::string>& fields);

    ServiceCallback<Answer> StateString{"Kble.StateString"};
    ServiceCallback<Answer> complateString{"Kble.complateString"};
    ServiceCallback<Answer> CharacteristicString{"Kble.CharacteristicString"};
    ServiceCallback<Answer> DescriptorString{"Kble.DescriptorString"};
    ServiceCallback<Answer> NotifyString{"Kble.NotifyString"};
    ServiceCallback<Answer> readDescriptorString{"Kble.readDescriptorString"};
    ServiceCallback<Answer> writeString{"Kble.writeString"};

    // A changed-properties report from BlueZ (the discovery path); public
    // for the benchmark, which feeds it directly.
    void onPropertiesChanged(const std::string& path, const std::string& interface, GVariant* changed);
    size_t peripheralCount() const { return allPeripheralInfo.size(); }

    Kble() = default;
    Kble(const Kble&) = delete;
    Kble& operator=(const Kble&) = delete;

private:
    struct Record {
        std::string uuid;
        std::string name;
        std::optional<int> rssi;
    };
    // A stored peripheral: the BlueZ device object it was discovered as.
    struct Peripheral {
        std::string path;
    };

    void onReady(bool accessDenied);
    void onOwnerChanged(bool owned);
    void onInterfaceAdded(const std::string& path, const std::string& interface, GVariant* properties);
    void onInterfaceRemoved(const std::string& path, const std::string& interface);
    void updateState();
    ble::AdapterState currentState() const;
    void discovered(const std::string& path, int rssi);
    void dropScan();

    // Lookups on the live tree.
    std::string adapterPath() const;
    bool boolProperty(const std::string& path, const char* interface, const char* name) const;
    std::string stringProperty(const std::string& path, const char* interface, const char* name) const;
    const Peripheral* storedPeripheral(const std::string& uuid) const;
    // GATT service UUID texts by device path, in path order.
    std::map<std::string, std::vector<std::string>> servicesByDevice() const;
    void appendRecord(std::string& out, const std::string& path, const Record& record,
                      const std::map<std::string, std::vector<std::string>>& services) const;
    Record liveRecord(const std::string& path, const std::string& uuid) const;
    std::string peripheralsAnswer(const std::vector<std::pair<std::string, std::string>>& pathsAndUuids) const;
    std::vector<std::string> children(const char* interface, const char* parentProperty,
                                      const std::string& parent) const;
    std::string find(const char* interface, const char* parentProperty, const std::string& parent,
                     const std::string& uuid) const;
    // The delegate's connected peripheral at fields[0], or empty.
    std::string connectedDelegate(const std::vector<std::string>& fields, size_t needed) const;
    std::string characteristicAt(const std::vector<std::string>& fields, size_t needed) const;
    std::string characteristicRecord(const std::string& path, const std::vector<uint8_t>* value = nullptr) const;
    std::string descriptorRecord(const std::string& path, const std::vector<uint8_t>* value = nullptr) const;
    std::string deviceOf(const std::string& characteristicPath) const;
    unsigned propertyValueOf(const std::string& characteristicPath) const;
    void answerServices(const std::string& devicePath);
    void answerValue(const std::string& characteristicPath, const std::vector<uint8_t>* value);
    // A reply that reaches us only while this manager lives and the
    // peripheral is still our delegate.
    BleBus::Reply guarded(const std::string& devicePath, std::function<void(GVariant*)> onSuccess,
                          std::string what);

    std::unique_ptr<BleBus> centralManager;
    std::map<std::string, Peripheral> allPeripheral;   // by UUID text
    std::map<std::string, Record> allPeripheralInfo;   // by UUID text
    std::unordered_map<std::string, Record*> recordOfPath_;  // the records of stored device objects
    std::string adapterPathOfScan_;
    uint64_t generation_ = 0;  // bumped by every createManager
    bool ready_ = false;
    bool accessDenied_ = false;
    bool lostWhileInUse_ = false;
    std::optional<std::string> lastWord_;
    bool scanRequested_ = false;
    bool scanning_ = false;
    std::set<std::string> connectedByUs_;          // device paths we connected
    std::set<std::string> delegates_;              // device paths whose GATT events we take
    std::set<std::string> awaitingServices_;       // device paths with a discovery to answer
    std::set<std::string> notifying_;              // characteristic paths
    // Characteristic reads: BlueZ may announce a read's value as a change of
    // Value before its reply (5.66), after it, or not at all. Changes heard
    // while a read is in flight wait for its reply; the one that repeats the
    // read's value is its announcement, the others are notifications. A read
    // answered before its announcement leaves the value expected until a
    // later call to BlueZ comes back (BlueZ sends the announcement, if at
    // all, before answering that call).
    struct ReadWatch {
        int inFlight = 0;
        std::vector<std::vector<uint8_t>> heard;     // changes heard during reads
        std::vector<std::vector<uint8_t>> expected;  // announcements still to come
    };
    std::map<std::string, ReadWatch> reads_;       // by characteristic path
    void valueChanged(const std::string& characteristicPath, std::vector<uint8_t> value);
    void readAnswered(const std::string& characteristicPath, const std::vector<uint8_t>* value);
};

}  // namespace velmora
