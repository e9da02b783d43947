// The whole app by keyboard alone, from the window as the app opens it: no
// focus is set from code (the X server gives the window the keyboard, as a
// window manager would), and every step is a real key press injected through
// XTEST on a private X server. Tab goes round the navigation bar, the page's
// links and the tab strip (one stop); F6 jumps between them; the drawer, the
// "more" popover and the sheets keep the keyboard while they show and give
// it back; the side screens go back by Alt+Left, the mouse's back button and
// Escape; the focus ring on the bar stands out from the bar's colour.
#include "app/app_delegate.h"
#include "components/choice_alert.h"
#include "components/keyboard_access.h"
#include "frame/about_view_controller.h"
#include "frame/drawer_controller.h"
#include "frame/focus_ring.h"
#include "frame/hw_reader_view_controller.h"
#include "frame/launch_covers.h"
#include "frame/navigation_controller.h"
#include "frame/side_super_view_controller.h"
#include "frame/tab_container.h"
#include "pages/hw_one_page_view_controller.h"
#include "platform/sdk/sdks.h"
#include "support/loopback_server.h"
#include "support/main_loop.h"
#include "support/page_world.h"
#include "support/temp_folder.h"
#include "support/widget_render.h"
#include "support/x_input.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace velmora;
using test::XInput;
namespace fs = std::filesystem;

namespace {

[[maybe_unused]] const bool kPrivateDisplay = (test::registerPrivateDisplayEnvironment(), true);

const char* kLinksPage =
    "<html><body><a id=one href='/x.html'>one</a> <a id=two href='/y.html'>two</a></body></html>";

// The app started on a bundle (the demo's images, menu and strings) whose
// pages come from the loopback server.
class KeyboardOnlyApp : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::ensureGtk()) GTEST_SKIP() << "no display";
        if (!XInput::available()) GTEST_SKIP() << "no XTEST";
        AppDelegate::resetShared();
        const fs::path demo = fs::path(VELMORA_SOURCE_DIR) / "examples/demo";
        fs::copy(demo / "bundle", sandbox.bundle(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        server.reply("/home.html", test::CannedReply::html(kLinksPage));
        server.reply("/x.html", test::CannedReply::html("<html><body>x</body></html>"));
        server.reply("/y.html", test::CannedReply::html("<html><body>y</body></html>"));
        // Menu rows without an address that leaves the machine.
        sandbox.writeBundleFile("topmenu.xml", "<menus><menu name=\"关于我们\" type=\"1\"/><menu name=\"分享\" type=\"3\"/>"
                                               "<menu name=\"扫一扫\" type=\"4\"/></menus>");
        writeStrings("#1E88E5");
        writeItems(3);
    }
    void TearDown() override {
        AppDelegate& app = AppDelegate::shared();
        LaunchCovers::resetShared();
        if (app.window) gtk_window_destroy(app.window);
        AppDelegate::resetShared();
        test::drainPending();
    }

    void writeStrings(const std::string& barColour) {
        sandbox.writeBundleFile("strings.xml", "<r><string name=\"appsid\">77</string>"
                                               "<string name=\"TitleBarColor\">" + barColour + "</string>"
                                               "<string name=\"LoaderImageType\">2</string></r>");
    }
    void writeItems(int count) {
        std::string xml = "<menus>";
        for (int i = 0; i < count; ++i)
            xml += "<menu name=\"Item" + std::to_string(i + 1) + "\" imgurl=\"1\" weburl=\"" +
                   server.url("/home.html") + "\"/>";
        sandbox.writeBundleFile("myxml.xml", xml + "</menus>");
    }

    // Starts the app and waits until its first page is loaded and painted
    // and the window has the keyboard.
    void start() {
        AppDelegate::shared().didFinishLaunching(nullptr);
        window = AppDelegate::shared().window;
        ASSERT_TRUE(window);
        ASSERT_TRUE(test::waitUntil([&] {
            HwOnePageViewController* p = page();
            WebKitWebView* view = p ? p->activeWebView() : nullptr;
            return view && webkit_web_view_get_uri(view) && !webkit_web_view_is_loading(view);
        }, "the first page's load"));
        ASSERT_TRUE(test::waitPagePainted(page()->activeWebView()));
        ASSERT_TRUE(XInput::focus(window));
    }

    QxTabBarController* tabs() const { return dynamic_cast<QxTabBarController*>(AppDelegate::shared().currentVC.get()); }
    CustomNavigationController* mainNavigation() const {
        ViewController* top = AppDelegate::shared().currentVC.get();
        if (auto* t = dynamic_cast<QxTabBarController*>(top)) top = t->selectedViewController();
        return dynamic_cast<CustomNavigationController*>(top);
    }
    HwOnePageViewController* page() const {
        auto* nav = mainNavigation();
        return nav ? dynamic_cast<HwOnePageViewController*>(nav->topViewController()) : nullptr;
    }
    GtkWidget* focus() const { return window ? gtk_window_get_focus(window) : nullptr; }
    GtkWidget* webView() const { return page() ? GTK_WIDGET(page()->activeWebView()) : nullptr; }
    GtkWidget* tabControl(int i) const { return tabs() ? tabs()->tabBar()->tabControls().at(static_cast<std::size_t>(i)) : nullptr; }
    std::shared_ptr<DrawerController> drawer() const { return AppDelegate::shared().drawerController; }

    // The element of the page that has the focus: its id, "" for none.
    std::string pageFocus() {
        return test::runJs(page()->activeWebView(),
                           "document.activeElement && document.activeElement !== document.body ? "
                           "(document.activeElement.id || document.activeElement.tagName) : ''");
    }
    bool focusIs(GtkWidget* w) {
        const bool ok = test::runUntil([&] { return w && focus() == w; });
        if (!ok) {
            std::string chain;
            for (GtkWidget* f = focus(); f; f = gtk_widget_get_parent(f)) chain += std::string(G_OBJECT_TYPE_NAME(f)) + " < ";
            ADD_FAILURE() << "the focus is on " << chain;
        }
        return ok;
    }
    bool focusInside(GtkWidget* root) {
        return test::runUntil([&] { GtkWidget* f = focus(); return f && root && (f == root || gtk_widget_is_ancestor(f, root)); });
    }
    void tab() { XInput::key(GDK_KEY_Tab); }
    // A Tab (or Shift+Tab) in the page, and a wait until the page has taken
    // it: its focused element changed, or the focus left the page.
    void stepInPage(bool forward) {
        const std::string before = pageFocus();
        if (forward) tab();
        else backTab();
        test::runUntil([&] { return focus() != webView() || pageFocus() != before; });
        test::pageFence(page()->activeWebView());
    }
    void backTab() { XInput::key(GDK_KEY_Tab, {GDK_KEY_Shift_L}); }
    // A Tab from wherever the focus is, and a wait until it has been taken:
    // the window's focus moved (into the page: once the page has focused an
    // element of its own) or the page's focused element changed. Keys sent
    // before the last one was taken would run past the stop a test looks for.
    void stepToward() {
        GtkWidget* before = focus();
        const std::string beforePage = pageFocus();
        tab();
        test::runUntil([&] {
            GtkWidget* now = focus();
            if (now != before) return now != webView() || !pageFocus().empty();
            return pageFocus() != beforePage;
        });
        test::pageFence(page()->activeWebView());
    }

    test::AppSandbox sandbox;
    test::LoopbackServer server;
    sdk::RecordingSdks sdks;
    GtkWindow* window = nullptr;
};

}  // namespace

// Tab walks the page's links, then the tab strip (one stop, on the selected
// tab), then the bar's buttons and into the page again; Shift+Tab goes the
// other way.
TEST_F(KeyboardOnlyApp, TabGoesRoundThePageTheTabStripAndTheBar) {
    start();
    GtkWidget* menu = page()->menuButton();
    ASSERT_TRUE(menu);
    // However the window's first focus lands, Tab reaches the page's links.
    for (int i = 0; i < 6 && pageFocus() != "one"; ++i) stepToward();
    ASSERT_EQ(pageFocus(), "one");
    stepInPage(true);
    ASSERT_EQ(pageFocus(), "two");
    EXPECT_EQ(focus(), webView());

    // After the last link: the tab strip, on the selected tab.
    tab();
    ASSERT_TRUE(focusIs(tabControl(0))) << "the page hands the focus to the tab strip";
    test::pageFence(page()->activeWebView());
    // One stop: the next Tab leaves the strip for the bar.
    tab();
    ASSERT_TRUE(focusIs(menu)) << "the strip is one stop; then the bar's buttons";
    tab();
    ASSERT_TRUE(focusIs(webView())) << "and round into the page";
    test::pageFence(page()->activeWebView());
    for (int i = 0; i < 4 && focus() == webView(); ++i) stepInPage(true);
    ASSERT_TRUE(focusIs(tabControl(0))) << "the links again, then the strip";
    test::pageFence(page()->activeWebView());  // the page is done with its keys

    // Shift+Tab: the page (its links backwards), the bar, the strip.
    backTab();
    ASSERT_TRUE(focusIs(webView()));
    test::pageFence(page()->activeWebView());
    for (int i = 0; i < 4 && focus() == webView(); ++i) stepInPage(false);
    ASSERT_TRUE(focusIs(menu)) << "back out of the page to the bar";
    test::pageFence(page()->activeWebView());
    backTab();
    ASSERT_TRUE(focusIs(tabControl(0))) << "back from the bar to the strip";
    backTab();
    ASSERT_TRUE(focusIs(webView())) << "back from the strip into the page";
}

// F6 jumps from part to part, wherever the focus is inside one; arrow keys,
// Home and End move along the strip and Enter or Space open a tab.
TEST_F(KeyboardOnlyApp, F6JumpsBetweenBarPageAndStripAndArrowsMoveAlongTheStrip) {
    start();
    GtkWidget* menu = page()->menuButton();
    // Into the page's links, wherever the first focus was.
    for (int i = 0; i < 6 && pageFocus() != "one"; ++i) stepToward();
    ASSERT_EQ(pageFocus(), "one");
    XInput::key(GDK_KEY_F6);
    GtkWidget* afterPage = nullptr;
    ASSERT_TRUE(test::runUntil([&] { afterPage = focus(); return afterPage != webView(); }));
    // Whichever part the first Tab reached, F6 goes on in the order bar →
    // page → strip.
    std::vector<GtkWidget*> seen{afterPage};
    for (int i = 0; i < 3; ++i) {
        GtkWidget* before = focus();
        XInput::key(GDK_KEY_F6);
        ASSERT_TRUE(test::runUntil([&] { return focus() != before; }));
        seen.push_back(focus());
    }
    auto partName = [&](GtkWidget* w) -> std::string {
        if (w == menu) return "bar";
        if (w == webView()) return "page";
        if (w == tabControl(0)) return "strip";
        return "other";
    };
    std::vector<std::string> names;
    for (GtkWidget* w : seen) names.push_back(partName(w));
    const std::vector<std::string> order{"bar", "page", "strip"};
    for (std::size_t i = 1; i < names.size(); ++i) {
        auto at = std::find(order.begin(), order.end(), names[i - 1]);
        ASSERT_NE(at, order.end()) << names[i - 1];
        const std::string next = order[static_cast<std::size_t>((at - order.begin() + 1) % 3)];
        EXPECT_EQ(names[i], next) << "step " << i;
    }
    // Shift+F6 goes back.
    const std::string here = names.back();
    XInput::key(GDK_KEY_F6, {GDK_KEY_Shift_L});
    auto at = std::find(order.begin(), order.end(), here);
    const std::string previous = order[static_cast<std::size_t>((at - order.begin() + 2) % 3)];
    ASSERT_TRUE(test::runUntil([&] { return partName(focus()) == previous; })) << "Shift+F6 from " << here;

    // The strip: arrows, Home and End move the focus; Enter opens.
    while (partName(focus()) != "strip") {
        GtkWidget* before = focus();
        XInput::key(GDK_KEY_F6);
        ASSERT_TRUE(test::runUntil([&] { return focus() != before; }));
    }
    XInput::key(GDK_KEY_Right);
    ASSERT_TRUE(focusIs(tabControl(1)));
    XInput::key(GDK_KEY_End);
    ASSERT_TRUE(focusIs(tabControl(2)));
    XInput::key(GDK_KEY_Home);
    ASSERT_TRUE(focusIs(tabControl(0)));
    XInput::key(GDK_KEY_End);
    ASSERT_TRUE(focusIs(tabControl(2)));
    EXPECT_EQ(tabs()->selectedIndex(), 0) << "moving the focus opens nothing";
    XInput::key(GDK_KEY_Return);
    ASSERT_TRUE(test::runUntil([&] { return tabs()->selectedIndex() == 2; })) << "Enter opens the focused tab";
    XInput::key(GDK_KEY_Left);
    ASSERT_TRUE(focusIs(tabControl(1)));
    XInput::key(GDK_KEY_space);
    ASSERT_TRUE(test::runUntil([&] { return tabs()->selectedIndex() == 1; })) << "Space opens the focused tab";
    // Tab from the strip goes on to the bar of the tab now shown.
    tab();
    ASSERT_TRUE(focusIs(page()->menuButton()));
}

// The drawer takes the keyboard: its first row gets the focus, Tab and the
// arrows stay among its rows, Escape closes it and the focus goes back to
// the menu button; a row's action closes it too.
TEST_F(KeyboardOnlyApp, TheDrawerKeepsTheKeyboardWhileItShowsAndGivesItBack) {
    start();
    GtkWidget* menu = page()->menuButton();
    while (focus() != menu) {
        GtkWidget* before = focus();
        XInput::key(GDK_KEY_F6);
        ASSERT_TRUE(test::runUntil([&] { return focus() != before; }));
    }
    XInput::key(GDK_KEY_Return);
    ASSERT_TRUE(test::runUntil([&] { return drawer()->isOpen(); }));
    GtkWidget* drawerView = drawer()->rightDrawerViewController()->view();
    const auto rows = focusableControlsIn(drawerView);
    ASSERT_EQ(rows.size(), 3u);
    ASSERT_TRUE(focusIs(rows[0])) << "the first row takes the focus";
    tab();
    ASSERT_TRUE(focusIs(rows[1]));
    XInput::key(GDK_KEY_Down);
    ASSERT_TRUE(focusIs(rows[2]));
    tab();
    ASSERT_TRUE(focusIs(rows[0])) << "round again, never onto the page behind";
    backTab();
    ASSERT_TRUE(focusIs(rows[2]));
    XInput::key(GDK_KEY_Up);
    ASSERT_TRUE(focusIs(rows[1]));
    XInput::key(GDK_KEY_F6);
    test::pageFence(page()->activeWebView());
    EXPECT_TRUE(focusInside(drawerView)) << "F6 does not leave the drawer either";
    const std::string before = test::runJs(page()->activeWebView(), "location.href");

    XInput::key(GDK_KEY_Escape);
    ASSERT_TRUE(test::runUntil([&] { return drawer()->openFraction() == 0 && !drawer()->isAnimating(); }));
    ASSERT_TRUE(focusIs(menu)) << "Escape gives the focus back to the menu button";
    EXPECT_EQ(test::runJs(page()->activeWebView(), "location.href"), before) << "nothing behind the drawer acted";

    // A row's action: About opens in the centre, the drawer closes, and the
    // focus goes to the new screen's back button.
    XInput::key(GDK_KEY_space);
    ASSERT_TRUE(test::runUntil([&] { return drawer()->isOpen(); }));
    ASSERT_TRUE(focusIs(rows[0]));
    XInput::key(GDK_KEY_Return);
    ASSERT_TRUE(test::runUntil([&] {
        auto* nav = dynamic_cast<CustomNavigationController*>(drawer()->centerViewController().get());
        return nav && dynamic_cast<AboutViewController*>(nav->topViewController()) && drawer()->openFraction() == 0 &&
               !drawer()->isAnimating();
    }));
    auto* about = dynamic_cast<CustomNavigationController*>(drawer()->centerViewController().get());
    const auto aboutButtons = focusableControlsIn(about->navigationBar());
    ASSERT_FALSE(aboutButtons.empty());
    EXPECT_TRUE(focusIs(aboutButtons.front())) << "the focus lands on the About screen's back button";
}

// Every screen with a back button answers Alt+Left, the mouse's back button
// and Escape: the About screen and the scanner go back to the main frame.
TEST_F(KeyboardOnlyApp, SideScreensGoBackByAltLeftTheMouseBackButtonAndEscape) {
    start();
    std::shared_ptr<ViewController> mainFrame = AppDelegate::shared().currentVC;
    // Opens the drawer's row `row` (0 About, 2 the scanner) by keyboard.
    auto openScreen = [&](int row) {
        GtkWidget* menu = page()->menuButton();
        while (focus() != menu) {
            GtkWidget* before = focus();
            XInput::key(GDK_KEY_F6);
            ASSERT_TRUE(test::runUntil([&] { return focus() != before; }));
        }
        XInput::key(GDK_KEY_Return);
        ASSERT_TRUE(test::runUntil([&] { return drawer()->isOpen(); }));
        const auto rows = focusableControlsIn(drawer()->rightDrawerViewController()->view());
        ASSERT_TRUE(focusIs(rows.at(0)));
        for (int i = 0; i < row; ++i) XInput::key(GDK_KEY_Down);
        ASSERT_TRUE(focusIs(rows.at(static_cast<std::size_t>(row))));
        XInput::key(GDK_KEY_Return);
        ASSERT_TRUE(test::runUntil([&] {
            return drawer()->centerViewController() != mainFrame && drawer()->openFraction() == 0 &&
                   !drawer()->isAnimating();
        }));
    };
    // Home again, with the focus given back inside the main frame: until the
    // app has placed it, a key pressed now would race the app's own move.
    auto backHome = [&] {
        return test::runUntil([&] {
            GtkWidget* f = focus();
            return drawer()->centerViewController() == mainFrame && f && gtk_widget_is_ancestor(f, mainFrame->view());
        });
    };
    struct Way {
        const char* name;
        std::function<void()> press;
    };
    const std::vector<Way> ways{
        {"Alt+Left", [] { XInput::key(GDK_KEY_Left, {GDK_KEY_Alt_L}); }},
        {"Escape", [] { XInput::key(GDK_KEY_Escape); }},
        {"the mouse's back button", [&] {
             ASSERT_TRUE(XInput::pointTo(GTK_WIDGET(window), 195, 400));
             XInput::click(8);
         }},
    };
    for (const Way& way : ways) {
        openScreen(0);
        auto* about = dynamic_cast<CustomNavigationController*>(drawer()->centerViewController().get());
        ASSERT_TRUE(about && dynamic_cast<AboutViewController*>(about->topViewController()));
        way.press();
        EXPECT_TRUE(backHome()) << "About, " << way.name;
        openScreen(2);
        auto* scanner = dynamic_cast<CustomNavigationController*>(drawer()->centerViewController().get());
        ASSERT_TRUE(scanner && dynamic_cast<HwReaderViewController*>(scanner->topViewController()));
        way.press();
        EXPECT_TRUE(backHome()) << "scanner, " << way.name;
    }
}

// The "more" popover keeps the keyboard while it shows and gives it back to
// the "more" tab; a sheet does the same for the drawer row that opened it.
TEST_F(KeyboardOnlyApp, TheMorePopoverAndTheSheetsKeepTheKeyboardAndGiveItBack) {
    writeItems(7);
    start();
    // To the strip, then its last tab: "more".
    while (!tabs() || focus() != tabControl(0)) {
        GtkWidget* before = focus();
        XInput::key(GDK_KEY_F6);
        ASSERT_TRUE(test::runUntil([&] { return focus() != before; }));
    }
    XInput::key(GDK_KEY_End);
    GtkWidget* more = tabControl(4);
    ASSERT_TRUE(focusIs(more));
    XInput::key(GDK_KEY_Return);
    ASSERT_TRUE(test::runUntil([&] { return focus() && focus() != more; }));
    GtkWidget* firstRow = focus();
    GtkWidget* layer = nullptr;
    for (GtkWidget* w = firstRow; w; w = gtk_widget_get_parent(w))
        if (G_TYPE_CHECK_INSTANCE_TYPE(w, g_type_from_name("VelmoraMenuLayer"))) layer = w;
    ASSERT_TRUE(layer && G_TYPE_CHECK_INSTANCE_TYPE(layer, g_type_from_name("VelmoraMenuLayer")))
        << "the popover's first row takes the focus";
    const auto rows = focusableControlsIn(layer);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], firstRow);
    for (int i = 1; i <= 4; ++i) {
        tab();
        ASSERT_TRUE(focusIs(rows[static_cast<std::size_t>(i % 3)])) << "Tab " << i << " stays among the rows";
    }
    XInput::key(GDK_KEY_Up);
    ASSERT_TRUE(focusIs(rows[0]));
    XInput::key(GDK_KEY_Escape);
    ASSERT_TRUE(focusIs(more)) << "Escape gives the focus back to the \"more\" tab";
    EXPECT_FALSE(gtk_widget_is_ancestor(focus(), layer)) << "nothing of the closed popover keeps the focus";

    // A sheet: the drawer's share row opens the share sheet over the window.
    XInput::key(GDK_KEY_F6);  // to the bar
    ASSERT_TRUE(focusIs(page()->menuButton()));
    XInput::key(GDK_KEY_Return);
    ASSERT_TRUE(test::runUntil([&] { return drawer()->isOpen(); }));
    GtkWidget* drawerView = drawer()->rightDrawerViewController()->view();
    const auto drawerRows = focusableControlsIn(drawerView);
    ASSERT_TRUE(focusIs(drawerRows[0]));
    XInput::key(GDK_KEY_Down);
    ASSERT_TRUE(focusIs(drawerRows[1]));
    XInput::key(GDK_KEY_Return);
    GtkWidget* sheet = nullptr;
    ASSERT_TRUE(test::runUntil([&] {
        GtkWidget* f = focus();
        sheet = f ? gtk_widget_get_ancestor(f, GTK_TYPE_BOX) : nullptr;
        while (sheet && !gtk_widget_has_css_class(sheet, "velmora-choice-backdrop")) sheet = gtk_widget_get_parent(sheet);
        return sheet != nullptr;
    })) << "the sheet's button takes the focus";
    const auto buttons = focusableControlsIn(sheet);
    ASSERT_GE(buttons.size(), 2u);
    for (std::size_t i = 0; i < buttons.size() + 1; ++i) {
        tab();
        test::drainPending();
        ASSERT_TRUE(focusInside(sheet)) << "Tab " << i << " stays in the sheet";
    }
    XInput::key(GDK_KEY_Escape);
    ASSERT_TRUE(focusIs(drawerRows[1])) << "the sheet gives the focus back to the row that opened it";
}

// The focus ring on the navigation bar stands out from the bar's colour by
// at least 3:1, for a dark and a light bar colour from the bundle.
TEST_F(KeyboardOnlyApp, TheFocusRingOnTheBarStandsOutFromTheBarColour) {
    for (const char* colour : {"#1E88E5", "#FFD400"}) {
        SCOPED_TRACE(colour);
        writeStrings(colour);
        start();
        GtkWidget* menu = page()->menuButton();
        while (focus() != menu) {
            GtkWidget* before = focus();
            XInput::key(GDK_KEY_F6);
            ASSERT_TRUE(test::runUntil([&] { return focus() != before; }));
        }
        ASSERT_TRUE(gtk_widget_has_visible_focus(menu));
        test::waitFrames(GTK_WIDGET(window), 3);
        test::RenderedImage shot = test::renderWidget(GTK_WIDGET(window));
        ASSERT_TRUE(shot);
        const Rgb bar = colourFromText(std::string_view(colour));
        graphene_rect_t box;
        ASSERT_TRUE(gtk_widget_compute_bounds(menu, GTK_WIDGET(window), &box));
        // The ring runs along the button's edge: count the pixels there that
        // stand out from the bar by 3:1.
        int ring = 0, edge = 0;
        const int x0 = static_cast<int>(box.origin.x), y0 = static_cast<int>(box.origin.y);
        const int x1 = static_cast<int>(box.origin.x + box.size.width) - 1;
        const int y1 = static_cast<int>(box.origin.y + box.size.height) - 1;
        for (int x = x0; x <= x1; ++x) {
            for (int y = y0; y <= y1; ++y) {
                const bool nearEdge = x - x0 < 4 || x1 - x < 4 || y - y0 < 4 || y1 - y < 4;
                if (!nearEdge) continue;
                ++edge;
                const test::Pixel p = shot.at(x, y);
                if (contrastRatio({p.red / 255.0, p.green / 255.0, p.blue / 255.0}, bar) >= kFocusRingMinimumContrast) ++ring;
            }
        }
        EXPECT_GT(ring, edge / 3) << ring << " of " << edge << " edge pixels stand out";
        TearDown();
        window = nullptr;
    }
}
