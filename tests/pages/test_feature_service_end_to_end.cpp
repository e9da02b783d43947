// The feature-service commands end to end: a page on a real web view calls
// GetBaseInfo, GpsState and NavigatorInfo through the script bridge, and the
// answers come from hostname1, UPower and GeoClue mocks on a private system
// bus.
#include "pages/hw_one_page_view_controller.h"
#include "platform/device_readings.h"
#include "plugin/location_record.h"
#include "support/log_capture.h"
#include "support/main_loop.h"
#include "support/page_world.h"
#include "support/private_system_bus.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace velmora;
using namespace std::chrono_literals;
using test::runJs;

namespace {

// Every answer a page callback receives is pushed as a string into window.replies, which replies()
// reads back. callModern posts through a WebKit message handler, and callLegacy navigates to a
// bridge address carrying the command name and its arguments.
const char* kPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>
<script>
window.replies = [];
window.got = function(v) { window.replies.push(String(v)); };
function callModern(name, body) { window.webkit.messageHandlers[name].postMessage(body); }
function callLegacy(name, args) { location.href = 'zqbridge:%23%23//' + name + '/?' + args; }
</script>ready</body></html>)";

// Spaces, double quotes and a backslash test two things at once: spaces are stripped, and the rest
// must survive JSON escaping.
const char* kHostName = "My \"Desk\" \\ top";

class FeatureServiceEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Before anything in the process opens the system bus.
        std::string error;
        if (!test::PrivateSystemBus::shared(&error)) suiteError = error;
    }

    void SetUp() override {
        ASSERT_TRUE(suiteError.empty()) << suiteError;
        if (!world.openWorld()) GTEST_SKIP() << "no display";
        world.server.reply("/services", test::CannedReply::html(kPage));
        // The device readings are copied so TearDown can restore them. vendorIdentifier returns
        // the uuid member, so a test can clear it; the Wi-Fi reading always answers the same name.
        saved = deviceReadings();
        deviceReadings().vendorIdentifier = [this](const std::string&) { return uuid; };
        deviceReadings().wifiNetworkName = [](ReadingAnswer answer) { answer("Office WLAN"); };
        LocationRecord::shared().reset();
    }
    void TearDown() override {
        deviceReadings() = saved;
        world.closeWorld();
    }

    void startServices() {
        hostname = test::startHostname1({{"PrettyHostname", kHostName}, {"Chassis", "laptop"}});
        ASSERT_TRUE(hostname->running()) << hostname->error;
        upower = std::make_unique<test::DbusMock>(std::vector<std::string>{"-t", "upower"}, "org.freedesktop.UPower");
        ASSERT_TRUE(upower->running()) << upower->error;
        // The display device is set up with 57 as its level, and the test later expects
        // "Charging,57" as the battery field.
        ASSERT_TRUE(test::setUpDisplayDevice(*upower, true, 1, 57)) << upower->error;
        geoclue = std::make_unique<test::DbusMock>(
            std::vector<std::string>{"-t", std::string(VELMORA_FIXTURES) + "/dbusmock/geoclue2.py"},
            "org.freedesktop.GeoClue2");
        ASSERT_TRUE(geoclue->running()) << geoclue->error;
    }

    // Like the engine switch in SetUp, the bundle file must exist before showPage opens the page.
    WebKitWebView* open(bool legacy) {
        world.sandbox.writeBundleFile("strings.xml",
                                      legacy ? "<r><string name=\"OldVersionWebView\">1</string></r>" : "<r/>");
        page = world.showPage(world.server.url("/services"));
        EXPECT_TRUE(world.waitLoaded(*page, world.server.url("/services")));
        return page->activeWebView();
    }

    // Parses with exceptions off; text that is not a JSON array yields no replies instead of
    // throwing.
    static std::vector<std::string> replies(WebKitWebView* view) {
        auto parsed = nlohmann::json::parse(runJs(view, "JSON.stringify(window.replies)"), nullptr, false);
        std::vector<std::string> out;
        if (parsed.is_array()) {
            for (const auto& r : parsed) out.push_back(r.get<std::string>());
        }
        return out;
    }
    // Waits up to 20 s for at least count replies but returns whatever has arrived, so callers
    // assert the size themselves.
    static std::vector<std::string> waitReplies(WebKitWebView* view, size_t count) {
        test::runUntil([&] { return replies(view).size() >= count; }, 20s);
        return replies(view);
    }

    static inline std::string suiteError;
    test::PageWorld world;
    std::shared_ptr<HwOnePageViewController> page;
    std::unique_ptr<test::DbusMock> hostname, upower, geoclue;
    std::optional<std::string> uuid = std::string("0A1B2C3D-0000-4000-8000-000000000001");
    DeviceReadings saved;
};

// ordered_json keeps keys in the order they appear in the text, so this checks the order the page
// was sent.
std::vector<std::string> keysOf(const nlohmann::ordered_json& object) {
    std::vector<std::string> keys;
    for (auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

}  // namespace

TEST_F(FeatureServiceEndToEnd, GetBaseInfoReachesThePageStrippedInKeyOrder) {
    startServices();
    WebKitWebView* view = open(false);
    ASSERT_EQ(page->engine(), WebEngine::Modern);
    runJs(view, "callModern('GetBaseInfo', 'got')");
    std::vector<std::string> got = waitReplies(view, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].find_first_of(" \n"), std::string::npos) << got[0];
    auto info = nlohmann::ordered_json::parse(got[0], nullptr, false);
    ASSERT_TRUE(info.is_object()) << got[0];
    EXPECT_EQ(keysOf(info), (std::vector<std::string>{"name", "type", "version", "device", "uuid", "battery"}));
    // Spaces go, the quote and the backslash stay properly escaped.
    EXPECT_EQ(info["name"], "My\"Desk\"\\top");
    EXPECT_EQ(info["type"], "laptop");
    EXPECT_EQ(info["uuid"], "0A1B2C3D-0000-4000-8000-000000000001");
    EXPECT_EQ(info["battery"], "Charging,57");

    // Without a machine id the answer ends after "device".
    uuid.reset();
    runJs(view, "callModern('GetBaseInfo', 'got')");
    got = waitReplies(view, 2);
    ASSERT_EQ(got.size(), 2u);
    auto locked = nlohmann::ordered_json::parse(got[1], nullptr, false);
    EXPECT_EQ(keysOf(locked), (std::vector<std::string>{"name", "type", "version", "device"}));
}

TEST_F(FeatureServiceEndToEnd, GpsStateAndNavigatorInfoAnswer) {
    startServices();
    WebKitWebView* view = open(false);
    runJs(view, "callModern('GpsState', 'got')");
    EXPECT_EQ(waitReplies(view, 1), std::vector<std::string>{R"({"gps":"true"})"});
    // The reply lands in got, so the callback name comes from the second comma-separated field
    // here.
    runJs(view, "callModern('NavigatorInfo', 'first,got')");
    std::vector<std::string> got = waitReplies(view, 2);
    ASSERT_EQ(got.size(), 2u);
    auto apps = nlohmann::ordered_json::parse(got[1], nullptr, false);
    EXPECT_EQ(keysOf(apps), (std::vector<std::string>{"bMap", "aMap", "gMap"})) << got[1];
    for (const auto& [key, word] : apps.items()) EXPECT_TRUE(word == "ture" || word == "false") << key;
}

TEST_F(FeatureServiceEndToEnd, TheLegacyEngineAnswersNoneOfThem) {
    startServices();
    WebKitWebView* view = open(true);
    ASSERT_EQ(page->engine(), WebEngine::Legacy);
    // Capture starts before the first call, so no refusal line can be missed.
    test::LogCapture log;
    const std::vector<std::string> refused = {"GetBaseInfo", "GpsState", "NavigatorInfo"};
    // One call at a time: a legacy call is a navigation, and a page that sets
    // location.href again before the last one started replaces it in WebKit.
    // Each is refused at its dispatch, before any handler ran: no device
    // reading started, so no answer of theirs can come later.
    for (const std::string& command : refused) {
        runJs(view, "callLegacy('" + command + "', 'got')");
        EXPECT_TRUE(test::runUntil([&] {
            return log.contains("\"" + command + "\" is not available in this page's engine");
        })) << command << " was not refused at its dispatch";
    }
    // A legacy command after them answers.
    runJs(view, "callLegacy('GetWifiSsid', 'got')");
    waitReplies(view, 1);
    // Once the page is fenced, the replies must hold only the Wi-Fi answer, so no refused command
    // answered late.
    test::pageFence(view);
    EXPECT_EQ(replies(view), std::vector<std::string>{"Office WLAN"});
}
