// The pushed and presented pages on real web views: a parameter link pushes
// a titled page with its head bar, the tab bar hides while it is pushed, back
// steps through the page's history and at its root posts "refreshMyFrame" and
// closes the page, home and the "isEnableClose" switch, new windows presented
// modally, and addresses handed to other applications.
#include "components/popup_presenter.h"
#include "pages/hand_off.h"
#include "pages/pushed_pages.h"
#include "platform/user_defaults.h"
#include "support/frame_page_world.h"

#include <algorithm>

using namespace velmora;
using namespace std::chrono_literals;
using test::runJs;

namespace {

// Sent still percent-encoded as the link's QEXSetTitle: the pushed page keeps this exact string in
// qexSetTitleStr, while its bar shows the decoded text.
const char* kShopTitle = "%E5%95%86%E5%BA%97";  // 商店

// Each test gets a frame with the three canned pages below; the two stored switches are removed
// first, so a value one test stores in the shared UserDefaults does not carry into the next.
class SecondaryPages : public test::FramePageWorld {
protected:
    void SetUp() override {
        FramePageWorld::SetUp();
        if (IsSkipped()) return;
        UserDefaults::standard().removeObject("isShowNav");
        UserDefaults::standard().removeObject("isEnableClose");
        // The root page: link "shop" asks for head bar 1 and the encoded title, "hidden" asks for
        // head bar 0 and no more button, and "b" is a plain link. Tests click them by id.
        server.reply("/a", test::CannedReply::html(
                               std::string("<html><head><title>Home</title></head><body>"
                                           "<a id=shop href='/shop?QEXSetHeadBar=1&QEXSetTitle=") +
                               kShopTitle +
                               "'>shop</a> <a id=hidden href='/shop?QEXSetHeadBar=0&QEXSetMoreButton=0'>hidden</a>"
                               " <a id=b href='/b'>b</a></body></html>"));
        // The #ffe background is what the status-strip test looks for in pixels; the "next" link
        // to /b gives a pushed page a history to step back through.
        server.reply("/shop", test::CannedReply::html(
                                  "<html><head><title>Shop page</title></head><body style='background:#ffe'>"
                                  "<a id=next href='/b'>next</a></body></html>"));
        server.reply("/b", test::CannedReply::html("<html><head><title>B</title></head><body>b</body></html>"));
    }

    // Counts exact matches among the texts logged by sdks, so a test can check that an analytics
    // call ran exactly once; zero when it never ran.
    int callCount(const std::string& text) {
        auto texts = sdks.log.texts();
        return static_cast<int>(std::count(texts.begin(), texts.end(), text));
    }

    // Clicks by script, then waits for a stack of exactly two with no transition running. It
    // returns null if that never happens, and also if the second controller is not an
    // HwTwoPageViewController.
    std::shared_ptr<HwTwoPageViewController> clickToPush(HwOnePageViewController& root, const std::string& id) {
        runJs(root.activeWebView(), "document.getElementById('" + id + "').click()");
        EXPECT_TRUE(test::runUntil([&] { return nav->viewControllers().size() == 2 && !nav->isTransitioning(); }));
        if (nav->viewControllers().size() != 2) return nullptr;
        return std::dynamic_pointer_cast<HwTwoPageViewController>(nav->viewControllers()[1]);
    }
};

}  // namespace

TEST_F(SecondaryPages, ParameterLinkPushesATitledPageWithItsHeadBar) {
    // The main pages hide the bar; the link's head bar "1" shows it.
    configure({{"TitleBarIsShow", "0"}, {"TitleBarColor", "#3366CC"}});
    // With TitleBarIsShow "0", the root page's bar starts hidden, so a shown bar on the pushed
    // page can only come from the link's head bar.
    auto root = showRootPage("/a");
    EXPECT_TRUE(nav->isNavigationBarHidden());

    auto pushed = clickToPush(*root, "shop");
    ASSERT_TRUE(pushed);
    EXPECT_EQ(pushed->urlStr, server.url("/shop"));
    EXPECT_EQ(pushed->qexSetTitleStr, kShopTitle);
    // Either value passes, so the check holds whether or not the load has recorded its address
    // yet.
    EXPECT_TRUE(pushed->currentUrlStr.empty() || pushed->currentUrlStr == server.url("/shop"));
    ASSERT_TRUE(waitLoaded(*pushed, server.url("/shop")));
    // The bar and tab bar checks below depend on the pushed page having finished appearing, not
    // just on its load.
    ASSERT_TRUE(test::waitUntil([&] {
        return !nav->isTransitioning() && pushed->appearanceState() == ViewController::AppearanceState::On;
    }, "the pushed page on screen"));
    EXPECT_FALSE(nav->isNavigationBarHidden());
    EXPECT_TRUE(host->isTabBarHidden()) << "hidden while the page is pushed";
    EXPECT_EQ(pushed->navigationItem().title(), "商店") << "the link's title wins over the page's own";
    EXPECT_EQ(pushed->navigationItem().titleView(), nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(pushed->backButton())) << "always shown on these pages";
    EXPECT_TRUE(pushed->scrollViewState.refreshHeader) << "drag refresh absent: on";
    EXPECT_TRUE(pushed->refreshContainer()->hasHeader());
    EXPECT_TRUE(gtk_widget_get_visible(pushed->menuButton()));
    EXPECT_EQ(callCount("analytics.beginLogPageView(TowView)"), 1);
    ASSERT_TRUE(screenshot(test::picturePath("velmora-pushed-page.png")));

    // A title the page sets afterwards does not replace it.
    runJs(pushed->activeWebView(), "document.title = 'Changed'");
    // Called directly so the title update runs now, without waiting for a load event; the link's
    // title must still hold.
    pushed->updateLoadingStatus();
    EXPECT_EQ(pushed->navigationItem().title(), "商店");

    // Back at the root of its history: "refreshMyFrame", and the page goes.
    const int posts = refreshPosts();
    // The pushed page has only /shop in its history, so back has nothing to step through and
    // closes the page.
    g_signal_emit_by_name(pushed->backButton(), "clicked");
    EXPECT_EQ(refreshPosts(), posts + 1);
    ASSERT_TRUE(test::runUntil([&] { return nav->viewControllers().size() == 1 && !nav->isTransitioning(); }));
    EXPECT_FALSE(host->isTabBarHidden()) << "shown again with the page gone";
    EXPECT_TRUE(nav->isNavigationBarHidden()) << "the main page's frame rule ran again";
    EXPECT_EQ(callCount("analytics.endLogPageView(TowView)"), 1);
}

TEST_F(SecondaryPages, HeadBarZeroAndMoreButtonZeroHideTheirParts) {
    auto root = showRootPage("/a");
    // No configure here, so the root shows the bar; the pushed page hides it only because of the
    // link's head bar 0.
    EXPECT_FALSE(nav->isNavigationBarHidden());
    auto pushed = clickToPush(*root, "hidden");
    ASSERT_TRUE(pushed);
    EXPECT_TRUE(nav->isNavigationBarHidden());
    EXPECT_FALSE(gtk_widget_get_visible(pushed->menuButton()));
    EXPECT_FALSE(pushed->isShowJsCustomTitle);
}

TEST_F(SecondaryPages, IsShowNavOverridesTheHeadBarFromTheFirstAppearance) {
    UserDefaults::standard().setString("isShowNav", "NO");
    auto root = showRootPage("/a");
    auto pushed = clickToPush(*root, "shop");
    ASSERT_TRUE(pushed);
    // isShowNav is stored before anything is shown, so it is already set when the pushed page
    // first appears.
    EXPECT_TRUE(nav->isNavigationBarHidden()) << "head bar 1 at view load, then NO at the appearance";
}

// One pushed page with a history of /shop then /b. The first back loads /shop in the same page and
// posts nothing. The second back is at the root of that history, so it posts once and pops.
TEST_F(SecondaryPages, BackStepsThroughHistoryFirstAndPostsNothingUntilTheRoot) {
    auto root = showRootPage("/a");
    auto pushed = clickToPush(*root, "shop");
    ASSERT_TRUE(pushed);
    ASSERT_TRUE(waitLoaded(*pushed, server.url("/shop")));
    runJs(pushed->activeWebView(), "document.getElementById('next').click()");
    ASSERT_TRUE(waitLoaded(*pushed, server.url("/b")));

    const int posts = refreshPosts();
    pushed->goBackView();
    ASSERT_TRUE(waitLoaded(*pushed, server.url("/shop")));
    EXPECT_EQ(refreshPosts(), posts);
    EXPECT_EQ(nav->viewControllers().size(), 2u);

    pushed->goBackView();
    EXPECT_EQ(refreshPosts(), posts + 1);
    ASSERT_TRUE(test::runUntil([&] { return nav->viewControllers().size() == 1 && !nav->isTransitioning(); }));
}

TEST_F(SecondaryPages, HomeButtonOnlyWithIsEnableCloseYes) {
    struct Case {
        std::optional<std::string> isEnableClose;
        size_t leftButtons;
    };
    // Only the exact string "YES" adds the home button as a second left button; "yes" in lower
    // case, "NO" and no value all leave one.
    for (const Case& c : std::vector<Case>{{std::string("YES"), 2}, {std::string("NO"), 1}, {std::string("yes"), 1},
                                           {std::nullopt, 1}}) {
        if (c.isEnableClose) UserDefaults::standard().setString("isEnableClose", *c.isEnableClose);
        else UserDefaults::standard().removeObject("isEnableClose");
        // A fresh page for each case, built but never pushed; view() is called before its buttons
        // are read.
        auto page = HwTwoPageViewController::make(server.url("/b"));
        page->view();
        EXPECT_EQ(page->navigationItem().leftBarButtons().size(), c.leftButtons) << c.isEnableClose.value_or("(none)");
        EXPECT_EQ(page->homeButton() != nullptr, c.leftButtons == 2);
    }
}

TEST_F(SecondaryPages, HomePostsAndGoesBackToTheRoot) {
    UserDefaults::standard().setString("isEnableClose", "YES");
    auto root = showRootPage("/a");
    root->pushNewPage(server.url("/shop"), false, false);
    // Both pushes are unanimated, so the stack holds three at once. Home on the top page posts
    // once and pops both pushed pages, back to the root.
    root->pushNewPage(server.url("/b"), false, false);  // the root page is off screen: pushed anyway
    ASSERT_EQ(nav->viewControllers().size(), 3u);
    auto top = std::dynamic_pointer_cast<HwTwoPageViewController>(nav->viewControllers()[2]);
    ASSERT_TRUE(top && top->homeButton());
    const int posts = refreshPosts();
    g_signal_emit_by_name(top->homeButton(), "clicked");
    EXPECT_EQ(refreshPosts(), posts + 1);
    ASSERT_TRUE(test::runUntil([&] { return nav->viewControllers().size() == 1 && !nav->isTransitioning(); }));
}

TEST_F(SecondaryPages, NewWindowModeOnePresentsAPageThatBackDismisses) {
    UserDefaults::standard().setString("isEnableClose", "YES");
    auto root = showRootPage("/a");
    PopupPresenter* presenter = AppDelegate::shared().popupPresenter();
    ASSERT_NE(presenter, nullptr);
    // A short slide keeps the presentation and dismissal waits brief.
    presenter->setSlideSeconds(0.05);
    // A first element of "1" with isOpenNewWindow set makes the clicked link open in a modal
    // container instead of the main stack.
    AppDelegate::shared().animation = {"1", "1"};
    root->policyState.isOpenNewWindow = true;
    runJs(root->activeWebView(), "document.getElementById('b').click()");
    ASSERT_TRUE(test::runUntil([&] { return presenter->presentationCount() == 1 && !presenter->isAnimating(); }));
    EXPECT_EQ(nav->viewControllers().size(), 1u) << "presented, not pushed";

    auto* container = dynamic_cast<CustomNavigationController*>(presenter->topPresentedViewController());
    ASSERT_NE(container, nullptr);
    EXPECT_TRUE(presenter->isModal(container));
    auto presented = std::dynamic_pointer_cast<HwThreeViewController>(container->viewControllers().front());
    ASSERT_TRUE(presented);
    EXPECT_EQ(presented->urlStr, server.url("/b"));
    ASSERT_TRUE(waitLoaded(*presented, server.url("/b")));
    // The page's title reaches the bar at the next load event.
    ASSERT_TRUE(test::runUntil([&] { return presented->jsCustomTitleStr == "B"; }));
    presented->updateLoadingStatus();
    EXPECT_EQ(presented->navigationItem().title(), "B");
    ASSERT_TRUE(screenshot(test::picturePath("velmora-presented-page.png")));

    // Home on the root of its own container: posts and stays.
    const int posts = refreshPosts();
    g_signal_emit_by_name(presented->homeButton(), "clicked");
    EXPECT_EQ(refreshPosts(), posts + 1);
    test::drainPending();  // a dismissal would have started by now
    EXPECT_EQ(presenter->presentationCount(), 1u);
    EXPECT_FALSE(presenter->isAnimating());

    // Back without history: posts and dismisses the presented container.
    g_signal_emit_by_name(presented->backButton(), "clicked");
    EXPECT_EQ(refreshPosts(), posts + 2);
    ASSERT_TRUE(test::runUntil([&] { return presenter->presentationCount() == 0; }));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(SecondaryPages, NewWindowModeZeroPushesWithTheTabBarHidden) {
    auto root = showRootPage("/a");
    // With a first element of "0", the same new-window click is pushed on the main stack instead.
    AppDelegate::shared().animation = {"0", "1"};
    root->policyState.isOpenNewWindow = true;
    auto pushed = clickToPush(*root, "b");
    ASSERT_TRUE(pushed);
    EXPECT_EQ(pushed->urlStr, server.url("/b"));
    EXPECT_TRUE(host->isTabBarHidden());
}

TEST_F(SecondaryPages, AWeChatAddressIsHandedOffAndThePageGoesAtOnce) {
    auto root = showRootPage("/a");
    // A weixin: address is never pushed as a page: the stack stays at one and the address is
    // recorded in opened.
    root->pushNewPage(std::string("weixin://dl/business/?t=abc"), false, false);
    ASSERT_TRUE(test::runUntil([&] { return nav->viewControllers().size() == 1 && !nav->isTransitioning(); }));
    EXPECT_EQ(opened, (std::vector<std::string>{"weixin://dl/business/?t=abc"}));

    // A short link loads in a hidden web view, which hands what it leads to
    // over to the system.
    server.reply("/s", test::CannedReply::html("<html><body><script>location.href='weixin://dl/x';</script></body></html>"));
    opened.clear();
    // The short link loads out of sight. Its script then leads to a weixin: address, and only that
    // address is handed over. The last wait keeps the hidden load from running past the test.
    root->pushNewPage(server.url("/s?site=qq"), false, false);
    ASSERT_TRUE(test::runUntil([&] { return nav->viewControllers().size() == 1 && !nav->isTransitioning(); }));
    ASSERT_TRUE(test::runUntil([&] { return !opened.empty(); }));
    EXPECT_EQ(opened, (std::vector<std::string>{"weixin://dl/x"}));
    ASSERT_TRUE(test::runUntil([&] { return handOffLoadsInFlight() == 0; }));
}

TEST_F(SecondaryPages, APushedAddressWithoutUrlGoesAtOnceAndAnEmptyOneStays) {
    auto root = showRootPage("/a");
    // A notification with no "url" key still pushes a page first, which then pops on its own, with
    // nothing handed off.
    NotificationCenter::defaultCenter().post(notifications::kTuisongWebUrl, nlohmann::json::object());
    ASSERT_TRUE(test::runUntil([&] { return nav->viewControllers().size() == 2; }));
    ASSERT_TRUE(test::runUntil([&] { return nav->viewControllers().size() == 1 && !nav->isTransitioning(); }));
    EXPECT_TRUE(opened.empty());

    // An empty "url" pushes a page that stays; the fence and drain below give any pop time to
    // start before the count is checked.
    NotificationCenter::defaultCenter().post(notifications::kTuisongWebUrl, {{"url", ""}});
    ASSERT_TRUE(test::runUntil([&] { return nav->viewControllers().size() == 2 && !nav->isTransitioning(); }));
    // Fence: the pushed page's round trip, after which anything its empty
    // address started (a load, a pop) would be under way.
    if (auto pushed = std::dynamic_pointer_cast<HwOnePageViewController>(nav->viewControllers()[1]);
        pushed && pushed->activeWebView()) {
        ASSERT_TRUE(test::settlePage(pushed->activeWebView()));
    }
    test::drainPending();
    EXPECT_FALSE(nav->isTransitioning());
    EXPECT_EQ(nav->viewControllers().size(), 2u) << "an empty address loads nothing and stays";
}

TEST_F(SecondaryPages, StatusStripUsesTheTitleBarColourWhenTheBarIsHidden) {
    // adaptIOS7Nav with the bar hidden moves the page 20 points down, leaving a strip for the
    // title bar colour.
    configure({{"TitleBarIsShow", "0"}, {"adaptIOS7Nav", "1"}, {"TitleBarColor", "#CC0000"}});
    auto root = showRootPage("/a");
    auto pushed = clickToPush(*root, "hidden");
    ASSERT_TRUE(pushed);
    ASSERT_TRUE(waitLoaded(*pushed, server.url("/shop")));
    EXPECT_EQ(gtk_widget_get_margin_top(pushed->scrollView()), 20);
    // The strip in the title bar colour above the page, once the page has painted.
    test::RenderedImage shot;
    // Screenshots are retaken until a point deep in the page shows #ffe, so the strip check does
    // not run on an unpainted page; a distance under 20 allows for small colour differences.
    EXPECT_TRUE(test::runUntil([&] {
        shot = screenshot(test::picturePath("velmora-pushed-page-strip.png"));
        return shot && test::pixelDistance(shot.at(200, 400), 0xFF, 0xFF, 0xEE) < 20;
    })) << "the page below it";
    ASSERT_TRUE(shot);
    // y 8 falls inside the 20-point strip and must be the title bar red; y 25 is just below it and
    // must already be the page.
    EXPECT_LT(test::pixelDistance(shot.at(200, 8), 0xCC, 0, 0), 20);
    EXPECT_LT(test::pixelDistance(shot.at(200, 25), 0xFF, 0xFF, 0xEE), 20) << "the page starts 20 points down";
}
