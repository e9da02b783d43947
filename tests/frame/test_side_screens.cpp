// The drawer menu, the about screen and the way back to the main frame, in a
// real window under a virtual X server.
#include "app/app_delegate.h"
#include "frame/about_view_controller.h"
#include "frame/hw_reader_view_controller.h"
#include "frame/hw_side_view_controller.h"
#include "frame/side_super_view_controller.h"
#include "platform/localized_strings.h"

#include "support/main_loop.h"
#include "support/side_screen_world.h"
#include "support/widget_render.h"

#include "services/hw_cache_service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <gtk/gtk.h>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

class SideScreens : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check()) << "needs a display: run under xvfb-run"; }

    std::string labelText(GtkWidget* label) { return label ? gtk_label_get_text(GTK_LABEL(label)) : "(none)"; }

    // The screen at the root of the centre's navigation container.
    template <typename T>
    T* centreRoot(test::SideScreenWorld& world) {
        auto* nav = dynamic_cast<CustomNavigationController*>(world.drawer->centerViewController().get());
        if (!nav || nav->viewControllers().empty()) return nullptr;
        return dynamic_cast<T*>(nav->viewControllers().front().get());
    }

    // Clicks the left bar button of the screen on top of the centre.
    void clickBack(ViewController& screen) {
        const auto& buttons = screen.navigationItem().leftBarButtons();
        ASSERT_EQ(buttons.size(), 1u);
        g_signal_emit_by_name(buttons[0], "clicked");
    }

    // What a row's label is drawn in.
    static Rgb labelColour(GtkWidget* label) {
        PangoAttrList* attrs = gtk_label_get_attributes(GTK_LABEL(label));
        PangoAttrIterator* it = pango_attr_list_get_iterator(attrs);
        auto* fg = reinterpret_cast<PangoAttrColor*>(pango_attr_iterator_get(it, PANGO_ATTR_FOREGROUND));
        Rgb rgb;
        if (fg) rgb = {fg->color.red / 65535.0, fg->color.green / 65535.0, fg->color.blue / 65535.0};
        pango_attr_iterator_destroy(it);
        return rgb;
    }
};

}  // namespace

TEST_F(SideScreens, MenuRowsIconsColourAndSeparators) {
    test::SideScreenWorld world;
    world.openMenu();
    auto& menu = *world.menu;
    ASSERT_EQ(menu.numberOfRows(), 7u);
    EXPECT_EQ(menu.strDataArray().front(), "关于我们");
    EXPECT_EQ(menu.imgDataArray(), (std::vector<std::string>{"db_12a", "db_13a", "db_14a", "db_15a", "db_16a",
                                                             "db_17a", "db_18a"}));
    // Icons the bundle has are shown; the others leave the row without one.
    EXPECT_NE(menu.rowIcon(0), nullptr);
    EXPECT_EQ(menu.rowIcon(1), nullptr);
    EXPECT_NE(menu.rowIcon(2), nullptr);
    for (std::size_t r = 0; r < menu.numberOfRows(); ++r) {
        EXPECT_TRUE(menu.rowHasSeparator(r)) << r;
        const Rgb colour = labelColour(menu.rowLabel(r));
        EXPECT_NEAR(colour.red, 0xFF / 255.0, 0.01);
        EXPECT_NEAR(colour.green, 0xD5 / 255.0, 0.01);
        EXPECT_NEAR(colour.blue, 0x4F / 255.0, 0.01);
    }
    // Every row is 55 points high, and the table fills the drawer's width.
    test::waitFrames(menu.tableView(), 1);
    GtkWidget* row = gtk_widget_get_first_child(menu.tableView());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(gtk_widget_get_height(row), 55);
    EXPECT_EQ(gtk_widget_get_width(menu.view()), 240);

    const std::string png = world.savePng(world.drawer->view(), "drawer-menu");
    EXPECT_FALSE(png.empty());
    g_message("drawer menu screenshot: %s", png.c_str());
}

TEST_F(SideScreens, SingleEntryHasNoSeparator) {
    test::SideScreenWorld world(R"(<m><menu name="只有一行" type="2"/></m>)");
    world.openMenu();
    ASSERT_EQ(world.menu->numberOfRows(), 1u);
    EXPECT_FALSE(world.menu->rowHasSeparator(0));
}

// The app's own cache service behind the row: the real size of the caches
// folder, and a smaller one after clearing.
TEST_F(SideScreens, CacheRowShowsTheRealCachesFolderAndDropsAfterClearing) {
    test::SideScreenWorld world;
    world.sandbox.write("Caches/images/one.bin", std::string(3 * 1048576, 'x'));
    CacheService::setShared(HwCacheService::forApp(nullptr));
    world.openMenu();
    ASSERT_TRUE(test::runUntil([&] { return labelText(world.menu->rowLabel(3)) == "Clear cache(3.00M)"; }))
        << labelText(world.menu->rowLabel(3));
    world.menu->didSelectRow(3);
    // What the web engine keeps in its own folder may stay: a few kilobytes.
    ASSERT_TRUE(test::runUntil([&] {
        const std::string text = labelText(world.menu->rowLabel(3));
        return text.rfind("Clear cache(0.0", 0) == 0;
    })) << labelText(world.menu->rowLabel(3));
    EXPECT_FALSE(std::filesystem::exists(world.sandbox.path() / "Caches/images"));
    CacheService::setShared(world.cache);
}

TEST_F(SideScreens, CacheRowShowsTheSizeAtEveryAppearanceAndAfterClearing) {
    test::SideScreenWorld world;
    world.cache->size = 1.5f;
    world.openMenu();
    EXPECT_EQ(world.sdks.log.count("analytics.beginLogPageView"), 1u);
    EXPECT_EQ(world.sdks.log.texts().back(), "analytics.beginLogPageView(ToolsView)");
    ASSERT_TRUE(test::runUntil([&] { return world.menu->strDataArray()[3] == "Clear cache(1.50M)"; }));
    EXPECT_EQ(labelText(world.menu->rowLabel(3)), "Clear cache(1.50M)");

    world.drawer->closeDrawer(false);
    ASSERT_TRUE(test::waitUntil([&] { return world.sdks.log.count("analytics.endLogPageView") >= 1; },
                                "the menu's disappearance"));
    test::drainPending();
    EXPECT_EQ(world.sdks.log.count("analytics.endLogPageView"), 1u);
    world.cache->size = 0.0f;
    world.openMenu();
    ASSERT_TRUE(test::runUntil([&] { return labelText(world.menu->rowLabel(3)) == "Clear cache(0.00M)"; }));

    // Clearing: clear, then (once cleared) measure again and show it.
    world.cache->size = 0.25f;
    world.cache->journal.clear();
    world.menu->didSelectRow(3);
    ASSERT_TRUE(test::runUntil([&] { return labelText(world.menu->rowLabel(3)) == "Clear cache(0.25M)"; }));
    EXPECT_EQ(world.cache->journal, (std::vector<std::string>{"clear", "cleared", "size"}));
    EXPECT_EQ(world.drawer->centerViewController(), world.mainFrame);  // the centre stays
}

TEST_F(SideScreens, CacheRowNotFoundWhenTheClearTextLacksTheCacheText) {
    test::SideScreenWorld world(R"(<m><menu name="About" type="1"/><menu name="cache" type="5"/></m>)");
    world.sandbox.writeBundleFile("strings/en.json", R"({"cache": "cache", "clearCache": "Empty"})");
    LocalizedStrings::resetShared();
    world.cache->size = 2.0f;
    world.openMenu();
    ASSERT_TRUE(test::runUntil([&] { return world.menu->strDataArray()[1] == "Empty(2.00M)"; }));
    // Later sizes find no row that contains "cache" any more.
    world.cache->size = 3.0f;
    world.menu->getCacheSize();
    // Fence: the cache service's answer comes on a later turn; run it.
    test::drainPending();
    EXPECT_EQ(world.menu->strDataArray()[1], "Empty(2.00M)");
}

TEST_F(SideScreens, AboutOpensInTheCentreAndBackRestoresTheSameMainFrame) {
    test::SideScreenWorld world;
    // Leave the main frame in a state of its own: a second page pushed.
    auto second = std::make_shared<test::RecordingViewController>("second", world.journal);
    world.mainFrame->pushViewController(second, false);
    ASSERT_TRUE(test::waitUntil([&] { return !world.mainFrame->isTransitioning(); }, "the push"));
    test::drainPending();

    AppDelegate::shared().isFull = true;  // a page allowed every orientation
    world.openMenu();
    world.menu->didSelectRow(0);
    auto* about = centreRoot<AboutViewController>(world);
    ASSERT_NE(about, nullptr);
    ASSERT_TRUE(world.settle());
    EXPECT_FALSE(AppDelegate::shared().isFull);  // side screens keep to portrait
    EXPECT_EQ(world.drawer->openFraction(), 0);  // the drawer closed

    EXPECT_EQ(about->navigationItem().title(), "About");
    EXPECT_EQ(labelText(about->appNameLab()), "Velmora Demo\nVersion 1.2.0");
    // The configuration reader drops every space of a value; the screen shows
    // the line as written.
    EXPECT_EQ(labelText(about->RightLab()), "©2026 示例科技 版权所有");
    EXPECT_EQ(about->shownLogo(), "AppIcon");  // no "AppIcon-160x60" in this bundle
    EXPECT_TRUE(world.sdks.log.contains("analytics.beginLogPageView"));
    EXPECT_EQ(world.sdks.log.count("analytics.beginLogPageView"), 2u);  // ToolsView, AboutPage

    const std::string png = world.savePng(world.drawer->view(), "about-screen");
    EXPECT_FALSE(png.empty());
    g_message("about screen screenshot: %s", png.c_str());

    world.journal->clear();
    clickBack(*about);  // releases the about screen
    EXPECT_EQ(world.drawer->centerViewController(), world.mainFrame);
    EXPECT_EQ(world.mainFrame->viewControllers().size(), 2u);
    EXPECT_EQ(world.mainFrame->topViewController(), second.get());
    EXPECT_EQ(*world.journal, (std::vector<std::string>{"second:willAppear", "second:didAppear"}));
    EXPECT_EQ(world.sdks.log.texts().back(), "analytics.endLogPageView(AboutPage)");

    // Opening a second side screen and going back still finds the same frame.
    world.openMenu();
    world.menu->didSelectRow(2);
    ASSERT_NE(centreRoot<HwReaderViewController>(world), nullptr);
    ASSERT_TRUE(world.settle());
    clickBack(*centreRoot<HwReaderViewController>(world));
    EXPECT_EQ(world.drawer->centerViewController(), world.mainFrame);
}

TEST_F(SideScreens, AboutShowsTheGenericLogoForTheGenericRightsText) {
    test::SideScreenWorld world(test::SideScreenWorld::defaultTopMenu(),
                                R"(<r><string name="banquaninfo">由Velmora提供技术支持</string></r>)");
    world.sandbox.writeBundleFile("strings/en.json", R"({"banquaninfo": "由Velmora提供技术支持"})");
    LocalizedStrings::resetShared();
    world.menu->didSelectRow(0);
    auto* about = centreRoot<AboutViewController>(world);
    ASSERT_NE(about, nullptr);
    about->view();
    EXPECT_EQ(about->shownLogo(), "logo");
    EXPECT_EQ(labelText(about->RightLab()), "由Velmora提供技术支持");
}

TEST_F(SideScreens, ShareScanPagesAndDoNothingRows) {
    test::SideScreenWorld world;
    world.openMenu();

    // Share: the sheet gets the page's share data and the menu's view.
    world.menu->didSelectRow(1);
    ASSERT_EQ(world.share->shared.size(), 1u);
    const ShareModel& expected = AppDelegate::shared().sModel;
    EXPECT_EQ(world.share->shared[0].sTitle, expected.sTitle);
    EXPECT_EQ(world.share->shared[0].sUrl, "http://127.0.0.1/page.html");
    EXPECT_EQ(world.share->anchors[0], world.menu->view());
    EXPECT_EQ(world.drawer->centerViewController(), world.mainFrame);

    // "2" and a "6" without an address do nothing.
    world.menu->didSelectRow(5);
    world.menu->didSelectRow(6);
    world.menu->didSelectRow(99);
    EXPECT_EQ(world.drawer->centerViewController(), world.mainFrame);
    EXPECT_GT(world.drawer->openFraction(), 0);

    // "6": the address, exactly as the file holds it, goes to the page maker.
    std::vector<std::string> made;
    sideScreenLinks().makeDrawerPage = [&](const std::string& url) {
        made.push_back(url);
        return std::make_shared<test::RecordingViewController>("drawer-page", world.journal);
    };
    world.menu->didSelectRow(4);
    EXPECT_EQ(made, (std::vector<std::string>{"https://127.0.0.1:8765/help.html?from=menu&x=%20"}));
    auto* nav = dynamic_cast<CustomNavigationController*>(world.drawer->centerViewController().get());
    ASSERT_NE(nav, nullptr);
    EXPECT_EQ(static_cast<test::RecordingViewController*>(nav->topViewController())->name(), "drawer-page");

    // Without a page maker, a placeholder shows the address.
    sideScreenLinks().makeDrawerPage = nullptr;
    world.openMenu();
    world.menu->didSelectRow(4);
    nav = dynamic_cast<CustomNavigationController*>(world.drawer->centerViewController().get());
    ASSERT_NE(nav, nullptr);
    EXPECT_EQ(nav->topViewController()->navigationItem().title(), "https://127.0.0.1:8765/help.html?from=menu&x=%20");
}
