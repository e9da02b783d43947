// A page element in full screen (a slide deck) fills the whole window: the
// navigation and tab bars step aside while it lasts, and come back when it
// ends by Escape or by the page's own exit — on both engines, started by a
// real click (XTEST on a private X server) and checked on rendered pixels.
#include "frame/navigation_controller.h"
#include "support/frame_page_world.h"
#include "support/widget_render.h"
#include "support/x_input.h"

#include <algorithm>
#include <array>
#include <functional>

using namespace velmora;
using test::runJs;
using test::XInput;

namespace {

[[maybe_unused]] const bool kPrivateDisplay = (test::registerPrivateDisplayEnvironment(), true);

// A deck that goes full screen on a click; the page is green, the deck red.
constexpr const char* kDeckPage =
    "<!DOCTYPE html><html><body style='margin:0;height:100vh;background:#00c000'>"
    "<div id=deck style='width:100%;height:100%;background:#c00000'>slides</div>"
    "<script>addEventListener('click', () => document.getElementById('deck').requestFullscreen());</script>"
    "</body></html>";

class PageFullScreen : public test::FramePageWorld, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        FramePageWorld::SetUp();
        if (IsSkipped()) return;
        if (!XInput::available()) GTEST_SKIP() << "no XTEST";
        std::vector<std::pair<std::string, std::string>> config = {
            {"appsid", "9"}, {"TitleBarIsShow", "1"}};
        if (GetParam()) config.push_back({"OldVersionWebView", "1"});
        configure(config);
        server.reply("/deck.html", test::CannedReply::html(kDeckPage));
        page = showRootPage("/deck.html");
        ASSERT_EQ(page->engine(), GetParam() ? WebEngine::Legacy : WebEngine::Modern);
        ASSERT_TRUE(test::waitPagePainted(page->activeWebView()));
        ASSERT_TRUE(XInput::focus(window));
    }

    bool barsShown() { return !nav->isNavigationBarHidden() && !host->isTabBarHidden(); }

    // Clicks the deck for real and waits until the page is full screen.
    void goFullScreen() {
        GtkWidget* view = GTK_WIDGET(page->activeWebView());
        ASSERT_TRUE(XInput::pointTo(view, gtk_widget_get_width(view) / 2.0, gtk_widget_get_height(view) / 2.0));
        XInput::click(1);
        ASSERT_TRUE(test::runUntil([&] { return page->isPageFullScreen(); })) << "the deck went full screen";
        EXPECT_TRUE(nav->isNavigationBarHidden());
        EXPECT_TRUE(host->isTabBarHidden());
        EXPECT_TRUE(test::runUntil([&] { return runJs(page->activeWebView(), "String(!!document.fullscreenElement)") == "true"; }));
        // The deck's red from the window's top edge to its bottom edge: no
        // bar above it, nor below.
        EXPECT_TRUE(test::waitPagePainted(page->activeWebView()));
        test::RenderedImage shot = shotOnceDrawn(
            std::string("velmora-full-screen-") + (GetParam() ? "legacy" : "modern") + ".png",
            [](const test::RenderedImage& s) {
                return std::ranges::all_of(deckRows(s), [&](int y) { return redDistance(s, y) < kRedTolerance; });
            });
        ASSERT_TRUE(shot);
        for (int y : deckRows(shot)) EXPECT_LT(redDistance(shot, y), kRedTolerance) << "at y " << y;
    }

    // How far the window's middle column at height `y` is from the deck's red.
    static int redDistance(const test::RenderedImage& s, int y) { return test::pixelDistance(s.at(195, y), 0xC0, 0, 0); }
    static constexpr int kRedTolerance = 24;
    // The heights that show the deck in full screen: the top edge, where the
    // bar was, the middle, and the bottom edge.
    static std::array<int, 4> deckRows(const test::RenderedImage& s) { return {3, 30, 420, s.height() - 3}; }

    // The window's screenshot once `drawn` holds for it, saved to `file`.
    test::RenderedImage shotOnceDrawn(const std::string& file,
                                      const std::function<bool(const test::RenderedImage&)>& drawn) {
        test::RenderedImage shot = test::renderOnceDrawn(GTK_WIDGET(window), drawn);
        if (shot) shot.savePng(test::picturePath(file));
        return shot;
    }

    std::shared_ptr<HwOnePageViewController> page;
};

}  // namespace

TEST_P(PageFullScreen, EscapeBringsTheBarsBack) {
    ASSERT_TRUE(barsShown());
    goFullScreen();
    XInput::key(GDK_KEY_Escape);
    ASSERT_TRUE(test::runUntil([&] { return !page->isPageFullScreen(); })) << "Escape leaves full screen";
    EXPECT_TRUE(barsShown());
    EXPECT_TRUE(test::waitPagePainted(page->activeWebView()));
    test::RenderedImage shot = shotOnceDrawn("velmora-full-screen-left.png", [](const test::RenderedImage& s) {
        return redDistance(s, 5) > 60 && redDistance(s, 420) < kRedTolerance;
    });
    ASSERT_TRUE(shot);
    // The navigation bar is back across the top, above the page.
    EXPECT_GT(redDistance(shot, 5), 60) << "the navigation bar is back";
    EXPECT_LT(redDistance(shot, 420), kRedTolerance);
}

TEST_P(PageFullScreen, ThePagesOwnExitBringsTheBarsBack) {
    goFullScreen();
    runJs(page->activeWebView(), "document.exitFullscreen(); 1");
    ASSERT_TRUE(test::runUntil([&] { return !page->isPageFullScreen(); })) << "the page's exit";
    EXPECT_TRUE(barsShown());
}

TEST_P(PageFullScreen, BarsHiddenBeforeStayHiddenAfter) {
    nav->setNavigationBarHidden(true);
    goFullScreen();
    runJs(page->activeWebView(), "document.exitFullscreen(); 1");
    ASSERT_TRUE(test::runUntil([&] { return !page->isPageFullScreen(); }));
    EXPECT_TRUE(nav->isNavigationBarHidden()) << "a bar the page had hidden stays hidden";
    EXPECT_FALSE(host->isTabBarHidden());
}

INSTANTIATE_TEST_SUITE_P(Engines, PageFullScreen, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Legacy" : "Modern"; });
