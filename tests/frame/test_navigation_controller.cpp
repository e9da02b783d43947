// The navigation container in a real window (run under a virtual X server).
#include "frame/navigation_controller.h"
#include "platform/localized_strings.h"

#include "support/main_loop.h"
#include "support/recording_view_controller.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

using namespace velmora;
using namespace std::chrono_literals;
using test::Journal;
using test::RecordingViewController;

namespace {

// Depth-first search that returns the text of the first GtkLabel with non-empty text at or under
// the widget. A label with empty text is passed over, so the search moves on to its siblings. An
// empty result means no such label was found.
std::string labelTextIn(GtkWidget* widget) {
    if (GTK_IS_LABEL(widget)) return gtk_label_get_text(GTK_LABEL(widget));
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
        std::string text = labelTextIn(c);
        if (!text.empty()) return text;
    }
    return {};
}

// Each test gets a presented window holding the container built around a root page. Every page
// shares one Journal, which records the appearance callbacks as "name:event" strings in the order
// they fire.
class NavigationTest : public ::testing::Test {
protected:
    // GTK is initialised once for the whole suite, and the suite fails here when no display is
    // available.
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check()) << "needs a display: run under xvfb-run"; }

    // The Chinese locale is set before LocalizedStrings::resetShared, and the back-button test
    // expects the zh-Hans "back" text as a result.
    void SetUp() override {
        sandbox.writeBundleFile("strings/en.json", R"({"back": "Back"})");
        sandbox.writeBundleFile("strings/zh-Hans.json", R"({"back": "返回"})");
        g_setenv("LANGUAGE", "", TRUE);
        g_setenv("LC_ALL", "zh_CN.UTF-8", TRUE);
        LocalizedStrings::resetShared();

        journal = std::make_shared<Journal>();
        root = page("root");
        // The bar colour goes through hexStringToColor with the same text and value that the
        // colour test checks.
        nav = std::make_unique<CustomNavigationController>(root, CustomNavigationController::hexStringToColor("#1A2B3C"));
        window = GTK_WINDOW(gtk_window_new());
        // The extra reference keeps the window pointer valid after gtk_window_destroy, until
        // TearDown's unref.
        g_object_ref(window);
        gtk_window_set_default_size(window, 390, 844);
        gtk_window_set_child(window, nav->view());
        gtk_window_present(window);
        // Tests start only once the root page's view is mapped. If the main loop never maps it,
        // setup fails.
        ASSERT_TRUE(test::runUntil([&] { return gtk_widget_get_mapped(root->view()); }));
    }

    // Teardown undoes SetUp in reverse order: the container first, then the window, then the
    // locale and the shared strings.
    void TearDown() override {
        nav.reset();
        gtk_window_destroy(window);
        g_object_unref(window);
        g_unsetenv("LC_ALL");
        LocalizedStrings::resetShared();
    }

    // Pages built here all write to the fixture's journal, so their events interleave in one list.
    std::shared_ptr<RecordingViewController> page(const std::string& name) {
        return std::make_shared<RecordingViewController>(name, journal);
    }
    // appear(false) puts the container on screen without a slide. The journal is then cleared, so
    // that it holds only the events caused by the test's own steps.
    void showContainer() {
        nav->appear(false);
        journal->clear();
    }
    // Runs the main loop until no transition is left, for at most 3s. It returns false on timeout,
    // and tests ASSERT on that result.
    bool settle() { return test::runUntil([&] { return !nav->isTransitioning(); }, 3s); }
    // The bar is a GtkCenterBox, and the title is the first non-empty label under its centre
    // widget.
    std::string barTitle() { return labelTextIn(gtk_center_box_get_center_widget(GTK_CENTER_BOX(nav->navigationBar()))); }

    test::AppSandbox sandbox;
    std::shared_ptr<Journal> journal;
    std::shared_ptr<RecordingViewController> root;
    std::unique_ptr<CustomNavigationController> nav;
    GtkWindow* window = nullptr;
};

}  // namespace

// With animation, the will-events fire during the call and the did-events fire only after the
// slide. The popped page stays a child until its slide ends.
TEST_F(NavigationTest, AnimatedPushAndPopTellThePagesInOrder) {
    showContainer();
    auto second = page("second");
    nav->pushViewController(second, true);
    EXPECT_TRUE(nav->isTransitioning()) << "the page slides in";
    EXPECT_EQ(*journal, (Journal{"root:willDisappear", "second:willAppear"}));
    ASSERT_TRUE(settle());
    EXPECT_EQ(*journal,
              (Journal{"root:willDisappear", "second:willAppear", "root:didDisappear", "second:didAppear"}));
    EXPECT_EQ(nav->topViewController(), second.get());
    EXPECT_EQ(second->navigationController(), nav.get());
    EXPECT_EQ(barTitle(), "second");

    journal->clear();
    // The popped page is returned at once, even though the slide has not yet run.
    auto popped = nav->popViewControllerAnimated(true);
    EXPECT_EQ(popped, second);
    EXPECT_EQ(*journal, (Journal{"second:willDisappear", "root:willAppear"}));
    EXPECT_EQ(second->parentViewController(), nav.get()) << "kept until it has slid out";
    ASSERT_TRUE(settle());
    EXPECT_EQ(*journal,
              (Journal{"second:willDisappear", "root:willAppear", "second:didDisappear", "root:didAppear"}));
    EXPECT_EQ(second->parentViewController(), nullptr);
    EXPECT_EQ(gtk_widget_get_parent(second->view()), nullptr) << "its view left the stack";
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(barTitle(), "root");
}

// Without animation, all four events fire before the call returns. Popping at the root returns
// nullptr, and popToRoot at the root returns an empty list, even when animated.
TEST_F(NavigationTest, WithoutAnimationEverythingHappensBeforeTheCallReturns) {
    showContainer();
    auto second = page("second");
    nav->pushViewController(second, false);
    EXPECT_FALSE(nav->isTransitioning());
    EXPECT_EQ(*journal,
              (Journal{"root:willDisappear", "second:willAppear", "root:didDisappear", "second:didAppear"}));
    journal->clear();
    nav->popViewControllerAnimated(false);
    EXPECT_EQ(*journal,
              (Journal{"second:willDisappear", "root:willAppear", "second:didDisappear", "root:didAppear"}));
    EXPECT_EQ(nav->popViewControllerAnimated(false), nullptr) << "the root never pops";
    EXPECT_TRUE(nav->popToRootViewControllerAnimated(true).empty());
}

// The popped pages come back bottom to top, so a is first and c is last. Only the visible top page
// c and the root get appearance events; a and b get none.
TEST_F(NavigationTest, PopToRootSkipsThePagesInBetween) {
    showContainer();
    auto a = page("a"), b = page("b"), c = page("c");
    nav->pushViewController(a, false);
    nav->pushViewController(b, false);
    nav->pushViewController(c, true);
    ASSERT_TRUE(settle());
    journal->clear();

    auto popped = nav->popToRootViewControllerAnimated(true);
    ASSERT_EQ(popped.size(), 3u);
    EXPECT_EQ(popped[0], a);
    EXPECT_EQ(popped[2], c);
    ASSERT_TRUE(settle());
    EXPECT_EQ(*journal, (Journal{"c:willDisappear", "root:willAppear", "c:didDisappear", "root:didAppear"}));
    for (auto& p : popped) {
        EXPECT_EQ(p->parentViewController(), nullptr);
        EXPECT_EQ(gtk_widget_get_parent(p->view()), nullptr);
    }
}

// The second push is made while the first slide is still running. The journal shows all of the
// first push's events before any of the second's.
TEST_F(NavigationTest, APushDuringASlideFinishesTheSlideFirst) {
    showContainer();
    auto a = page("a"), b = page("b");
    nav->pushViewController(a, true);
    nav->pushViewController(b, true);
    ASSERT_TRUE(settle());
    EXPECT_EQ(*journal, (Journal{"root:willDisappear", "a:willAppear", "root:didDisappear", "a:didAppear",
                                 "a:willDisappear", "b:willAppear", "a:didDisappear", "b:didAppear"}));
}

// The container never appeared, so pushes and pops record nothing. Its own appearance transitions
// are then passed only to the top page, and the covered root stays off screen.
TEST_F(NavigationTest, PagesFollowTheContainersOwnAppearance) {
    // Off screen: the stack changes silently.
    auto second = page("second");
    nav->pushViewController(second, true);
    nav->popViewControllerAnimated(true);
    nav->pushViewController(second, false);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(journal->empty());

    nav->beginAppearanceTransition(true, false);
    nav->endAppearanceTransition();
    nav->beginAppearanceTransition(false, true);
    nav->endAppearanceTransition();
    EXPECT_EQ(*journal,
              (Journal{"second:willAppear", "second:didAppear", "second:willDisappear", "second:didDisappear"}));
    EXPECT_FALSE(root->isOnScreen());
}

// The container adds a back button named "velmora-back-button" only to pushed pages that have no
// left button of their own.
TEST_F(NavigationTest, OnlyPushedPagesWithoutALeftButtonGetTheBackButton) {
    showContainer();
    EXPECT_TRUE(root->navigationItem().leftBarButtons().empty()) << "the root has no back button";

    auto second = page("second");
    nav->pushViewController(second, false);
    ASSERT_EQ(second->navigationItem().leftBarButtons().size(), 1u);
    GtkWidget* back = second->navigationItem().leftBarButtons()[0];
    EXPECT_STREQ(gtk_widget_get_name(back), "velmora-back-button");
    EXPECT_EQ(labelTextIn(back), "返回") << "titled by the localized \"back\"";
    EXPECT_TRUE(gtk_widget_is_ancestor(back, nav->navigationBar())) << "shown in the bar";

    auto own = page("own");
    GtkWidget* mine = gtk_button_new_with_label("mine");
    own->navigationItem().setLeftBarButton(mine);
    nav->pushViewController(own, false);
    ASSERT_EQ(own->navigationItem().leftBarButtons().size(), 1u);
    EXPECT_EQ(own->navigationItem().leftBarButtons()[0], mine) << "a page's own left button stays";
    EXPECT_FALSE(gtk_widget_is_ancestor(back, nav->navigationBar())) << "the covered page's button left the bar";
    // Popping "own" brings "second" back to the top, so its kept back button returns to the bar
    // for the tap below.
    nav->popViewControllerAnimated(false);

    // A tap on the back button pops the page, with the slide.
    journal->clear();
    // Emitting "clicked" directly stands for a tap, and it starts an animated pop.
    g_signal_emit_by_name(back, "clicked");
    EXPECT_TRUE(nav->isTransitioning());
    ASSERT_TRUE(settle());
    EXPECT_EQ(nav->topViewController(), root.get());
    EXPECT_EQ(journal->front(), "second:willDisappear");
}

// The extra reference keeps the button alive after the container is destroyed. The page is
// detached when the container goes.
TEST_F(NavigationTest, BackButtonOfAGoneContainerDoesNothing) {
    auto second = page("second");
    nav->pushViewController(second, false);
    GtkWidget* back = second->navigationItem().leftBarButtons().at(0);
    g_object_ref(back);
    nav.reset();
    EXPECT_EQ(second->parentViewController(), nullptr);
    g_signal_emit_by_name(back, "clicked");  // must not reach the dead container
    g_object_unref(back);
    nav = std::make_unique<CustomNavigationController>(root);  // for TearDown
}

// The bar shows the top page's item and updates as soon as its title, title view or right button
// is set, without any new push.
TEST_F(NavigationTest, BarShowsTheTopPagesItemsAndFollowsTheirChanges) {
    EXPECT_EQ(barTitle(), "root");
    root->navigationItem().setTitle("Home");
    EXPECT_EQ(barTitle(), "Home");
    GtkWidget* logo = gtk_label_new("LOGO");
    root->navigationItem().setTitleView(logo);
    EXPECT_TRUE(gtk_widget_is_ancestor(logo, nav->navigationBar())) << "a title view wins over the text";
    GtkWidget* menuButton = gtk_button_new_with_label("menu");
    root->navigationItem().setRightBarButton(menuButton);
    EXPECT_TRUE(gtk_widget_is_ancestor(menuButton, nav->navigationBar()));

    EXPECT_TRUE(gtk_widget_has_css_class(nav->navigationBar(), "velmora-navigation-bar"));
    EXPECT_TRUE(gtk_widget_get_visible(nav->navigationBar()));
    // Hiding the bar toggles the widget's visibility and the reported hidden state together.
    nav->setNavigationBarHidden(true);
    EXPECT_TRUE(nav->isNavigationBarHidden());
    EXPECT_FALSE(gtk_widget_get_visible(nav->navigationBar()));
    nav->setNavigationBarHidden(false);
    EXPECT_TRUE(gtk_widget_get_visible(nav->navigationBar()));
}

// Accepted forms include a "#" prefix, "0x", "0X#", surrounding whitespace and lower case. For
// example, "#1A2B3C" gives red 0x1A/255 ≈ 0.102.
TEST(NavigationBarColour, ColourTextsReadAsTheSharedRule) {
    const Rgb expected{0x1A / 255.0, 0x2B / 255.0, 0x3C / 255.0};
    for (const char* text : {"#1A2B3C", " 0x1a2b3c \n", "1a2b3c", "0X#1a2b3c"}) {
        EXPECT_EQ(CustomNavigationController::hexStringToColor(text), expected) << text;
    }
    // A wrong digit count (5 or 7), empty text or non-hex text gives Rgb{}, which is black,
    // instead of an error.
    for (const char* text : {"#12345", "", "zzzzzz", "#1A2B3C4"}) {
        EXPECT_EQ(CustomNavigationController::hexStringToColor(text), Rgb{}) << text << " gives black";
    }
    // A container built with a null root has no top controller but still keeps its tint.
    CustomNavigationController nav(nullptr, expected);
    EXPECT_EQ(nav.barTintColour(), expected);
    EXPECT_EQ(nav.topViewController(), nullptr);
}
