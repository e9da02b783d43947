// The first start with the intro pages on: the app started on a fresh
// profile shows the intro, a real pointer click (XTEST on a private X
// server) on the page indicator and then on the start button ends it, and
// the window then holds the navigation bar and the first page's own pixels,
// as a start without the intro does — with one page and one tab, and with
// three pages and three tabs.
#include "app/app_delegate.h"
#include "frame/launch_covers.h"
#include "frame/navigation_controller.h"
#include "frame/tab_container.h"
#include "pages/hw_one_page_view_controller.h"
#include "platform/sdk/sdks.h"
#include "platform/user_defaults.h"
#include "support/loopback_server.h"
#include "support/main_loop.h"
#include "support/page_world.h"
#include "support/temp_folder.h"
#include "support/widget_render.h"
#include "support/x_input.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace velmora;
namespace fs = std::filesystem;

namespace {

[[maybe_unused]] const bool kPrivateDisplay = (test::registerPrivateDisplayEnvironment(), true);

// The first widget under `root` (depth first) with the style class, or nullptr.
GtkWidget* withClass(GtkWidget* root, const char* styleClass) {
    if (gtk_widget_has_css_class(root, styleClass)) return root;
    for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) {
        if (GtkWidget* found = withClass(c, styleClass)) return found;
    }
    return nullptr;
}

// A page of one colour from edge to edge.
constexpr const char* kGreenPage =
    "<!DOCTYPE html><html><body style=\"margin:0;height:100vh;background:#00c000\">home</body></html>";

class IntroPages : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::ensureGtk()) GTEST_SKIP() << "no display";
        if (!test::XInput::available()) GTEST_SKIP() << "no XTEST";
        AppDelegate::resetShared();
        // The demo bundle's images (intro pages, start button) and strings.
        const fs::path demo = fs::path(VELMORA_SOURCE_DIR) / "examples/demo";
        fs::copy(demo / "bundle", sandbox.bundle(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        server.reply("/home", test::CannedReply::html(kGreenPage));
        server.reply("/other", test::CannedReply::html(kGreenPage));
    }
    void TearDown() override {
        AppDelegate& app = AppDelegate::shared();
        LaunchCovers::resetShared();
        if (app.window) gtk_window_destroy(app.window);
        AppDelegate::resetShared();
        test::drainPending();
    }

    void configure(int introPages, int tabs) {
        sandbox.writeBundleFile(
            "strings.xml", "<r><string name=\"appsid\">intro77</string>"
                           "<string name=\"TitleBarColor\">#1E88E5</string>"
                           "<string name=\"TitleBarIsShow\">1</string>"
                           "<string name=\"PreloadState\">0</string><string name=\"IsCloseLoad\">0</string>"
                           "<string name=\"BottomMenuBarHeight\">49</string>"
                           "<string name=\"BottomMenuBarBackColor\">#FFFFFF</string>"
                           "<string name=\"FrontSliderState\">1</string>"
                           "<string name=\"FrontSliderImageCount\">" +
                               std::to_string(introPages) + "</string></r>");
        std::string xml = "<menus>";
        for (int i = 0; i < tabs; ++i) {
            xml += "<menu name=\"Item" + std::to_string(i + 1) + "\" imgurl=\"1\" weburl=\"" +
                   server.url(i == 0 ? "/home" : "/other") + "\"/>";
        }
        sandbox.writeBundleFile("myxml.xml", xml + "</menus>");
        // A fresh profile: the intro has never been shown.
        UserDefaults::standard().removeObject("intro77");
    }

    static HwOnePageViewController* firstPage() {
        ViewController* top = AppDelegate::shared().currentVC.get();
        if (auto* tabs = dynamic_cast<QxTabBarController*>(top)) top = tabs->selectedViewController();
        auto* nav = dynamic_cast<CustomNavigationController*>(top);
        return nav ? dynamic_cast<HwOnePageViewController*>(nav->topViewController()) : nullptr;
    }

    // A real click in the middle of `widget`.
    static void clickOn(GtkWidget* widget) {
        test::waitFrames(widget, 2);
        ASSERT_TRUE(test::XInput::pointTo(widget, gtk_widget_get_width(widget) / 2.0, gtk_widget_get_height(widget) / 2.0));
        test::XInput::click(1);
    }

    // Starts the app, walks the intro to its last page and presses the start
    // button, all by real clicks; returns the window's picture once the
    // first page has painted.
    test::RenderedImage startThroughTheIntro(int introPages, const std::string& png) {
        AppDelegate::shared().didFinishLaunching(nullptr);
        GtkWidget* window = GTK_WIDGET(AppDelegate::shared().window);
        GtkWidget* intro = nullptr;
        EXPECT_TRUE(test::waitUntil([&] {
            intro = withClass(window, "velmora-intro");
            return intro && gtk_widget_get_mapped(intro) && gtk_widget_get_width(intro) > 0;
        }, "the intro pages"));
        if (!intro) return {};
        EXPECT_TRUE(test::XInput::focus(GTK_WINDOW(window)));
        test::waitFrames(window, 3);
        // The intro's page indicator, drawn as dots (not as buttons of the theme).
        test::RenderedImage introShot = test::renderWidget(window);
        EXPECT_TRUE(introShot);
        if (!introShot) return {};
        introShot.savePng(test::picturePath("velmora-intro-" + std::to_string(introPages) + ".png"));
        // The page indicator: one small round dot per page, the current one
        // white, its corners showing the picture behind it (the theme's
        // button look was a plain white square).
        GtkWidget* dots = withClass(intro, "velmora-intro-dots");
        EXPECT_NE(dots, nullptr);
        if (!dots) return {};
        int index = 0;
        for (GtkWidget* dot = gtk_widget_get_first_child(dots); dot; dot = gtk_widget_get_next_sibling(dot), ++index) {
            SCOPED_TRACE("dot " + std::to_string(index));
            EXPECT_EQ(gtk_widget_get_width(dot), 8);
            EXPECT_EQ(gtk_widget_get_height(dot), 8);
            graphene_rect_t r;
            EXPECT_TRUE(gtk_widget_compute_bounds(dot, window, &r));
            const int x = static_cast<int>(r.origin.x), y = static_cast<int>(r.origin.y);
            const test::Pixel centre = introShot.at(x + 4, y + 4), corner = introShot.at(x, y);
            if (index == 0) EXPECT_LT(test::pixelDistance(centre, 0xFF, 0xFF, 0xFF), 24) << "the current page's dot";
            else EXPECT_GT(test::pixelDistance(centre, 0xFF, 0xFF, 0xFF), 40) << "another page's dot";
            EXPECT_GT(test::pixelDistance(corner, 0xFF, 0xFF, 0xFF), 60) << "a round dot, not a square";
        }
        EXPECT_EQ(index, introPages);

        GtkWidget* start = withClass(intro, "velmora-intro-start");
        EXPECT_NE(start, nullptr);
        if (!start) return {};
        if (introPages > 1) {
            // The last dot of the indicator shows the last page with the start button.
            EXPECT_FALSE(gtk_widget_get_visible(start));
            clickOn(gtk_widget_get_last_child(dots));
        }
        EXPECT_TRUE(test::waitUntil([&] { return gtk_widget_get_mapped(start); }, "the start button"));
        clickOn(start);
        EXPECT_TRUE(test::waitUntil([&] { return withClass(window, "velmora-intro") == nullptr; }, "the intro's end"));

        HwOnePageViewController* page = firstPage();
        EXPECT_NE(page, nullptr);
        if (!page) return {};
        EXPECT_TRUE(test::waitUntil([&] {
            WebKitWebView* view = page->activeWebView();
            return view && webkit_web_view_get_uri(view) && !webkit_web_view_is_loading(view);
        }, "the first page's load"));
        EXPECT_TRUE(test::waitPagePainted(page->activeWebView()));
        test::waitFrames(window, 3);
        test::RenderedImage shot;
        test::runUntil([&] {
            shot = test::renderWidget(window);
            return static_cast<bool>(shot);
        });
        if (shot) shot.savePng(png);
        return shot;
    }

    test::AppSandbox sandbox;
    test::LoopbackServer server;
    sdk::RecordingSdks sdks;
};

}  // namespace

// The navigation bar in TitleBarColor across the top, the page's own colour
// below it, and (with tabs) the white tab strip along the bottom.
static void expectBarPageAndTabs(const test::RenderedImage& shot, bool tabs) {
    EXPECT_LT(test::pixelDistance(shot.at(5, 5), 0x1E, 0x88, 0xE5), 24);
    EXPECT_LT(test::pixelDistance(shot.at(385, 40), 0x1E, 0x88, 0xE5), 24);
    for (int y : {200, 420, 700}) EXPECT_LT(test::pixelDistance(shot.at(195, y), 0, 0xC0, 0), 24) << "at y " << y;
    if (tabs) {
        EXPECT_LT(test::pixelDistance(shot.at(5, shot.height() - 5), 0xFF, 0xFF, 0xFF), 24);
        auto* container = dynamic_cast<QxTabBarController*>(AppDelegate::shared().currentVC.get());
        ASSERT_NE(container, nullptr);
        EXPECT_FALSE(container->isTabBarHidden());
    }
    EXPECT_TRUE(UserDefaults::standard().boolForKey("intro77"));
}

TEST_F(IntroPages, OnePageAndOneTab) {
    configure(1, 1);
    test::RenderedImage shot = startThroughTheIntro(1, test::picturePath("velmora-intro-1-1-done.png"));
    ASSERT_TRUE(shot);
    expectBarPageAndTabs(shot, false);
}

TEST_F(IntroPages, OnePageAndThreeTabs) {
    configure(1, 3);
    test::RenderedImage shot = startThroughTheIntro(1, test::picturePath("velmora-intro-1-3-done.png"));
    ASSERT_TRUE(shot);
    expectBarPageAndTabs(shot, true);
}

TEST_F(IntroPages, ThreePagesAndThreeTabs) {
    configure(3, 3);
    test::RenderedImage shot = startThroughTheIntro(3, test::picturePath("velmora-intro-3-3-done.png"));
    ASSERT_TRUE(shot);
    expectBarPageAndTabs(shot, true);
}
