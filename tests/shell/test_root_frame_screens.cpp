// The root frame as a user sees it: the app started on a bundle whose pages
// come from the loopback server, rendered to PNG and probed.
#include "app/app_delegate.h"
#include "frame/drawer_controller.h"
#include "frame/launch_covers.h"
#include "frame/navigation_controller.h"
#include "frame/tab_container.h"
#include "pages/hw_one_page_view_controller.h"
#include "platform/sdk/sdks.h"
#include "support/loopback_server.h"
#include "support/main_loop.h"
#include "support/page_world.h"
#include "support/temp_folder.h"
#include "support/widget_render.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace velmora;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Fixture that starts the whole app through AppDelegate on the demo bundle, with pages served from
// the demo site, and renders the window to PNG for pixel probes.
class RootFrame : public ::testing::Test {
protected:
    // The shared delegate is reset before anything is written, so no state from an earlier test
    // leaks into this launch; strings.xml is written after the copy, so the test's settings
    // replace the demo's.
    void SetUp() override {
        if (!test::ensureGtk()) GTEST_SKIP() << "no display";
        AppDelegate::resetShared();
        // The demo bundle's images and strings, the demo site's pages.
        const fs::path demo = fs::path(VELMORA_SOURCE_DIR) / "examples/demo";
        fs::copy(demo / "bundle", sandbox.bundle(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        server.serveFolder("/", demo / "site");
        sandbox.writeBundleFile("strings.xml", "<r><string name=\"appsid\">77</string>"
                                               "<string name=\"TitleBarColor\">#1E88E5</string>"
                                               "<string name=\"LoaderImageType\">2</string></r>");
    }
    // The launch covers are reset before the window is destroyed and the delegate after it;
    // drainPending then runs leftover main-loop work, so the next test starts with nothing queued.
    void TearDown() override {
        AppDelegate& app = AppDelegate::shared();
        LaunchCovers::resetShared();
        if (app.window) gtk_window_destroy(app.window);
        AppDelegate::resetShared();
        test::drainPending();
    }

    // Writes one menu item per page; the URLs cycle through six demo pages, so a count of 3 gives
    // index, news and me, and a seventh item would point at index again.
    void writeItems(int count) {
        const char* pages[] = {"index.html", "news.html", "me.html", "help.html", "bridge.html", "article.html"};
        std::string xml = "<menus>";
        for (int i = 0; i < count; ++i) {
            xml += "<menu name=\"Item" + std::to_string(i + 1) + "\" imgurl=\"1\" weburl=\"" + server.url(std::string("/") + pages[i % 6]) + "\"/>";
        }
        sandbox.writeBundleFile("myxml.xml", xml + "</menus>");
    }

    // Starts the app and waits for the first page to load and paint.
    test::RenderedImage startAndShoot(const std::string& png) {
        AppDelegate::shared().didFinishLaunching(nullptr);
        GtkWidget* window = GTK_WIDGET(AppDelegate::shared().window);
        // A first request to the server shows the app has begun loading its start page.
        EXPECT_TRUE(test::runUntil([&] { return server.requestCount() > 0; }));
        // The first page loaded and its frame drawn.
        auto firstPage = []() -> HwOnePageViewController* {
            ViewController* top = AppDelegate::shared().currentVC.get();
            if (auto* tabs = dynamic_cast<QxTabBarController*>(top)) top = tabs->selectedViewController();
            auto* nav = dynamic_cast<CustomNavigationController*>(top);
            return nav ? dynamic_cast<HwOnePageViewController*>(nav->topViewController()) : nullptr;
        };
        EXPECT_TRUE(test::waitUntil([&] {
            HwOnePageViewController* page = firstPage();
            WebKitWebView* view = page ? page->activeWebView() : nullptr;
            return view && webkit_web_view_get_uri(view) && !webkit_web_view_is_loading(view);
        }, "the first page's load"));
        // The paint wait runs only when a page and its web view exist, since the load wait above
        // may have timed out.
        if (HwOnePageViewController* page = firstPage(); page && page->activeWebView()) {
            EXPECT_TRUE(test::waitPagePainted(page->activeWebView()));
        }
        test::waitFrames(window, 3);
        test::RenderedImage shot;
        // renderWidget can come back empty until the window has drawn, so it is retried until a
        // picture arrives.
        test::runUntil([&] {
            shot = test::renderWidget(window);
            return static_cast<bool>(shot);
        });
        shot.savePng(png);
        return shot;
    }

    test::AppSandbox sandbox;
    test::LoopbackServer server;
    sdk::RecordingSdks sdks;
};

}  // namespace

// With a single item there is no tab container: the root controller is the navigation controller
// holding just the home page.
TEST_F(RootFrame, OneItemShowsOnePageUnderTheConfiguredBar) {
    writeItems(1);
    test::RenderedImage shot = startAndShoot(test::picturePath("velmora-root-one-item.png"));
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot.width(), 390);
    // The navigation bar in TitleBarColor across the top.
    EXPECT_LT(test::pixelDistance(shot.at(5, 5), 0x1E, 0x88, 0xE5), 24);
    // A second probe near the right edge, further down, shows the bar spans the whole 390-pixel
    // width.
    EXPECT_LT(test::pixelDistance(shot.at(385, 40), 0x1E, 0x88, 0xE5), 24);
    // The demo home page below it (its hero banner is blue too, its cards white).
    EXPECT_LT(test::pixelDistance(shot.at(195, 420), 0xFF, 0xFF, 0xFF), 24);
    auto* nav = dynamic_cast<CustomNavigationController*>(AppDelegate::shared().currentVC.get());
    ASSERT_NE(nav, nullptr);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(RootFrame, TheDrawerOpensOverTheRightAndClosesAgain) {
    writeItems(1);
    startAndShoot(test::picturePath("velmora-root-before-drawer.png"));
    // The drawer controller is created at launch; the test opens it through the page's menu
    // button.
    auto drawer = AppDelegate::shared().drawerController;
    ASSERT_TRUE(drawer);
    auto* page = dynamic_cast<HwOnePageViewController*>(
        dynamic_cast<CustomNavigationController*>(AppDelegate::shared().currentVC.get())->topViewController());
    ASSERT_NE(page, nullptr);
    g_signal_emit_by_name(page->menuButton(), "clicked");
    ASSERT_TRUE(test::runUntil([&] { return drawer->isOpen(); }));
    test::waitFrames(GTK_WIDGET(AppDelegate::shared().window), 2);
    test::RenderedImage open = test::renderWidget(GTK_WIDGET(AppDelegate::shared().window));
    ASSERT_TRUE(open);
    open.savePng(test::picturePath("velmora-root-drawer-open.png"));
    // The centre moved 240 points left: the bar's blue now ends at 150.
    EXPECT_LT(test::pixelDistance(open.at(10, 20), 0x1E, 0x88, 0xE5), 24);
    // With the centre shifted 240 points left, the bar's blue ends at 390 minus 240, which is 150,
    // so x 300 no longer shows it.
    EXPECT_GT(test::pixelDistance(open.at(300, 20), 0x1E, 0x88, 0xE5), 24);

    // A tap on the shifted centre closes the drawer; the wait also requires openFraction to reach
    // 0, so the closing animation has finished.
    drawer->tapCentre(20, 400);
    ASSERT_TRUE(test::runUntil([&] { return !drawer->isOpen() && drawer->openFraction() == 0; }));
}

// Following a link adds history, which shows the back button and the page's title; going back
// removes both again.
TEST_F(RootFrame, FollowingALinkShowsTheBackButtonWhichGoesBack) {
    writeItems(1);
    startAndShoot(test::picturePath("velmora-root-home.png"));
    auto* nav = dynamic_cast<CustomNavigationController*>(AppDelegate::shared().currentVC.get());
    ASSERT_NE(nav, nullptr);
    auto* page = dynamic_cast<HwOnePageViewController*>(nav->topViewController());
    ASSERT_NE(page, nullptr);
    // A freshly loaded start page has no history, so the back button starts hidden.
    EXPECT_FALSE(gtk_widget_get_visible(page->backButton()));
    // Clicks the first a.row link inside the page; the script's result is ignored and the wait
    // below checks the effect.
    webkit_web_view_evaluate_javascript(page->activeWebView(), "document.querySelector('a.row').click()", -1, nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    // The wait needs the new URI, the end of loading and the visible back button together, so it
    // does not pass on an in-between state.
    ASSERT_TRUE(test::runUntil([&] {
        const char* uri = webkit_web_view_get_uri(page->activeWebView());
        return uri && std::string(uri).find("article.html") != std::string::npos &&
               !webkit_web_view_is_loading(page->activeWebView()) && gtk_widget_get_visible(page->backButton());
    }));
    EXPECT_TRUE(test::waitPagePainted(page->activeWebView()));
    test::waitFrames(GTK_WIDGET(AppDelegate::shared().window), 3);
    test::RenderedImage followed = test::renderWidget(GTK_WIDGET(AppDelegate::shared().window));
    ASSERT_TRUE(followed);
    followed.savePng(test::picturePath("velmora-root-link-followed.png"));
    // The page's own title replaces the logo once there is history.
    EXPECT_EQ(page->navigationItem().title(), "文章");

    // Back returns to index.html with the button hidden again.
    g_signal_emit_by_name(page->backButton(), "clicked");
    ASSERT_TRUE(test::runUntil([&] {
        const char* uri = webkit_web_view_get_uri(page->activeWebView());
        return uri && std::string(uri).find("index.html") != std::string::npos &&
               !webkit_web_view_is_loading(page->activeWebView()) && !gtk_widget_get_visible(page->backButton());
    }));
    // Without history the title view is set again rather than a text title.
    EXPECT_NE(page->navigationItem().titleView(), nullptr);  // the logo again
}

// Three items put a QxTabBarController at the root, with a bottom tab strip configured in white.
TEST_F(RootFrame, ThreeItemsShowTheTabContainer) {
    writeItems(3);
    // This replaces the strings.xml written in SetUp before the app starts, adding the bottom
    // bar's height and colours.
    sandbox.writeBundleFile("strings.xml", "<r><string name=\"appsid\">77</string><string name=\"TitleBarColor\">#1E88E5</string>"
                                           "<string name=\"BottomMenuBarHeight\">49</string>"
                                           "<string name=\"BottomMenuBarBackColor\">#FFFFFF</string>"
                                           "<string name=\"MenuBarLineColor\">#E0E3E7</string></r>");
    test::RenderedImage shot = startAndShoot(test::picturePath("velmora-root-three-items.png"));
    ASSERT_TRUE(shot);
    auto* tabs = dynamic_cast<QxTabBarController*>(AppDelegate::shared().currentVC.get());
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->viewControllers().size(), 3u);
    // The bar on top, the white tab strip along the bottom.
    EXPECT_LT(test::pixelDistance(shot.at(5, 5), 0x1E, 0x88, 0xE5), 24);
    // The bottom-left corner of the window falls inside the white tab strip.
    EXPECT_LT(test::pixelDistance(shot.at(5, shot.height() - 5), 0xFF, 0xFF, 0xFF), 24);
}
