// Bluetooth LE faults on the dbusmock BlueZ: a notification that arrives
// while a characteristic read is in flight reaches the read's reply function,
// and the read is answered exactly once whether BlueZ announces its value
// before its reply, after it or not at all.
#include "plugin/kble.h"
#include "support/bluez_gatt_mock.h"
#include "support/main_loop.h"

#include "ble_test_answers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

using namespace velmora;
using nlohmann::json;

namespace {

// Address of the mock peripheral; SetUp derives the test's peripheral uuid from it with
// peripheralUuidOf.
const std::string kAddress = "AA:BB:CC:00:11:33";

// Each test runs once per read order, given as the parameter string and passed to setReadOrder:
// "before", "after" or "none".
class ServiceFaultsBle : public test::BluezMockTest, public ::testing::WithParamInterface<std::string> {
protected:
    // The adapter, device, service and a read-and-notify characteristic exist before Kble is made;
    // the first StateString answer must arrive before scanning, and a discovery answer on
    // complateString before any test starts.
    void SetUp() override {
        ASSERT_TRUE(startBluez());
        mock->addAdapter();
        device = mock->addDevice(kAddress, "Heart Rate");
        service = mock->addService(device, "service000a", test::bluetoothUuid("180d"));
        measurement = mock->addCharacteristic(service, "char000b", test::bluetoothUuid("2a37"), {"read", "notify"});
        kble = std::make_unique<Kble>();
        kble->createManager();
        test::BleAnswers state;
        state.listen(kble->StateString);
        ASSERT_TRUE(state.waitFor(1));
        uuid = test::BluezGattMock::peripheralUuidOf(kAddress);
        EXPECT_EQ(kble->scan(), "{\"status\":\"ture\"}");
        // Setting an RSSI is what makes the scan see the device, so getPeripheral gets a value.
        mock->setRssi(device, -50);
        ASSERT_TRUE(test::runUntil([&] { return kble->getPeripheral().has_value(); }));
        test::BleAnswers services;
        // Listening before connect and discoverService, so the discovery answer cannot be missed.
        services.listen(kble->complateString);
        EXPECT_EQ(kble->connect(uuid), "{\"status\":\"ture\"}");
        ASSERT_TRUE(test::runUntil([&] { return kble->isConnected(uuid) == "{\"status\":\"ture\"}"; }));
        kble->discoverService(uuid);
        ASSERT_TRUE(services.waitFor(1));
    }
    void TearDown() override {
        // Kble goes before the mock BlueZ it talks to.
        kble.reset();
        mock.reset();
    }
    // Parsing without exceptions: anything that is not an object with a "value" gives "(none)";
    // {"value":"0304"} gives "0304".
    static std::string valueOf(const std::string& answer) {
        const json parsed = json::parse(answer, nullptr, false);
        return parsed.is_object() && parsed.contains("value") ? parsed["value"].get<std::string>() : "(none)";
    }

    std::unique_ptr<Kble> kble;
    std::string uuid, device, service, measurement;
};

// Any parameter other than "before" or "after" is named NotAnnounced.
std::string orderName(const ::testing::TestParamInfo<std::string>& info) {
    return info.param == "before" ? "AnnouncedBeforeTheReply"
           : info.param == "after" ? "AnnouncedAfterTheReply"
                                   : "NotAnnounced";
}

}  // namespace

TEST_P(ServiceFaultsBle, OneAnswerForTheReadAndOnePerNotification) {
    test::BleAnswers notifyFunction;
    notifyFunction.listen(kble->NotifyString);
    kble->setNotify({uuid, "180D", "2A37", "cb"});
    // Notifications must be on, with exactly one StartNotify, before the read starts.
    ASSERT_TRUE(test::runUntil([&] { return mock->calls(measurement, "StartNotify").size() == 1; }));

    mock->setReadOrder(measurement, GetParam());
    mock->setReadValue(measurement, {0x03, 0x04});
    mock->notifyDuringRead(measurement, {0x0A});
    kble->readValueForCharacteristic({uuid, "180D", "2A37", "cb"});
    // Two answers are awaited: the read's 0304 and the 0a notification sent during it.
    test::BleAnswers readFunction;  // the read command's reply function takes over
    readFunction.listen(kble->NotifyString);
    ASSERT_TRUE(readFunction.waitFor(2));

    // A later notification with the read's very bytes is a notification; the
    // last one is the fence: everything before it has arrived by then.
    mock->notify(measurement, {0x03, 0x04});
    mock->notify(measurement, {0xFF});
    ASSERT_TRUE(test::runUntil([&] {
        return readFunction.size() > 0 && valueOf(readFunction.at(readFunction.size() - 1)) == "ff";
    }));
    std::vector<std::string> values;
    for (size_t i = 0; i < readFunction.size(); ++i) values.push_back(valueOf(readFunction.at(i)));
    EXPECT_EQ(values.front(), "0304") << "the read's answer comes first";
    // Only the read's answer has a fixed place; the notifications may fall before or after each
    // other, so the rest is compared sorted.
    std::vector<std::string> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"0304", "0304", "0a", "ff"}))
        << "read 0304, notifications 0a, 0304 and ff";
    // Once the read's function has taken over, the earlier function hears nothing.
    EXPECT_EQ(notifyFunction.size(), 0u);
    // One ReadValue call shows the read was not repeated to get its answer.
    EXPECT_EQ(mock->calls(measurement, "ReadValue").size(), 1u);
}

TEST_P(ServiceFaultsBle, ReadsOneAfterAnotherAreEachAnsweredOnce) {
    mock->setReadOrder(measurement, GetParam());
    test::BleAnswers readFunction;
    // Round n reads the single byte n, so the answers are "01", "02", "03"; waitFor(round) counts
    // every answer so far.
    for (uint8_t round = 1; round <= 3; ++round) {
        mock->setReadValue(measurement, {round});
        kble->readValueForCharacteristic({uuid, "180D", "2A37", "cb"});
        readFunction.listen(kble->NotifyString);
        ASSERT_TRUE(readFunction.waitFor(round));
    }
    // Not notifying: nothing but the reads' answers, fenced by one more read.
    mock->setReadValue(measurement, {0xEE});
    // A last read of EE is the fence; with notifications off, exactly four answers may be there.
    kble->readValueForCharacteristic({uuid, "180D", "2A37", "cb"});
    ASSERT_TRUE(test::runUntil([&] {
        return readFunction.size() > 0 && valueOf(readFunction.at(readFunction.size() - 1)) == "ee";
    })) << readFunction.size() << " " << readFunction.at(0) << " " << readFunction.at(readFunction.size() - 1);
    std::vector<std::string> values;
    for (size_t i = 0; i < readFunction.size(); ++i) values.push_back(valueOf(readFunction.at(i)));
    EXPECT_EQ(values, (std::vector<std::string>{"01", "02", "03", "ee"}));
}

// Every test above runs three times, once per read order.
INSTANTIATE_TEST_SUITE_P(ServiceFaults, ServiceFaultsBle, ::testing::Values("before", "after", "none"), orderName);
