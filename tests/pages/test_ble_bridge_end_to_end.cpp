// The Bluetooth LE commands end to end: a page on a real web view drives the
// central through the script bridge against a dbusmock BlueZ with GATT on a
// private system bus, and checks every reply it gets.
#include "pages/hw_one_page_view_controller.h"
#include "plugin/kble.h"
#include "support/bluez_gatt_mock.h"
#include "support/main_loop.h"
#include "support/page_world.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace velmora;
using namespace std::chrono_literals;
using nlohmann::json;
using test::runJs;

namespace {

// Each reply function listed stores String(v) under its own name in window.replies, so the test
// can count replies per function. call() posts the body to the message handler named after the
// command.
const char* kPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>
<script>
window.replies = {};
function keep(name) { return function(v) { (window.replies[name] = window.replies[name] || []).push(String(v)); }; }
['onInit', 'onScan', 'onScanning', 'onPeripherals', 'onConnect', 'onConnected', 'onServices', 'onChars',
 'onNotify', 'onRead', 'onWrite', 'onRetrieve', 'onRetrieveConnected', 'onStop'].forEach(function(n) { window[n] = keep(n); });
function call(name, body) { window.webkit.messageHandlers[name].postMessage(body); }
</script>ready</body></html>)";

const std::string kHeartRate = "AA:BB:CC:00:11:22";
// A name with quotes, a backslash and script tags, used to check that a peripheral name reaches
// the page as data and is never run.
const std::string kOddName = "a \"b\" \\c </script><script>window.injected=1</script>";

class BleBridgeEndToEnd : public test::BluezMockTest {
protected:
    // Skips when there is no display, then serves the page at /ble and starts the BlueZ mock with
    // an adapter before the test body runs.
    void SetUp() override {
        if (!world.openWorld()) GTEST_SKIP() << "no display";
        world.server.reply("/ble", test::CannedReply::html(kPage));
        ASSERT_TRUE(startBluez());
        mock->addAdapter();
    }
    // Scanning is stopped on the shared central first, because that object outlives each test. The
    // page is released before the world closes, and the mock goes last.
    void TearDown() override {
        Kble::sharedObject().stopScan();
        page.reset();
        world.closeWorld();
        mock.reset();
    }

    WebKitWebView* open() {
        page = world.showPage(world.server.url("/ble"));
        EXPECT_TRUE(world.waitLoaded(*page, world.server.url("/ble")));
        return page->activeWebView();
    }
    // Reads one function's replies back as JSON. A failed parse or a function with no replies yet
    // gives an empty list.
    static std::vector<std::string> replies(WebKitWebView* view, const std::string& name) {
        auto parsed = json::parse(runJs(view, "JSON.stringify(window.replies['" + name + "'] || [])"), nullptr, false);
        std::vector<std::string> out;
        if (parsed.is_array()) {
            for (const auto& r : parsed) out.push_back(r.get<std::string>());
        }
        return out;
    }
    // Sends one call and waits for its function's next reply.
    static std::string ask(WebKitWebView* view, const std::string& command, const std::string& body,
                           const std::string& function) {
        // Counting first lets ask return the reply to this call even when earlier calls already
        // filled the list. A timeout after 20 seconds returns "(no reply)", which fails any
        // comparison.
        const size_t before = replies(view, function).size();
        runJs(view, "call('" + command + "', " + json(body).dump() + ")");
        test::runUntil([&] { return replies(view, function).size() > before; }, 20s);
        std::vector<std::string> got = replies(view, function);
        return got.size() > before ? got[before] : "(no reply)";
    }

    test::PageWorld world;
    std::shared_ptr<HwOnePageViewController> page;
};

}  // namespace

TEST_F(BleBridgeEndToEnd, APageFindsConnectsAndUsesAPeripheral) {
    WebKitWebView* view = open();
    ASSERT_EQ(page->engine(), WebEngine::Modern);
    EXPECT_EQ(ask(view, "BLinitManager", "onInit", "onInit"), R"({"state":"poweredOn"})");
    EXPECT_EQ(ask(view, "BLscan", "onScan", "onScan"), R"({"status":"ture"})");
    // The onScan reply can arrive before the central reports that it is scanning, so the test
    // waits for that state before asking.
    ASSERT_TRUE(test::runUntil([] { return Kble::sharedObject().isScanning() == R"({"status":"ture"})"; }));
    EXPECT_EQ(ask(view, "BLisScanning", "onScanning", "onScanning"), R"({"status":"ture"})");

    const std::string device = mock->addDevice(kHeartRate, "Heart Rate");
    const std::string service = mock->addService(device, "service000a", test::bluetoothUuid("180d"));
    const std::string measurement =
        mock->addCharacteristic(service, "char000b", test::bluetoothUuid("2a37"), {"read", "notify"});
    const std::string odd = mock->addDevice("11:22:33:44:55:66", kOddName);
    // Both devices must be seen by the central before the list is requested, or the list could
    // hold only one.
    ASSERT_TRUE(test::runUntil([] { return Kble::sharedObject().peripheralCount() == 2; }));

    const std::string uuid = test::BluezGattMock::peripheralUuidOf(kHeartRate);
    const json listed = json::parse(ask(view, "BLgetPeripheral", "onPeripherals", "onPeripherals"), nullptr, false);
    ASSERT_TRUE(listed.is_object());
    std::map<std::string, std::string> names;
    // Keyed by uuid, so the order of the list does not matter. Names come back with their spaces
    // removed, so "Heart Rate" is expected as "HeartRate".
    for (const auto& record : listed["peripherals"]) names[record["uuid"]] = record.value("name", "");
    EXPECT_EQ(names[uuid], "HeartRate");
    EXPECT_EQ(names[test::BluezGattMock::peripheralUuidOf("11:22:33:44:55:66")],
              "a\"b\"\\c</script><script>window.injected=1</script>");
    // Undefined means the script tags inside the odd name were not run.
    EXPECT_EQ(runJs(view, "String(window.injected)"), "undefined");

    // The id percent-encoded, as a page may send it.
    std::string encoded;
    // Each "-" becomes "%2D", so for example "ab-cd" is sent as "ab%2Dcd". The connect reply must
    // still name the plain uuid's peripheral.
    for (char c : uuid) encoded += c == '-' ? std::string("%2D") : std::string(1, c);
    EXPECT_EQ(ask(view, "BLconnect", encoded + ",onConnect", "onConnect"), R"({"status":"ture"})");
    ASSERT_TRUE(test::runUntil([&] { return Kble::sharedObject().isConnected(uuid) == R"({"status":"ture"})"; }));
    EXPECT_EQ(ask(view, "BLisConnected", uuid + ",onConnected", "onConnected"), R"({"status":"ture"})");

    EXPECT_EQ(ask(view, "BLdiscoverService", uuid + ",onServices", "onServices"),
              R"({"services":["180D"],"status":true})");
    // This command takes a JSON array body, unlike the comma-separated bodies of the others.
    EXPECT_EQ(ask(view, "BLdiscoverCharacteristics", "[\"" + uuid + "\",\"180D\",\"onChars\"]", "onChars"),
              R"([{"properties":"broadcast","serviceUUID":"180D","uuid":"2A37"}])");

    // Not sent through ask, because its reply comes only with a notification. The test first waits
    // until the mock records one StartNotify, so the value is not sent before the subscription
    // exists.
    runJs(view, "call('BLsetNotify', '" + uuid + ",180D,2A37,onNotify')");
    ASSERT_TRUE(test::runUntil([&] { return mock->calls(measurement, "StartNotify").size() == 1; }));
    // The bytes 0x00 0x48 are expected on the page as the hex text "0048".
    mock->notify(measurement, {0x00, 0x48});
    ASSERT_TRUE(test::runUntil([&] { return replies(view, "onNotify").size() == 1; }));
    EXPECT_EQ(replies(view, "onNotify")[0],
              R"({"properties":"broadcast","serviceUUID":"180D","uuid":"2A37","value":"0048"})");

    mock->setReadValue(measurement, {0x00, 0x50});
    EXPECT_EQ(ask(view, "BLreadValueForCharacteristic", uuid + ",180D,2A37,onRead", "onRead"),
              R"({"properties":"broadcast","serviceUUID":"180D","uuid":"2A37","value":"0050"})");
    // The written value goes in percent-encoded. The test then checks that exactly one WriteValue
    // call reached the mock.
    EXPECT_EQ(ask(view, "BLwriteValueForCharacteristic", uuid + ",180D,2A37,0a%201B,onWrite", "onWrite"),
              R"({"characteristic":{"properties":"broadcast","serviceUUID":"180D","uuid":"2A37","value":"0050"},"status":true})");
    EXPECT_EQ(mock->calls(measurement, "WriteValue").size(), 1u);

    // An unknown "garbage" entry in the id list does not stop the known peripheral from being
    // returned.
    EXPECT_EQ(ask(view, "BLretrievePeripheral", "[\"" + uuid + "\",\"garbage\",\"onRetrieve\"]", "onRetrieve"),
              R"({"peripherals":[{"name":"HeartRate","rssi":-79,"services":["180D"],"uuid":")" + uuid + "\"}]}");
    EXPECT_EQ(ask(view, "BLretrieveConnectedPeripheral", "onRetrieveConnected", "onRetrieveConnected"), "(null)");
    EXPECT_EQ(ask(view, "BLstopScan", "onStop", "onStop"), "(null)");
    // Once scanning has stopped, the peripheral list answers "(null)".
    EXPECT_EQ(ask(view, "BLgetPeripheral", "onPeripherals", "onPeripherals"), "(null)");
    // No extra notify or read replies arrived during the later calls.
    EXPECT_EQ(replies(view, "onNotify").size(), 1u);
    EXPECT_EQ(replies(view, "onRead").size(), 1u);
    (void)odd;
}
