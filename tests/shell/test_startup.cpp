// The start-up sequence: its order across the vendor SDKs and the services,
// its configuration branches, and the configuration it reads before the app
// id of this launch is stored.
#include "app/app_delegate.h"
#include "frame/drawer_controller.h"
#include "frame/navigation_controller.h"
#include "pages/hw_one_page_view_controller.h"
#include "platform/sdk/sdks.h"
#include "support/loopback_server.h"
#include "support/main_loop.h"
#include "support/temp_folder.h"
#include "support/widget_render.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace velmora;
using velmora::test::AppSandbox;

namespace {

// Builds a strings resource with one string element per pair, in the given order, and escapes
// neither keys nor values. For example, {{"appsid","42"}} yields a resources element holding a
// single string named appsid with text 42, and an empty list yields an empty resources element.
std::string stringsXml(const std::vector<std::pair<std::string, std::string>>& values) {
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<resources>\n";
    for (const auto& [k, v] : values) out += "\t<string name=\"" + k + "\">" + v + "</string>\n";
    return out + "</resources>\n";
}

class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a GTK display, the delegate cannot build its window, so the whole fixture is
        // skipped.
        if (!test::ensureGtk()) GTEST_SKIP() << "no display";
        server.reply("/page", test::CannedReply::html("<html><body>page</body></html>"));
        // One menu item pointing at the loopback server, so the root frame has a real page to
        // load.
        sandbox.writeBundleFile("myxml.xml", "<r><i name=\"Home\" weburl=\"" + server.url("/page") + "\"/></r>");
        // Resetting before the first shared() keeps a delegate left over from another test from
        // leaking into this one.
        AppDelegate::resetShared();
        AppDelegate& app = AppDelegate::shared();
        // The services record into the same log as the SDKs, so one list
        // shows the whole order.
        auto record = [this](const char* name) { return [this, name] { sdks.log.record("service", name); }; };
        app.services.registerSharingPlatforms = record("registerSharingPlatforms");
        // Besides logging its step, initOther stores the bundle's appsid as "myappsid", if there
        // is one. EarlyStepsReadThePreviousLaunchsConfiguration checks that the id is stored only
        // after the early steps have read the previous one.
        app.services.initOther = [this] {
            sdks.log.record("service", "initOther");
            if (auto id = StringsXML::getStringXmlBase().appsid()) UserDefaults::standard().setString("myappsid", *id);
        };
        app.services.initGeTui = record("initGeTui");
        app.services.launchImageAd = record("launchImageAd");
        app.services.prepLoading = record("prepLoading");
        app.services.checkTimeOut = record("checkTimeOut");
        // Only the key is logged; the JSON argument is ignored.
        app.services.initRegit = [this](const std::string& key, const nlohmann::json&) {
            sdks.log.record("service", "initRegit", {key});
        };
        // The notification is logged as its JSON dump, so a test can see exactly what the alert
        // was given.
        app.services.showCustomAlertViewWithUserInfo = [this](const nlohmann::json& n) {
            sdks.log.record("service", "showCustomAlertViewWithUserInfo", {n.dump()});
        };
    }
    void TearDown() override {
        AppDelegate& app = AppDelegate::shared();
        // The window is destroyed before the reset so no window of this test stays open into the
        // next.
        if (app.window) gtk_window_destroy(app.window);
        AppDelegate::resetShared();
    }

    // Logged calls in order, each as "sdk.method", for example "service.initOther".
    std::vector<std::string> names() const { return sdks.log.names(); }

    test::LoopbackServer server;
    AppSandbox sandbox;
    sdk::RecordingSdks sdks;
};

}  // namespace

TEST_F(Startup, RunsItsStepsInOrder) {
    sandbox.writeBundleFile("strings.xml", stringsXml({{"appsid", "42"}, {"GPSIOSAppKey", "gps"}, {"UMAppkey", "um"},
                                                       {"WX_APP_ID", "wx1"}, {"IOSPushAppkey", "push2"}}));
    nlohmann::json launch = {{"remoteNotification", {{"d", "x"}, {"url", "http://n/"}}}};
    AppDelegate::shared().didFinishLaunching(nullptr, launch);

    const std::vector<std::string> expected = {
        "speech.setLogLevel",           "speech.setShowsConsoleLog", "speech.setLogFolder",
        "speech.createUtility",         "location.startManager",     "analytics.setAppVersion",
        "analytics.startWithAppKey",    "analytics.updateOnlineConfig",
        "analytics.setOnlineConfigObserver",
        "service.registerSharingPlatforms", "service.initOther",     "service.initGeTui",
        "service.launchImageAd",        "service.prepLoading",       "service.checkTimeOut",
        "wechat.registerApp",           "service.initRegit",         "service.showCustomAlertViewWithUserInfo",
        "socialnetwork.launch",
    };
    // Page views start as the root frame comes on screen; the order of the
    // start-up's own steps is what counts here.
    std::vector<std::string> steps;
    // Page-view begin and end calls are dropped by prefix, since they interleave with the steps
    // depending on when the root frame appears.
    for (const std::string& n : names()) {
        if (n.rfind("analytics.beginLogPageView", 0) != 0 && n.rfind("analytics.endLogPageView", 0) != 0) steps.push_back(n);
    }
    EXPECT_EQ(steps, expected);
    // Index 3 is speech.createUtility in the expected order, which holds only while no page-view
    // call is logged before it. Its first argument is the utility's configuration string.
    EXPECT_EQ(sdks.log.calls().at(3).arguments.at(0), "appid=5a1b2c3d,timeout=20000");
    auto wechat = std::find_if(sdks.log.calls().begin(), sdks.log.calls().end(),
                               [](const sdk::SdkCall& c) { return c.name() == "wechat.registerApp"; });
    ASSERT_NE(wechat, sdks.log.calls().end());
    // The first argument is WX_APP_ID from this test's strings.xml; strings.xml sets nothing for
    // the second.
    EXPECT_EQ(wechat->arguments, (std::vector<std::string>{"wx1", "demo 2.0"}));

    AppDelegate& app = AppDelegate::shared();
    EXPECT_EQ(app.animation, (std::array<std::string, 2>{"0", "1"}));
    ASSERT_TRUE(app.drawerController);
    // The drawer wraps the current view controller as its centre, with a 240-wide right drawer and
    // no shadow.
    EXPECT_EQ(app.drawerController->centerViewController(), app.currentVC);
    EXPECT_EQ(app.drawerController->maximumRightDrawerWidth(), 240);
    EXPECT_FALSE(app.drawerController->showsShadow());
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(app.window)));
}

TEST_F(Startup, ConfigurationBranches) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> config;
        nlohmann::json launch;
        bool statusBarHidden, wechat, secondPush, alert;
    };
    const nlohmann::json withD = {{"remoteNotification", {{"d", "1"}}}};
    const nlohmann::json withoutD = {{"remoteNotification", {{"aps", {{"alert", "x"}}}}}};
    // Rows: IsClosePhoneState "0" hides the status bar, while "1" or no value shows it. An empty
    // WX_APP_ID skips WeChat just as a missing one does. A non-empty push key runs initRegit. The
    // alert also needs a "d" key in the launch's remoteNotification, so withoutD and a null launch
    // give none.
    const Case cases[] = {
        {{{"IsClosePhoneState", "0"}}, nullptr, true, false, false, false},
        {{{"IsClosePhoneState", "1"}}, nullptr, false, false, false, false},
        {{}, nullptr, false, false, false, false},
        {{{"WX_APP_ID", "wx"}}, nullptr, false, true, false, false},
        {{{"WX_APP_ID", ""}}, nullptr, false, false, false, false},
        {{{"IOSPushAppkey", "k"}}, withD, false, false, true, true},
        {{{"IOSPushAppkey", "k"}}, withoutD, false, false, true, false},
        {{{"IOSPushAppkey", "k"}}, nullptr, false, false, true, false},
        {{{"IOSPushAppkey", ""}}, withD, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(stringsXml(c.config) + c.launch.dump());
        sdks.log.clear();
        // resetShared drops the recorders that SetUp installed, so the services are copied out
        // first and put back on the new delegate. The old window is destroyed before its delegate
        // goes.
        AppDelegate& old = AppDelegate::shared();
        AppServices services = old.services;
        if (old.window) gtk_window_destroy(old.window);
        AppDelegate::resetShared();
        AppDelegate::shared().services = services;
        // Each case writes a whole new strings.xml, so no key of an earlier case carries over.
        sandbox.writeBundleFile("strings.xml", stringsXml(c.config));
        AppDelegate::shared().didFinishLaunching(nullptr, c.launch);
        EXPECT_EQ(AppDelegate::shared().statusBarHidden, c.statusBarHidden);
        EXPECT_EQ(sdks.log.contains("wechat.registerApp"), c.wechat);
        EXPECT_EQ(sdks.log.contains("service.initRegit"), c.secondPush);
        EXPECT_EQ(sdks.log.contains("service.showCustomAlertViewWithUserInfo"), c.alert);
    }
}

TEST_F(Startup, EarlyStepsReadThePreviousLaunchsConfiguration) {
    // This launch's bundle says app 2; the previous launch stored app 1, whose
    // Documents copy the early steps must still read.
    sandbox.writeBundleFile("strings.xml", stringsXml({{"appsid", "2"}, {"GPSIOSAppKey", "bundle-key"}}));
    // The Documents copy is named by the stored id, "1strings.xml". Its appsid of 2 matches the
    // bundle's, so only the location key tells the two files apart.
    sandbox.writeDocumentsFile("1strings.xml", stringsXml({{"appsid", "2"}, {"GPSIOSAppKey", "previous-key"}}));
    UserDefaults::standard().setString("myappsid", "1");
    // Early steps such as the location start read the previous launch's copy; initOther then
    // stores this launch's id 2.
    AppDelegate::shared().didFinishLaunching(nullptr);
    auto calls = sdks.log.calls();
    auto location = std::find_if(calls.begin(), calls.end(), [](const sdk::SdkCall& c) { return c.name() == "location.startManager"; });
    ASSERT_NE(location, calls.end());
    EXPECT_EQ(location->arguments.at(0), "previous-key");
    EXPECT_EQ(UserDefaults::standard().stringForKey("myappsid"), "2");
}

TEST_F(Startup, FirstLaunchReadsTheBundle) {
    sandbox.writeBundleFile("strings.xml", stringsXml({{"appsid", "2"}, {"GPSIOSAppKey", "bundle-key"}}));
    sandbox.writeDocumentsFile("2strings.xml", stringsXml({{"GPSIOSAppKey", "documents-key"}}));
    // With no stored id, the bundle is read, even though a Documents copy for the bundle's own id
    // 2 exists.
    AppDelegate::shared().didFinishLaunching(nullptr);
    auto calls = sdks.log.calls();
    auto location = std::find_if(calls.begin(), calls.end(), [](const sdk::SdkCall& c) { return c.name() == "location.startManager"; });
    ASSERT_NE(location, calls.end());
    EXPECT_EQ(location->arguments.at(0), "bundle-key");
}

TEST_F(Startup, LifeCycleAndOrientation) {
    sandbox.writeBundleFile("strings.xml", stringsXml({{"IsLandscape", "1"}}));
    AppDelegate& app = AppDelegate::shared();
    int stops = 0, starts = 0;
    app.services.stopSdk = [&] { ++stops; };
    app.services.startSdk = [&] { ++starts; };
    // Entering the background stops the SDK once. Becoming active starts it once and also
    // activates the social-network SDK.
    app.applicationDidEnterBackground();
    app.applicationDidBecomeActive();
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(sdks.log.contains("socialnetwork.activate"));

    struct Case { const char* isLandscape; bool isFull; OrientationMask mask; bool removesPreload; };
    // IsLandscape "0" gives Portrait, and "2" gives LandscapeRight and removes the preload screen.
    // For "1", the result follows isFull: Portrait when not full, All when full. An empty value
    // with isFull gives All.
    const Case cases[] = {
        {"0", true, OrientationMask::Portrait, false},
        {"2", false, OrientationMask::LandscapeRight, true},
        {"1", false, OrientationMask::Portrait, false},
        {"1", true, OrientationMask::All, false},
        {"", true, OrientationMask::All, false},
    };
    for (const Case& c : cases) {
        // strings.xml is rewritten before each question, since the answer is expected to follow
        // the file's current value rather than the value at launch.
        sandbox.writeBundleFile("strings.xml", stringsXml({{"IsLandscape", c.isLandscape}}));
        int removed = 0;
        // The counter is recreated per case, so removesPreload checks only this call.
        app.removePreloadScreen = [&] { ++removed; };
        app.isFull = c.isFull;
        EXPECT_EQ(app.supportedInterfaceOrientations(), c.mask) << c.isLandscape;
        EXPECT_EQ(removed > 0, c.removesPreload) << c.isLandscape;
    }
}

TEST_F(Startup, OneItemGivesANavigationContainerWithTheUnescapedAddress) {
    // The percent-encoded query "%3Fq%3D%E4%B8%AD" must reach the page decoded, as "?q=中".
    sandbox.writeBundleFile("myxml.xml", "<r><i name=\"Home\" weburl=\"" + server.url("/page") + "%3Fq%3D%E4%B8%AD\"/></r>");
    AppDelegate::shared().didFinishLaunching(nullptr);
    // A single menu item gives a navigation controller instead of a tab container, holding exactly
    // one page.
    auto* nav = dynamic_cast<CustomNavigationController*>(AppDelegate::shared().currentVC.get());
    ASSERT_NE(nav, nullptr);
    ASSERT_EQ(nav->viewControllers().size(), 1u);
    auto* page = dynamic_cast<HwOnePageViewController*>(nav->viewControllers()[0].get());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->currentUrlStr, server.url("/page") + "?q=中");
}
