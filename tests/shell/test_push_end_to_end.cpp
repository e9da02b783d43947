// The first push service with real pages under Xvfb: a message's alert opens
// its page in the page on screen, and the page reads the registered client.
#include "services/ge_tui_tool.h"
#include "services/push_alerts.h"
#include "shell/push_wiring.h"

#include "pages/pushed_pages.h"
#include "platform/localized_strings.h"
#include "platform/timer_source.h"

#include "support/main_loop.h"
#include "support/page_world.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// Fixture for the push tests: PageWorld supplies the window, the navigation controller, the
// loopback server, the sandbox and the recording SDKs, and each test shows a real page in a 390 by
// 844 world before a push arrives.
class FirstPushPages : public ::testing::Test, public test::PageWorld {
protected:
    // The order matters: the registration base must point at the loopback server, and the strings
    // and the timer source must be in place, before startSdk runs, so the tool registers against
    // the test server and its delays run on the manual clock.
    void SetUp() override {
        if (!openWorld(390, 844)) GTEST_SKIP() << "no display";
        g_setenv("VELMORA_REGISTRATION_BASE", server.baseUrl().c_str(), TRUE);
        sandbox.writeBundleFile("strings.xml", "<r><string name=\"appsid\">100</string></r>");
        sandbox.writeBundleFile("strings/en.json", R"({"ignore":"Ignore","tapSee":"View"})");
        LocalizedStrings::resetShared();
        // The presenter in use is kept before the window's alerts replace it, so TearDown can put
        // it back for the tests that follow.
        savedPresenter = pushAlertPresenter();
        installWindowPushAlerts();
        GeTuiTool::resetShared();
        GeTuiTool::shareTool().setTimerSource(timers);
        GeTuiTool::shareTool().startSdk();
    }
    // The shared tool is reset first, so no pending timer or callback reaches a world that
    // closeWorld has already torn down; the HTTP session and the environment variable are cleared
    // last.
    void TearDown() override {
        GeTuiTool::resetShared();
        pushAlertPresenter() = savedPresenter;
        closeWorld();
        http::resetSession();
        g_unsetenv("VELMORA_REGISTRATION_BASE");
    }
    // The delegate the recording SDK was handed when startSdk ran; the first test asserts it is
    // set before calling through it.
    sdk::FirstPushDelegate& pushClient() { return *sdks.firstPush.delegate(); }

    // Time moves only when a test calls advance, so the tool's delays pass at once and in a known
    // order.
    ManualTimerSource timers;
    PushAlertPresenter savedPresenter;
};

}  // namespace

// The suite name the push tests share.
using FirstPush = FirstPushPages;

// A message whose Action asks for confirmation shows an alert with View and Ignore; only tapping
// View pushes the announced page on top of the page on screen.
TEST_F(FirstPush, TapSeeOpensTheAnnouncedPageOnScreen) {
    server.reply("/home", test::CannedReply::html("<html><body>home</body></html>"));
    server.reply("/w", test::CannedReply::html("<html><head><title>W</title></head><body>announced</body></html>"));
    auto home = showPage(server.url("/home"));
    ASSERT_TRUE(waitLoaded(*home, server.url("/home")));

    ASSERT_NE(sdks.firstPush.delegate(), nullptr);
    pushClient().clientRegistered("client-1");
    // Moves the clock on by exactly the tool's delay, so appBecome can be asserted true without
    // waiting in real time.
    timers.advance(GeTuiTool::kAppBecomeDelaySeconds);
    ASSERT_TRUE(GeTuiTool::shareTool().appBecome());
    nlohmann::json message = {{"Data",
                               {{{"AfterAction", "OpenPage"},
                                 {"NoticeTitle", "Sale"},
                                 {"NoticeContent", "Today only"},
                                 {"Action", {{"OpenConfirm", "True"}, {"WebAddress", server.url("/w")}}}}}}};
    // The body is stored under the id "p1" before payloadArrived("p1"), so the recording SDK can
    // hand it over when the delegate asks for that id.
    sdks.firstPush.payloads["p1"] = message.dump();
    pushClient().payloadArrived("p1");

    GtkWidget* view = nullptr;
    ASSERT_TRUE(test::runUntil([&] { return (view = test::findButtonWithLabel(GTK_WIDGET(window), "View")) != nullptr; }));
    EXPECT_NE(test::findButtonWithLabel(GTK_WIDGET(window), "Ignore"), nullptr);
    // OpenConfirm "True" holds the page back until the user chooses, so the stack still has only
    // the home page.
    EXPECT_EQ(nav->viewControllers().size(), 1u) << "nothing opens before the choice";
    // The signal is emitted directly rather than by a pointer click, so no input server is needed.
    g_signal_emit_by_name(view, "clicked");

    // Waits for the push animation to end as well, so viewControllers()[1] is the settled second
    // page.
    ASSERT_TRUE(test::runUntil([&] { return nav->viewControllers().size() == 2 && !nav->isTransitioning(); }));
    auto pushed = std::dynamic_pointer_cast<HwTwoPageViewController>(nav->viewControllers()[1]);
    ASSERT_TRUE(pushed);
    ASSERT_TRUE(waitLoaded(*pushed, server.url("/w")));
    // The result is not asserted here; the EXPECT that follows reports if the alert is still on
    // screen.
    test::runUntil([&] { return test::findButtonWithLabel(GTK_WIDGET(window), "View") == nullptr; });
    EXPECT_EQ(test::findButtonWithLabel(GTK_WIDGET(window), "View"), nullptr) << "the alert went";
}

// Registering a client binds it once on its own; a page then reads the id over the bridge and
// binds it again with its own user name.
TEST_F(FirstPush, PageReadsTheRegisteredClientIdAndBindsItsUser) {
    server.reply("/bridge", test::CannedReply::html(test::kBridgeTestPage));
    server.reply("/rest/portek/1.0/EditGetuiUserRelationsInfo.aspx", test::CannedReply::json("{}"));
    auto page = showPage(server.url("/bridge"));
    ASSERT_TRUE(waitLoaded(*page, server.url("/bridge")));
    pushClient().clientRegistered("client-98765");

    // The registration's own binding goes first; the page's follows with its user name.
    const std::string bindingPath = "/rest/portek/1.0/EditGetuiUserRelationsInfo.aspx";
    // Waiting until no binding is pending makes the count of exactly one request reliable before
    // the page acts.
    ASSERT_TRUE(test::runUntil([&] { return !GeTuiTool::shareTool().bindingPending(); }));
    ASSERT_EQ(server.requestsTo(bindingPath).size(), 1u);

    WebKitWebView* view = page->activeWebView();
    test::runJs(view, "callModern('GetClientIDOfGetui', 'got');");
    // The test page collects replies in window.replies; joined with '|', a single reply reads as
    // the bare id. The wait is capped at five seconds.
    ASSERT_TRUE(test::runUntil([&] { return test::runJs(view, "window.replies.join('|')") == "client-98765"; }, 5s));

    // A name with non-ASCII characters and an ampersand checks that the binding's form fields
    // arrive decoded intact.
    test::runJs(view, "callModern('PushMsgConfig', '用户 a&b');");
    ASSERT_TRUE(test::runUntil([&] { return server.requestsTo(bindingPath).size() == 2; }));
    test::RecordedRequest binding = server.requestsTo(bindingPath).back();
    // Comparing the whole map also fails if the binding sends any field beyond these four.
    EXPECT_EQ(binding.form, (std::map<std::string, std::string>{
                                {"appid", "100"}, {"clientid", "client-98765"}, {"themename", "brenvale"},
                                {"username", "用户 a&b"}}));
}
