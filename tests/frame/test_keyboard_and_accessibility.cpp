// The frame without a pointer: the tabs, the "more" rows, the drawer's rows
// and the navigation bar's buttons take the focus and act on Enter or Space,
// arrow keys move between tabs, Alt+Left and the mouse's back button go back,
// F5 and Ctrl+R reload, Escape closes the drawer and the popover — all by
// real key and button events (XTEST on a private X server) — and each control
// has its role and its visible text as its accessible label, read back
// through GTK's accessibility interface.
#include "components/popover_menu.h"
#include "config/list_models.h"
#include "config/strings_xml.h"
#include "frame/side_menu_model.h"
#include "frame/tab_layout.h"
#include "frame/tab_strip.h"
#include "platform/localized_strings.h"
#include "support/frame_page_world.h"
#include "support/x_input.h"

#include <filesystem>

using namespace velmora;
using test::XInput;
namespace fs = std::filesystem;

namespace {

// Initialising this constant evaluates the comma expression, so the registration call runs during
// static initialisation, before any test's SetUp; the stored true only gives the expression a
// value.
[[maybe_unused]] const bool kPrivateDisplay = (test::registerPrivateDisplayEnvironment(), true);

// Records every index the tab bar reports as tapped and selects it, so a test can tell a real
// activation (Return or Space) from a mere focus move, which must leave taps empty.
struct RecordingTabDelegate : QxTabBarDelegate {
    std::vector<int> taps;
    void tabBarDidSelectTabAtIndex(QxTabBar& bar, int index) override {
        taps.push_back(index);
        bar.setSelectedIndex(index);
    }
};

// Keeps the chosen row indices across every popover the test opens; the visibility callback is
// ignored, so only selections change the count.
struct RecordingMenuDelegate : WpzMenuPopoverDelegate {
    std::vector<int> chosen;
    void menuPopoverDidSelectMenuItemAtIndex(WpzMenuPopover&, int index) override { chosen.push_back(index); }
    void nenuPopVerIsShow(bool) override {}
};

// Seven items become five tab controls (the first four plus a trailing "更多" tab), and the
// remaining three names, Five, Six and 第七项, become the popover's rows, as the tests assert.
const char* kSevenItems = R"(<root>
  <item weburl="http://127.0.0.1/1" name="首页" imgurl="1"/>
  <item weburl="http://127.0.0.1/2" name="分类" imgurl="1"/>
  <item weburl="http://127.0.0.1/3" name="Cart"/>
  <item weburl="http://127.0.0.1/4" name="我的" imgurl="1"/>
  <item weburl="http://127.0.0.1/5" name="Five"/>
  <item weburl="http://127.0.0.1/6" name="Six"/>
  <item weburl="http://127.0.0.1/7" name="第七项"/>
</root>)";

// The accessible label check through GTK's own interface ("" when it holds).
std::string labelProblem(GtkWidget* widget, const std::string& label) {
    // GTK returns a newly allocated message when the label differs and NULL when it matches; NULL
    // maps to "", and g_free accepts NULL.
    char* problem = gtk_test_accessible_check_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                                       label.c_str());
    std::string out = problem ? problem : "";
    g_free(problem);
    return out;
}

GtkAccessibleRole roleOf(GtkWidget* widget) { return gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(widget)); }

// Relies on window, server, sandbox, drawer, showRootPage and waitLoaded from
// test::FramePageWorld; the tab strip and popover are built per test and torn down before the base
// world.
class KeyboardAndAccessibility : public test::FramePageWorld {
protected:
    void SetUp() override {
        test::FramePageWorld::SetUp();
        // The base SetUp may skip, for example without a display; returning keeps the rest of
        // SetUp from touching a world that was never built.
        if (IsSkipped()) return;
        if (!XInput::available()) GTEST_SKIP() << "no XTEST";
        // Fixture files are copied first and myxml.xml is written after, so the seven-item list
        // replaces any file of that name among the fixtures.
        for (const auto& entry : fs::directory_iterator(fs::path(VELMORA_FIXTURES) / "tabs"))
            fs::copy_file(entry.path(), sandbox.bundle() / entry.path().filename(),
                          fs::copy_options::overwrite_existing);
        sandbox.writeBundleFile("myxml.xml", kSevenItems);
    }
    void TearDown() override {
        // The popover goes first, then the view lets go of the bar before either is destroyed, so
        // the view never holds a pointer to a freed bar; the base world, which owns the window,
        // goes last.
        menu.reset();
        if (tabView) tabView->setTabBar(nullptr);
        tabView.reset();
        bar.reset();
        test::FramePageWorld::TearDown();
    }

    // The app's tab strip over a white page in the window.
    void showTabs() {
        const StringsXmlBase configuration = StringsXML::getStringXmlBase();
        const QxTabAppearance appearance = QxTabAppearance::fromConfiguration(configuration);
        // The same height of 49 is passed to each tab and subtracted from the window height when
        // the popover's frame is computed.
        bar = std::make_unique<QxTabBar>(49);
        bar->setLook(appearance.stripLook());
        std::vector<QxTab> tabs;
        for (const auto& model : tabModelsFromItems(readNavigationItems(), "更多"))
            tabs.push_back(appearance.makeTab(model, 49));
        bar->setTabs(tabs);
        bar->setSelectedIndex(0);
        // The delegate is the fixture member tabs_, which lives as long as the bar.
        bar->setDelegate(&tabs_);
        tabView = std::make_unique<QxTabBarView>();
        tabView->setTabBar(bar.get());
        tabView->setContentView(gtk_label_new("page"));
        gtk_overlay_set_child(AppDelegate::shared().windowOverlay, tabView->widget());
        gtk_window_present(window);
        // A positive width means the strip has been laid out; only then can the window take real X
        // focus, so that synthetic keys reach it.
        ASSERT_TRUE(test::runUntil([&] { return gtk_widget_get_width(bar->widget()) > 0; }));
        ASSERT_TRUE(XInput::focus(window));
    }

    // Focus changes only after the main loop has handled the X event, so this polls rather than
    // checking once.
    bool focused(GtkWidget* w) { return test::runUntil([&] { return gtk_widget_has_focus(w); }); }

    // Loads a.html, then moves to b.html by script so the history has one entry to go back to, and
    // waits until the back button is drawable.
    std::shared_ptr<HwOnePageViewController> pageWithHistory() {
        server.reply("/a.html", test::CannedReply::html("<html><body>a <a id=next href='/b.html'>b</a></body></html>"));
        server.reply("/b.html", test::CannedReply::html("<html><body>b</body></html>"));
        auto page = showRootPage("/a.html");
        test::runJs(page->activeWebView(), "location.href = '/b.html'; 1");
        EXPECT_TRUE(waitLoaded(*page, server.url("/b.html")));
        EXPECT_TRUE(test::runUntil([&] { return page->backButton() && gtk_widget_is_drawable(page->backButton()); }));
        // The window is focused again after the loads so that the following XTEST keys go to it.
        EXPECT_TRUE(XInput::focus(window));
        return page;
    }

    std::unique_ptr<QxTabBar> bar;
    std::unique_ptr<QxTabBarView> tabView;
    RecordingTabDelegate tabs_;
    std::unique_ptr<WpzMenuPopover> menu;
};

}  // namespace

TEST_F(KeyboardAndAccessibility, TabsAreFocusableTabsWithTheirTitlesAndArrowKeysMoveBetweenThem) {
    showTabs();
    EXPECT_EQ(roleOf(bar->widget()), GTK_ACCESSIBLE_ROLE_TAB_LIST);
    const auto& controls = bar->tabControls();
    ASSERT_EQ(controls.size(), 5u);
    const std::vector<std::string> titles{"首页", "分类", "Cart", "我的", "更多"};
    for (std::size_t i = 0; i < controls.size(); ++i) {
        EXPECT_EQ(roleOf(controls[i]), GTK_ACCESSIBLE_ROLE_TAB);
        EXPECT_EQ(labelProblem(controls[i], titles[i]), "") << i;
        EXPECT_TRUE(gtk_widget_get_focusable(controls[i]));
    }

    gtk_widget_grab_focus(controls[0]);
    ASSERT_TRUE(focused(controls[0]));
    // Right moves focus from tab 0 to tab 1, then to tab 2; arrow keys select nothing, and only
    // Return produces a tap.
    XInput::key(GDK_KEY_Right);
    ASSERT_TRUE(focused(controls[1]));
    XInput::key(GDK_KEY_Right);
    ASSERT_TRUE(focused(controls[2]));
    EXPECT_TRUE(tabs_.taps.empty()) << "moving the focus selects nothing";
    XInput::key(GDK_KEY_Return);
    ASSERT_TRUE(test::runUntil([&] { return !tabs_.taps.empty(); }));
    EXPECT_EQ(tabs_.taps, (std::vector<int>{2}));
    EXPECT_EQ(bar->selectedIndex(), 2);
    // Returns NULL when the tab's selected state is TRUE, and otherwise a message that is printed
    // and freed.
    char* selected = gtk_test_accessible_check_state(GTK_ACCESSIBLE(controls[2]), GTK_ACCESSIBLE_STATE_SELECTED, TRUE);
    EXPECT_EQ(selected, nullptr) << selected;
    g_free(selected);

    // From tab 2, Left goes to 1, then 0, and the third press wraps to index 4, the "更多" tab.
    XInput::key(GDK_KEY_Left);
    XInput::key(GDK_KEY_Left);
    XInput::key(GDK_KEY_Left);  // wraps round to the last tab
    ASSERT_TRUE(focused(controls[4]));
    XInput::key(GDK_KEY_space);
    ASSERT_TRUE(test::runUntil([&] { return tabs_.taps.size() == 2; }));
    EXPECT_EQ(tabs_.taps.back(), 4);
    EXPECT_TRUE(gtk_widget_has_visible_focus(controls[4])) << "the focus shows after keyboard use";
}

TEST_F(KeyboardAndAccessibility, MoreRowsTakeTheFocusActOnEnterOrSpaceAndEscapeClosesThePopover) {
    showTabs();
    const auto rows = menuPopoverRows(readNavigationItems());
    ASSERT_EQ(rows, (std::vector<std::string>{"Five", "Six", "第七项"}));
    RecordingMenuDelegate delegate;
    auto open = [&] {
        // Each call builds a new popover and frees the previous one through the unique_ptr; the
        // same delegate is reused, so chosen accumulates across the three openings.
        menu = std::make_unique<WpzMenuPopover>(menuPopoverFrame(390, 844 - 49, rows.size()), rows);
        menu->setMenuPopoverDelegate(&delegate);
        menu->showInView(AppDelegate::shared().windowOverlay);
    };
    // Rows are the drawing areas under the container, walked depth-first in child order, so index
    // i matches rows[i].
    auto rowWidgets = [&] {
        std::vector<GtkWidget*> out;
        std::function<void(GtkWidget*)> walk = [&](GtkWidget* w) {
            if (GTK_IS_DRAWING_AREA(w)) out.push_back(w);
            for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) walk(c);
        };
        walk(menu->containerButton());
        return out;
    };

    open();
    auto widgets = rowWidgets();
    ASSERT_EQ(widgets.size(), 3u);
    for (std::size_t i = 0; i < widgets.size(); ++i) {
        EXPECT_EQ(roleOf(widgets[i]), GTK_ACCESSIBLE_ROLE_MENU_ITEM);
        EXPECT_EQ(labelProblem(widgets[i], rows[i]), "");
    }
    // No grab call is made here: opening the popover alone must put the focus on row 0.
    ASSERT_TRUE(focused(widgets[0])) << "the first row takes the focus";
    XInput::key(GDK_KEY_Tab);
    ASSERT_TRUE(focused(widgets[1]));
    // Tab moved the focus to row 1, so Space must report index 1.
    XInput::key(GDK_KEY_space);
    ASSERT_TRUE(test::runUntil([&] { return !delegate.chosen.empty(); }));
    EXPECT_EQ(delegate.chosen, (std::vector<int>{1}));

    open();
    widgets = rowWidgets();
    ASSERT_TRUE(focused(widgets[0]));
    XInput::key(GDK_KEY_Return);
    ASSERT_TRUE(test::runUntil([&] { return delegate.chosen.size() == 2; }));
    EXPECT_EQ(delegate.chosen.back(), 0);

    open();
    ASSERT_TRUE(focused(rowWidgets()[0]));
    XInput::key(GDK_KEY_Escape);
    // After the earlier Space and Return picks, chosen holds two entries; Escape hides the popover
    // and adds nothing.
    ASSERT_TRUE(test::runUntil([&] { return !menu->isShow(); }));
    EXPECT_EQ(delegate.chosen.size(), 2u) << "Escape chooses nothing";
}

TEST_F(KeyboardAndAccessibility, NavigationBarButtonsAreLabelledAndAltLeftOrTheMouseBackButtonGoBack) {
    auto page = pageWithHistory();
    GtkWidget* back = page->backButton();
    ASSERT_TRUE(back);
    EXPECT_EQ(roleOf(back), GTK_ACCESSIBLE_ROLE_BUTTON);
    // Labels are compared against the localized strings, so the check holds in whatever locale the
    // sandbox uses.
    EXPECT_EQ(labelProblem(back, localizedString("back")), "");
    ASSERT_TRUE(page->menuButton());
    EXPECT_EQ(labelProblem(page->menuButton(), localizedString("menu")), "");
    EXPECT_TRUE(gtk_widget_get_focusable(back));

    // With the page focused, as after reading it.
    gtk_widget_grab_focus(GTK_WIDGET(page->activeWebView()));
    // With the web view focused, Alt+Left must take the page from b.html back to a.html.
    XInput::key(GDK_KEY_Left, {GDK_KEY_Alt_L});
    ASSERT_TRUE(waitLoaded(*page, server.url("/a.html"))) << "Alt+Left goes back";

    test::runJs(page->activeWebView(), "location.href = '/b.html'; 1");
    ASSERT_TRUE(waitLoaded(*page, server.url("/b.html")));
    // The pointer goes to the web view if there is one, else the page's view; button 8 is the X
    // button number the mouse's back button sends.
    ASSERT_TRUE(XInput::pointTo(page->activeWebView() ? GTK_WIDGET(page->activeWebView()) : page->view(), 100, 300));
    XInput::click(8);
    ASSERT_TRUE(waitLoaded(*page, server.url("/a.html"))) << "the mouse's back button goes back";

    // The back button itself, from the keyboard.
    test::runJs(page->activeWebView(), "location.href = '/b.html'; 1");
    ASSERT_TRUE(waitLoaded(*page, server.url("/b.html")));
    // The page is back on b.html, so Space on the focused back button must return to a.html.
    gtk_widget_grab_focus(back);
    ASSERT_TRUE(focused(back));
    XInput::key(GDK_KEY_space);
    ASSERT_TRUE(waitLoaded(*page, server.url("/a.html"))) << "Space on the back button goes back";
}

TEST_F(KeyboardAndAccessibility, F5AndCtrlRReloadThePageOnScreen) {
    server.reply("/r.html", test::CannedReply::html("<html><body>reload me</body></html>"));
    auto page = showRootPage("/r.html");
    ASSERT_TRUE(XInput::focus(window));
    // One request so far; each reload adds one, giving 2 after F5 and 3 after Ctrl+R.
    ASSERT_EQ(server.requestsTo("/r.html").size(), 1u);
    gtk_widget_grab_focus(GTK_WIDGET(page->activeWebView()));
    XInput::key(GDK_KEY_F5);
    ASSERT_TRUE(test::runUntil([&] { return server.requestsTo("/r.html").size() == 2; })) << "F5 reloads";
    ASSERT_TRUE(waitLoaded(*page, server.url("/r.html")));
    // Clearing the window's focus checks that Ctrl+R works even when no widget is focused.
    gtk_window_set_focus(window, nullptr);  // and with nothing focused
    XInput::key(GDK_KEY_r, {GDK_KEY_Control_L});
    ASSERT_TRUE(test::runUntil([&] { return server.requestsTo("/r.html").size() == 3; })) << "Ctrl+R reloads";
}

TEST_F(KeyboardAndAccessibility, EscapeClosesTheDrawer) {
    server.reply("/e.html", test::CannedReply::html("<html><body>page</body></html>"));
    auto page = showRootPage("/e.html");
    ASSERT_TRUE(XInput::focus(window));
    drawer->openRightDrawer(false);
    ASSERT_TRUE(drawer->isOpen());
    XInput::key(GDK_KEY_Escape);
    // Closing may animate, so the wait covers both a zero open fraction and the end of the
    // animation.
    ASSERT_TRUE(test::runUntil([&] { return drawer->openFraction() == 0 && !drawer->isAnimating(); }));
}

#include "support/side_screen_world.h"

namespace {

// Collects list box rows in pre-order, including rows nested under other rows, so the result
// follows the widget tree's order.
std::vector<GtkWidget*> listRowsUnder(GtkWidget* root) {
    std::vector<GtkWidget*> out;
    if (GTK_IS_LIST_BOX_ROW(root)) out.push_back(root);
    for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) {
        auto more = listRowsUnder(c);
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

}  // namespace

// The drawer's rows, with the app's own menu file (a world of its own).
TEST(KeyboardAndAccessibilityDrawerRows, RowsAreLabelledAndEnterOrSpaceActs) {
    // This test stands outside the fixture, so it makes its own display and XTEST checks and
    // builds its own world.
    if (!test::ensureGtk()) GTEST_SKIP() << "no display";
    if (!XInput::available()) GTEST_SKIP() << "no XTEST";
    test::SideScreenWorld world;
    world.openMenu();
    ASSERT_TRUE(world.settle());
    auto rows = listRowsUnder(world.menu->view());
    // Only the first four rows are checked, in the order the app's menu file gives them.
    ASSERT_GE(rows.size(), 4u);
    const std::vector<std::string> names{"关于我们", "分享", "扫一扫", "Clear cache"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(labelProblem(rows[i], names[i]), "") << i;
        EXPECT_TRUE(gtk_widget_get_focusable(rows[i]));
    }
    ASSERT_TRUE(XInput::focus(world.window));
    // rows[1] is the share row: Space must record exactly one share, and then Enter on rows[0]
    // must replace the drawer's centre with the About screen.
    gtk_widget_grab_focus(rows[1]);
    ASSERT_TRUE(test::runUntil([&] { return gtk_widget_has_focus(rows[1]); }));
    XInput::key(GDK_KEY_space);
    ASSERT_TRUE(test::runUntil([&] { return world.share->shared.size() == 1; })) << "Space shares";
    gtk_widget_grab_focus(rows[0]);
    ASSERT_TRUE(test::runUntil([&] { return gtk_widget_has_focus(rows[0]); }));
    XInput::key(GDK_KEY_Return);
    ASSERT_TRUE(test::runUntil([&] { return world.drawer->centerViewController() != world.mainFrame; }))
        << "Enter opens About";
}
