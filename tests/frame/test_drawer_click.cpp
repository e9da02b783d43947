// A real pointer click (XTEST on a private X server, through GDK and the
// container's gestures) on the page area the open drawer leaves visible
// closes the drawer.
#include "frame/drawer_controller.h"
#include "support/frame_page_world.h"
#include "support/main_loop.h"
#include "support/x_input.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

[[maybe_unused]] const bool kPrivateDisplay = (test::registerPrivateDisplayEnvironment(), true);

class DrawerClick : public test::FramePageWorld {
protected:
    void SetUp() override {
        test::FramePageWorld::SetUp();
        if (IsSkipped()) return;
        if (!test::XInput::available()) GTEST_SKIP() << "no XTEST";
        server.reply("/page.html", test::CannedReply::html(
                                       "<html><body style='height:2000px'>"
                                       "<script>window.clicks = 0; addEventListener('click', () => window.clicks++);"
                                       "</script>a page</body></html>"));
        page = showRootPage("/page.html");
        drawer->openRightDrawer(false);
        ASSERT_TRUE(drawer->isOpen());
        // Laid out with the drawer open.
        ASSERT_TRUE(test::runUntil([&] { return gtk_widget_get_width(drawer->view()) > 0; }));
        test::waitFrames(drawer->view(), 2);
    }

    std::shared_ptr<HwOnePageViewController> page;
};

TEST_F(DrawerClick, AClickOnTheCoveredPageClosesTheDrawer) {
    // The centre is pushed left by the drawer's width: its visible part is at
    // the container's left.
    const double visibleCentre = gtk_widget_get_width(drawer->view()) - drawer->currentDrawerWidth();
    ASSERT_GT(visibleCentre, 20);
    ASSERT_TRUE(test::XInput::pointTo(drawer->view(), visibleCentre / 2, 400));
    test::XInput::click(1);
    ASSERT_TRUE(test::runUntil([&] { return drawer->openFraction() == 0 && !drawer->isAnimating(); }))
        << "the drawer stayed at " << drawer->openFraction();
    EXPECT_EQ(test::runJs(page->activeWebView(), "String(window.clicks)"), "0")
        << "the click that closes the drawer does not reach the page";
}

}  // namespace
