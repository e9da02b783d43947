// Services, characteristics and descriptors of a connected peripheral against
// a dbusmock BlueZ with GATT: the discovery answers, one answer per read and
// per notification, writes by characteristic flags, descriptor values typed,
// and invalid input calling nothing.
#include "plugin/kble.h"
#include "support/bluez_gatt_mock.h"
#include "support/main_loop.h"

#include "ble_test_answers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace velmora;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// The address of the one mock device; SetUp computes its peripheral UUID once.
const std::string kAddress = "AA:BB:CC:00:11:22";
// A 128-bit UUID off the Bluetooth base, so answers keep it in full upper-case form and lookups
// must use that exact text.
const std::string kCustomChar = "6e400002-b5a3-f393-e0a9-e50e24dcca9e";

class BleGattBlueZ : public test::BluezMockTest {
protected:
    // Builds one device with one service and three characteristics. measurement (read, notify) has
    // three descriptors, control has write-without-response only, and both has write and
    // write-without-response. A manager is then created, its first state awaited and a scan
    // started, and the listeners are attached once the peripheral is stored.
    void SetUp() override {
        ASSERT_TRUE(startBluez());
        mock->addAdapter();
        device = mock->addDevice(kAddress, "Heart Rate");
        service = mock->addService(device, "service000a", test::bluetoothUuid("180d"));
        measurement = mock->addCharacteristic(service, "char000b", test::bluetoothUuid("2a37"), {"read", "notify"});
        // The descriptor bytes show each typing: 01 00 reads as the integer 1, the 2901 bytes as
        // the text Rate, and 41 under a custom UUID as base64 QQ==.
        config = mock->addDescriptor(measurement, "desc000c", test::bluetoothUuid("2902"), {0x01, 0x00});
        description = mock->addDescriptor(measurement, "desc000d", test::bluetoothUuid("2901"), {'R', 'a', 't', 'e'});
        raw = mock->addDescriptor(measurement, "desc000e", "12345678-1234-5678-1234-56789abcdef0", {0x41});
        control = mock->addCharacteristic(service, "char000f", test::bluetoothUuid("2a39"), {"write-without-response"});
        both = mock->addCharacteristic(service, "char0010", kCustomChar, {"write", "write-without-response"});

        kble = std::make_unique<Kble>();
        kble->createManager();
        test::BleAnswers state;
        state.listen(kble->StateString);
        ASSERT_TRUE(state.waitFor(1));
        uuid = test::BluezGattMock::peripheralUuidOf(kAddress);
        EXPECT_EQ(kble->scan(), "{\"status\":\"ture\"}");
        ASSERT_TRUE(test::runUntil([&] { return kble->isScanning() == "{\"status\":\"ture\"}"; }));
        // The device was added before the scan, and only a report during the scan stores it, so an
        // RSSI change is sent.
        mock->setRssi(device, -50);
        ASSERT_TRUE(test::runUntil([&] { return kble->getPeripheral().has_value(); }));
        // One listener per callback property; each answer is kept as text and parsed where needed.
        services.listen(kble->complateString);
        characteristics.listen(kble->CharacteristicString);
        descriptors.listen(kble->DescriptorString);
        values.listen(kble->NotifyString);
        descriptorValues.listen(kble->readDescriptorString);
        writes.listen(kble->writeString);
    }
    void TearDown() override {
        kble.reset();
        mock.reset();
    }

    // Connects through Kble, waits for the connection, then asks for services. The one answer
    // lists the short form 180D with status true.
    void connectAndDiscover() {
        EXPECT_EQ(kble->connect(uuid), "{\"status\":\"ture\"}");
        ASSERT_TRUE(test::runUntil([&] { return kble->isConnected(uuid) == "{\"status\":\"ture\"}"; }));
        kble->discoverService(uuid);
        ASSERT_TRUE(services.waitFor(1));
        EXPECT_EQ(services.at(0), "{\"services\":[\"180D\"],\"status\":true}");
    }

    std::unique_ptr<Kble> kble;
    // uuid is the peripheral UUID Kble uses; the other strings are the mock's handles for its
    // objects, used to count BlueZ calls.
    std::string uuid, device, service, measurement, config, description, raw, control, both;
    test::BleAnswers services, characteristics, descriptors, values, descriptorValues, writes;
};

// The first discoverCharacteristics, sent before connecting, answers nothing. No answer from it
// has arrived even after the loop ran through the connect and the services answer.
TEST_F(BleGattBlueZ, DiscoveryAnswers) {
    // Stored but not connected: nothing happens.
    kble->discoverCharacteristics({uuid, "180D", "cb"});
    connectAndDiscover();
    EXPECT_EQ(characteristics.size(), 0u);

    // Characteristics come in the order they were added. Read plus notify is 2+16=18, which has no
    // single word and reads broadcast. Write-without-response alone is 4, writeWithoutResponse.
    // Write plus write-without-response is 12, broadcast again. The value, permissions and empty
    // descriptor list keys are left out.
    kble->discoverCharacteristics({uuid, "180D", "cb"});
    ASSERT_TRUE(characteristics.waitFor(1));
    const json list = json::parse(characteristics.at(0));
    ASSERT_EQ(list.size(), 3u) << characteristics.at(0);
    EXPECT_EQ(list[0]["uuid"], "2A37");
    EXPECT_EQ(list[0]["serviceUUID"], "180D");
    EXPECT_EQ(list[0]["properties"], "broadcast");  // read + notify
    EXPECT_FALSE(list[0].contains("value"));         // nothing read yet
    EXPECT_FALSE(list[0].contains("permissions"));
    EXPECT_EQ(list[0]["descriptors"].size(), 3u);
    EXPECT_EQ(list[1]["properties"], "writeWithoutResponse");
    EXPECT_FALSE(list[1].contains("descriptors"));
    EXPECT_EQ(list[2]["uuid"], "6E400002-B5A3-F393-E0A9-E50E24DCCA9E");
    EXPECT_EQ(list[2]["properties"], "broadcast");

    // Descriptor values are typed by UUID: 01 00 is the little-endian integer 1, 2901 is UTF-8
    // text, and the custom descriptor is base64 with decode true. Keys appear in sorted order.
    kble->discoverDescriptorsForCharacteristic({uuid, "180D", "2A37", "cb"});
    ASSERT_TRUE(descriptors.waitFor(1));
    EXPECT_EQ(descriptors.at(0),
              "{\"descriptors\":["
              "{\"characteristicUUID\":\"2A37\",\"decode\":false,\"serviceUUID\":\"180D\",\"uuid\":\"2902\",\"value\":\"1\"},"
              "{\"characteristicUUID\":\"2A37\",\"decode\":false,\"serviceUUID\":\"180D\",\"uuid\":\"2901\",\"value\":\"Rate\"},"
              "{\"characteristicUUID\":\"2A37\",\"decode\":true,\"serviceUUID\":\"180D\","
              "\"uuid\":\"12345678-1234-5678-1234-56789ABCDEF0\",\"value\":\"QQ==\"}],\"status\":true}");
}

// Connected is set directly, without a Connect call. The services answer waits until
// ServicesResolved turns true.
TEST_F(BleGattBlueZ, ServicesAnswerWaitsForResolution) {
    mock->updateProperty(device, "org.bluez.Device1", "Connected", g_variant_new_boolean(TRUE));
    ASSERT_TRUE(test::runUntil([&] { return kble->isConnected(uuid) == "{\"status\":\"ture\"}"; }));
    kble->discoverService(uuid);
    kble->discoverCharacteristics({uuid, "180D", "cb"});  // the sentinel: answers on a later turn
    // Once the characteristics answer is in, the services request has had its turn and still
    // answered nothing.
    ASSERT_TRUE(characteristics.waitFor(1));
    EXPECT_EQ(services.size(), 0u);
    mock->updateProperty(device, "org.bluez.Device1", "ServicesResolved", g_variant_new_boolean(TRUE));
    ASSERT_TRUE(services.waitFor(1));
    EXPECT_EQ(services.at(0), "{\"services\":[\"180D\"],\"status\":true}");
}

// Notifications after setNotify arrive as lower-case hex of the bytes: 01 02 gives 0102.
TEST_F(BleGattBlueZ, OneAnswerPerReadAndPerNotification) {
    connectAndDiscover();
    kble->setNotify({uuid, "180D", "2A37", "cb"});
    ASSERT_TRUE(test::runUntil([&] { return mock->calls(measurement, "StartNotify").size() == 1; }));
    mock->notify(measurement, {0x01, 0x02});
    ASSERT_TRUE(values.waitFor(1));
    EXPECT_EQ(json::parse(values.at(0))["value"], "0102");

    // The mock also announces the read value as a change of Value.
    mock->setReadValue(measurement, {0x03, 0x04});
    // The read gives one answer even though the mock also sends the value as a Value change, and
    // that answer has no status key.
    kble->readValueForCharacteristic({uuid, "180D", "2A37", "cb"});
    test::BleAnswers readsFunction;  // the read command's reply function takes over
    readsFunction.listen(kble->NotifyString);
    ASSERT_TRUE(readsFunction.waitFor(1));
    const json read = json::parse(readsFunction.at(0));
    EXPECT_EQ(read["value"], "0304");
    EXPECT_FALSE(read.contains("status"));

    // The next notification also goes to the new listener. Two answers there and one in values
    // show the read was not counted twice and the old listener got nothing more.
    mock->notify(measurement, {0x05});
    ASSERT_TRUE(readsFunction.waitFor(2));
    EXPECT_EQ(json::parse(readsFunction.at(1))["value"], "05");
    EXPECT_EQ(readsFunction.size(), 2u);
    EXPECT_EQ(values.size(), 1u);
}

// The write type follows the flags. 2A39, write-without-response only (4), is sent as a command
// and answers nothing. The custom characteristic (12) is sent as a request and answers status
// true. 2A37, with no write flag, is still written and answers. Answers come in call order, and
// hex input may contain spaces and mixed case.
TEST_F(BleGattBlueZ, WritesFollowTheCharacteristicFlags) {
    connectAndDiscover();
    kble->writeValueForCharacteristic({uuid, "180D", "2A39", "0a1B", "cb"});
    kble->writeValueForCharacteristic({uuid, "180D", "6E400002-B5A3-F393-E0A9-E50E24DCCA9E", "0A 1B", "cb"});
    kble->writeValueForCharacteristic({uuid, "180D", "2A37", "ff", "cb"});
    ASSERT_TRUE(writes.waitFor(2));
    EXPECT_EQ(json::parse(writes.at(0))["characteristic"]["uuid"], "6E400002-B5A3-F393-E0A9-E50E24DCCA9E");
    EXPECT_EQ(json::parse(writes.at(0))["status"], true);
    EXPECT_EQ(json::parse(writes.at(1))["characteristic"]["uuid"], "2A37");

    const auto command = mock->calls(control, "WriteValue");
    ASSERT_EQ(command.size(), 1u);
    EXPECT_EQ(command[0], "[<[byte 0x0a, 0x1b]>, <{'type': <'command'>}>]");
    const auto request = mock->calls(both, "WriteValue");
    ASSERT_EQ(request.size(), 1u);
    EXPECT_EQ(request[0], "[<[byte 0x0a, 0x1b]>, <{'type': <'request'>}>]");
    ASSERT_EQ(mock->calls(measurement, "WriteValue").size(), 1u);

    // Base64 AQI= gives bytes 01 02, written with empty options. A descriptor write answers
    // nothing, which the next characteristic write, used as a sentinel, makes visible.
    kble->writeValueForDescriptor({uuid, "180D", "2A37", "2902", "AQI=", "cb"});
    ASSERT_TRUE(test::runUntil([&] { return mock->calls(config, "WriteValue").size() == 1; }));
    EXPECT_EQ(mock->calls(config, "WriteValue")[0], "[<[byte 0x01, 0x02]>, <@a{sv} {}>]");
    kble->writeValueForCharacteristic({uuid, "180D", "2A37", "ee", "cb"});  // sentinel
    ASSERT_TRUE(writes.waitFor(3));
    EXPECT_EQ(writes.size(), 3u);  // the descriptor write answered nothing
}

// Only the named descriptor is read: ReadValue reaches 2901 once and 2902 never.
TEST_F(BleGattBlueZ, DescriptorReadTakesTheNamedDescriptor) {
    connectAndDiscover();
    kble->readValueForDescriptor({uuid, "180D", "2A37", "2901", "cb"});
    ASSERT_TRUE(descriptorValues.waitFor(1));
    EXPECT_EQ(descriptorValues.at(0),
              "{\"descriptor\":{\"characteristicUUID\":\"2A37\",\"decode\":false,\"serviceUUID\":\"180D\","
              "\"uuid\":\"2901\",\"value\":\"Rate\"},\"status\":true}");
    EXPECT_EQ(mock->calls(description, "ReadValue").size(), 1u);
    EXPECT_EQ(mock->calls(config, "ReadValue").size(), 0u);
}

// Each bad request is dropped before any BlueZ call or answer. The cases are odd, non-hex, blank
// or empty hex; service or characteristic UUIDs in another case, since lookups compare text rather
// than 128-bit values; an empty peripheral; too few fields; base64 without strict padding or with
// whitespace; an unknown descriptor; and a blank characteristic for setNotify.
TEST_F(BleGattBlueZ, InvalidInputCallsNothingAndAnswersNothing) {
    connectAndDiscover();
    const std::vector<std::vector<std::string>> badWrites = {
        {uuid, "180D", "6E400002-B5A3-F393-E0A9-E50E24DCCA9E", "ABC", "cb"},
        {uuid, "180D", "6E400002-B5A3-F393-E0A9-E50E24DCCA9E", "0G", "cb"},
        {uuid, "180D", "6E400002-B5A3-F393-E0A9-E50E24DCCA9E", " ", "cb"},
        {uuid, "180D", "6E400002-B5A3-F393-E0A9-E50E24DCCA9E", "", "cb"},
        {uuid, "180d", "6E400002-B5A3-F393-E0A9-E50E24DCCA9E", "00", "cb"},  // lookups keep case
        {uuid, "180D", "6e400002-b5a3-f393-e0a9-e50e24dcca9e", "00", "cb"},
        {"", "180D", "2A37", "00", "cb"},
        {uuid, "180D"},
    };
    for (const auto& fields : badWrites) kble->writeValueForCharacteristic(fields);
    for (const char* base64 : {"QQ", "QQ=", "QQ==\n", "Q Q==", "Q===", "@@@@"}) {
        kble->writeValueForDescriptor({uuid, "180D", "2A37", "2902", base64, "cb"});
    }
    kble->writeValueForDescriptor({uuid, "180D", "2A37", "2904", "QQ==", "cb"});  // no such descriptor
    kble->readValueForDescriptor({uuid, "180D", "2A37", "2902x", "cb"});
    kble->discoverCharacteristics({uuid, "180d", "cb"});
    kble->readValueForCharacteristic({uuid, "180D", "2a37", "cb"});
    kble->setNotify({uuid, "180D", "", "cb"});

    // The sentinel: a good write answers, and everything before it has run.
    kble->writeValueForCharacteristic({uuid, "180D", "2A37", "00", "cb"});
    // Exactly one write answer shows that every bad write answered nothing.
    ASSERT_TRUE(writes.waitFor(1));
    EXPECT_EQ(writes.size(), 1u);
    EXPECT_EQ(mock->calls(both, "WriteValue").size(), 0u);
    EXPECT_EQ(mock->calls(config, "WriteValue").size(), 0u);
    EXPECT_EQ(mock->calls(config, "ReadValue").size(), 0u);
    EXPECT_EQ(mock->calls(measurement, "ReadValue").size(), 0u);
    EXPECT_EQ(mock->calls(measurement, "StartNotify").size(), 0u);
    EXPECT_EQ(characteristics.size(), 0u);
    EXPECT_EQ(values.size(), 0u);
    EXPECT_EQ(descriptorValues.size(), 0u);
}

// stopScan forgets the stored peripheral. A notification that was already started then yields no
// answer, and a later read finds no peripheral and calls nothing.
TEST_F(BleGattBlueZ, StopScanEndsNotifications) {
    connectAndDiscover();
    kble->setNotify({uuid, "180D", "2A37", "cb"});
    ASSERT_TRUE(test::runUntil([&] { return mock->calls(measurement, "StartNotify").size() == 1; }));
    kble->stopScan();
    mock->notify(measurement, {0x07});
    // A read on another manager's turn would need a stored peripheral: there is none.
    kble->readValueForCharacteristic({uuid, "180D", "2A37", "cb"});
    // Fence: what BlueZ sent the app before it answered the test has been handled.
    test::systemBusFence();
    // After the fence, the notification and the read have both been handled, and neither left an
    // answer or a ReadValue call.
    EXPECT_EQ(values.size(), 0u);
    EXPECT_EQ(mock->calls(measurement, "ReadValue").size(), 0u);
}

}  // namespace
