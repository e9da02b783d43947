// The application delegate's system callbacks: the device token, remote
// notifications and URLs opened by other apps, with the push services and the
// vendor SDKs they reach.
#include "app/app_delegate.h"
#include "app/system_callbacks.h"
#include "platform/remote_notifications.h"
#include "platform/sdk/sdks.h"
#include "platform/user_defaults.h"
#include "services/ge_tui_tool.h"

#include "support/loopback_server.h"
#include "support/main_loop.h"
#include "support/temp_folder.h"
#include "support/widget_render.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// Fixture that gives each test a newly built shared delegate, with the recording notification
// source installed. TearDown clears every piece of shared state the tests touch (the window, the
// delegate, the push tool, the HTTP session and the registration base variable) so that no test
// leaks into the next.
class SystemCallbacks : public ::testing::Test {
protected:
    void SetUp() override {
        // Reset comes before shared() so the delegate is built again for this test, and `remote`
        // is installed afterwards so its deliveries reach that delegate.
        AppDelegate::resetShared();
        AppDelegate::shared();  // the receiver of the system's answers
        installRemoteNotifications(&remote);
    }
    void TearDown() override {
        AppDelegate& app = AppDelegate::shared();
        // The window is destroyed through the delegate before resetShared drops the delegate.
        if (app.window) gtk_window_destroy(app.window);
        AppDelegate::resetShared();
        GeTuiTool::resetShared();
        // Installing nullptr brings back the desktop implementation, which
        // StartUpOnTheDesktopReachesTheFailurePath relies on.
        installRemoteNotifications(nullptr);
        http::resetSession();
        g_unsetenv("VELMORA_REGISTRATION_BASE");
    }
    void writeConfig(const std::string& body) {
        // Every config carries appsid 100, which the registration request later sends as appid;
        // `body` adds more <string> entries inside the same resources element.
        sandbox.writeBundleFile("strings.xml", "<resources><string name=\"appsid\">100</string>" + body + "</resources>");
    }
    // Hooks that record what the callbacks hand on.
    void recordHooks() {
        AppDelegate& app = AppDelegate::shared();
        // Each hook appends a readable call text to `calls`, so tests can compare order and
        // arguments as strings. A byte token is formatted with deviceTokenText, so {0x01, 0xab}
        // gives "registerDeviceToken(01ab)", and a bool is written as 0 or 1.
        app.pushServices.registerDevice = [this](const std::string& t) { calls.push_back("registerDevice(" + t + ")"); };
        app.pushServices.installStatistics = [this](const std::string& t) {
            calls.push_back("installStatistics(" + t + ")");
        };
        app.pushServices.registerDeviceToken = [this](const std::vector<uint8_t>& t) {
            calls.push_back("registerDeviceToken(" + deviceTokenText(t) + ")");
        };
        app.pushServices.setAutoAlertView = [this](bool on) { calls.push_back(on ? "setAutoAlertView(1)" : "setAutoAlertView(0)"); };
        app.pushServices.didReceiveRemoteNotification = [this](const nlohmann::json& n) {
            calls.push_back("didReceiveRemoteNotification(" + n.dump() + ")");
        };
        app.services.showCustomAlertViewWithUserInfo = [this](const nlohmann::json& n) {
            calls.push_back("showCustomAlertViewWithUserInfo(" + n.dump() + ")");
        };
    }

    // Bundle folder that writeConfig writes strings.xml into.
    test::AppSandbox sandbox;
    // Records every vendor SDK call in sdks.log; tests read its counts, texts and arguments.
    sdk::RecordingSdks sdks;
    // Acts as the system: its deliver* methods invoke the delegate's callbacks, and its own
    // `calls` lists what the delegate asks of the system.
    RecordingRemoteNotifications remote;
    // Filled only by the hooks from recordHooks.
    std::vector<std::string> calls;
};

}  // namespace

TEST_F(SystemCallbacks, TokenText) {
    // Lowercase hex with two digits per byte and leading zeros kept, so 0x00 gives "00"; no bytes
    // give the empty text.
    const std::pair<std::vector<uint8_t>, std::string> cases[] = {
        {{0x01, 0xab}, "01ab"},
        {{}, ""},
        {{0x00, 0xff, 0x10, 0x9a}, "00ff109a"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(deviceTokenText(bytes), text);
}

// Runs twice: the third service, registerDeviceToken, is called only when IOSPushAppkey has text,
// so an empty element counts the same as a missing key. The order is always registerDevice, then
// installStatistics, then the second push service.
TEST_F(SystemCallbacks, TokenGoesToBothPushServicesAndTheRegistration) {
    for (bool secondKey : {false, true}) {
        SCOPED_TRACE(secondKey ? "IOSPushAppkey set" : "IOSPushAppkey empty");
        calls.clear();
        writeConfig(secondKey ? "<string name=\"IOSPushAppkey\">k2</string>" : "<string name=\"IOSPushAppkey\"></string>");
        recordHooks();
        remote.deliverToken({0x01, 0xab});
        std::vector<std::string> expected = {"registerDevice(01ab)", "installStatistics(01ab)"};
        if (secondKey) expected.push_back("registerDeviceToken(01ab)");
        EXPECT_EQ(calls, expected);
    }
    calls.clear();
    // On failure the empty text goes only to registerDevice; statistics and the second service are
    // not called.
    remote.deliverFailure("no service");
    EXPECT_EQ(calls, std::vector<std::string>{"registerDevice()"});

    // Settings registered: ask again for remote notifications.
    remote.deliverSettings({7, {}});
    // Any settings answer leads to exactly one new request for remote notifications.
    EXPECT_EQ(remote.calls, std::vector<std::string>{"registerForRemoteNotifications"});
}

TEST_F(SystemCallbacks, TokenReachesTheRealServices) {
    test::LoopbackServer server;
    // Points the registration HTTP call at the loopback server instead of the real backend;
    // TearDown unsets the variable.
    g_setenv("VELMORA_REGISTRATION_BASE", server.baseUrl().c_str(), TRUE);
    // A canned JSON reply lets the request complete.
    server.reply("/rest/portek/1.0/AddDeviceInfo.aspx", test::CannedReply::json("{}"));
    for (bool secondKey : {false, true}) {
        SCOPED_TRACE(secondKey ? "IOSPushAppkey set" : "IOSPushAppkey empty");
        sdks.log.clear();
        server.clearRequests();
        writeConfig(std::string(secondKey ? "<string name=\"IOSPushAppkey\">k2</string>" : "") +
                    "<string name=\"AppID\">g</string>");
        GeTuiTool::resetShared();
        // The push tool is restarted for each pass so it starts under the config just written.
        GeTuiTool::shareTool().startSdk();
        remote.deliverToken({0x01, 0xab});
        // The POST is sent asynchronously, so the test waits for it instead of checking straight
        // after deliverToken.
        ASSERT_TRUE(server.waitForRequests(1));
        EXPECT_EQ(server.lastRequest().target(), "/rest/portek/1.0/AddDeviceInfo.aspx");
        EXPECT_EQ(server.lastRequest().form.at("deviceid"), "01ab");
        // appid is the appsid from strings.xml (100), not the AppID entry "g".
        EXPECT_EQ(server.lastRequest().form.at("appid"), "100");
        EXPECT_EQ(sdks.log.count("firstpush.registerDeviceToken"), 1u);
        EXPECT_EQ(sdks.log.count("secondpush.registerDeviceToken"), secondKey ? 1u : 0u);
    }
    sdks.log.clear();
    remote.deliverFailure("no service");
    // A failure reaches only the first push SDK, with an empty token.
    ASSERT_EQ(sdks.log.texts(), std::vector<std::string>{"firstpush.registerDeviceToken()"});
}

// Every notification answers NewData. A top-level "d" key picks the second service path: auto
// alerts are turned off and the notification is passed on and shown, while APNS stays as it was.
// Any other notification clears local notifications and the badge, and then stores a string
// "payload" under APNS or removes the key.
TEST_F(SystemCallbacks, NotificationRouting) {
    struct Case {
        const char* name;
        nlohmann::json notification;
        bool secondService;
        std::optional<std::string> apns;  // afterwards; "old" was stored before
        std::optional<std::string> saved;  // as read back from the file
    };
    // "d" wins even when a payload is present; content-available without an alert still stores; a
    // missing aps still stores; bytes that are not UTF-8 reach the stored text in the replaced
    // form given in the case.
    const Case cases[] = {
        {"d present", {{"aps", {{"alert", "x"}}}, {"d", "u1"}, {"payload", "T"}}, true, "old", "old"},
        {"payload", {{"aps", {{"content-available", 1}}}, {"payload", "T"}}, false, "T", "T"},
        {"no payload", {{"aps", {{"alert", "x"}}}}, false, std::nullopt, std::nullopt},
        {"payload not a text", {{"aps", {{"alert", "x"}}}, {"payload", {{"a", 1}}}}, false, std::nullopt, std::nullopt},
        {"aps absent", {{"payload", "T2"}}, false, "T2", "T2"},
        {"bytes that are not UTF-8", {{"aps", {{"alert", "\xff"}}}, {"payload", "T\xfe"}}, false, "T\xef\xbf\xbd",
         "T\xef\xbf\xbd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        remote.calls.clear();
        recordHooks();
        // The seed value lets the test tell an untouched key ("old") from one that was overwritten
        // or removed.
        UserDefaults::standard().setString("APNS", "old");
        std::optional<FetchResult> result = remote.deliverNotification(c.notification);
        // The fetch result the delegate hands back must be NewData in every case, whichever path
        // runs.
        EXPECT_EQ(result, FetchResult::NewData);
        if (c.secondService) {
            EXPECT_EQ(calls, (std::vector<std::string>{"setAutoAlertView(0)",
                                                       "didReceiveRemoteNotification(" + c.notification.dump() + ")",
                                                       "showCustomAlertViewWithUserInfo(" + c.notification.dump() + ")"}));
            EXPECT_TRUE(remote.calls.empty()) << "no badge change";
        } else {
            EXPECT_TRUE(calls.empty());
            EXPECT_EQ(remote.calls, (std::vector<std::string>{"cancelAllLocalNotifications",
                                                              "setApplicationIconBadgeNumber(0)"}));
        }
        // std::nullopt means the key is removed, not set to an empty string.
        EXPECT_EQ(UserDefaults::standard().stringForKey("APNS"), c.apns);
        // A second UserDefaults over the same file reads from disk, so the change has to be
        // written at once and not only kept in memory.
        EXPECT_EQ(UserDefaults(UserDefaults::standard().file()).stringForKey("APNS"), c.saved) << "saved at once";
    }
}

// The host "safepay", matched with its case, goes only to the payment SDK and answers true
// whatever the other flags are. Any other URL is offered in the order sharing, WeChat, QQ, social
// network, and the offering stops at the first SDK that takes it; the answer is whether one did.
// For example, with sharing false and WeChat true only those two are offered.
TEST_F(SystemCallbacks, UrlRouting) {
    struct Case {
        const char* name;
        std::string url;
        bool sharing, weChat, qq, social;  // which SDKs take it
        std::vector<std::string> offered;
        bool answer;
    };
    const Case cases[] = {
        {"safepay", "app://safepay/?a=1", true, true, true, true, {"alipay"}, true},
        {"SafePay", "app://SafePay/x?y=%41", false, false, false, false, {"sharing", "wechat", "qq", "socialnetwork"},
         false},
        {"sharing takes it", "app://oauth/x", true, true, true, true, {"sharing"}, true},
        {"WeChat takes it", "wx1://pay/?ret=0", false, true, true, true, {"sharing", "wechat"}, true},
        {"QQ takes it", "tencent1://qzapp", false, false, true, true, {"sharing", "wechat", "qq"}, true},
        {"social network yes", "fb1://x", false, false, false, true, {"sharing", "wechat", "qq", "socialnetwork"},
         true},
        {"social network no", "fb1://x", false, false, false, false, {"sharing", "wechat", "qq", "socialnetwork"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sdks.log.clear();
        sdks.sharing.handlesURLs = c.sharing;
        sdks.weChat.handlesURLs = c.weChat;
        sdks.qq.handlesURLs = c.qq;
        sdks.socialNetwork.handlesURLs = c.social;
        EXPECT_EQ(AppDelegate::shared().openURL(c.url, ""), c.answer);
        std::vector<std::string> offered;
        for (const sdk::SdkCall& call : sdks.log.calls()) {
            offered.push_back(call.sdk);
            // No SDK gets a decoded or normalised URL; "%41" reaches them as written.
            EXPECT_EQ(call.arguments.at(0), c.url) << "the URL exactly as it came";
        }
        EXPECT_EQ(offered, c.offered);
    }
}

// The host comes back with its case kept; userinfo and port are dropped, and it ends at '/', '?'
// or '#'. Without "//", or with an empty authority, the host is empty, and IPv6 brackets stay.
TEST_F(SystemCallbacks, HostAsWritten) {
    const std::pair<const char*, const char*> cases[] = {
        {"app://safepay/?a=1", "safepay"}, {"app://SafePay/x", "SafePay"}, {"app://u:p@safepay:80/x", "safepay"},
        {"app://safepay?x", "safepay"},     {"app://safepay#f", "safepay"}, {"app:safepay", ""},
        {"app:///safepay", ""},             {"app://[::1]:8/x", "[::1]"},
    };
    for (const auto& [url, host] : cases) EXPECT_EQ(hostAsWritten(url), host) << url;
}

TEST_F(SystemCallbacks, AlipayResultIsOnlyLogged) {
    sdks.alipay.urlResult = sdk::AlipayResult{{"resultStatus", "9000"}};
    // The source application "other.app" does not change the routing; the answer is true and the
    // only call is the payment one.
    EXPECT_TRUE(AppDelegate::shared().openURL("app://safepay/?r=1", "other.app"));
    EXPECT_EQ(sdks.log.texts(), std::vector<std::string>{"alipay.processOrderWithPaymentResult(app://safepay/?r=1)"});

    // The payment code may put its own parties in the offering.
    std::vector<std::string> got;
    // Replaces the WeChat step of the offering; its true answer becomes openURL's answer, and it
    // receives the URL unchanged.
    AppDelegate::shared().openedUrlTargets.weChat = [&](const std::string& url) {
        got.push_back(url);
        return true;
    };
    EXPECT_TRUE(AppDelegate::shared().openURL("wx1://pay", ""));
    EXPECT_EQ(got, std::vector<std::string>{"wx1://pay"});
}

TEST_F(SystemCallbacks, StartUpOnTheDesktopReachesTheFailurePath) {
    if (!test::ensureGtk()) GTEST_SKIP() << "no display";
    // Puts back the default implementation, whose registration fails on the desktop.
    installRemoteNotifications(nullptr);  // the desktop implementation
    writeConfig("<string name=\"AppID\">g</string>");
    AppDelegate::resetShared();
    AppDelegate& app = AppDelegate::shared();
    // Only the first push service runs for real here.
    for (auto* hook : {&app.services.registerSharingPlatforms, &app.services.initOther, &app.services.launchImageAd,
                       &app.services.prepLoading, &app.services.checkTimeOut}) {
        *hook = [] {};
    }
    GeTuiTool::resetShared();
    app.didFinishLaunching(nullptr);
    // The failure is delivered later through the main loop, so none has arrived when
    // didFinishLaunching returns.
    EXPECT_FALSE(sdks.log.contains("firstpush.registerDeviceToken")) << "answered later, not inside the call";
    // The registration fails, and so does the one asked again once the
    // notification settings are registered.
    ASSERT_TRUE(test::runUntil([&] { return sdks.log.count("firstpush.registerDeviceToken") == 2; }));
    for (const sdk::SdkCall& call : sdks.log.calls()) {
        if (call.name() == "firstpush.registerDeviceToken") {
            // Each failure passes an empty token to the first push SDK.
            EXPECT_EQ(call.arguments, std::vector<std::string>{""});
        }
    }
}
