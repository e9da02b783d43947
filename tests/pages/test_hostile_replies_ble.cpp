// Hostile values through the Bluetooth LE answers: device names announced by
// BlueZ (BLgetPeripheral) and a descriptor's user-description bytes read from
// the device (BLreadValueForDescriptor), from a dbusmock BlueZ with GATT on a
// private system bus into a real page. The answers carry no spaces (the
// service drops them, values included; line breaks inside values travel
// escaped); a description that is not UTF-8 has no text and leaves the
// record without a value. Nothing from a value may run.
#include "pages/hw_one_page_view_controller.h"
#include "plugin/kble.h"
#include "support/bluez_gatt_mock.h"
#include "support/hostile_reply_page.h"
#include "support/main_loop.h"
#include "support/page_world.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

using namespace velmora;
using namespace std::chrono_literals;
using nlohmann::json;
using test::HostileValue;

namespace {

// Removes only the ASCII space byte; tabs, line breaks and multibyte spaces stay. This mirrors how
// the service strips spaces from its answers, so "a b c" is expected back as "abc".
std::string withoutSpaces(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

// Each test gets a dbusmock BlueZ with one adapter, a page loaded from /ble, and the Kble
// singleton already initialised and scanning. The reply wrapper around the page's web view is what
// the tests call commands through and read answers from.
class HostileRepliesBle : public test::BluezMockTest {
protected:
    void SetUp() override {
        if (!world.openWorld()) GTEST_SKIP() << "no display";
        world.server.reply("/ble", test::CannedReply::html(test::kHostileReplyPage));
        // BlueZ and its adapter have to exist before the page's BLinitManager asks for the
        // adapter's state.
        ASSERT_TRUE(startBluez());
        mock->addAdapter();
        page = world.showPage(world.server.url("/ble"));
        ASSERT_TRUE(world.waitLoaded(*page, world.server.url("/ble")));
        replies = std::make_unique<test::HostileReplyPage>(page->activeWebView());
        // The adapter's state, then scanning.
        replies->call(false, "BLinitManager", "got");
        ASSERT_TRUE(replies->waitCallCount(1));
        replies->call(false, "BLscan", "got");
        ASSERT_TRUE(replies->waitCallCount(2));
        // The tests add devices only after this and then wait on peripheralCount, so scanning must
        // already be on. The check compares the singleton's status text exactly.
        ASSERT_TRUE(test::runUntil([] { return Kble::sharedObject().isScanning() == R"({"status":"ture"})"; }));
    }
    void TearDown() override {
        // Kble is a process-wide singleton that outlives each test, so its scan is stopped first.
        // The mock bus it talks to goes last.
        Kble::sharedObject().stopScan();
        replies.reset();
        page.reset();
        world.closeWorld();
        mock.reset();
    }
    // Calls a command and returns its one answer.
    std::string ask(const std::string& command, const std::string& body) {
        // The count taken before the call gives the index of this call's answer: with 2 earlier
        // answers it waits for 3 and reads index 2. Failures come back as marker strings, so the
        // caller's parse or comparison shows them.
        const size_t before = replies->callCount();
        replies->call(false, command, body);
        if (!replies->waitCallCount(before + 1)) return "(no answer)";
        std::vector<std::string> got = replies->callArguments(before);
        return got.size() == 1 ? got[0] : "(not one argument)";
    }

    test::PageWorld world;
    std::shared_ptr<HwOnePageViewController> page;
    std::unique_ptr<test::HostileReplyPage> replies;
};

// Builds a distinct device address from i's high and low bytes. For example, i = 300 gives
// "10:20:30:40:01:2C". Indexes stay distinct below 65536.
std::string addressOf(size_t i) {
    char text[32];
    std::snprintf(text, sizeof text, "10:20:30:40:%02X:%02X", static_cast<unsigned>(i / 256), static_cast<unsigned>(i % 256));
    return text;
}

}  // namespace

TEST_F(HostileRepliesBle, DeviceNamesFromBlueZ) {
    // D-Bus carries UTF-8 only: a name is always UTF-8.
    const std::vector<HostileValue> values = test::hostileUtf8Values();
    // Keyed by the uuid the mock derives from each address, so the checks below do not depend on
    // the order of records in the answer.
    std::map<std::string, std::string> expectedByUuid;
    for (size_t i = 0; i < values.size(); ++i) {
        mock->addDevice(addressOf(i), values[i].bytes);
        expectedByUuid[test::BluezGattMock::peripheralUuidOf(addressOf(i))] = withoutSpaces(values[i].bytes);
    }
    // Every device must be known to the singleton before the page asks, or the list would be
    // short.
    ASSERT_TRUE(test::runUntil([&] { return Kble::sharedObject().peripheralCount() == values.size(); }, 30s));

    const std::string answer = ask("BLgetPeripheral", "got");
    // With exceptions off, text that is not JSON parses to a discarded value, which is_object
    // rejects. The message then shows the first 300 characters of the answer.
    const json listed = json::parse(answer, nullptr, false);
    ASSERT_TRUE(listed.is_object()) << test::differenceOf("{...}", answer.substr(0, 300));
    std::map<std::string, std::string> names;
    // A record without "uuid" or "name" yields an empty string here.
    for (const auto& record : listed["peripherals"]) names[record.value("uuid", "")] = record.value("name", "");
    // A record lacking a uuid, or two records sharing one, leaves fewer map entries than devices
    // and fails here.
    ASSERT_EQ(names.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        const std::string uuid = test::BluezGattMock::peripheralUuidOf(addressOf(i));
        EXPECT_TRUE(names[uuid] == expectedByUuid[uuid]) << values[i].name << ": "
                                                         << test::differenceOf(expectedByUuid[uuid], names[uuid]);
    }

    // The same names through a retrieval of every device by its id.
    std::string ids;
    // The body lists every id followed by a comma and ends with the callback name, as in
    // "U0,U1,got".
    for (size_t i = 0; i < values.size(); ++i) ids += test::BluezGattMock::peripheralUuidOf(addressOf(i)) + ",";
    const std::string retrieved = ask("BLretrievePeripheral", ids + "got");
    const json again = json::parse(retrieved, nullptr, false);
    ASSERT_TRUE(again.is_object()) << test::differenceOf("{...}", retrieved.substr(0, 300));
    size_t found = 0;
    for (const auto& record : again["peripherals"]) {
        const std::string uuid = record.value("uuid", "");
        const std::string name = record.value("name", "");
        EXPECT_TRUE(name == expectedByUuid[uuid]) << uuid << ": " << test::differenceOf(expectedByUuid[uuid], name);
        ++found;
    }
    EXPECT_EQ(found, values.size());
    // Fence: one answer per call, none after.
    EXPECT_EQ(replies->callsBeforeFence(false), 4u);
    EXPECT_FALSE(replies->pwned());
}

TEST_F(HostileRepliesBle, ServiceUuidsFromBlueZ) {
    // BlueZ hands out a service's UUID as text; a device's odd one reaches
    // the page in capitals, without spaces, inside the JSON.
    const std::vector<HostileValue> values = test::hostileUtf8Values();
    const std::string address = "AA:BB:CC:00:11:33";
    const std::string device = mock->addDevice(address, "Sensor");
    std::vector<std::string> expected;
    for (size_t i = 0; i < values.size(); ++i) {
        mock->addService(device, "service" + std::to_string(1000 + i), values[i].bytes);
        std::string upper = withoutSpaces(values[i].bytes);
        // g_ascii_toupper changes only a to z, so the bytes of multibyte UTF-8 characters pass
        // through untouched.
        for (char& c : upper) c = static_cast<char>(g_ascii_toupper(c));
        expected.push_back(upper);
    }
    // Both lists are sorted because the order of services in the answer is not checked.
    std::sort(expected.begin(), expected.end());
    ASSERT_TRUE(test::runUntil([&] { return Kble::sharedObject().peripheralCount() == 1; }, 30s));
    const std::string uuid = test::BluezGattMock::peripheralUuidOf(address);
    ASSERT_EQ(ask("BLconnect", uuid + ",got"), R"({"status":"ture"})");
    // The connection state is polled separately before discovery is asked for.
    ASSERT_TRUE(test::runUntil([&] { return Kble::sharedObject().isConnected(uuid) == R"({"status":"ture"})"; }));
    const std::string answer = ask("BLdiscoverService", uuid + ",got");
    const json discovered = json::parse(answer, nullptr, false);
    ASSERT_TRUE(discovered.is_object()) << test::differenceOf("{...}", answer.substr(0, 300));
    std::vector<std::string> services;
    for (const auto& service : discovered["services"]) services.push_back(service.get<std::string>());
    std::sort(services.begin(), services.end());
    ASSERT_EQ(services.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(services[i] == expected[i]) << test::differenceOf(expected[i], services[i]);
    }
    // The fence runs before pwned, so that anything a value might have started has had its turn.
    test::pageFence(replies->view());
    EXPECT_FALSE(replies->pwned());
}

// The user-description descriptor (2901) starts with the single byte 'x'. Each feed replaces its
// Value property with the hostile bytes, then reads it through the page.
TEST_F(HostileRepliesBle, DescriptorTextFromTheDevice) {
    const std::string address = "AA:BB:CC:00:11:22";
    const std::string device = mock->addDevice(address, "Sensor");
    const std::string service = mock->addService(device, "service000a", test::bluetoothUuid("180d"));
    const std::string measurement =
        mock->addCharacteristic(service, "char000b", test::bluetoothUuid("2a37"), {"read", "notify"});
    const std::string description = mock->addDescriptor(measurement, "desc000d", test::bluetoothUuid("2901"), {'x'});
    ASSERT_TRUE(test::runUntil([&] { return Kble::sharedObject().peripheralCount() == 1; }, 30s));
    const std::string uuid = test::BluezGattMock::peripheralUuidOf(address);
    ASSERT_EQ(ask("BLconnect", uuid + ",got"), R"({"status":"ture"})");
    ASSERT_TRUE(test::runUntil([&] { return Kble::sharedObject().isConnected(uuid) == R"({"status":"ture"})"; }));
    ASSERT_EQ(ask("BLdiscoverService", uuid + ",got"), R"({"services":["180D"],"status":true})");

    test::HostilePath path;
    path.label = "BLreadValueForDescriptor with the device's user description";
    path.feed = [&](const HostileValue& value) {
        // Element size 1 for a byte array, so the bytes go over D-Bus as they are, including ones
        // that are not UTF-8.
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, value.bytes.data(), value.bytes.size(), 1);
        mock->updateProperty(description, "org.bluez.GattDescriptor1", "Value", bytes);
        replies->call(false, "BLreadValueForDescriptor", uuid + ",180D,2A37,2901,got");
    };
    path.expect = [](const HostileValue& value) -> std::optional<std::vector<std::string>> {
        // Keys appear in alphabetical order. For valid UTF-8 "a\"b c", the record ends with
        // ,"value":"a\"bc".
        std::string record = R"({"descriptor":{"characteristicUUID":"2A37","decode":false,"serviceUUID":"180D","uuid":"2901")";
        if (value.validUtf8) {
            json text = withoutSpaces(value.bytes);
            // dump escapes quotes, backslashes and control characters, so a line break inside a
            // value is expected as \n.
            record += ",\"value\":" + text.dump();
        } else {
            // Without text, the record loses both "decode" and "value".
            record = R"({"descriptor":{"characteristicUUID":"2A37","serviceUUID":"180D","uuid":"2901")";
        }
        return std::vector<std::string>{record + R"(},"status":true})"};
    };
    // All values go through here, including those that are not UTF-8.
    test::expectEveryValueArrives(*replies, test::hostileValues(), path);
}

TEST_F(HostileRepliesBle, DiscoveredCharacteristicsAndDescriptorsFromBlueZ) {
    // Characteristic ids and user descriptions as a device announces them,
    // all at once: every one reaches the page in the discovery answers.
    const std::vector<HostileValue> values = test::hostileValues();
    const std::string address = "AA:BB:CC:00:11:44";
    const std::string device = mock->addDevice(address, "Sensor");
    const std::string service = mock->addService(device, "service000a", test::bluetoothUuid("180d"));
    const std::string measurement =
        mock->addCharacteristic(service, "char000b", test::bluetoothUuid("2a37"), {"read"});
    std::vector<std::string> expectedIds = {"2A37"}, expectedTexts;
    for (size_t i = 0; i < values.size(); ++i) {
        // The description travels as raw bytes, so every value can be stored, including those that
        // are not UTF-8.
        mock->addDescriptor(measurement, "desc" + std::to_string(1000 + i), test::bluetoothUuid("2901"),
                            std::vector<uint8_t>(values[i].bytes.begin(), values[i].bytes.end()));
        // A description that is not UTF-8 is no text: its record has no value.
        if (values[i].validUtf8) expectedTexts.push_back(withoutSpaces(values[i].bytes));
        if (!values[i].validUtf8) continue;  // D-Bus names are UTF-8 only
        // Only values that are valid UTF-8 become characteristic uuids. For those, the page should
        // show them in capitals without spaces, next to 2A37.
        mock->addCharacteristic(service, "char" + std::to_string(2000 + i), values[i].bytes, {"read"});
        std::string upper = withoutSpaces(values[i].bytes);
        for (char& c : upper) c = static_cast<char>(g_ascii_toupper(c));
        expectedIds.push_back(upper);
    }
    std::sort(expectedIds.begin(), expectedIds.end());
    std::sort(expectedTexts.begin(), expectedTexts.end());
    ASSERT_TRUE(test::runUntil([&] { return Kble::sharedObject().peripheralCount() == 1; }, 30s));
    const std::string uuid = test::BluezGattMock::peripheralUuidOf(address);
    ASSERT_EQ(ask("BLconnect", uuid + ",got"), R"({"status":"ture"})");
    ASSERT_TRUE(test::runUntil([&] { return Kble::sharedObject().isConnected(uuid) == R"({"status":"ture"})"; }));
    ASSERT_EQ(ask("BLdiscoverService", uuid + ",got"), R"({"services":["180D"],"status":true})");

    // This command takes a JSON array as its body, unlike the comma-separated bodies of the
    // others.
    const std::string characteristics = ask("BLdiscoverCharacteristics", "[\"" + uuid + "\",\"180D\",\"got\"]");
    const json listed = json::parse(characteristics, nullptr, false);
    ASSERT_TRUE(listed.is_array()) << test::differenceOf("[...]", characteristics.substr(0, 300));
    std::vector<std::string> ids;
    // A record without "uuid" adds an empty string, which then fails the comparison.
    for (const auto& record : listed) ids.push_back(record.value("uuid", ""));
    std::sort(ids.begin(), ids.end());
    ASSERT_EQ(ids.size(), expectedIds.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_TRUE(ids[i] == expectedIds[i]) << test::differenceOf(expectedIds[i], ids[i]);
    }

    const std::string descriptors = ask("BLdiscoverDescriptorsForCharacteristic", uuid + ",180D,2A37,got");
    const json found = json::parse(descriptors, nullptr, false);
    ASSERT_TRUE(found.is_object()) << test::differenceOf("{...}", descriptors.substr(0, 300));
    std::vector<std::string> texts;
    size_t records = 0;
    // Every record is counted, but only those with a value add a text.
    for (const auto& record : found["descriptors"]) {
        ++records;
        if (record.contains("value")) texts.push_back(record["value"].get<std::string>());
    }
    // The count of records includes descriptions that have no text.
    EXPECT_EQ(records, values.size());
    std::sort(texts.begin(), texts.end());
    ASSERT_EQ(texts.size(), expectedTexts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_TRUE(texts[i] == expectedTexts[i]) << test::differenceOf(expectedTexts[i], texts[i]);
    }
    // Discovery answers are checked first, then the fence and pwned make sure no announced value
    // ran anything in the page.
    test::pageFence(replies->view());
    EXPECT_FALSE(replies->pwned());
}
