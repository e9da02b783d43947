// The page-setting and navigation commands on a real page: a web view served
// from the loopback server, in a navigation container, inside a tab container
// stand-in, inside the drawer container. Each command goes through the
// page's bridge dispatch; the table checks what it does to the page, its
// containers, the user defaults and the platform stand-ins.
#include "components/choice_alert.h"
#include "frame/drawer_geometry.h"
#include "pages/settings/page_settings_feature.h"
#include "platform/screen_brightness.h"
#include "platform/status_bar.h"
#include "platform/user_defaults.h"
#include "support/frame_page_world.h"

#include <functional>

using namespace velmora;
using namespace std::chrono_literals;
using test::runJs;

namespace {

// Fixture that serves "/a" and "/b". "/a" holds two images with the marking attribute (i2 inside a
// link), one unmarked image (i3) and a link "l" to "/b"; the image-click, GoBack and font-size
// tests rely on these ids.
class PageCommands : public test::FramePageWorld {
protected:
    void SetUp() override {
        FramePageWorld::SetUp();
        if (IsSkipped()) return;
        server.reply("/a", test::CannedReply::html(
                               "<html><head><title>A</title></head><body><p>Some text</p>"
                               "<img id=i1 IsZQImg='TRUE' title='one' src='/one.png'>"
                               "<a href='/x'><img id=i2 IsZQImg='true' src='/two.png'></a>"
                               "<img id=i3 src='/three.png'><a id=l href='/b'>b</a></body></html>"));
        server.reply("/b", test::CannedReply::html("<html><body>b</body></html>"));
        // The machine's backlight stays out of it.
        setScreenBrightness(std::make_unique<InMemoryScreenBrightness>());
        // With no stored colour at the start, the SetBgColor and SetGlobal rows can check that a
        // key stays absent, whatever earlier tests left behind.
        UserDefaults::standard().removeObject("backgroundColor");
    }

    // Applies the configuration pairs before showing "/a". An empty list keeps the modern engine;
    // {"OldVersionWebView", "1"} gives the legacy one, as the legacy tests assert.
    std::shared_ptr<HwOnePageViewController> showPage(const std::vector<std::pair<std::string, std::string>>& config = {}) {
        configure(config);
        return showRootPage("/a");
    }

    // Sends the command through whichever dispatch the page's engine uses. The legacy path takes a
    // name and text pair, and the modern one wraps the text in a ScriptMessageBody. The returned
    // outcome lets a test see refusals such as NotInLegacyEngine.
    DispatchOutcome call(HwOnePageViewController& page, const std::string& name, const std::string& text) {
        if (page.engine() == WebEngine::Legacy) return page.handleLegacyBridgeCall({name, text});
        return page.handleBridgeCall(name, ScriptMessageBody{text});
    }
};

// The colour of the web view's scroll-view backdrop.
Rgb backgroundOf(HwOnePageViewController& page) {
    // Also expects the backdrop to have no pattern, so a row that sets a colour fails if a pattern
    // is drawn instead of a plain colour.
    EXPECT_FALSE(page.scrollViewBackground().pattern);
    return page.scrollViewBackground().colour;
}

}  // namespace

// The rows run in order on one page, so each check sees what the rows before it left: for example,
// the SetHeadBar "abc" row comes right after "1" turned the bar back on, so finding the bar hidden
// shows that "abc" was read as 0.
TEST_F(PageCommands, EachCommandChangesThePageAsItSays) {
    auto page = showPage();
    ASSERT_EQ(page->engine(), WebEngine::Modern);
    UserDefaults& defaults = UserDefaults::standard();

    // "before" prepares state for the check to compare against and is null in most rows. "check"
    // runs as soon as call returns, with no waiting, so each row expects its command's effect to
    // be visible at once.
    struct Row {
        const char* name;
        const char* text;
        std::function<void()> before;
        std::function<void()> check;
    };
    const std::vector<Row> rows = {
        {"SetHeadBar", "0", nullptr, [&] { EXPECT_TRUE(nav->isNavigationBarHidden()); }},
        {"SetHeadBar", "1", nullptr, [&] { EXPECT_FALSE(nav->isNavigationBarHidden()); }},
        // The modern engine reads an integer: "abc" is 0, off.
        {"SetHeadBar", "abc", nullptr, [&] { EXPECT_TRUE(nav->isNavigationBarHidden()); }},
        {"SetHeadBar", "2", nullptr, [&] { EXPECT_FALSE(nav->isNavigationBarHidden()); }},
        {"SetMenuBar", "0", nullptr, [&] { EXPECT_TRUE(host->isTabBarHidden()); }},
        {"SetMenuBar", "1", nullptr, [&] { EXPECT_FALSE(host->isTabBarHidden()); }},
        {"SetMoreButton", "0", [&] { drawer->setCloseDrawerGestureModeMask(drawer::kCloseGesturePanCentre); },
         [&] {
             // Turning the button off empties the open-gesture mask but must keep the close mask
             // that "before" set just ahead of the command.
             EXPECT_FALSE(gtk_widget_get_visible(page->menuButton()));
             EXPECT_EQ(drawer->openDrawerGestureModeMask(), 0u);
             EXPECT_EQ(drawer->closeDrawerGestureModeMask(), drawer::kCloseGesturePanCentre) << "left as it was";
         }},
        {"SetMoreButton", "1", nullptr,
         [&] {
             EXPECT_TRUE(gtk_widget_get_visible(page->menuButton()));
             EXPECT_EQ(drawer->openDrawerGestureModeMask(), 8u);
             EXPECT_EQ(drawer->closeDrawerGestureModeMask(), 36u);
         }},
        {"MenuBarAutoHide", "1", nullptr, [&] { EXPECT_TRUE(page->isScrollUpOrDown && page->navigationBarFollowsScroll); }},
        {"MenuBarAutoHide", "0", nullptr, [&] { EXPECT_FALSE(page->isScrollUpOrDown || page->navigationBarFollowsScroll); }},
        {"SetReturnButtonMode", "1", nullptr,
         [&] { EXPECT_TRUE(page->isShowBackMenu && gtk_widget_get_visible(page->backButton())); }},
        {"SetReturnButtonMode", "0", nullptr,
         [&] { EXPECT_FALSE(page->isShowBackMenu || gtk_widget_get_visible(page->backButton())); }},
        {"SetStatusBarStyle", "1", nullptr, [&] { EXPECT_EQ(statusBarStyle(), StatusBarStyle::Default); }},
        {"SetStatusBarStyle", "0", nullptr, [&] { EXPECT_EQ(statusBarStyle(), StatusBarStyle::LightContent); }},
        {"SetDragRefresh", "0", nullptr,
         [&] {
             // Turning refresh off must clear both scroll-state flags and remove the refresh
             // container's header, not just one of them.
             EXPECT_FALSE(page->scrollViewState.refreshHeader || page->scrollViewState.bounces);
             EXPECT_FALSE(page->refreshContainer()->hasHeader());
         }},
        {"SetDragRefresh", "1", nullptr,
         [&] {
             EXPECT_TRUE(page->scrollViewState.refreshHeader && page->scrollViewState.bounces);
             EXPECT_TRUE(page->refreshContainer()->hasHeader());
         }},
        {"SetBgColor", "#00FF00", nullptr,
         [&] {
             // "#00FF00" is read as components from 0 to 1, giving green 1.0 and red 0.0.
             // SetBgColor only paints; storing a colour is left to SetGlobal's eighth field.
             Rgb c = backgroundOf(*page);
             EXPECT_EQ(c.green, 1.0);
             EXPECT_EQ(c.red, 0.0);
             EXPECT_FALSE(defaults.objectForKey("backgroundColor")) << "nothing stored";
         }},
        {"SetBgColor", "green", nullptr, [&] { EXPECT_EQ(backgroundOf(*page).green, 0.0) << "unreadable: black"; }},
        {"SetBrightness", "0.25", nullptr, [&] { EXPECT_DOUBLE_EQ(screenBrightness().brightness(), 0.25); }},
        {"SetBrightness", "bright", nullptr, [&] { EXPECT_DOUBLE_EQ(screenBrightness().brightness(), 0.0); }},
        {"SetBrightness", "3", nullptr, [&] { EXPECT_DOUBLE_EQ(screenBrightness().brightness(), 1.0); }},
        {"IsReloadPreviousPage", "", nullptr, [&] { EXPECT_EQ(defaults.stringForKey("IsReloadPreviousPage"), ""); }},
        {"IsReloadNextPage", "window.x=1;", nullptr,
         [&] { EXPECT_EQ(defaults.stringForKey("IsReloadNextPage"), "window.x=1;"); }},
        {"AnimationWay", "2,3", nullptr,
         [&] {
             // "2,3" is split on the comma into the two animation fields, and the page's settings
             // are marked isNewpage. The next row relies on this row having left "2" as the first
             // field.
             EXPECT_EQ(AppDelegate::shared().animation, (std::array<std::string, 2>{"2", "3"}));
             EXPECT_TRUE(page->settings().isNewpage);
         }},
        {"AnimationWay", "0", nullptr,
         [&] { EXPECT_EQ(AppDelegate::shared().animation[0], "2") << "one field: too few, nothing changes"; }},
        {"OpenNewWindow", "", nullptr, [&] { EXPECT_TRUE(page->policyState.isOpenNewWindow); }},
        {"PopUp", "1%7C3,5%7C6", nullptr, [&] { EXPECT_EQ(host->badges, (std::map<int, std::string>{{1, "5"}, {3, "6"}})); }},
        {"PopUp", "2|4,9", [&] { host->badges.clear(); }, [&] { EXPECT_TRUE(host->badges.empty()) << "lists differ"; }},
        {"PopUp", "-1,9", nullptr, [&] { EXPECT_TRUE(host->badges.empty()) << "outside the tabs"; }},
        {"PopUp", "0,%E6%96%B0", nullptr, [&] { EXPECT_EQ(host->badges, (std::map<int, std::string>{{0, "新"}})); }},
        {"OpenWithSafari", "http://a.example/a%20b c", nullptr,
         [&] { EXPECT_EQ(opened, (std::vector<std::string>{"http://a.example/a%20b%20c"})); }},
        {"OpenWithSafari", "file:///etc/passwd", nullptr, [&] { EXPECT_EQ(opened.size(), 1u) << "not a web address"; }},
        {"SetGlobal", "0,0,,,0", nullptr,
         [&] {
             // Five fields "0,0,,,0": the first hides the bar and stores "NO", the second turns
             // refresh off, and the fifth stores isEnableClose "NO". There is no colour field, so
             // backgroundColor stays absent.
             EXPECT_TRUE(nav->isNavigationBarHidden());
             EXPECT_EQ(defaults.stringForKey("isShowNav"), "NO");
             EXPECT_EQ(defaults.stringForKey("isEnableDragRefresh"), "NO");
             EXPECT_EQ(defaults.stringForKey("isEnableClose"), "NO");
             EXPECT_FALSE(page->scrollViewState.refreshHeader);
             EXPECT_FALSE(page->refreshContainer()->hasHeader());
             EXPECT_FALSE(defaults.objectForKey("backgroundColor"));
         }},
        // #2 a piece of the current address: hidden, stored "NO", shown again at once.
        {"SetGlobal", "0,1,127.0.0.1,,1", nullptr,
         [&] {
             EXPECT_FALSE(nav->isNavigationBarHidden());
             EXPECT_EQ(defaults.stringForKey("isShowNav"), "NO");
             EXPECT_EQ(defaults.stringForKey("isEnableDragRefresh"), "YES");
             EXPECT_EQ(defaults.stringForKey("isEnableClose"), "YES");
             EXPECT_TRUE(page->scrollViewState.refreshHeader);
             EXPECT_TRUE(page->refreshContainer()->hasHeader());
         }},
        {"SetGlobal", "1,1,,,1,,", nullptr, [&] { EXPECT_FALSE(defaults.objectForKey("backgroundColor")) << "seven fields"; }},
        {"SetGlobal", "1,1,,,1,,,#FF0000", nullptr,
         [&] {
             // With eight fields, #7 is both stored and painted: red reads 1.0. The first field
             // "1" stores "YES".
             EXPECT_EQ(defaults.stringForKey("backgroundColor"), "#FF0000");
             EXPECT_EQ(backgroundOf(*page).red, 1.0);
             EXPECT_EQ(defaults.stringForKey("isShowNav"), "YES");
         }},
        {"SetGlobal", "0,0,,", nullptr, [&] { EXPECT_EQ(defaults.stringForKey("isShowNav"), "YES") << "four fields: nothing"; }},
    };
    // The trace labels each failure with its command and text, for example "SetHeadBar(abc)",
    // because several rows share a command name.
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + "(" + row.text + ")");
        if (row.before) row.before();
        call(*page, row.name, row.text);
        row.check();
    }
}

// Same commands on the legacy engine. Here "abc" shows the bar, where the modern rows hide it.
TEST_F(PageCommands, TheLegacyEngineReadsEveryTextButZeroAsOnAndStoresNoEmptyInstruction) {
    auto page = showPage({{"OldVersionWebView", "1"}});
    ASSERT_EQ(page->engine(), WebEngine::Legacy);
    call(*page, "SetHeadBar", "0");
    EXPECT_TRUE(nav->isNavigationBarHidden());
    call(*page, "SetHeadBar", "abc");
    EXPECT_FALSE(nav->isNavigationBarHidden());
    // Removing the key first gives the check meaning: the modern table stored "" for empty text,
    // but the legacy engine is expected to store nothing.
    UserDefaults::standard().removeObject("IsReloadPreviousPage");
    call(*page, "IsReloadPreviousPage", "");
    EXPECT_FALSE(UserDefaults::standard().objectForKey("IsReloadPreviousPage"));
    // AnimationWay is not a legacy command.
    EXPECT_EQ(call(*page, "AnimationWay", "1,1"), DispatchOutcome::NotInLegacyEngine);
}

TEST_F(PageCommands, ImageViewStateMarksTheLegacyPagesImages) {
    auto page = showPage({{"OldVersionWebView", "1"}});
    WebKitWebView* view = page->activeWebView();
    // ImageViewState "1" is expected to give a click handler only to the marked image outside a
    // link; i2 and i3 stay without one.
    call(*page, "ImageViewState", "1");
    ASSERT_TRUE(test::runUntil([&] { return runJs(view, "typeof document.getElementById('i1').onclick") == "function"; }));
    EXPECT_EQ(runJs(view, "String(document.getElementById('i2').onclick)"), "null") << "inside a link";
    EXPECT_EQ(runJs(view, "String(document.getElementById('i3').onclick)"), "null") << "not marked";
    // A click asks for the preview address, which the policy turns into the
    // preview and refuses as a navigation.
    std::vector<std::string> asked;
    // A GLib emission hook sees this signal for every web view before its handlers run. values[1]
    // is the policy decision, and returning TRUE keeps the hook in place. Only navigation
    // decisions are recorded, unescaped, with the raw address used if unescaping returns null.
    guint signal = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
    gulong hook = g_signal_add_emission_hook(
        signal, 0,
        [](GSignalInvocationHint*, guint, const GValue* values, gpointer data) -> gboolean {
            auto* decision = WEBKIT_POLICY_DECISION(g_value_get_object(&values[1]));
            if (WEBKIT_IS_NAVIGATION_POLICY_DECISION(decision)) {
                WebKitNavigationAction* action =
                    webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                char* decoded = g_uri_unescape_string(uri, nullptr);
                static_cast<std::vector<std::string>*>(data)->push_back(decoded ? decoded : uri);
                g_free(decoded);
            }
            return TRUE;
        },
        &asked, nullptr);
    runJs(view, "document.getElementById('i1').click()");
    ASSERT_TRUE(test::runUntil([&] { return !asked.empty(); }));
    // Removed once one address has arrived, so later navigations cannot write into `asked`, a
    // local that ends with the test.
    g_signal_remove_emission_hook(signal, hook);
    const std::string one = server.url("/one.png");
    EXPECT_EQ(asked.front(), "zqbridge:zqimg{\"root\":[{\"title\":\"one\",\"url\":\"" + one + "\"}]}$$" + one);
    // Fence: a load the click had started would have run to its end.
    ASSERT_TRUE(test::settlePage(view));
    // After the settle, the view is still on "/a", which shows the click's navigation was refused
    // rather than followed.
    EXPECT_EQ(webkit_web_view_get_uri(view), server.url("/a"));
}

TEST_F(PageCommands, FontSizeAlertChoosesTheSizeUntilTheNextLoad) {
    auto page = showPage();
    WebKitWebView* view = page->activeWebView();
    // An empty text opens the size alert; its title and five choices are checked, and a screenshot
    // is kept for inspection.
    call(*page, "SetFontSize", "");
    ChoiceAlert* alert = page->settings().fontSizeAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->texts().title, "设置字体大小");
    EXPECT_EQ(alert->texts().cancelButton, "取消");
    EXPECT_EQ(alert->texts().otherButtons,
              (std::vector<std::string>{"小号字", "中号字", "标准字", "大号字", "特大号字"}));
    ASSERT_TRUE(screenshot(test::picturePath("velmora-font-size-alert.png")));

    // Cancel does nothing.
    g_signal_emit_by_name(alert->buttonFor(ChoiceAlert::kCancelled), "clicked");
    // Cancelling clears the settings' alert pointer, so a later SetFontSize builds a new alert.
    EXPECT_EQ(page->settings().fontSizeAlert(), nullptr);
    // Fence: a size script sent on cancel would have run before this round trip ends.
    test::pageFence(view);
    EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(view), 1.0);

    // "特大号字": the size script with 150 and "%".
    call(*page, "SetFontSize", "");
    // Button 4 is the last choice, 150 percent. The script sets the body's text-size adjust to
    // "150%", and the zoom level reads 1.5, that is 150/100.
    g_signal_emit_by_name(page->settings().fontSizeAlert()->buttonFor(4), "clicked");
    ASSERT_TRUE(test::runUntil([&] {
        return runJs(view, "String(document.getElementsByTagName('body')[0].style.webkitTextSizeAdjust)") == "150%";
    }));
    EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(view), 1.5);
    // The next page shows its own size.
    page->loadAddress(server.url("/b"));
    ASSERT_TRUE(test::runUntil([&] { return !webkit_web_view_is_loading(view) && webkit_web_view_get_uri(view) == server.url("/b"); }));
    EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(view), 1.0);
}

TEST_F(PageCommands, ASizeChosenAfterThePageIsGoneChangesNothing) {
    auto page = showPage();
    // The test takes its own reference, so the web view outlives the page and can still be queried
    // after it; the unref at the end balances it.
    WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_ref(page->activeWebView()));
    call(*page, "SetFontSize", "");
    ChoiceAlert* alert = page->settings().fontSizeAlert();
    ASSERT_NE(alert, nullptr);
    std::weak_ptr<HwOnePageViewController> gone = page;
    // Drops the page and each owner this test holds (app delegate, drawer, host, nav), then waits
    // for the weak pointer to expire, so the page is really destroyed before the choice is made.
    page.reset();
    AppDelegate::shared().drawerController.reset();
    AppDelegate::shared().currentVC.reset();
    drawer.reset();
    host.reset();
    nav.reset();
    ASSERT_TRUE(test::runUntil([&] { return gone.expired(); }));
    // The alert keeps itself over the window; its choice finds no page.
    ASSERT_TRUE(alert->isShown());
    g_signal_emit_by_name(alert->buttonFor(4), "clicked");
    EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(view), 1.0);
    g_object_unref(view);
}

TEST_F(PageCommands, GoBackGoTopAndTheRightMenu) {
    auto page = showPage();
    WebKitWebView* view = page->activeWebView();
    // GoBack steps back through the page's history.
    runJs(view, "document.getElementById('l').click()");
    ASSERT_TRUE(test::runUntil([&] { return !webkit_web_view_is_loading(view) && webkit_web_view_get_uri(view) == server.url("/b"); }));
    call(*page, "GoBack", "");
    ASSERT_TRUE(test::runUntil([&] { return !webkit_web_view_is_loading(view) && webkit_web_view_get_uri(view) == server.url("/a"); }));

    // GoTop: the navigation stack back to its root.
    nav->pushViewController(std::make_shared<WidgetViewController>(gtk_label_new("2")), false);
    nav->pushViewController(std::make_shared<WidgetViewController>(gtk_label_new("3")), false);
    call(*page, "GoTop", "");
    ASSERT_TRUE(test::runUntil([&] { return !nav->isTransitioning(); }));
    EXPECT_EQ(nav->viewControllers().size(), 1u);

    // ShowTopRightMenu toggles the drawer.
    call(*page, "ShowTopRightMenu", "");
    ASSERT_TRUE(test::runUntil([&] { return drawer->isOpen(); }, 3s));
    call(*page, "ShowTopRightMenu", "");
    ASSERT_TRUE(test::runUntil([&] { return drawer->openSide() == DrawerSide::None && !drawer->isAnimating(); }, 3s));
}

TEST_F(PageCommands, MenuBarAutoHideMovesTheNavigationBarWithTheScroll) {
    // A 6000px page leaves room for each offset used below, up to 1500.
    server.reply("/tall", test::CannedReply::html("<html><body><div style='height:6000px'>tall</div></body></html>"));
    configure({});
    auto page = showRootPage("/tall");
    WebKitWebView* view = page->activeWebView();
    // Waits until the page's reported offset equals y, so the bar checks follow the app's scroll
    // handling, not just the script call.
    const auto scrollTo = [&](int y) {
        runJs(view, "window.scrollTo(0, " + std::to_string(y) + "); 1");
        // The page's scroll report has arrived.
        EXPECT_TRUE(test::runUntil([&] { return page->lastScrollOffset() == static_cast<float>(y); }));
    };
    ASSERT_FALSE(nav->isNavigationBarHidden());

    call(*page, "MenuBarAutoHide", "1");
    scrollTo(400);
    EXPECT_TRUE(nav->isNavigationBarHidden()) << "scrolling down takes the bar away";
    // 400 to 380 is 20px up and leaves the bar hidden; 380 to 200 is 180px up and brings it back.
    scrollTo(380);
    EXPECT_TRUE(nav->isNavigationBarHidden()) << "a little up is not enough";
    scrollTo(200);
    EXPECT_FALSE(nav->isNavigationBarHidden()) << "scrolling up gives it back";

    // Coming on screen again shows it at once.
    scrollTo(900);
    ASSERT_TRUE(nav->isNavigationBarHidden());
    // Takes the host off screen and back, each transition without animation, to check that
    // reappearing shows the bar.
    host->beginAppearanceTransition(false, false);
    host->endAppearanceTransition();
    host->beginAppearanceTransition(true, false);
    host->endAppearanceTransition();
    EXPECT_FALSE(nav->isNavigationBarHidden());

    // A bar the page hid stays hidden when it scrolls up.
    call(*page, "SetHeadBar", "0");
    scrollTo(0);
    EXPECT_TRUE(nav->isNavigationBarHidden());
    call(*page, "SetHeadBar", "1");

    // Off: the bar stays whatever the scrolling.
    call(*page, "MenuBarAutoHide", "0");
    scrollTo(1500);
    EXPECT_FALSE(nav->isNavigationBarHidden());
}
