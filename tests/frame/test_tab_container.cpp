// The tab container's mechanics in a real window (run under a virtual X
// server), with plain recording controllers as tab pages: tab taps and their
// notifications, the stacks going back to their roots, appearance, the strip
// sliding away under pushed pages, badges and the tab hooks.
#include "frame/tab_container.h"

#include "app/notification_center.h"
#include "pages/hw_one_page_view_controller.h"

#include "support/main_loop.h"
#include "support/recording_view_controller.h"
#include "support/temp_folder.h"
#include "support/widget_render.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

using namespace velmora;
using namespace std::chrono_literals;
using test::Journal;
using test::RecordingViewController;

namespace {

std::string itemsXml(int count) {
    std::string xml = "<root>\n";
    for (int i = 1; i <= count; ++i)
        xml += "  <item weburl=\"http://127.0.0.1/" + std::to_string(i) + "\" name=\"T" + std::to_string(i) + "\"/>\n";
    return xml + "</root>\n";
}

class TabContainerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::ensureGtk()) GTEST_SKIP() << "needs a display: run under xvfb-run";
        sandbox.writeBundleFile("myxml.xml", itemsXml(6));
        journal = std::make_shared<Journal>();
        // The notifications go into the same journal as the appearance calls,
        // so their order against the stack changes shows.
        for (const char* name : {notifications::kTabBarBtnClick, notifications::kTabBarMoreBtnDismiss,
                                 notifications::kTabBarMoreBtnClick}) {
            observers.push_back(NotificationCenter::defaultCenter().addObserver(
                name, [this](const Notification& n) { journal->push_back(n.name); }));
        }
    }

    void TearDown() override {
        observers.clear();
        container.reset();
        if (window) {
            gtk_window_destroy(window);
            g_object_unref(window);
        }
    }

    // Five tabs: four item tabs T1..T4 and a fifth standing for "more", each a
    // navigation container with a recording root.
    void build(int tabs = 5) {
        container = std::make_shared<QxTabBarController>(49);
        std::vector<std::shared_ptr<ViewController>> list;
        for (int i = 1; i <= tabs; ++i) {
            auto root = std::make_shared<RecordingViewController>("T" + std::to_string(i), journal);
            roots.push_back(root);
            auto nav = std::make_shared<CustomNavigationController>(root);
            navs.push_back(nav);
            list.push_back(nav);
        }
        container->setViewControllers(list);
    }

    void show() {
        window = GTK_WINDOW(gtk_window_new());
        g_object_ref(window);
        gtk_window_set_default_size(window, 390, 844);
        gtk_window_set_child(window, container->view());
        gtk_window_present(window);
        ASSERT_TRUE(test::runUntil([&] { return gtk_widget_get_width(container->view()) == 390; }));
        container->appear(false);
        journal->clear();
    }

    void tap(int index) { container->tabBarDidSelectTabAtIndex(*container->tabBar(), index); }

    std::shared_ptr<RecordingViewController> extra(const std::string& name, bool hidesBar = false) {
        auto page = std::make_shared<RecordingViewController>(name, journal);
        page->hidesBottomBarWhenPushed = hidesBar;
        return page;
    }

    test::AppSandbox sandbox;
    std::shared_ptr<Journal> journal;
    std::vector<NotificationCenter::Token> observers;
    std::shared_ptr<QxTabBarController> container;
    std::vector<std::shared_ptr<RecordingViewController>> roots;
    std::vector<std::shared_ptr<CustomNavigationController>> navs;
    GtkWindow* window = nullptr;
};

}  // namespace

TEST_F(TabContainerTest, OrdinaryTabTapPostsThenReturnsTheStackOnScreenToItsRootThenSwitches) {
    build();
    show();
    navs[0]->pushViewController(extra("pushed"), false);
    journal->clear();

    tap(2);
    EXPECT_EQ(*journal, (Journal{
                            "tabBarBtnClick",
                            "tabBarMoreBtnDismiss",
                            // the tab on screen back to its root first ...
                            "pushed:willDisappear", "T1:willAppear", "pushed:didDisappear", "T1:didAppear",
                            // ... then the switch
                            "T1:willDisappear", "T3:willAppear", "T1:didDisappear", "T3:didAppear",
                        }));
    EXPECT_EQ(navs[0]->viewControllers().size(), 1u);
    EXPECT_EQ(container->selectedViewController(), navs[2].get());
    EXPECT_EQ(container->selectedIndex(), 2);
    EXPECT_EQ(container->tabBar()->selectedIndex(), 2);
    EXPECT_EQ(container->tabBarView()->contentView(), navs[2]->view());
    EXPECT_EQ(container->navigationItem().title(), "");  // a navigation container has no title of its own
    // Only the page on top of the tab shown is on screen.
    for (std::size_t i = 0; i < roots.size(); ++i) EXPECT_EQ(roots[i]->isOnScreen(), i == 2) << i;
}

TEST_F(TabContainerTest, TapOnTheTabOnScreenReturnsItToItsRootWithoutReselecting) {
    build();
    show();
    navs[1]->pushViewController(extra("a"), false);
    navs[1]->pushViewController(extra("b"), false);
    tap(1);
    journal->clear();
    // The other tab's stack is left alone by the switch back.
    navs[1]->pushViewController(extra("c"), false);
    navs[1]->pushViewController(extra("d"), false);
    journal->clear();

    tap(1);
    EXPECT_EQ(*journal, (Journal{"tabBarBtnClick", "tabBarMoreBtnDismiss", "d:willDisappear", "T2:willAppear",
                                 "d:didDisappear", "T2:didAppear"}));
    EXPECT_EQ(navs[1]->viewControllers().size(), 1u);
    EXPECT_EQ(container->selectedIndex(), 1);
    EXPECT_TRUE(roots[1]->isOnScreen());
}

TEST_F(TabContainerTest, MoreTabPostsTheToggleAndKeepsThePageOnScreen) {
    build();
    show();
    navs[0]->pushViewController(extra("pushed"), false);
    journal->clear();

    tap(4);
    EXPECT_EQ(*journal, (Journal{"tabBarBtnClick", "tabBarMoreBtnClick"}));
    // Marked, but the page on screen and its stack stay as they were.
    EXPECT_EQ(container->tabBar()->selectedIndex(), 4);
    EXPECT_EQ(container->selectedIndex(), 0);
    EXPECT_EQ(navs[0]->viewControllers().size(), 2u);
    EXPECT_FALSE(roots[4]->isViewLoaded());  // the "more" tab's page is never shown

    // Back on the tab whose page is on screen: dismiss, root, marked again.
    journal->clear();
    tap(0);
    EXPECT_EQ(*journal, (Journal{"tabBarBtnClick", "tabBarMoreBtnDismiss", "pushed:willDisappear", "T1:willAppear",
                                 "pushed:didDisappear", "T1:didAppear"}));
    EXPECT_EQ(container->tabBar()->selectedIndex(), 0);
}

TEST_F(TabContainerTest, TheLimitFollowsTheListFileAsItIsAtTheTap) {
    struct Case {
        int items;
        int tab;
        const char* second;  // the notification after "tabBarBtnClick"
    };
    const std::vector<Case> cases{
        {6, 3, notifications::kTabBarMoreBtnDismiss}, {6, 4, notifications::kTabBarMoreBtnClick},
        {5, 4, notifications::kTabBarMoreBtnDismiss}, {12, 4, notifications::kTabBarMoreBtnClick},
        {2, 4, notifications::kTabBarMoreBtnClick},  // beyond the items: taken for "more"
    };
    build();
    show();
    for (const Case& c : cases) {
        sandbox.writeBundleFile("myxml.xml", itemsXml(c.items));
        journal->clear();
        tap(c.tab);
        ASSERT_GE(journal->size(), 2u);
        EXPECT_EQ((*journal)[0], "tabBarBtnClick");
        EXPECT_EQ((*journal)[1], c.second) << c.items << " items, tab " << c.tab;
    }
}

TEST_F(TabContainerTest, AppearanceReachesOnlyTheSelectedTab) {
    build(3);
    window = GTK_WINDOW(gtk_window_new());
    g_object_ref(window);
    gtk_window_set_child(window, container->view());
    gtk_window_present(window);
    ASSERT_TRUE(test::runUntil([&] { return gtk_widget_get_mapped(container->view()); }));

    // Off screen, a switch tells nobody.
    container->setSelectedViewController(navs[1]);
    EXPECT_TRUE(journal->empty());
    container->appear(false);
    EXPECT_TRUE(container->isVisible());
    EXPECT_EQ(*journal, (Journal{"T2:willAppear", "T2:didAppear"}));
    journal->clear();
    container->setSelectedViewController(navs[1]);  // already selected: nothing
    container->setSelectedViewController(std::make_shared<CustomNavigationController>(extra("stranger")));
    EXPECT_TRUE(journal->empty());
    EXPECT_EQ(container->selectedIndex(), 1);

    container->disappear(false);
    EXPECT_FALSE(container->isVisible());
    EXPECT_EQ(*journal, (Journal{"T2:willDisappear", "T2:didDisappear"}));
}

TEST_F(TabContainerTest, TheStripSlidesAwayUnderPagesThatWantItHidden) {
    build();
    show();
    QxTabBarView* view = container->tabBarView();
    GtkWidget* content = navs[0]->view();
    ASSERT_TRUE(test::runUntil([&] { return gtk_widget_get_height(content) == 844 - 49; }));

    // A push from the root: the content takes the whole height at once and the
    // strip leaves to the left.
    navs[0]->pushViewController(extra("hiding", true), true);
    EXPECT_TRUE(container->isTabBarHidden());
    EXPECT_TRUE(view->isTabBarHidding());
    ASSERT_TRUE(test::waitUntil([&] { return view->tabBarOffset() < -1 || !view->isTabBarHidding(); },
                                "the strip on its way"));
    EXPECT_LT(view->tabBarOffset(), -1);
    EXPECT_GT(view->tabBarOffset(), -390);
    ASSERT_TRUE(test::runUntil([&] { return container->tabBar()->isHidden(); }, 2s));
    EXPECT_EQ(view->tabBarOffset(), 0);  // back in its place, hidden
    ASSERT_TRUE(test::runUntil([&] { return gtk_widget_get_height(content) == 844; }));

    // A page pushed over it that also wants it hidden changes nothing.
    navs[0]->pushViewController(extra("also hiding", true), false);
    EXPECT_TRUE(container->tabBar()->isHidden());
    navs[0]->popViewControllerAnimated(false);
    EXPECT_TRUE(container->tabBar()->isHidden());

    // The pop back to the root brings it in from the left.
    navs[0]->popViewControllerAnimated(true);
    EXPECT_FALSE(container->tabBar()->isHidden());
    test::waitFrames(container->view(), 1);  // on its way in from the left
    EXPECT_LT(view->tabBarOffset(), -1);
    ASSERT_TRUE(test::runUntil([&] { return !view->isTabBarHidding(); }, 2s));
    EXPECT_EQ(view->tabBarOffset(), 0);
    EXPECT_FALSE(container->isTabBarHidden());
    ASSERT_TRUE(test::runUntil([&] { return gtk_widget_get_height(content) == 844 - 49; }));

    // Pages that do not ask for it keep the strip.
    navs[0]->pushViewController(extra("keeping"), false);
    EXPECT_FALSE(container->isTabBarHidden());
}

TEST_F(TabContainerTest, PagesHideAndShowTheStripThroughTheirHost) {
    build(2);
    show();
    roots[0]->view();
    TabBarHost* host = enclosingTabBarHost(roots[0].get());
    ASSERT_EQ(host, static_cast<TabBarHost*>(container.get()));
    EXPECT_EQ(qxTabBarController(roots[0].get()), container.get());
    EXPECT_EQ(qxTabBarController(container.get()), nullptr);

    host->setTabBarHidden(true);  // without animation: at once
    EXPECT_TRUE(container->tabBar()->isHidden());
    EXPECT_TRUE(host->isTabBarHidden());
    ASSERT_TRUE(test::runUntil([&] { return gtk_widget_get_height(navs[0]->view()) == 844; }));
    host->setTabBarHidden(false);
    EXPECT_FALSE(container->tabBar()->isHidden());
    EXPECT_FALSE(host->isTabBarHidden());
    ASSERT_TRUE(test::runUntil([&] { return gtk_widget_get_height(navs[0]->view()) == 844 - 49; }));

    // Outside a tab container there is no host.
    auto loose = extra("loose");
    EXPECT_EQ(enclosingTabBarHost(loose.get()), nullptr);
    EXPECT_EQ(qxTabBarController(loose.get()), nullptr);
}

TEST_F(TabContainerTest, BadgesGoToTheStripAndStrayIndexesAreIgnored) {
    build(4);
    show();
    container->setBadgeValue("12", 1);
    EXPECT_EQ(container->tabBar()->badges().value(1), std::optional<std::string>("12"));
    container->setBadgeValue("3", 1);
    EXPECT_EQ(container->tabBar()->badges().value(1), std::optional<std::string>("3"));
    for (int stray : {-1, 4, 200}) container->setBadgeValue("9", stray);
    for (std::size_t i : {0u, 2u, 3u}) EXPECT_FALSE(container->tabBar()->badges().value(i)) << i;
    for (const std::optional<std::string>& removing : {std::optional<std::string>("0"), std::optional<std::string>(""),
                                                       std::optional<std::string>()}) {
        container->setBadgeValue("5", 2);
        container->setBadgeValue(removing, 2);
        EXPECT_FALSE(container->tabBar()->badges().value(2));
    }
}

TEST_F(TabContainerTest, TabHooksComeFromTheRootPage) {
    auto page = std::make_shared<HwOnePageViewController>();
    page->tabTitleStr = "首页";
    page->tabImageNameStr = "db_1";
    page->activeTabImageNameStr = "db_1a";
    auto nav = std::make_shared<CustomNavigationController>(page);
    nav->pushViewController(std::make_shared<HwOnePageViewController>(), false);  // the top does not count
    EXPECT_EQ(tabTitle(*nav), std::optional<std::string>("首页"));
    EXPECT_EQ(tabImageName(*nav), std::optional<std::string>("db_1"));
    EXPECT_EQ(activeTabImageName(*nav), std::optional<std::string>("db_1a"));
    EXPECT_FALSE(tabBackgroundImageName(*nav));
    // Empty texts and plain controllers name nothing.
    auto bare = std::make_shared<HwOnePageViewController>();
    EXPECT_FALSE(tabTitle(*bare));
    EXPECT_FALSE(tabImageName(*bare));
    auto plain = extra("plain");
    EXPECT_FALSE(tabTitle(*plain));

    // The strip's tabs are built from them.
    container = std::make_shared<QxTabBarController>(49);
    container->setViewControllers({nav, std::make_shared<CustomNavigationController>(bare)});
    const QxTabBar* strip = container->tabBar();
    ASSERT_EQ(strip->tabCount(), 2u);
    EXPECT_EQ(strip->tab(0).tabTitle, std::optional<std::string>("首页"));
    EXPECT_EQ(strip->tab(0).tabImageWithName, std::optional<std::string>("db_1"));
    EXPECT_EQ(strip->tab(0).activeImageWithName, std::optional<std::string>("db_1a"));
    EXPECT_FALSE(strip->tab(1).tabTitle);
    EXPECT_FALSE(strip->tab(1).tabImageWithName);
    EXPECT_EQ(strip->selectedIndex(), 0);
}

TEST_F(TabContainerTest, ReplacingTheControllersUnlinksTheOldOnes) {
    build(3);
    show();
    auto fresh = std::make_shared<CustomNavigationController>(extra("fresh"));
    container->setViewControllers({fresh, navs[2]});
    EXPECT_EQ(container->selectedViewController(), fresh.get());
    EXPECT_EQ(container->selectedIndex(), 0);
    EXPECT_EQ(navs[0]->parentViewController(), nullptr);
    EXPECT_EQ(navs[0]->delegate(), nullptr);
    EXPECT_FALSE(roots[0]->isOnScreen());
    EXPECT_EQ(navs[2]->delegate(), container.get());
    EXPECT_EQ(container->tabBar()->tabCount(), 2u);

    // The container going first leaves its former tabs without dangling links.
    container.reset();
    EXPECT_EQ(fresh->parentViewController(), nullptr);
    EXPECT_EQ(fresh->delegate(), nullptr);
    fresh->pushViewController(extra("after"), false);
}

TEST_F(TabContainerTest, NoTabsDrawsAnEmptyStripAndTapsDoNothingHarmful) {
    container = std::make_shared<QxTabBarController>(49);
    container->setViewControllers({});
    show();
    EXPECT_EQ(container->selectedViewController(), nullptr);
    EXPECT_EQ(container->tabBarView()->contentView(), nullptr);
    EXPECT_EQ(container->tabBar()->tabCount(), 0u);
    test::waitFrames(container->view(), 1);
    auto image = test::renderWidget(container->view());
    ASSERT_TRUE(image);
    tap(0);
    tap(4);
    container->setBadgeValue("1", 0);
    container->setTabBarHidden(true);
    container->setTabBarHidden(false);
    EXPECT_EQ(*journal, (Journal{"tabBarBtnClick", "tabBarMoreBtnDismiss", "tabBarBtnClick", "tabBarMoreBtnClick"}));
}
