// Pull-to-refresh on a real page from the loopback server: scrolls on the
// container's controller pull the page down while it is at its top, a pull
// past the threshold reloads it, and the refresh ends with the load; a page
// scrolled down (or with an inner scroller scrolled down), or without the
// header, never pulls.
#include "components/zv_refresh_view.h"
#include "pages/hw_one_page_view_controller.h"
#include "platform/localized_strings.h"
#include "platform/user_defaults.h"
#include "support/main_loop.h"
#include "support/page_world.h"
#include "support/widget_render.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

const char* kTallPage =
    "<html><body style='margin:0'>"
    "<div id=inner style='height:200px;overflow:auto'><div style='height:2000px'>inner</div></div>"
    "<div style='height:4000px'>tall page</div></body></html>";

class PullRefreshPage : public ::testing::Test, public test::PageWorld {
protected:
    void SetUp() override {
        if (!openWorld()) GTEST_SKIP() << "no display";
        server.reply("/page.html", test::CannedReply::html(kTallPage));
    }
    void TearDown() override { closeWorld(); }

    void configure(bool refreshOn) {
        sandbox.writeBundleFile("strings.xml", refreshOn ? "<r><string name=\"IsCloseRefresh\">1</string></r>" : "<r/>");
    }

    GtkEventController* scrollController(ZvRefreshScrollContainer& container) {
        GListModel* list = gtk_widget_observe_controllers(container.widget());
        GtkEventController* found = nullptr;
        for (guint i = 0; i < g_list_model_get_n_items(list) && !found; ++i) {
            auto* c = static_cast<GtkEventController*>(g_list_model_get_item(list, i));
            if (GTK_IS_EVENT_CONTROLLER_SCROLL(c)) found = c;
            g_object_unref(c);
        }
        g_object_unref(list);
        return found;
    }

    // A touchpad gesture towards the top of `dy` in all.
    bool touchpadPull(ZvRefreshScrollContainer& container, double dy) {
        GtkEventController* scroll = scrollController(container);
        if (!scroll) return false;
        gboolean taken = FALSE;
        g_signal_emit_by_name(scroll, "scroll-begin");
        g_signal_emit_by_name(scroll, "scroll", 0.0, dy, &taken);
        g_signal_emit_by_name(scroll, "scroll-end");
        return taken;
    }

    std::size_t pageLoads() { return server.requestsTo("/page.html").size(); }
};

TEST_F(PullRefreshPage, APullAtTheTopReloadsAndTheLoadEndsTheRefresh) {
    configure(true);
    auto page = showPage(server.url("/page.html"));
    ASSERT_TRUE(waitLoaded(*page, server.url("/page.html")));
    ZvRefreshScrollContainer* container = page->refreshContainer();
    ASSERT_TRUE(container && container->hasHeader());
    ASSERT_EQ(pageLoads(), 1u);
    EXPECT_FALSE(UserDefaults::standard().objectForKey("ZvRefreshHeaderView"));

    EXPECT_TRUE(touchpadPull(*container, -3));  // wheel-sized units: 3 notches
    EXPECT_EQ(container->header()->state(), 3);
    EXPECT_TRUE(page->isRefreshing());
    ASSERT_TRUE(server.waitForRequests(2));
    EXPECT_EQ(pageLoads(), 2u);
    ASSERT_TRUE(test::runUntil([&] { return container->header()->state() == 2; }));
    EXPECT_TRUE(UserDefaults::standard().objectForKey("ZvRefreshHeaderView")) << "the time of the refresh is kept";
    ASSERT_TRUE(test::runUntil([&] { return !container->header()->endingRefresh(); }));

    // A touchpad whose driver reports no end: let go a quarter second after
    // its last movement.
    gboolean taken = FALSE;
    g_signal_emit_by_name(scrollController(*container), "scroll-begin");
    g_signal_emit_by_name(scrollController(*container), "scroll", 0.0, -2.0, &taken);
    g_signal_emit_by_name(scrollController(*container), "scroll", 0.0, -2.0, &taken);
    EXPECT_TRUE(taken);
    EXPECT_EQ(container->header()->state(), 1);
    ASSERT_TRUE(test::runUntil([&] { return pageLoads() == 3u; }));
}

TEST_F(PullRefreshPage, APageScrolledDownDoesNotPull) {
    configure(true);
    auto page = showPage(server.url("/page.html"));
    ASSERT_TRUE(waitLoaded(*page, server.url("/page.html")));
    ZvRefreshScrollContainer* container = page->refreshContainer();
    test::runJs(page->activeWebView(), "window.scrollTo(0, 500); 1");
    ASSERT_TRUE(test::runUntil([&] { return !container->pageAtTop(); }));
    EXPECT_FALSE(touchpadPull(*container, -3));
    EXPECT_EQ(container->pull(), 0);
    EXPECT_EQ(container->header()->state(), 2);

    // Back at the top, it pulls again.
    test::runJs(page->activeWebView(), "window.scrollTo(0, 0); 1");
    ASSERT_TRUE(test::runUntil([&] { return container->pageAtTop(); }));
    EXPECT_TRUE(touchpadPull(*container, -3));
}

TEST_F(PullRefreshPage, AnInnerScrollerScrolledDownDoesNotPull) {
    configure(true);
    auto page = showPage(server.url("/page.html"));
    ASSERT_TRUE(waitLoaded(*page, server.url("/page.html")));
    ZvRefreshScrollContainer* container = page->refreshContainer();
    test::runJs(page->activeWebView(), "document.getElementById('inner').scrollTop = 300; 1");
    ASSERT_TRUE(test::runUntil([&] { return !container->pageAtTop(); }));
    EXPECT_FALSE(touchpadPull(*container, -3));
    // Fence: a reload the pull had started would have run to its end.
    ASSERT_TRUE(test::settlePage(page->activeWebView()));
    EXPECT_EQ(pageLoads(), 1u);
}

TEST_F(PullRefreshPage, APageWithoutTheHeaderNeverPulls) {
    configure(false);
    auto page = showPage(server.url("/page.html"));
    ASSERT_TRUE(waitLoaded(*page, server.url("/page.html")));
    ZvRefreshScrollContainer* container = page->refreshContainer();
    ASSERT_TRUE(container);
    EXPECT_FALSE(container->hasHeader());
    EXPECT_FALSE(touchpadPull(*container, -5));
    // Fence: a reload the pull had started would have run to its end.
    ASSERT_TRUE(test::settlePage(page->activeWebView()));
    EXPECT_EQ(pageLoads(), 1u);
    EXPECT_FALSE(page->isRefreshing());
}

TEST_F(PullRefreshPage, TheStoredSwitchAddsAndRemovesTheHeaderWhenThePageAppears) {
    configure(false);
    UserDefaults::standard().setString("isEnableDragRefresh", "YES");
    auto page = showPage(server.url("/page.html"));
    ASSERT_TRUE(waitLoaded(*page, server.url("/page.html")));
    EXPECT_TRUE(page->refreshContainer()->hasHeader());
    page->viewWillDisappear(false);
    UserDefaults::standard().setString("isEnableDragRefresh", "NO");
    page->viewWillAppear(false);
    EXPECT_FALSE(page->refreshContainer()->hasHeader());
}

// The header in its pulling and refreshing states, for the eye, with the
// demo's arrow and texts; the reload is held back so the refresh lasts.
TEST_F(PullRefreshPage, ScreenshotsOfThePullingAndRefreshingHeader) {
    configure(true);
    namespace fs = std::filesystem;
    const fs::path demo = fs::path(VELMORA_SOURCE_DIR) / "examples/demo/bundle";
    fs::create_directories(sandbox.bundle() / "strings");
    fs::copy_file(demo / "strings/en.json", sandbox.bundle() / "strings/en.json");
    fs::copy_file(demo / "icon_arrow@2x.png", sandbox.bundle() / "icon_arrow@2x.png");
    LocalizedStrings::resetShared();
    server.reply("/page.html", test::CannedReply::html("<html><body style='background:#fff'>A page</body></html>"));
    auto page = showPage(server.url("/page.html"));
    ASSERT_TRUE(waitLoaded(*page, server.url("/page.html")));
    server.reply("/page.html",
                 // Held for the whole test: the refresh stays under way.
                 test::CannedReply::html("<html><body>Reloaded</body></html>").delayedBy(std::chrono::hours(1)));
    ZvRefreshScrollContainer* container = page->refreshContainer();
    GtkEventController* scroll = scrollController(*container);
    gboolean taken = FALSE;
    g_signal_emit_by_name(scroll, "scroll-begin");
    g_signal_emit_by_name(scroll, "scroll", 0.0, -3.0, &taken);
    ASSERT_EQ(container->header()->state(), 1);
    test::waitFrames(GTK_WIDGET(window), 2);
    EXPECT_TRUE(test::renderWidget(GTK_WIDGET(window)).savePng(test::picturePath("velmora-pull-refresh-state1.png")));
    g_signal_emit_by_name(scroll, "scroll-end");
    ASSERT_EQ(container->header()->state(), 3);
    // The header settles at its refreshing place and stays refreshing while
    // the reload is held.
    EXPECT_TRUE(test::waitUntil([&] { return container->zv_contentInsetTop() == 64; }, "the header's place"));
    test::waitFrames(GTK_WIDGET(window), 2);
    EXPECT_EQ(container->header()->state(), 3);
    EXPECT_EQ(container->zv_contentInsetTop(), 64);
    EXPECT_TRUE(test::renderWidget(GTK_WIDGET(window)).savePng(test::picturePath("velmora-pull-refresh-state3.png")));
}

}  // namespace
