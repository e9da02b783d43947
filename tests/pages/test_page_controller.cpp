// The page controller on a real WebKitGTK web view: engine choice,
// notifications by page state, the back button and title rule, the intro
// pages, the "more" popover layout, tab bar hiding by scroll, and pages that
// go away while WebKit still works for them.
#include "app/app_delegate.h"
#include "bridge/bridge_commands.h"
#include "bridge/js_text.h"
#include "frame/navigation_controller.h"
#include "frame/tab_bar_host.h"
#include "pages/hw_one_page_view_controller.h"
#include "pages/pushed_pages.h"
#include "platform/sdk/sdks.h"
#include "support/log_capture.h"
#include "support/loopback_server.h"
#include "support/main_loop.h"
#include "support/page_world.h"
#include "support/temp_folder.h"
#include "support/widget_render.h"

#include <gtest/gtest.h>

#include <map>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

std::string stringsXml(const std::vector<std::pair<std::string, std::string>>& values) {
    std::string out = "<resources>";
    for (const auto& [k, v] : values) out += "<string name=\"" + k + "\">" + v + "</string>";
    return out + "</resources>";
}

// A window with the app's window overlay, a navigation container and pages
// served from the loopback server.
class PageFixture : public ::testing::Test, public test::PageWorld {
protected:
    void SetUp() override {
        if (!openWorld(390, 844)) GTEST_SKIP() << "no display";
        sandbox.writeBundleFile("strings.xml", stringsXml({{"appsid", "9"}}));
        server.reply("/a", test::CannedReply::html("<html><head><title>Page A</title></head><body><a id=l href='/b'>b</a></body></html>"));
        server.reply("/b", test::CannedReply::html("<html><head><title>Page B</title></head><body>b</body></html>"));
    }
    void TearDown() override { closeWorld(); }
};

}  // namespace

TEST(PageEngineChoice, Table) {
    struct Case { bool available; const char* address; std::optional<std::string> old; WebEngine engine; };
    const Case cases[] = {
        {true, "http://a/", std::nullopt, WebEngine::Modern},
        {true, "https://a/", std::nullopt, WebEngine::Legacy},
        {true, "http://a/?next=https", std::nullopt, WebEngine::Legacy},
        {true, "http://a/?next=HTTPS", std::nullopt, WebEngine::Modern},  // the test is case-sensitive
        {true, "", std::nullopt, WebEngine::Modern},
        {true, "http://a/", "1", WebEngine::Legacy},
        {true, "", "1", WebEngine::Legacy},
        {true, "http://a/", "0", WebEngine::Modern},
        {true, "http://a/", "1 ", WebEngine::Modern},
        {false, "http://a/", std::nullopt, WebEngine::Legacy},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HwOnePageViewController::chooseEngine(c.available, c.address, c.old), c.engine) << c.address;
    }
}

TEST(PagePopoverLayout, RowsAndFrame) {
    auto names = [](int n) {
        std::vector<std::string> v;
        for (int i = 0; i < n; ++i) v.push_back("item" + std::to_string(i));
        return v;
    };
    struct Case { int items; size_t rows; double height; std::string firstRow; };
    const Case cases[] = {{3, 0, 0, ""}, {5, 0, 0, ""}, {6, 2, 88, "item4"}, {7, 3, 132, "item4"}, {12, 8, 220, "item4"}};
    for (const Case& c : cases) {
        auto layout = HwOnePageViewController::morePopoverLayout(names(c.items), 390, 700);
        EXPECT_EQ(layout.rows.size(), c.rows) << c.items;
        EXPECT_EQ(layout.height, c.height) << c.items;
        EXPECT_EQ(layout.x, 390 - 155);
        EXPECT_EQ(layout.width, 145);
        EXPECT_EQ(layout.y, 700 - c.height - 15) << c.items;
        if (!c.firstRow.empty()) {
            EXPECT_EQ(layout.rows.front(), c.firstRow);
        }
    }
}

TEST_F(PageFixture, TheModernPageLoadsAndShowsTheLogoUntilItHasHistory) {
    auto page = showPage(server.url("/a"));
    EXPECT_EQ(page->engine(), WebEngine::Modern);
    ASSERT_TRUE(waitLoaded(*page, server.url("/a")));
    test::runUntil([&] { return !page->jsCustomTitleStr.empty(); });
    EXPECT_EQ(page->jsCustomTitleStr, "Page A");
    // At the root of its history the page shows the logo, never its title.
    EXPECT_NE(page->navigationItem().titleView(), nullptr);
    EXPECT_FALSE(gtk_widget_get_visible(page->backButton()));

    page->loadAddress(server.url("/b"));
    ASSERT_TRUE(waitLoaded(*page, server.url("/b")));
    test::runUntil([&] { return page->jsCustomTitleStr == "Page B"; });
    page->updateLoadingStatus();
    EXPECT_TRUE(gtk_widget_get_visible(page->backButton()));
    EXPECT_EQ(page->navigationItem().titleView(), nullptr);
    EXPECT_EQ(page->navigationItem().title(), "Page B");
    EXPECT_EQ(page->shareUrlStr, server.url("/b"));
    EXPECT_EQ(page->currentUrlStr, server.url("/b"));

    page->goBackView();
    ASSERT_TRUE(waitLoaded(*page, server.url("/a")));
    page->updateLoadingStatus();
    EXPECT_FALSE(gtk_widget_get_visible(page->backButton()));
    EXPECT_NE(page->navigationItem().titleView(), nullptr);
}

TEST_F(PageFixture, NotificationsReachPagesByTheirState) {
    auto root = showPage(server.url("/a"));
    ASSERT_TRUE(waitLoaded(*root, server.url("/a")));
    auto& center = NotificationCenter::defaultCenter();

    // The page on screen pushes exactly one page for "tuisongWebUrl".
    center.post(notifications::kTuisongWebUrl, {{"url", server.url("/b")}});
    ASSERT_TRUE(test::runUntil([&] { return nav->viewControllers().size() == 2 && !nav->isTransitioning(); }));
    auto pushed = std::dynamic_pointer_cast<HwTwoPageViewController>(nav->viewControllers()[1]);
    ASSERT_TRUE(pushed);
    EXPECT_EQ(pushed->urlStr, server.url("/b"));
    EXPECT_FALSE(pushed->hidesBottomBarWhenPushed);
    EXPECT_FALSE(root->isOnScreen());

    // Posted again: only the page now on screen pushes; the root stays put.
    center.post(notifications::kTuisongWebUrl, {{"url", server.url("/a")}});
    ASSERT_TRUE(test::runUntil([&] { return nav->viewControllers().size() == 3 && !nav->isTransitioning(); }));
    EXPECT_EQ(nav->viewControllers()[1], pushed);

    // "toTwoview" reaches only pages that have appeared: the top page loads it.
    auto top = std::dynamic_pointer_cast<HwOnePageViewController>(nav->viewControllers()[2]);
    ASSERT_TRUE(waitLoaded(*top, server.url("/a")));
    server.clearRequests();
    center.post(notifications::kToTwoview, {{"url", server.url("/b")}});
    ASSERT_TRUE(waitLoaded(*top, server.url("/b")));
    EXPECT_EQ(webkit_web_view_get_uri(root->activeWebView()), server.url("/a"));
}

TEST_F(PageFixture, TabTapReloadsTheHomeAddressOnlyWithHistoryOnTheModernEngine) {
    auto page = showPage(server.url("/a"));
    ASSERT_TRUE(waitLoaded(*page, server.url("/a")));
    server.clearRequests();
    NotificationCenter::defaultCenter().post(notifications::kTabBarBtnClick);
    // Fence: a load the tap had started would have run to its end by now.
    ASSERT_TRUE(test::settlePage(page->activeWebView()));
    EXPECT_EQ(server.requestCount(), 0u);  // no history: nothing

    page->loadAddress(server.url("/b"));
    ASSERT_TRUE(waitLoaded(*page, server.url("/b")));
    NotificationCenter::defaultCenter().post(notifications::kTabBarBtnClick);
    ASSERT_TRUE(waitLoaded(*page, server.url("/a")));
}

TEST_F(PageFixture, IntroPagesCountAndStartButton) {
    struct Case { std::optional<std::string> count; int pages; std::vector<bool> buttonOnPage; };
    const Case cases[] = {
        {"3", 3, {false, false, true}},
        {"0", 1, {true}},
        {std::nullopt, 1, {true}},
        {"abc", 1, {true}},
        {"-2", 1, {true}},
        {"1", 1, {true}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, std::string>> config = {{"appsid", "intro"}, {"FrontSliderState", "1"}};
        if (c.count) config.push_back({"FrontSliderImageCount", *c.count});
        sandbox.writeBundleFile("strings.xml", stringsXml(config));
        UserDefaults::standard().removeObject("intro");
        nav.reset();
        auto page = showPage("");
        ASSERT_TRUE(page->isShowingIntro()) << c.count.value_or("absent");
        EXPECT_EQ(page->introPageCount(), c.pages) << c.count.value_or("absent");
        for (int i = 0; i < c.pages; ++i) {
            page->showIntroPage(i);
            EXPECT_EQ(page->introStartButtonVisible(), c.buttonOnPage[static_cast<size_t>(i)]) << i;
        }
        page->finishIntro();
        EXPECT_FALSE(page->isShowingIntro());
        EXPECT_TRUE(UserDefaults::standard().boolForKey("intro"));
        // Once finished, the intro never shows again for this app id.
        page->refreshMyFrame();
        EXPECT_FALSE(page->isShowingIntro());
    }
}

namespace {
class TabHost : public ViewController, public TabBarHost {
public:
    void setTabBarHidden(bool h) override { hidden = h; ++calls; }
    bool isTabBarHidden() const override { return hidden; }
    bool hidden = false;
    int calls = 0;
protected:
    GtkWidget* loadView() override { return gtk_box_new(GTK_ORIENTATION_VERTICAL, 0); }
};
}  // namespace

TEST_F(PageFixture, ScrollDirectionHidesAndShowsTheTabBar) {
    auto host = std::make_shared<TabHost>();
    auto page = std::make_shared<HwOnePageViewController>();
    page->setParentViewController(host.get());
    page->isScrollUpOrDown = true;
    struct Step { float y; bool hidden; };
    const Step steps[] = {{100, false}, {101, true}, {150, true}, {0, false}, {-50, false}, {102, true}};
    for (const Step& s : steps) {
        page->scrollViewDidScroll(s.y);
        EXPECT_EQ(host->hidden, s.hidden) << s.y;
    }
    page->isScrollUpOrDown = false;
    page->scrollViewDidScroll(1000);
    page->scrollViewDidScroll(0);
    EXPECT_TRUE(host->hidden);  // switched off: nothing changes
    page->setParentViewController(nullptr);
}

TEST_F(PageFixture, APageThatGoesAwayMidLoadIsNeverCalledBack) {
    server.reply("/slow", test::CannedReply::html("<html><title>slow</title><body>x</body></html>").delayedBy(500ms));
    std::weak_ptr<HwOnePageViewController> weak;
    {
        auto page = showPage(server.url("/slow"));
        weak = page;
        page->evaluateScript("1+1");
        page->reloadOrStop();
        nav.reset();  // the only owner goes while the load and the script are in flight
    }
    EXPECT_TRUE(weak.expired());
    NotificationCenter::defaultCenter().post(notifications::kRefreshMyFrame);
    NotificationCenter::defaultCenter().post(notifications::kTuisongWebUrl, {{"url", "http://x/"}});
    // Fence: a new page has loaded and answered a script since, so the gone
    // page's cancelled load and script completions have all been delivered.
    // Nothing touched the gone page (a touch would crash here) and nothing
    // brought it back; the app goes on loading pages.
    server.reply("/after", test::CannedReply::html("<html><body>after</body></html>"));
    auto after = showPage(server.url("/after"));
    ASSERT_TRUE(waitLoaded(*after, server.url("/after")));
    test::pageFence(after->activeWebView());
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(test::runJs(after->activeWebView(), "document.body.textContent"), "after");
}

TEST_F(PageFixture, OldVersionSwitchChoosesTheLegacyEngineWhichStillLoads) {
    sandbox.writeBundleFile("strings.xml", stringsXml({{"appsid", "9"}, {"OldVersionWebView", "1"}}));
    auto page = showPage(server.url("/a"));
    EXPECT_EQ(page->engine(), WebEngine::Legacy);
    ASSERT_TRUE(waitLoaded(*page, server.url("/a")));
}

TEST_F(PageFixture, ThePagesScrollOffsetReachesTheTabBarRule) {
    server.reply("/tall", test::CannedReply::html("<html><body style='height:5000px'>tall</body></html>"));
    auto page = showPage(server.url("/tall"));
    auto host = std::make_shared<TabHost>();
    nav->setParentViewController(host.get());
    page->isScrollUpOrDown = true;
    ASSERT_TRUE(waitLoaded(*page, server.url("/tall")));
    page->evaluateScript("window.scrollTo(0, 600);");
    EXPECT_TRUE(test::runUntil([&] { return host->hidden; }));
    page->evaluateScript("window.scrollTo(0, 0);");
    EXPECT_TRUE(test::runUntil([&] { return !host->hidden; }));
    // The page itself cannot fake the report: the handler lives in our own world.
    page->evaluateScript("window.webkit && window.webkit.messageHandlers.velmoraScroll && "
                         "window.webkit.messageHandlers.velmoraScroll.postMessage(900);");
    // Fence: whatever that script posted has arrived once this round trip ends.
    test::pageFence(page->activeWebView());
    EXPECT_FALSE(host->hidden);
    nav->setParentViewController(nullptr);
}

TEST_F(PageFixture, EachHandlerNameReachesItsOwnCommandOnce) {
    auto page = showPage(server.url("/a"));
    ASSERT_TRUE(waitLoaded(*page, server.url("/a")));
    std::map<std::string, std::vector<std::string>> calls;  // command -> argument texts, in order
    BridgeCommandRegistry& registry = BridgeCommandRegistry::shared();
    // The app's own handlers come back however the test ends.
    struct Restore {
        BridgeCommandRegistry& registry;
        const BridgeCommandRegistry installed;
        ~Restore() { registry = installed; }
    } restore{registry, registry};
    for (const CommandSpec& c : bridgeCommands()) {
        registry.setHandler(c.name, [&calls, name = std::string(c.name)](BridgeContext&, const BridgeArguments& a) {
            calls[name].push_back(a.text);
        });
    }
    // Each command's text starts with its own name and has the fields the
    // command reads, cut by its own rule.
    auto textFor = [](std::string_view name) {
        std::string text(name);
        const CommandSpec* c = findBridgeCommand(name);
        if (!c) return text;
        std::string separator;
        switch (c->rule) {
        case ArgumentRule::Comma:
        case ArgumentRule::DecodedComma:
        case ArgumentRule::CleanedComma: separator = ","; break;
        case ArgumentRule::Bracketed:
        case ArgumentRule::DecodedBracketed:
        case ArgumentRule::DecodedBracketedTwice: separator = "[,]"; break;
        case ArgumentRule::DoubleDollar: separator = "$$"; break;
        case ArgumentRule::NotRead:
        case ArgumentRule::WholeText: break;
        }
        const size_t fields = c->exactFields ? c->exactFields : std::max<size_t>(c->minFields, 1);
        for (size_t i = 1; !separator.empty() && i < fields; ++i) text += separator + "f" + std::to_string(i);
        return text;
    };
    test::LogCapture log;
    // Every handler once, from the page.
    std::string script = "var calls = [";
    for (std::string_view name : scriptMessageHandlerNames()) {
        script += "[" + jsStringLiteral(name) + ", " + jsStringLiteral(textFor(name)) + "],";
    }
    script += "]; calls.forEach(function(c) { window.webkit.messageHandlers[c[0]].postMessage(c[1]); });";
    page->evaluateScript(script);
    EXPECT_TRUE(test::runUntil([&] { return calls.size() == bridgeCommands().size(); }));
    // Fence: any late or doubled call, posted by the same script, has arrived
    // once this round trip ends.
    test::pageFence(page->activeWebView());
    for (const CommandSpec& c : bridgeCommands()) {
        EXPECT_EQ(calls[std::string(c.name)], std::vector<std::string>{textFor(c.name)}) << c.name;
    }
    EXPECT_EQ(calls.size(), bridgeCommands().size());
    // "weixinjs" is registered but reaches no command.
    EXPECT_EQ(log.count("no command \"weixinjs\""), 1u);
    EXPECT_EQ(log.count("no command"), 1u);
}

TEST_F(PageFixture, AScriptThatFailsIsLoggedAndOneThatRunsIsNot) {
    auto page = showPage(server.url("/a"));
    ASSERT_TRUE(waitLoaded(*page, server.url("/a")));
    test::LogCapture log;
    page->evaluateScript("document.title = 'ran'");
    page->evaluateScript("throw new Error('boom')");
    EXPECT_TRUE(test::runUntil([&] { return log.contains("boom"); }));
    // Fence: scripts finish in order; this one is answered after both.
    test::pageFence(page->activeWebView());
    // Failures are "----<error>"; the title's own debug line ("-----<title>")
    // is not one.
    std::vector<std::string> failures;
    for (const std::string& line : log.lines()) {
        if (line.find("----") != std::string::npos && line.find("-----") == std::string::npos) failures.push_back(line);
    }
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("Error: boom"), std::string::npos) << failures[0];
}

TEST_F(PageFixture, MoreMenuRowsOpenTheUnescapedAddressOrNoneWhenItDoesNotDecode) {
    // Items five and six stand behind the "more" rows 0 and 1.
    std::string items = "<r>";
    for (int i = 1; i <= 4; ++i) items += "<i name=\"T" + std::to_string(i) + "\" weburl=\"" + server.url("/a") + "\"/>";
    items += "<i name=\"Five\" weburl=\"" + server.url("/b%3Fq%3D%E4%B8%AD") + "\"/>";
    items += "<i name=\"Six\" weburl=\"" + server.url("/b%FF") + "\"/></r>";
    sandbox.writeBundleFile("myxml.xml", items);
    auto page = showPage(server.url("/a"));
    ASSERT_TRUE(waitLoaded(*page, server.url("/a")));

    page->menuPopoverDidSelectMenuItemAtIndex(0);
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    auto five = std::dynamic_pointer_cast<HwOnePageViewController>(nav->viewControllers().back());
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(five->currentUrlStr, server.url("/b?q=中"));

    page->menuPopoverDidSelectMenuItemAtIndex(1);
    ASSERT_EQ(nav->viewControllers().size(), 3u);
    auto six = std::dynamic_pointer_cast<HwOnePageViewController>(nav->viewControllers().back());
    ASSERT_NE(six, nullptr);
    EXPECT_EQ(six->currentUrlStr, "") << "an address that is not UTF-8 text names no page";
}
