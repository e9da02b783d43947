#pragma once
// BlueZ with GATT on the private system bus: python3-dbusmock's bluez5
// template with our GATT additions (tests/fixtures/dbusmock/bluez_gatt.py),
// and the calls that set it up and read what was called on it.
#include "support/private_system_bus.h"

#include "platform/ble_bus.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmora::test {

// The full 128-bit text of a 16-bit Bluetooth UUID ("180d" → 0000180d-...).
std::string bluetoothUuid(const std::string& shortForm);

class BluezGattMock {
public:
#ifdef VELMORA_FIXTURES
    BluezGattMock() : BluezGattMock(std::string(VELMORA_FIXTURES) + "/dbusmock/bluez_gatt.py") {}
#endif
    explicit BluezGattMock(const std::string& templatePath);
    bool running() const { return mock_->running(); }
    std::string error() const { return mock_->error; }

    // hci0, powered, address 00:01:02:03:04:05.
    std::string addAdapter();
    // A device under hci0 that announces itself with RSSI -79.
    std::string addDevice(const std::string& address, const std::string& name);
    std::string addService(const std::string& device, const std::string& name, const std::string& uuid);
    std::string addCharacteristic(const std::string& service, const std::string& name, const std::string& uuid,
                                  const std::vector<std::string>& flags);
    std::string addDescriptor(const std::string& characteristic, const std::string& name, const std::string& uuid,
                              const std::vector<uint8_t>& value);
    void setReadValue(const std::string& characteristic, const std::vector<uint8_t>& value);
    void notify(const std::string& characteristic, const std::vector<uint8_t>& value);
    // When a read announces its value: "before" its reply (the default),
    // "after" it, or "none".
    void setReadOrder(const std::string& characteristic, const std::string& order);
    // Pushed as a notification while the characteristic's next read is in flight.
    void notifyDuringRead(const std::string& characteristic, const std::vector<uint8_t>& value);
    void setRssi(const std::string& device, int16_t rssi);
    // Stores and announces one property (Powered, Connected, UUIDs...).
    void updateProperty(const std::string& path, const std::string& interface, const std::string& name,
                        GVariant* value);
    // The recorded calls of `method` on `path`, each its arguments printed.
    std::vector<std::string> calls(const std::string& path, const std::string& method);

    // The UUID text the service gives a device of hci0.
    static std::string peripheralUuidOf(const std::string& address);

private:
    GVariant* mockCall(const std::string& path, const std::string& interface, const std::string& method,
                       GVariant* parameters);
    std::unique_ptr<DbusMock> mock_;
};

#ifdef VELMORA_FIXTURES
// A test whose BlueZ is the mock: the private bus comes up before anything in
// the process opens the system bus, and each test starts a fresh mock that
// the service reaches through the real BlueZ watcher.
class BluezMockTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        if (!PrivateSystemBus::shared(&error)) suiteError = error;
    }
    // False, with the reason as a test failure, when there is no mock.
    bool startBluez() {
        if (!suiteError.empty()) {
            ADD_FAILURE() << suiteError;
            return false;
        }
        setBleBusFactory(nullptr);
        mock = std::make_unique<BluezGattMock>();
        if (!mock->running()) ADD_FAILURE() << mock->error();
        return mock->running();
    }

    static inline std::string suiteError;
    std::unique_ptr<BluezGattMock> mock;
};
#endif

}  // namespace velmora::test
