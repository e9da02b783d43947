// The popup page and the drawer-menu page on real web views: AnimationWay and
// OpenNewWindow from the page open a popup that a swipe closes, the swipe
// direction and close slide follow the page animation pair, back closes a
// popup without history, a handed-off address closes the popup after three
// seconds (on the legacy engine too, without a reload cover), and the
// drawer-menu page's back puts the main frame back.
#include "components/popup_presenter.h"
#include "pages/drawer_menu_page.h"
#include "pages/popup_page.h"
#include "pages/settings/page_settings_feature.h"
#include "support/frame_page_world.h"

using namespace velmora;
using namespace velmora::popup;
using namespace std::chrono_literals;
using test::runJs;

namespace {

class PopupPages : public test::FramePageWorld {
protected:
    void SetUp() override {
        FramePageWorld::SetUp();
        if (IsSkipped()) return;
        server.reply("/a", test::CannedReply::html(
                               "<html><head><title>Home</title></head><body style='background:#eef'>"
                               "<a id=p href='/popup'>popup</a><a id=w href='weixin://dl/x'>wx</a></body></html>"));
        server.reply("/popup", test::CannedReply::html(
                                   "<html><head><title>Popup</title></head><body style='background:#fe8'>"
                                   "<a id=next href='/next'>next</a></body></html>"));
        server.reply("/next", test::CannedReply::html("<html><body style='background:#8ef'>next</body></html>"));
    }

    PopupPresenter& presenter() { return *AppDelegate::shared().popupPresenter(); }

    // Opens the popup for /popup from the root page as a new window in `mode`.
    std::shared_ptr<ThreeViewController> openPopup(HwOnePageViewController& root, const std::string& mode) {
        AppDelegate::shared().animation = {mode, AppDelegate::shared().animation[1]};
        root.openNewWindow(*newWindowModeFor(mode), server.url("/popup"));
        EXPECT_TRUE(test::runUntil([&] { return presenter().presentationCount() == 1 && !presenter().isAnimating(); }));
        return topPopup();
    }

    std::shared_ptr<ThreeViewController> topPopup() {
        auto* container = dynamic_cast<CustomNavigationController*>(presenter().topPresentedViewController());
        if (!container) return nullptr;
        return std::dynamic_pointer_cast<ThreeViewController>(container->viewControllers().front());
    }

    // A quick stroke along (dx, dy) through the popup page's recogniser.
    void swipe(ThreeViewController& page, double dx, double dy) {
        SwipeRecognizer* recognizer = page.swipeRecognizer();
        ASSERT_NE(recognizer, nullptr);
        recognizer->begin(10.0);
        recognizer->update(dx * 0.2, dy * 0.2, 10.02);
        recognizer->update(dx, dy, 10.08);
        recognizer->end(dx, dy, 10.1);
    }

    // Where the popup stands while it slides out.
    UnitOffset slidingOffset(ThreeViewController& page) {
        UnitOffset offset;
        test::runUntil([&] {
            offset = presenter().offsetOf(&page);
            return std::abs(offset.dx) > 0.05 || std::abs(offset.dy) > 0.05;
        });
        return offset;
    }
};

}  // namespace

TEST_F(PopupPages, AnimationWayThenOpenNewWindowOpensAPopupThatASwipeCloses) {
    auto root = showRootPage("/a");
    presenter().setSlideSeconds(0.6);
    // The page chooses the popup from the top, closed by a leftward swipe,
    // and opens its links as new windows.
    runJs(root->activeWebView(),
          "window.webkit.messageHandlers.AnimationWay.postMessage('2,1');"
          "window.webkit.messageHandlers.OpenNewWindow.postMessage('');");
    ASSERT_TRUE(test::runUntil([&] { return root->policyState.isOpenNewWindow; }));
    EXPECT_EQ(AppDelegate::shared().animation, (std::array<std::string, 2>{"2", "1"}));
    runJs(root->activeWebView(), "document.getElementById('p').click()");
    ASSERT_TRUE(test::runUntil([&] { return presenter().presentationCount() == 1; }));
    auto popup = topPopup();
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->url, server.url("/popup"));
    EXPECT_EQ(popup->delegate, popup.get());
    EXPECT_FALSE(presenter().isModal(popup.get()));
    // It comes down from the top.
    UnitOffset entering = presenter().offsetOf(popup.get());
    EXPECT_LT(entering.dy, 0);
    EXPECT_EQ(entering.dx, 0);
    ASSERT_TRUE(test::runUntil([&] { return !presenter().isAnimating(); }));
    ASSERT_TRUE(waitLoaded(*popup, server.url("/popup")));
    EXPECT_TRUE(gtk_widget_get_visible(popup->backButton())) << "the popup's back button never hides";
    EXPECT_FALSE(gtk_widget_get_visible(popup->menuButton()));
    ASSERT_TRUE(screenshot(test::picturePath("velmora-popup-page.png")));

    ASSERT_NE(popup->swipeRecognizer(), nullptr);
    EXPECT_EQ(popup->swipeRecognizer()->direction(), SwipeDirection::Left);
    swipe(*popup, -120, 4);
    EXPECT_EQ(popup->outType, "1");
    UnitOffset leaving = slidingOffset(*popup);
    EXPECT_LT(leaving.dx, 0) << "slides out to the left";
    ASSERT_TRUE(test::runUntil([&] { return presenter().offsetOf(popup.get()).dx < -0.3; }));
    ASSERT_TRUE(screenshot(test::picturePath("velmora-popup-page-closing.png")));
    ASSERT_TRUE(test::runUntil([&] { return presenter().presentationCount() == 0; }));
}

TEST_F(PopupPages, TheSecondAnimationTextSetsTheSwipeAndTheCloseSlide) {
    auto root = showRootPage("/a");
    presenter().setSlideSeconds(0.3);
    struct Case {
        const char* code;
        SwipeDirection direction;
        double dx, dy;  // the swipe
        UnitOffset way;  // the sign of the slide-out
    };
    const std::vector<Case> cases = {
        {"1", SwipeDirection::Left, -120, 0, {-1, 0}},
        {"2", SwipeDirection::Down, 0, 120, {0, 1}},
        {"3", SwipeDirection::Up, 0, -120, {0, -1}},
        {"0", SwipeDirection::Right, 120, 0, {1, 0}},
        {"7", SwipeDirection::Right, 120, 0, {-1, 0}},  // swipes right, slides out to the left
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        AppDelegate::shared().animation[1] = c.code;
        auto popup = openPopup(*root, "3");
        ASSERT_TRUE(popup);
        ASSERT_EQ(popup->swipeRecognizer()->direction(), c.direction);
        swipe(*popup, c.dx, c.dy);
        UnitOffset offset = slidingOffset(*popup);
        EXPECT_EQ(offset.dx > 0.05, c.way.dx > 0);
        EXPECT_EQ(offset.dx < -0.05, c.way.dx < 0);
        EXPECT_EQ(offset.dy > 0.05, c.way.dy > 0);
        EXPECT_EQ(offset.dy < -0.05, c.way.dy < 0);
        ASSERT_TRUE(test::runUntil([&] { return presenter().presentationCount() == 0; }));
    }
}

TEST_F(PopupPages, TheSwipeDirectionIsFixedAtViewLoadAndTheSlideReadAtTheSwipe) {
    auto root = showRootPage("/a");
    presenter().setSlideSeconds(0.6);
    auto popup = openPopup(*root, "2");
    ASSERT_TRUE(popup);
    // Changed after the popup opened: the direction stays, the slide follows.
    runJs(root->activeWebView(), "window.webkit.messageHandlers.AnimationWay.postMessage('2,2');");
    ASSERT_TRUE(test::runUntil([&] { return AppDelegate::shared().animation[1] == "2"; }));
    EXPECT_EQ(popup->swipeRecognizer()->direction(), SwipeDirection::Left);
    swipe(*popup, 0, 150);
    test::drainPending();  // a dismissal would have started by now
    EXPECT_FALSE(presenter().isAnimating()) << "a downward swipe is not this popup's";
    EXPECT_EQ(presenter().presentationCount(), 1u) << "a downward swipe is not this popup's";
    swipe(*popup, -150, 0);
    UnitOffset offset = slidingOffset(*popup);
    EXPECT_GT(offset.dy, 0.05) << "slides out to the bottom";
    EXPECT_EQ(popup->outType, "2");
}

TEST_F(PopupPages, BackWithoutHistoryClosesTheHistoryFirst) {
    auto root = showRootPage("/a");
    presenter().setSlideSeconds(0.6);
    auto popup = openPopup(*root, "3");
    ASSERT_TRUE(popup);
    ASSERT_TRUE(waitLoaded(*popup, server.url("/popup")));
    runJs(popup->activeWebView(), "document.getElementById('next').click()");
    ASSERT_TRUE(waitLoaded(*popup, server.url("/next")));
    popup->updateLoadingStatus();
    EXPECT_TRUE(gtk_widget_get_visible(popup->backButton()));

    g_signal_emit_by_name(popup->backButton(), "clicked");
    ASSERT_TRUE(waitLoaded(*popup, server.url("/popup")));
    popup->updateLoadingStatus();
    EXPECT_TRUE(gtk_widget_get_visible(popup->backButton())) << "visible without history too";
    EXPECT_EQ(presenter().presentationCount(), 1u);

    // With the start-up code "1": out to the left.
    g_signal_emit_by_name(popup->backButton(), "clicked");
    EXPECT_LT(slidingOffset(*popup).dx, -0.05);
    ASSERT_TRUE(test::runUntil([&] { return presenter().presentationCount() == 0; }));
}

TEST_F(PopupPages, PopupCloseCodesChooseTheSlideOut) {
    auto root = showRootPage("/a");
    presenter().setSlideSeconds(0.3);
    struct Case {
        const char* code;
        UnitOffset way;
    };
    for (const Case& c : std::vector<Case>{{"0", {1, 0}}, {"2", {0, 1}}, {"3", {0, -1}}, {"1", {-1, 0}}, {"5", {-1, 0}}}) {
        SCOPED_TRACE(c.code);
        auto popup = openPopup(*root, "2");
        ASSERT_TRUE(popup);
        popup->settings().cancelButtonClicked(c.code);
        UnitOffset offset = slidingOffset(*popup);
        EXPECT_EQ(offset.dx > 0.05, c.way.dx > 0);
        EXPECT_EQ(offset.dx < -0.05, c.way.dx < 0);
        EXPECT_EQ(offset.dy > 0.05, c.way.dy > 0);
        EXPECT_EQ(offset.dy < -0.05, c.way.dy < 0);
        ASSERT_TRUE(test::runUntil([&] { return presenter().presentationCount() == 0; }));
    }
    // A page that is not in a popup stays where it is.
    root->settings().cancelButtonClicked("2");
    EXPECT_TRUE(root->isOnScreen());
}

TEST_F(PopupPages, AWeChatPopupIsHandedOffAndClosesAfterThreeSeconds) {
    auto root = showRootPage("/a");
    presenter().setSlideSeconds(0.05);
    AppDelegate::shared().animation = {"2", "1"};
    // The popup's close timer is armed after this moment: it cannot fall
    // due before three seconds from here, however slow the machine.
    const gint64 handedOff = g_get_monotonic_time();
    root->openNewWindow(NewWindowMode::PopupFromTop, "weixin://dl/x");
    ASSERT_TRUE(test::runUntil([&] { return presenter().presentationCount() == 1; }));
    auto popup = topPopup();
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->swipeRecognizer(), nullptr);
    EXPECT_EQ(opened, (std::vector<std::string>{"weixin://dl/x"}));
    // Waits for the close itself, noting when it was first seen.
    gint64 closed = 0;
    ASSERT_TRUE(test::runUntil([&] {
        if (presenter().presentationCount() != 0) return false;
        closed = g_get_monotonic_time();
        return true;
    }));
    EXPECT_GE(closed - handedOff, gint64(ThreeViewController::kHandOffCloseMilliseconds) * 1000)
        << "closed before three seconds";
}

TEST_F(PopupPages, ALegacyWeChatPopupHandsItsAddressToTheSystemWithoutACover) {
    configure({{"OldVersionWebView", "1"}});
    auto root = showRootPage("/a");
    presenter().setSlideSeconds(0.05);
    AppDelegate::shared().animation = {"2", "1"};
    root->openNewWindow(NewWindowMode::PopupFromTop, "weixin://dl/x");
    ASSERT_TRUE(test::runUntil([&] { return presenter().presentationCount() == 1; }));
    auto popup = topPopup();
    ASSERT_TRUE(popup);
    ASSERT_EQ(popup->engine(), WebEngine::Legacy);
    ASSERT_TRUE(test::runUntil([&] { return !opened.empty(); }));
    EXPECT_EQ(opened, (std::vector<std::string>{"weixin://dl/x"}));
    // Fence: a load the engine had been asked for would have failed by the
    // end of the popup's round trip and load.
    if (popup->activeWebView()) {
        ASSERT_TRUE(test::settlePage(popup->activeWebView()));
    }
    EXPECT_FALSE(popup->reloadCoverShown()) << "the engine was never asked to load it";
    ASSERT_TRUE(test::runUntil([&] { return presenter().presentationCount() == 0; }, 5s));
}

TEST_F(PopupPages, DrawerMenuPageBackPutsTheMainFrameBackEvenWithHistory) {
    auto root = showRootPage("/a");
    auto page = HwQEXPageViewController::make(server.url("/popup"));
    drawer->setCenterViewController(std::make_shared<CustomNavigationController>(page), false);
    ASSERT_TRUE(waitLoaded(*page, server.url("/popup")));
    EXPECT_EQ(page->navigationItem().titleView(), nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(page->backButton()));
    runJs(page->activeWebView(), "document.getElementById('next').click()");
    ASSERT_TRUE(waitLoaded(*page, server.url("/next")));

    std::weak_ptr<HwQEXPageViewController> alive = page;
    page.reset();
    g_signal_emit_by_name(alive.lock()->backButton(), "clicked");
    EXPECT_EQ(drawer->centerViewController(), host);
    EXPECT_TRUE(test::runUntil([&] { return root->isOnScreen(); }));
    EXPECT_TRUE(test::runUntil([&] { return alive.expired(); })) << "the drawer page goes with its centre";
}
