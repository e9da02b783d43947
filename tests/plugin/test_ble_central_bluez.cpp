// The Bluetooth LE central against a dbusmock BlueZ on a private system bus:
// adapter state words, scanning with the LE filter, the peripheral table and
// its records, connection, retrieval, and a second manager starting afresh.
#include "plugin/kble.h"
#include "support/bluez_gatt_mock.h"
#include "support/main_loop.h"

#include "ble_test_answers.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// The address of the one device these tests care about. Tests turn it into a peripheral UUID with
// peripheralUuidOf, and records, connect calls and retrieval name the device by that UUID, not by
// the address.
const std::string kHeartRateAddress = "AA:BB:CC:00:11:22";

// Each test starts its own mock BlueZ through startBluez and gets a new Kble. The first failed
// assertion in SetUp stops the test.
class BleCentralBlueZ : public test::BluezMockTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(startBluez());
        kble = std::make_unique<Kble>();
    }
    // The manager is destroyed before the mock, so it goes while org.bluez is still on the bus.
    void TearDown() override {
        kble.reset();
        mock.reset();
    }

    // A manager that has reported its first state.
    std::string init() {
        // Listening starts after createManager. The index taken before waiting lets a second call
        // in one test return the new manager's answer: in SecondManagerStartsAfresh the list
        // already holds one word, so this waits for two and returns at(1).
        kble->createManager();
        state.listen(kble->StateString);
        const size_t before = state.size();
        EXPECT_TRUE(state.waitFor(before + 1));
        return state.at(before);
    }
    // scan answers ture at once, but isScanning turns ture only later, so the loop runs until it
    // does. Devices added after this returns are added during the scan.
    void scanUntilScanning() {
        EXPECT_EQ(kble->scan(), "{\"status\":\"ture\"}");
        EXPECT_TRUE(test::runUntil([&] { return kble->isScanning() == "{\"status\":\"ture\"}"; }));
    }
    bool waitForPeripherals(const std::string& expected) {
        // Compares the whole peripheral table text and polls for up to 20 seconds. A null table
        // reads as (null) and so never matches.
        return test::runUntil([&] { return kble->getPeripheral().value_or("(null)") == expected; }, 20s);
    }
    // The expected record, with keys in sorted order. The name loses its space because JSON
    // strings are written without spaces. heartRateRecord(-79) gives
    // {"name":"HeartRate","rssi":-79,"uuid":...}, where -79 is the RSSI the tests expect from a
    // device just added to the mock.
    std::string heartRateRecord(int rssi) {
        return "{\"name\":\"HeartRate\",\"rssi\":" + std::to_string(rssi) + ",\"uuid\":\"" +
               test::BluezGattMock::peripheralUuidOf(kHeartRateAddress) + "\"}";
    }

    std::unique_ptr<Kble> kble;
    // Shared by every init call of a test, so it holds each manager's state words in arrival
    // order.
    test::BleAnswers state;
};

// Each Powered change gives one new answer, in order: index 0 is the first state, 1 the switch
// off, 2 the switch back on.
TEST_F(BleCentralBlueZ, StateFollowsTheAdapter) {
    const std::string adapter = mock->addAdapter();
    EXPECT_EQ(init(), "{\"state\":\"poweredOn\"}");
    mock->updateProperty(adapter, "org.bluez.Adapter1", "Powered", g_variant_new_boolean(FALSE));
    ASSERT_TRUE(state.waitFor(2));
    EXPECT_EQ(state.at(1), "{\"state\":\"poweredOff\"}");
    mock->updateProperty(adapter, "org.bluez.Adapter1", "Powered", g_variant_new_boolean(TRUE));
    ASSERT_TRUE(state.waitFor(3));
    EXPECT_EQ(state.at(2), "{\"state\":\"poweredOn\"}");
}

// With no adapter added, the state is unsupported. The mock is then reset and a second Kble is
// made, but the listener is kept, so the second init waits for a second answer and reads index 1.
TEST_F(BleCentralBlueZ, NoAdapterOrNoBluezIsUnsupported) {
    EXPECT_EQ(init(), "{\"state\":\"unsupported\"}");
    mock.reset();  // org.bluez leaves the bus
    kble = std::make_unique<Kble>();
    EXPECT_EQ(init(), "{\"state\":\"unsupported\"}");
}

// Without createManager nothing succeeds: scan and connect answer status false, the table and
// stopScan are null, and retrieval gives an empty list rather than null.
TEST_F(BleCentralBlueZ, BeforeAnyManagerNothingAnswersYes) {
    EXPECT_EQ(kble->scan(), "{\"status\":\"false\"}");
    EXPECT_EQ(kble->isScanning(), "{\"status\":\"false\"}");
    EXPECT_EQ(kble->getPeripheral(), std::nullopt);
    EXPECT_EQ(kble->stopScan(), std::nullopt);
    EXPECT_EQ(kble->connect("anything"), "{\"status\":\"false\"}");
    EXPECT_EQ(kble->retrievePeripheral({test::BluezGattMock::peripheralUuidOf(kHeartRateAddress)}),
              "{\"peripherals\":[]}");
}

// The scan sends one SetDiscoveryFilter, asking for the LE transport with duplicate reports off,
// and calls StartDiscovery once.
TEST_F(BleCentralBlueZ, ScanAsksForLowEnergyDiscovery) {
    const std::string adapter = mock->addAdapter();
    init();
    scanUntilScanning();
    const auto filters = mock->calls(adapter, "SetDiscoveryFilter");
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_NE(filters[0].find("'Transport': <'le'>"), std::string::npos) << filters[0];
    EXPECT_NE(filters[0].find("'DuplicateData': <false>"), std::string::npos) << filters[0];
    EXPECT_EQ(mock->calls(adapter, "StartDiscovery").size(), 1u);
    // A second scan while the first runs keeps it running.
    EXPECT_EQ(kble->scan(), "{\"status\":\"ture\"}");
    // During a running scan, isScanning answers ture without polling, and StartDiscovery is still
    // counted once.
    EXPECT_EQ(kble->isScanning(), "{\"status\":\"ture\"}");
    EXPECT_EQ(mock->calls(adapter, "StartDiscovery").size(), 1u);
}

// Only reports seen during the scan enter the table: Old Scale is added before the scan and never
// changes. A new RSSI for the same device rewrites its one record, -79 becoming -40, instead of
// adding a second.
TEST_F(BleCentralBlueZ, RepeatedReportsKeepOneRecordWithTheLatestRssi) {
    mock->addAdapter();
    // Known before the scan and silent during it: never reported.
    mock->addDevice("11:22:33:44:55:66", "Old Scale");
    init();
    scanUntilScanning();
    const std::string device = mock->addDevice(kHeartRateAddress, "Heart Rate");
    ASSERT_TRUE(waitForPeripherals("{\"peripherals\":[" + heartRateRecord(-79) + "]}")) << kble->getPeripheral().value_or("(null)");
    mock->setRssi(device, -40);
    EXPECT_TRUE(waitForPeripherals("{\"peripherals\":[" + heartRateRecord(-40) + "]}")) << kble->getPeripheral().value_or("(null)");
    EXPECT_EQ(kble->peripheralCount(), 1u);
}

// stopScan answers null, calls StopDiscovery asynchronously (hence the polling) and empties the
// table. After that, the forgotten device's UUID can neither connect nor show as connected.
TEST_F(BleCentralBlueZ, StopScanForgetsEveryPeripheral) {
    const std::string adapter = mock->addAdapter();
    init();
    scanUntilScanning();
    mock->addDevice(kHeartRateAddress, "Heart Rate");
    ASSERT_TRUE(waitForPeripherals("{\"peripherals\":[" + heartRateRecord(-79) + "]}"));
    EXPECT_EQ(kble->stopScan(), std::nullopt);
    EXPECT_TRUE(test::runUntil([&] { return mock->calls(adapter, "StopDiscovery").size() == 1; }));
    EXPECT_EQ(kble->getPeripheral(), std::nullopt);
    EXPECT_EQ(kble->isScanning(), "{\"status\":\"false\"}");
    const std::string uuid = test::BluezGattMock::peripheralUuidOf(kHeartRateAddress);
    EXPECT_EQ(kble->connect(uuid), "{\"status\":\"false\"}");
    EXPECT_EQ(kble->isConnected(uuid), "{\"status\":\"false\"}");
}

// Connect and Disconnect reach BlueZ only when the state would change. Each is counted once at the
// end, although connect and disconnect are each called twice with the stored UUID.
TEST_F(BleCentralBlueZ, ConnectAndDisconnectAskOnlyWhenNeeded) {
    mock->addAdapter();
    init();
    scanUntilScanning();
    const std::string device = mock->addDevice(kHeartRateAddress, "Heart Rate");
    const std::string uuid = test::BluezGattMock::peripheralUuidOf(kHeartRateAddress);
    ASSERT_TRUE(waitForPeripherals("{\"peripherals\":[" + heartRateRecord(-79) + "]}"));

    // Disconnecting a stored but unconnected peripheral answers ture yet calls nothing; the final
    // Disconnect count of 1 comes from the later call.
    EXPECT_EQ(kble->disconnect(uuid), "{\"status\":\"ture\"}");  // stored, not connected
    EXPECT_EQ(kble->isConnected(uuid), "{\"status\":\"false\"}");
    // An empty UUID and one not in the table are both refused with status false.
    EXPECT_EQ(kble->connect(""), "{\"status\":\"false\"}");
    EXPECT_EQ(kble->connect("not-stored"), "{\"status\":\"false\"}");

    EXPECT_EQ(kble->connect(uuid), "{\"status\":\"ture\"}");
    ASSERT_TRUE(test::runUntil([&] { return kble->isConnected(uuid) == "{\"status\":\"ture\"}"; }));
    // A second connect while connected answers ture without a second Connect call.
    EXPECT_EQ(kble->connect(uuid), "{\"status\":\"ture\"}");
    EXPECT_EQ(kble->disconnect(uuid), "{\"status\":\"ture\"}");
    ASSERT_TRUE(test::runUntil([&] { return kble->isConnected(uuid) == "{\"status\":\"false\"}"; }));
    EXPECT_EQ(mock->calls(device, "Connect").size(), 1u);
    EXPECT_EQ(mock->calls(device, "Disconnect").size(), 1u);
}

// Retrieval reads devices BlueZ already knows, with no scan, and is polled because the manager
// learns them after init. Unknown and empty UUIDs are skipped, and getPeripheral stays null, so
// nothing retrieved is stored.
TEST_F(BleCentralBlueZ, RetrievalFindsKnownDevicesWithoutStoringThem) {
    mock->addAdapter();
    const std::string device = mock->addDevice(kHeartRateAddress, "Heart Rate");
    mock->addDevice("11:22:33:44:55:66", "Other");
    init();
    const std::string uuid = test::BluezGattMock::peripheralUuidOf(kHeartRateAddress);
    ASSERT_TRUE(test::runUntil([&] { return kble->retrievePeripheral({uuid}) != "{\"peripherals\":[]}"; }));
    EXPECT_EQ(kble->retrievePeripheral({uuid, "garbage"}), "{\"peripherals\":[" + heartRateRecord(-79) + "]}");
    EXPECT_EQ(kble->retrievePeripheral({"garbage", ""}), "{\"peripherals\":[]}");
    EXPECT_EQ(kble->getPeripheral(), std::nullopt);

    // A list holding only the trailing cb field answers null. With a service UUID but no connected
    // device, the answer is an empty list instead.
    EXPECT_EQ(kble->retrieveConnectedPeripheral({"cb"}), std::nullopt);
    EXPECT_EQ(kble->retrieveConnectedPeripheral({"180D", "cb"}), "{\"peripherals\":[]}");  // not connected
    // The device gets the 128-bit form of 180d as a service UUID and is then marked connected. The
    // match is polled because both arrive as property changes.
    GVariantBuilder uuids;
    g_variant_builder_init(&uuids, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&uuids, "s", test::bluetoothUuid("180d").c_str());
    mock->updateProperty(device, "org.bluez.Device1", "UUIDs", g_variant_builder_end(&uuids));
    mock->updateProperty(device, "org.bluez.Device1", "Connected", g_variant_new_boolean(TRUE));
    const std::string expected = "{\"peripherals\":[" + heartRateRecord(-79) + "]}";
    ASSERT_TRUE(test::runUntil([&] { return kble->retrieveConnectedPeripheral({"180D", "cb"}) == expected; }))
        << kble->retrieveConnectedPeripheral({"180D", "cb"}).value_or("(null)");
    // Short and long forms compare as 128-bit values.
    EXPECT_EQ(kble->retrieveConnectedPeripheral({"0000180D", "x", "cb"}), expected);
    EXPECT_EQ(kble->retrieveConnectedPeripheral({test::bluetoothUuid("180d"), "cb"}), expected);
    // An unmatched UUID answers an empty list. The invalid x in the earlier list was skipped
    // rather than failing the call.
    EXPECT_EQ(kble->retrieveConnectedPeripheral({"180F", "cb"}), "{\"peripherals\":[]}");
    EXPECT_EQ(kble->getPeripheral(), std::nullopt);
}

// A second createManager on the same Kble resets it: the state word is sent again, the table and
// scanning flag are cleared, and the old connection is disconnected.
TEST_F(BleCentralBlueZ, SecondManagerStartsAfresh) {
    mock->addAdapter();
    init();
    scanUntilScanning();
    const std::string device = mock->addDevice(kHeartRateAddress, "Heart Rate");
    ASSERT_TRUE(waitForPeripherals("{\"peripherals\":[" + heartRateRecord(-79) + "]}"));
    const std::string uuid = test::BluezGattMock::peripheralUuidOf(kHeartRateAddress);
    EXPECT_EQ(kble->connect(uuid), "{\"status\":\"ture\"}");
    ASSERT_TRUE(test::runUntil([&] { return kble->isConnected(uuid) == "{\"status\":\"ture\"}"; }));

    // The listener already holds the first poweredOn, so init waits for a second answer.
    EXPECT_EQ(init(), "{\"state\":\"poweredOn\"}");  // reported again
    EXPECT_EQ(kble->getPeripheral(), std::nullopt);
    EXPECT_EQ(kble->isScanning(), "{\"status\":\"false\"}");
    // The old manager's connection is not left behind.
    EXPECT_TRUE(test::runUntil([&] { return mock->calls(device, "Disconnect").size() == 1; }));
    // A report for the old scan reaches nothing.
    mock->setRssi(device, -30);
    // Fence: what BlueZ sent the app before it answered the test has been handled.
    test::systemBusFence();
    // Once the fence has passed, the RSSI change has been handled, and it still created no table.
    EXPECT_EQ(kble->getPeripheral(), std::nullopt);
}

}  // namespace
