// The script bridge end to end on real web views: a page served from the
// loopback server calls commands through script-message handlers (modern
// engine) and "zqbridge:" navigations (legacy engine), and the replies reach
// its reply function unchanged, hostile text included.
#include "app/app_delegate.h"
#include "frame/navigation_controller.h"
#include "pages/hw_one_page_view_controller.h"
#include "platform/device_readings.h"
#include "platform/sdk/sdks.h"
#include "platform/user_defaults.h"
#include "support/log_capture.h"
#include "support/loopback_server.h"
#include "support/main_loop.h"
#include "support/page_world.h"
#include "support/temp_folder.h"
#include "support/widget_render.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

using test::kBridgeTestPage;

using test::runJs;

class BridgeEndToEnd : public ::testing::Test {
protected:
    // Skips when there is no display. The shared app delegate gets a fresh window and overlay, and
    // two device readings are replaced after the originals are saved for TearDown.
    void SetUp() override {
        if (!test::ensureGtk()) GTEST_SKIP() << "no display";
        AppDelegate::resetShared();
        server.reply("/bridge", test::CannedReply::html(kBridgeTestPage));
        window = GTK_WINDOW(gtk_window_new());
        GtkWidget* overlay = gtk_overlay_new();
        gtk_window_set_child(window, overlay);
        AppDelegate::shared().window = window;
        AppDelegate::shared().windowOverlay = GTK_OVERLAY(overlay);
        savedReadings = deviceReadings();
        // Reads the wifi member through this at each call, so a test can change it after SetUp, as
        // AbsentValueAndNumberBodies does.
        deviceReadings().wifiNetworkName = [this](ReadingAnswer answer) { answer(wifi); };
        deviceReadings().vendorIdentifier = [](const std::string&) { return std::optional<std::string>("0A1B2C3D-0000-4000-8000-000000000001"); };
    }
    void TearDown() override {
        deviceReadings() = savedReadings;
        nav.reset();
        if (window) gtk_window_destroy(window);
        AppDelegate::resetShared();
    }

    std::shared_ptr<HwOnePageViewController> open(bool legacy) {
        // A strings.xml with OldVersionWebView set to 1 gives the legacy engine, as the legacy
        // test asserts; "<r/>" leaves the page on the modern engine.
        sandbox.writeBundleFile("strings.xml", legacy ? "<r><string name=\"OldVersionWebView\">1</string></r>" : "<r/>");
        auto page = std::make_shared<HwOnePageViewController>();
        page->setCurrentUrlStr(server.url("/bridge"));
        nav = std::make_shared<CustomNavigationController>(page);
        gtk_overlay_set_child(AppDelegate::shared().windowOverlay, nav->view());
        gtk_window_present(window);
        nav->appear(false);
        // Done only when a view exists, has stopped loading and has a URI.
        EXPECT_TRUE(test::runUntil([&] {
            WebKitWebView* v = page->activeWebView();
            return v && !webkit_web_view_is_loading(v) && webkit_web_view_get_uri(v);
        }));
        return page;
    }

    // Polls window.replies for up to five seconds and returns the last list read, which may be
    // shorter than count, so callers compare what they get.
    std::vector<std::string> waitReplies(WebKitWebView* view, size_t count) {
        std::vector<std::string> replies;
        test::runUntil([&] {
            std::string text = runJs(view, "JSON.stringify(window.replies)");
            auto parsed = nlohmann::json::parse(text, nullptr, false);
            replies.clear();
            if (parsed.is_array()) for (const auto& r : parsed) replies.push_back(r.get<std::string>());
            return replies.size() >= count;
        }, 5s);
        return replies;
    }

    test::AppSandbox sandbox;
    test::LoopbackServer server;
    sdk::RecordingSdks sdks;
    GtkWindow* window = nullptr;
    std::shared_ptr<CustomNavigationController> nav;
    std::optional<std::string> wifi = std::string("Office WLAN");
    DeviceReadings savedReadings;
};

}  // namespace

TEST_F(BridgeEndToEnd, ModernEngineAnswersThroughTheReplyFunction) {
    auto page = open(false);
    ASSERT_EQ(page->engine(), WebEngine::Modern);
    WebKitWebView* view = page->activeWebView();
    UserDefaults::standard().setString("MYCLIENTID", "client-1");
    // Four commands in one script, with replies expected in call order. The reply sent to
    // 'app.reply' arrives with an "app:" prefix, unlike those sent to 'got'.
    runJs(view, "callModern('GetClientIDOfGetui', 'got'); callModern('GetWifiSsid', 'app.reply');"
                "callModern('GetDeviceInformation', 'got'); callModern('isWXAppInstalled', 'got');");
    auto replies = waitReplies(view, 4);
    EXPECT_EQ(replies, (std::vector<std::string>{"client-1", "app:Office WLAN", "0A1B2C3D-0000-4000-8000-000000000001", "0"}));
}

TEST_F(BridgeEndToEnd, HostileReplyValuesArriveUnchangedAndRunNothing) {
    auto page = open(false);
    WebKitWebView* view = page->activeWebView();
    // Holds quotes, a backslash, a line break, a carriage return, a closing script tag, a U+2028
    // and a quote-and-paren breakout.
    const std::string hostile = "it's \\ a \"test\"\nline2\r</script><script>window.pwned=1</script>\u2028end');window.pwned=1;//";
    UserDefaults::standard().setString("MYCLIENTID", hostile);
    runJs(view, "callModern('GetClientIDOfGetui', 'got');");
    auto replies = waitReplies(view, 1);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], hostile);
    EXPECT_EQ(runJs(view, "String(window.pwned)"), "undefined");

    // A reply function name that is not a dotted identifier is refused.
    runJs(view, "callModern('GetClientIDOfGetui', 'got);window.pwned=2;(');");
    // Fence: the same command after it answers; the refused one added nothing.
    runJs(view, "callModern('GetClientIDOfGetui', 'got');");
    // The refused call gives no reply, so the two replies are the earlier one and the one from the
    // fenced call.
    replies = waitReplies(view, 2);
    EXPECT_EQ(runJs(view, "String(window.pwned)"), "undefined");
    EXPECT_EQ(replies, (std::vector<std::string>{hostile, hostile}));
}

TEST_F(BridgeEndToEnd, AbsentValueAndNumberBodies) {
    auto page = open(false);
    WebKitWebView* view = page->activeWebView();
    wifi.reset();
    // Only GetWifiSsid answers, with "(null)" because wifi was reset; the number and object bodies
    // give nothing.
    runJs(view, "callModern('GetWifiSsid', 'got'); callModern('GetClientIDOfGetui', 42); callModern('GetClientIDOfGetui', {a:1});");
    auto replies = waitReplies(view, 1);
    EXPECT_EQ(replies, (std::vector<std::string>{"(null)"}));  // a number names no function; an object is dropped
}

TEST_F(BridgeEndToEnd, LegacyEngineTakesCallsFromNavigations) {
    auto page = open(true);
    ASSERT_EQ(page->engine(), WebEngine::Legacy);
    WebKitWebView* view = page->activeWebView();
    // A single quote checks the legacy reply path in the same way as the modern one.
    UserDefaults::standard().setString("MYCLIENTID", "a'b");
    runJs(view, "callLegacy('GetClientIDOfGetui', 'got');");
    auto replies = waitReplies(view, 1);
    ASSERT_EQ(replies, (std::vector<std::string>{"a'b"}));
    runJs(view, "callLegacy('GetWifiSsid', 'app.reply');");
    replies = waitReplies(view, 2);
    EXPECT_EQ(replies.back(), "app:Office WLAN");
    // Modern-only commands are refused on the legacy engine; the page stays.
    // Waiting for the refusal first: a legacy call is a navigation, and the
    // next one set before it started would replace it.
    test::LogCapture log;
    runJs(view, "callLegacy('isWXAppInstalled', 'got');");
    ASSERT_TRUE(test::runUntil([&] { return log.contains("\"isWXAppInstalled\" is not available in this page's engine"); }));
    // Fence: a legacy command after it answers; the refused one added nothing.
    runJs(view, "callLegacy('GetWifiSsid', 'app.reply');");
    replies = waitReplies(view, 3);
    EXPECT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies.back(), "app:Office WLAN");
    // After every navigation call the web view is still on the bridge page.
    EXPECT_EQ(webkit_web_view_get_uri(view), server.url("/bridge"));
}
