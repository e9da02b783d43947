// The modern engine's navigation policy and load cycle on a real web view:
// parameter links open titled pages, failed loads show the reload cover (a
// flat grey with its image) and a tap reloads, alert() shows our panel, the page script tags are injected,
// reload instructions and new-window links.
#include "app/app_delegate.h"
#include "components/loading_views.h"
#include "frame/navigation_controller.h"
#include "pages/hw_one_page_view_controller.h"
#include "pages/pushed_pages.h"
#include "platform/sdk/sdks.h"
#include "platform/user_defaults.h"
#include "support/loopback_server.h"
#include "support/main_loop.h"
#include "support/page_world.h"
#include "support/temp_folder.h"
#include "support/widget_render.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

using test::findButtonWithLabel;

class LoadCycle : public ::testing::Test, public test::PageWorld {
protected:
    void SetUp() override {
        if (!openWorld()) GTEST_SKIP() << "no display";
        sandbox.writeBundleFile("strings.xml", "<r/>");
        sandbox.write("bundle/strings/en.json", R"({"goodInfo":"Notice","submit":"OK","cancel":"Cancel"})");
    }
    void TearDown() override { closeWorld(); }
};

}  // namespace

TEST_F(LoadCycle, ParameterLinkOpensATitledPageAndThePageStays) {
    server.reply("/a", test::CannedReply::html(
                           "<html><body><a id=l href='/shop?QEXSetHeadBar=0&QEXSetTitle=Abc'>shop</a></body></html>"));
    server.reply("/shop", test::CannedReply::html("<html><body>shop</body></html>"));
    auto page = showPage(server.url("/a"));
    ASSERT_TRUE(waitLoaded(*page, server.url("/a")));
    test::runJs(page->activeWebView(), "document.getElementById('l').click()");
    ASSERT_TRUE(test::runUntil([&] { return nav->viewControllers().size() == 2; }));
    auto pushed = std::dynamic_pointer_cast<HwTwoPageViewController>(nav->viewControllers()[1]);
    ASSERT_TRUE(pushed);
    EXPECT_EQ(pushed->urlStr, server.url("/shop"));
    EXPECT_EQ(pushed->qexSetHeadBarStr, "0");
    EXPECT_EQ(pushed->navigationItem().title(), "Abc");
    ASSERT_TRUE(waitLoaded(*pushed, server.url("/shop")));
    // The link never navigated the first page.
    EXPECT_EQ(webkit_web_view_get_uri(page->activeWebView()), server.url("/a"));
}

TEST_F(LoadCycle, AFailedLoadShowsTheReloadCoverAndATapReloads) {
    std::filesystem::copy_file(std::filesystem::path(VELMORA_SOURCE_DIR) / "examples/demo/bundle/tap_reload.png",
                               sandbox.bundle() / "tap_reload.png");
    const std::string closed = test::LoopbackServer::closedPortBaseUrl() + "/gone";
    auto page = showPage(closed);
    ASSERT_TRUE(test::runUntil([&] { return page->reloadCoverShown(); }));
    EXPECT_TRUE(page->policyState.isWkWebViewFailLoad);

    // The cover is the page's own flat grey (white level 0.917) over the
    // whole page, opaque, with the image at its own size in the middle: no
    // themed button, no border, no gradient.
    test::waitFrames(page->view(), 2);
    test::RenderedImage shot = test::renderWidget(page->view());
    ASSERT_TRUE(shot);
    ASSERT_TRUE(shot.savePng(test::picturePath("velmora-reload-cover.png")));
    const int w = shot.width(), h = shot.height();
    for (auto [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}, {w / 2, 1}, {1, h / 2}, {w / 2, h - 2},
                        {w - 2, h / 2}, {w / 4, h / 4}, {w * 3 / 4, h * 3 / 4}}) {
        EXPECT_LE(test::pixelDistance(shot.at(x, y), 234, 234, 234), 1) << x << "," << y;
    }
    // The image: its drawing lies inside a 120×120 square around the middle.
    int inside = 0, outside = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (test::pixelDistance(shot.at(x, y), 234, 234, 234) <= 12) continue;
            const bool inSquare = std::abs(x - w / 2) <= 61 && std::abs(y - h / 2) <= 61;
            ++(inSquare ? inside : outside);
        }
    }
    EXPECT_GT(inside, 200);
    EXPECT_EQ(outside, 0);

    // A press dragged off the cover does nothing; a tap on it loads the start
    // address again (the site is back).
    server.reply("/back", test::CannedReply::html("<html><body>back</body></html>"));
    page->setCurrentUrlStr(server.url("/back"));
    GtkGesture* tap = test::clickGestureOf(page->reloadControl());
    ASSERT_NE(tap, nullptr);
    g_signal_emit_by_name(tap, "pressed", 1, 100.0, 100.0);
    g_signal_emit_by_name(tap, "released", 1, -20.0, 100.0);
    // Fence: a load the drag had started would have reached the server by the
    // time the page has answered a script and its load has ended.
    ASSERT_TRUE(test::settlePage(page->activeWebView()));
    EXPECT_TRUE(page->reloadCoverShown());
    EXPECT_TRUE(server.requestsTo("/back").empty());
    g_signal_emit_by_name(tap, "pressed", 1, 100.0, 100.0);
    g_signal_emit_by_name(tap, "released", 1, 100.0, 100.0);
    ASSERT_TRUE(waitLoaded(*page, server.url("/back")));
    EXPECT_FALSE(page->reloadCoverShown());
}

TEST_F(LoadCycle, AlertAndConfirmShowOurPanel) {
    server.reply("/a", test::CannedReply::html("<html><body>a</body></html>"));
    auto page = showPage(server.url("/a"));
    ASSERT_TRUE(waitLoaded(*page, server.url("/a")));
    webkit_web_view_evaluate_javascript(page->activeWebView(), "window.answer = confirm('Sure?'); alert('Hello');", -1,
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(test::runUntil([&] { return !test::otherWindows(window).empty(); }));
    GtkWindow* panel = test::otherWindows(window).front();
    GtkWidget* cancel = findButtonWithLabel(GTK_WIDGET(panel), "Cancel");
    ASSERT_NE(cancel, nullptr);
    EXPECT_NE(findButtonWithLabel(GTK_WIDGET(panel), "OK"), nullptr);
    g_signal_emit_by_name(cancel, "clicked");
    // Then the alert, with its single button.
    ASSERT_TRUE(test::runUntil([&] {
        auto others = test::otherWindows(window);
        return !others.empty() && findButtonWithLabel(GTK_WIDGET(others.front()), "Cancel") == nullptr;
    }));
    GtkWindow* alertPanel = test::otherWindows(window).front();
    GtkWidget* ok = findButtonWithLabel(GTK_WIDGET(alertPanel), "OK");
    ASSERT_NE(ok, nullptr);
    g_signal_emit_by_name(ok, "clicked");
    ASSERT_TRUE(test::runUntil([&] { return test::otherWindows(window).empty(); }));
    EXPECT_EQ(test::runJs(page->activeWebView(), "String(window.answer)"), "false");
}

TEST_F(LoadCycle, PageScriptTagsWhenWeChatJsPathIsSet) {
    setenv("VELMORA_SCRIPT_BASE", server.baseUrl().c_str(), 1);
    sandbox.writeBundleFile("strings.xml", "<r><string name=\"WeChatJsPath\">" + server.url("/wx.js") + "</string></r>");
    server.reply("/a", test::CannedReply::html("<html><body>a</body></html>"));
    server.reply("/wx.js", test::CannedReply::with("window.wxLoaded = 1;", "application/javascript"));
    server.setFallback(test::CannedReply::with("window.velmoraLoaded = 1;", "application/javascript"));
    auto page = showPage(server.url("/a"));
    ASSERT_TRUE(waitLoaded(*page, server.url("/a")));
    ASSERT_TRUE(test::runUntil([&] {
        return test::runJs(page->activeWebView(), "String(document.querySelectorAll('script[src]').length)") == "2";
    }));
    std::string first = test::runJs(page->activeWebView(), "document.querySelectorAll('script[src]')[0].src");
    std::string second = test::runJs(page->activeWebView(), "document.querySelectorAll('script[src]')[1].src");
    EXPECT_EQ(first.rfind(server.url("/scripts/quovexJssdk.js?t=q"), 0), 0u) << first;
    EXPECT_EQ(second, server.url("/wx.js"));
    unsetenv("VELMORA_SCRIPT_BASE");
}

TEST_F(LoadCycle, NoScriptTagsWithoutWeChatJsPath) {
    server.reply("/a", test::CannedReply::html("<html><body>a</body></html>"));
    auto page = showPage(server.url("/a"));
    ASSERT_TRUE(waitLoaded(*page, server.url("/a")));
    // The tags would be added by scripts the app sends at the load's finish;
    // this script is answered after them.
    EXPECT_EQ(test::runJs(page->activeWebView(), "String(document.querySelectorAll('script[src]').length)"), "0");
}

TEST_F(LoadCycle, ReloadInstructionsAreConsumedByTheNextFinishedLoad) {
    server.reply("/a", test::CannedReply::html("<html><body>a</body></html>"));
    UserDefaults::standard().setString("IsReloadPreviousPage", "window.marked = 'yes';");
    UserDefaults::standard().setString("IsReloadNextPage", "0");
    auto page = showPage(server.url("/a"));
    ASSERT_TRUE(waitLoaded(*page, server.url("/a")));
    ASSERT_TRUE(test::runUntil([&] { return !UserDefaults::standard().objectForKey("IsReloadPreviousPage"); }));
    EXPECT_EQ(test::runJs(page->activeWebView(), "String(window.marked)"), "yes");
    EXPECT_EQ(UserDefaults::standard().stringForKey("IsReloadNextPage"), "0");  // "0" stays

    // "1" reloads the next finished page once.
    server.clearRequests();
    UserDefaults::standard().setString("IsReloadNextPage", "1");
    page->reloadOrStop();
    ASSERT_TRUE(server.waitForRequests(2));
    // Fence: the second load's finish (where a further reload would start),
    // then the end of any load started there.
    ASSERT_TRUE(test::waitUntil([&] { return !webkit_web_view_is_loading(page->activeWebView()); }, "the reload's end"));
    ASSERT_TRUE(test::settlePage(page->activeWebView()));
    EXPECT_EQ(server.requestsTo("/a").size(), 2u);
    EXPECT_FALSE(UserDefaults::standard().objectForKey("IsReloadNextPage").has_value());
}

TEST_F(LoadCycle, NewWindowLinkWithoutTheSwitchLoadsInPlaceOnce) {
    server.reply("/a", test::CannedReply::html("<html><body><a id=l target=_blank href='/b'>b</a></body></html>"));
    server.reply("/b", test::CannedReply::html("<html><body>b</body></html>"));
    auto page = showPage(server.url("/a"));
    ASSERT_TRUE(waitLoaded(*page, server.url("/a")));
    server.clearRequests();
    test::runJs(page->activeWebView(), "document.getElementById('l').click()");
    ASSERT_TRUE(waitLoaded(*page, server.url("/b")));
    // Fence: a second load of the link would have started before this ends.
    ASSERT_TRUE(test::settlePage(page->activeWebView()));
    EXPECT_EQ(server.requestsTo("/b").size(), 1u);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(LoadCycle, NewWindowSwitchPushesAPage) {
    server.reply("/a", test::CannedReply::html("<html><body><a id=l href='/b'>b</a></body></html>"));
    server.reply("/b", test::CannedReply::html("<html><body>b</body></html>"));
    auto page = showPage(server.url("/a"));
    ASSERT_TRUE(waitLoaded(*page, server.url("/a")));
    page->policyState.isOpenNewWindow = true;
    test::runJs(page->activeWebView(), "document.getElementById('l').click()");
    ASSERT_TRUE(test::runUntil([&] { return nav->viewControllers().size() == 2; }));
    auto pushed = std::dynamic_pointer_cast<HwTwoPageViewController>(nav->viewControllers()[1]);
    ASSERT_TRUE(pushed);
    EXPECT_EQ(pushed->urlStr, server.url("/b"));
    EXPECT_TRUE(pushed->hidesBottomBarWhenPushed);
}

TEST_F(LoadCycle, ProgressBarShowsMidLoad) {
    // A page whose body trickles in keeps the load in progress for a while.
    server.reply("/slow", test::CannedReply::html(std::string(4000, ' ') + "<html><body style='background:#fff'>slow</body></html>")
                              .chunked(200, 120ms));
    sandbox.writeBundleFile("strings.xml", "<r><string name=\"LoaderImageType\">2</string><string name=\"IsCloseLoad\">1</string>"
                                           "<string name=\"ProgressViewColor\">#FF0000</string></r>");
    auto page = showPage(server.url("/slow"));
    ASSERT_TRUE(test::runUntil([&] {
        ProgressBarView* bar = page->loadingViews() ? page->loadingViews()->progressView() : nullptr;
        return gtk_widget_get_mapped(GTK_WIDGET(window)) && bar && bar->isAttached() &&
               bar->displayedProgress() > 0.05 && bar->displayedProgress() < 1;
    }));
    test::RenderedImage shot;
    ASSERT_TRUE(test::runUntil([&] {
        shot = test::renderWidget(GTK_WIDGET(window));
        return static_cast<bool>(shot);
    }));
    shot.savePng(test::picturePath("velmora-page-progress.png"));
    // The bar runs along the top of the page in the configured red.
    int reds = 0;
    for (int x = 0; x < shot.width(); x += 4) {
        for (int y = 40; y < 80; ++y) {
            if (test::pixelDistance(shot.at(x, y), 255, 0, 0) < 40) {
                ++reds;
                break;
            }
        }
    }
    EXPECT_GT(reds, 3);
    ASSERT_TRUE(waitLoaded(*page, server.url("/slow")));
}

TEST_F(LoadCycle, LegacyEngineLoadsNewWindowLinksInPlace) {
    sandbox.writeBundleFile("strings.xml", "<r><string name=\"OldVersionWebView\">1</string></r>");
    server.reply("/a", test::CannedReply::html("<html><body><a id=l target=_blank href='/b'>b</a></body></html>"));
    server.reply("/b", test::CannedReply::html("<html><body>b</body></html>"));
    auto page = showPage(server.url("/a"));
    ASSERT_EQ(page->engine(), WebEngine::Legacy);
    ASSERT_TRUE(waitLoaded(*page, server.url("/a")));
    test::runJs(page->activeWebView(), "document.getElementById('l').click()");
    ASSERT_TRUE(waitLoaded(*page, server.url("/b")));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(page->shareUrlStr, server.url("/b"));
}
