// The app's tab container with its real pages (WebKit, under a virtual X
// server), built by the start-up's root frame from a six-item bundle whose
// pages come from a loopback server: the tabs and their look, the "more"
// popover of the page on screen, its rows opening pushed pages, and the
// home-address reload on a tab tap.
#include "frame/tab_container.h"

#include "app/app_delegate.h"
#include "app/notification_center.h"
#include "frame/drawer_controller.h"
#include "pages/hw_one_page_view_controller.h"
#include "platform/localized_strings.h"

#include "support/loopback_server.h"
#include "support/main_loop.h"
#include "support/page_world.h"
#include "support/temp_folder.h"
#include "support/widget_render.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

using namespace velmora;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::CannedReply;

namespace {

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string page(const char* colour) {
    return std::string("<html><body style=\"margin:0;background:") + colour + "\"><p>page</p></body></html>";
}

int closestTo(const test::RenderedImage& image, const Rect& box, int r, int g, int b) {
    int best = 1000;
    for (int y = static_cast<int>(box.y); y < static_cast<int>(box.maxY()); ++y)
        for (int x = static_cast<int>(box.x); x < static_cast<int>(box.maxX()); ++x)
            best = std::min(best, test::pixelDistance(image.at(x, y), r, g, b));
    return best;
}

class TabPagesTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 390, kHeight = 844, kStrip = 49, kBar = 44;

    void SetUp() override {
        if (!test::ensureGtk()) GTEST_SKIP() << "needs a display: run under xvfb-run";
        for (const auto& entry : fs::directory_iterator(fs::path(VELMORA_FIXTURES) / "tabs"))
            fs::copy_file(entry.path(), sandbox.bundle() / entry.path().filename());
        // The fixture's six items, served by the loopback server.
        std::string items = readFile(fs::path(VELMORA_FIXTURES) / "tabs" / "myxml.xml");
        sandbox.writeBundleFile("myxml.xml", replaceAll(items, "http://127.0.0.1/", server.baseUrl() + "/"));
        sandbox.writeBundleFile("strings/zh-Hans.json", R"({"more": "更多", "back": "返回"})");
        g_setenv("LANGUAGE", "", TRUE);
        g_setenv("LC_ALL", "zh_CN.UTF-8", TRUE);
        LocalizedStrings::resetShared();

        server.reply("/home", CannedReply::html(page("#ffffff")));
        server.reply("/list", CannedReply::html(page("#d0ffd0")));
        server.reply("/six", CannedReply::html(page("#d0d0ff")));
        server.reply("/second", CannedReply::html(page("#ffe0e0")));
        server.setFallback(CannedReply::html(page("#f0f0f0")));

        AppDelegate::resetShared();
        AppDelegate& app = AppDelegate::shared();
        window = GTK_WINDOW(gtk_window_new());
        g_object_ref(window);
        gtk_window_set_default_size(window, kWidth, kHeight);
        overlay = GTK_OVERLAY(gtk_overlay_new());
        gtk_window_set_child(window, GTK_WIDGET(overlay));
        app.window = window;
        app.windowOverlay = overlay;
        app.showMainVC();
        container = std::dynamic_pointer_cast<CustomQxTabViewController>(app.currentVC);
        ASSERT_TRUE(container);
        gtk_window_present(window);
        ASSERT_TRUE(test::runUntil([&] {
            return gtk_widget_get_mapped(container->view()) && gtk_widget_get_height(container->view()) == kHeight &&
                   gtk_widget_get_width(container->view()) == kWidth;
        }));
    }

    void TearDown() override {
        container.reset();
        AppDelegate::resetShared();
        if (window) {
            gtk_window_destroy(window);
            g_object_unref(window);
        }
        g_unsetenv("LC_ALL");
        LocalizedStrings::resetShared();
    }

    CustomNavigationController& nav(std::size_t tab) {
        return *dynamic_cast<CustomNavigationController*>(container->viewControllers().at(tab).get());
    }
    HwOnePageViewController& rootPage(std::size_t tab) {
        return *dynamic_cast<HwOnePageViewController*>(nav(tab).viewControllers().front().get());
    }

    // A tap on the strip, in the middle of tab `index`.
    void tapTab(std::size_t index) {
        QxTabBar* strip = container->tabBar();
        const TabFrame frame = strip->tabFrames().at(index);
        GtkGesture* click = test::clickGestureOf(strip->widget());
        ASSERT_NE(click, nullptr);
        const double x = frame.x + frame.width / 2, y = kStrip / 2.0;
        g_signal_emit_by_name(click, "pressed", 1, x, y);
        g_signal_emit_by_name(click, "released", 1, x, y);
    }

    bool requested(const std::string& path, std::size_t times = 1) {
        return test::runUntil([&] { return server.requestsTo(path).size() >= times; }, 10s);
    }

    bool popoverSettled(WpzMenuPopover* menu, bool shown) {
        return test::runUntil([&] {
            GtkWidget* dim = menu->containerButton();
            return shown ? gtk_widget_get_parent(dim) && gtk_widget_get_opacity(dim) == 1.0
                         : gtk_widget_get_parent(dim) == nullptr;
        }, 2s);
    }

    // Where a point of a widget lies in the window.
    graphene_point_t inWindow(GtkWidget* widget, double x, double y) {
        graphene_point_t in = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y)), out;
        EXPECT_TRUE(gtk_widget_compute_point(widget, GTK_WIDGET(overlay), &in, &out));
        return out;
    }

    test::LoopbackServer server;
    test::AppSandbox sandbox;
    GtkWindow* window = nullptr;
    GtkOverlay* overlay = nullptr;
    std::shared_ptr<CustomQxTabViewController> container;
};

}  // namespace

TEST_F(TabPagesTest, SixItemsGiveFourItemTabsAndMoreWithTheirPagesAndLook) {
    ASSERT_EQ(container->viewControllers().size(), 5u);
    EXPECT_EQ(container->tabBarHeight(), 49u);
    QxTabBar* strip = container->tabBar();
    ASSERT_EQ(strip->tabCount(), 5u);
    const std::vector<std::optional<std::string>> titles{"首页", "分类", "Cart", "我的", "更多"};
    const std::vector<std::optional<std::string>> icons{"db_1", "db_2", std::nullopt, "db_4", "db_5"};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(strip->tab(i).tabTitle, titles[i]) << i;
        EXPECT_EQ(strip->tab(i).tabImageWithName, icons[i]) << i;
        if (icons[i]) {
            EXPECT_EQ(strip->tab(i).activeImageWithName, *icons[i] + "a") << i;
        }
    }
    // Tab pages keep the address exactly as the file has it; "more" has none.
    EXPECT_EQ(rootPage(0).currentUrlStr, server.baseUrl() + "/home?q=%E4%B8%AD");
    EXPECT_EQ(rootPage(3).currentUrlStr, server.baseUrl() + "/me");
    EXPECT_EQ(rootPage(4).currentUrlStr, "");
    ASSERT_TRUE(requested("/home"));
    EXPECT_EQ(server.requestsTo("/home").front().rawQuery, "q=%E4%B8%AD");

    // Only the first tab's page is loaded and on screen.
    EXPECT_TRUE(rootPage(0).isOnScreen());
    for (std::size_t i = 1; i < 5; ++i) EXPECT_FALSE(rootPage(i).isViewLoaded()) << i;
    EXPECT_EQ(strip->selectedIndex(), 0);

    test::waitFrames(GTK_WIDGET(overlay), 2);
    auto image = test::renderWidget(GTK_WIDGET(overlay));
    ASSERT_TRUE(image);
    ASSERT_TRUE(image.savePng(test::picturePath("velmora-tab-container.png")));
    const int top = kHeight - kStrip;
    const auto frames = strip->tabFrames();
    // The strip along the bottom in "BottomMenuBarBackColor", its top edge
    // tinted by "MenuBarLineColor" (red).
    EXPECT_LE(test::pixelDistance(image.at(frames[2].x + 3, top + 45), 0xE8, 0xF0, 0xFF), 2);
    EXPECT_LE(test::pixelDistance(image.at(frames[4].x + 70, top + 45), 0xE8, 0xF0, 0xFF), 2);
    test::Pixel edge = image.at(200, top);
    EXPECT_GE(edge.red, 0xE8);
    EXPECT_LT(edge.green, 0xF0 - 8);
    // Titles in "BMenubarTextcolorActive" on the selected tab, "BMenubarTextcolorNomal" elsewhere.
    auto titleBox = [&](std::size_t i) {
        Rect t = strip->tabGeometry(i).title;
        return Rect{frames[i].x + t.x, top + t.y, t.width, t.height};
    };
    EXPECT_LE(closestTo(image, titleBox(0), 0xE0, 0x20, 0x20), 40);
    EXPECT_LE(closestTo(image, titleBox(4), 0x33, 0x33, 0x33), 40);
    EXPECT_GT(closestTo(image, titleBox(4), 0xE0, 0x20, 0x20), 60);
    // Above the strip: the page's content ends where the strip begins.
    EXPECT_EQ(gtk_widget_get_height(nav(0).view()), kHeight - kStrip);
}

TEST_F(TabPagesTest, MoreShowsThePopoverOfThePageOnScreenAboveTheStripAndARowPushesAPage) {
    ASSERT_TRUE(requested("/home"));
    // Tab 2 is visited so that its page is loaded, then left off screen.
    tapTab(1);
    ASSERT_TRUE(requested("/list"));
    tapTab(0);
    EXPECT_TRUE(rootPage(0).isOnScreen());
    EXPECT_FALSE(rootPage(1).isOnScreen());

    tapTab(4);
    EXPECT_EQ(container->tabBar()->selectedIndex(), 4);
    EXPECT_EQ(container->selectedIndex(), 0);
    WpzMenuPopover* menu = rootPage(0).menuPopover();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isShow());
    // The page off screen keeps out of it.
    EXPECT_EQ(rootPage(1).menuPopover(), nullptr);
    ASSERT_TRUE(popoverSettled(menu, true));
    EXPECT_EQ(menu->menuItems(), (std::vector<std::string>{"Five", "Six"}));
    EXPECT_EQ(gtk_widget_get_parent(menu->containerButton()), rootPage(0).view());

    // The panel: 145 wide, 155 from the right edge, two rows, its foot 15
    // points above the strip.
    const Rect f = menu->frame();
    EXPECT_EQ(f.width, 145);
    EXPECT_EQ(f.height, 88);
    EXPECT_EQ(f.x, kWidth - 155);
    graphene_point_t foot = inWindow(rootPage(0).view(), f.x, f.maxY());
    EXPECT_FLOAT_EQ(foot.y, kHeight - kStrip - 15);
    EXPECT_FLOAT_EQ(foot.x, kWidth - 155);

    // The page's web view, shown again, draws some frames later.
    auto pageDimmed = [](const test::RenderedImage& shot) {
        return test::pixelDistance(shot.at(20, kHeight - kStrip - 100), 230, 230, 230) <= 3;
    };
    auto image = test::renderOnceDrawn(GTK_WIDGET(overlay), pageDimmed);
    ASSERT_TRUE(image);
    ASSERT_TRUE(image.savePng(test::picturePath("velmora-tab-container-more.png")));
    // Rows in "BottomMenuBarBackColor" above the strip; the page dimmed; the
    // strip itself not dimmed (the dimming covers the page only).
    EXPECT_LE(test::pixelDistance(image.at(static_cast<int>(foot.x) + 140, static_cast<int>(foot.y) - 80), 0xE8, 0xF0,
                                  0xFF), 2);
    EXPECT_LE(test::pixelDistance(image.at(20, kHeight - kStrip - 100), 230, 230, 230), 3);
    const TabFrame third = container->tabBar()->tabFrames()[2];
    EXPECT_LE(test::pixelDistance(image.at(static_cast<int>(third.x) + 3, kHeight - 4), 0xE8, 0xF0, 0xFF), 2);

    // Row 1 stands for the sixth item: a new page pushed on the tab shown,
    // with the address unescaped, and the strip stays under it.
    menu->selectRow(1);
    EXPECT_FALSE(menu->isShow());
    ASSERT_EQ(nav(0).viewControllers().size(), 2u);
    // Held here: the tap back to the root below lets the stack drop it.
    std::shared_ptr<HwOnePageViewController> pushed =
        std::dynamic_pointer_cast<HwOnePageViewController>(nav(0).viewControllers().back());
    ASSERT_NE(pushed, nullptr);
    EXPECT_EQ(pushed->currentUrlStr, server.baseUrl() + "/six");
    EXPECT_FALSE(container->isTabBarHidden());
    ASSERT_TRUE(requested("/six"));
    ASSERT_TRUE(test::runUntil([&] { return !nav(0).isTransitioning(); }, 3s));
    ASSERT_TRUE(popoverSettled(menu, false));

    // "More" again: the pushed page on screen shows its own popover, the root
    // under it does not.
    tapTab(4);
    ASSERT_NE(pushed->menuPopover(), nullptr);
    EXPECT_TRUE(pushed->menuPopover()->isShow());
    EXPECT_FALSE(menu->isShow());
    ASSERT_TRUE(popoverSettled(pushed->menuPopover(), true));
    test::waitFrames(GTK_WIDGET(overlay), 2);
    auto again = test::renderWidget(GTK_WIDGET(overlay));
    ASSERT_TRUE(again.savePng(test::picturePath("velmora-tab-container-more-pushed.png")));

    // An ordinary tab dismisses it and takes the tab back to its root.
    tapTab(0);
    EXPECT_FALSE(pushed->menuPopover()->isShow());
    EXPECT_EQ(nav(0).viewControllers().size(), 1u);
    EXPECT_EQ(container->tabBar()->selectedIndex(), 0);
    EXPECT_TRUE(rootPage(0).isOnScreen());
}

TEST_F(TabPagesTest, MoreTogglesAndATapOnTheDimmedPageClosesIt) {
    ASSERT_TRUE(requested("/home"));
    tapTab(4);
    WpzMenuPopover* menu = rootPage(0).menuPopover();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(popoverSettled(menu, true));
    tapTab(4);  // the toggle: hidden again, the page unchanged
    EXPECT_FALSE(menu->isShow());
    ASSERT_TRUE(popoverSettled(menu, false));
    tapTab(4);
    EXPECT_TRUE(menu->isShow());
    EXPECT_EQ(rootPage(0).menuPopover(), menu);  // built once
    ASSERT_TRUE(popoverSettled(menu, true));

    GtkWidget* dim = menu->containerButton();
    GtkGesture* click = test::clickGestureOf(dim);
    ASSERT_NE(click, nullptr);
    g_signal_emit_by_name(click, "pressed", 1, 30.0, 100.0);
    g_signal_emit_by_name(click, "released", 1, 30.0, 100.0);
    EXPECT_FALSE(menu->isShow());
    EXPECT_EQ(nav(0).viewControllers().size(), 1u);
}

TEST_F(TabPagesTest, ATabTapReloadsTheHomeAddressOfAPageWithHistory) {
    ASSERT_TRUE(requested("/home"));
    HwOnePageViewController& home = rootPage(0);
    ASSERT_TRUE(test::runUntil([&] { return !webkit_web_view_is_loading(home.activeWebView()); }, 10s));

    // No history: the tap reloads nothing.
    tapTab(0);
    // Fence: a reload the tap had started would have run to its end.
    ASSERT_TRUE(test::settlePage(home.activeWebView()));
    EXPECT_EQ(server.requestsTo("/home").size(), 1u);

    home.loadAddress(server.url("/second"));
    ASSERT_TRUE(requested("/second"));
    ASSERT_TRUE(test::runUntil([&] { return webkit_web_view_can_go_back(home.activeWebView()); }, 10s));
    tapTab(0);
    ASSERT_TRUE(requested("/home", 2));
    EXPECT_EQ(server.requestsTo("/home").back().rawQuery, "q=%E4%B8%AD");
}

TEST_F(TabPagesTest, PagesOpenedByThePoliciesHideTheStripWhileTheyAreOnTop) {
    ASSERT_TRUE(requested("/home"));
    HwOnePageViewController& home = rootPage(0);
    struct Case {
        const char* what;
        std::function<void()> open;
    };
    const std::vector<Case> cases{
        {"new window", [&] { home.openNewWindow(NewWindowMode::Push, server.url("/second")); }},
        {"link parameters", [&] {
             LinkParameters parameters;
             parameters.urlStr = server.url("/second");
             parameters.qexSetTitleStr = "T";
             home.openParameterPage(parameters);
         }},
    };
    for (const Case& c : cases) {
        c.open();
        EXPECT_EQ(nav(0).viewControllers().size(), 2u) << c.what;
        EXPECT_TRUE(container->isTabBarHidden()) << c.what;
        ASSERT_TRUE(test::runUntil([&] { return container->tabBar()->isHidden() && !nav(0).isTransitioning(); }, 3s))
            << c.what;
        nav(0).popViewControllerAnimated(false);
        EXPECT_FALSE(container->isTabBarHidden()) << c.what;
    }
    // A page opened for a push message keeps the strip.
    NotificationCenter::defaultCenter().post(notifications::kTuisongWebUrl, {{"url", server.url("/second")}});
    EXPECT_EQ(nav(0).viewControllers().size(), 2u);
    EXPECT_FALSE(container->isTabBarHidden());
}

// The start-up's choice of main frame by the number of navigation items.
class MainFrameChoiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::ensureGtk()) GTEST_SKIP() << "needs a display: run under xvfb-run";
        AppDelegate::resetShared();
    }
    void TearDown() override { AppDelegate::resetShared(); }
    test::AppSandbox sandbox;
};

TEST_F(MainFrameChoiceTest, OneItemIsANavigationContainerAnyOtherCountTheTabContainer) {
    struct Case {
        std::string xml;
        bool tabs;
        std::size_t tabCount;
    };
    const std::vector<Case> cases{
        {"<root/>", true, 0},
        {R"(<root><item weburl="http://127.0.0.1:9/a%20b" name="A"/></root>)", false, 0},
        {R"(<root><item weburl="http://127.0.0.1:9/a" name="A"/><item weburl="http://127.0.0.1:9/b"/></root>)", true, 2},
    };
    for (const Case& c : cases) {
        sandbox.writeBundleFile("myxml.xml", c.xml);
        AppDelegate& app = AppDelegate::shared();
        app.showMainVC();
        auto tabs = std::dynamic_pointer_cast<CustomQxTabViewController>(app.currentVC);
        EXPECT_EQ(static_cast<bool>(tabs), c.tabs) << c.xml;
        if (tabs) {
            EXPECT_EQ(tabs->viewControllers().size(), c.tabCount);
            EXPECT_EQ(tabs->tabBar()->tabCount(), c.tabCount);
            EXPECT_EQ(tabs->parentViewController(), app.drawerController.get());
        }
        AppDelegate::resetShared();
    }
}

TEST_F(TabPagesTest, APageSetsTabBadgesThroughPopUp) {
    HwOnePageViewController& page = rootPage(0);
    ASSERT_TRUE(requested("/home"));
    ASSERT_TRUE(test::runUntil([&] { return page.activeWebView() && !webkit_web_view_is_loading(page.activeWebView()); }));
    const TabBadges& badges = container->tabBar()->badges();
    page.handleBridgeCall("PopUp", std::string("1,5"));
    EXPECT_EQ(badges.value(1), "5");
    page.handleBridgeCall("PopUp", std::string("0%7C2,9%7C3"));  // "0|2","9|3", decoded as a whole
    EXPECT_EQ(badges.value(0), "9");
    EXPECT_EQ(badges.value(2), "3");
    page.handleBridgeCall("PopUp", std::string("1,0"));  // "0" removes
    EXPECT_FALSE(badges.value(1).has_value());
    page.handleBridgeCall("PopUp", std::string("12,7"));  // beyond the tabs: ignored
    page.handleBridgeCall("PopUp", std::string("0|1,4"));  // lists of different lengths: nothing
    EXPECT_EQ(badges.value(0), "9");
}
