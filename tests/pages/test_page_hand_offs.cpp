// What pages hand to the desktop and to the vendor sheets, on real web views
// served from the loopback server: links the engine cannot load go to the
// system opener and the page stays as it was, phone links inside web
// addresses load in a hidden web view, windows opened by page scripts follow
// the new-window switch, and the secure keyboard and the store sheet reach
// their SDKs.
#include "pages/hand_off.h"
#include "pages/pushed_pages.h"
#include "support/frame_page_world.h"

using namespace velmora;
using namespace std::chrono_literals;
using test::runJs;

namespace {

class PageHandOffs : public test::FramePageWorld {
protected:
    void SetUp() override {
        FramePageWorld::SetUp();
        if (IsSkipped()) return;
        server.reply("/a", test::CannedReply::html("<html><body>a</body></html>"));
        server.reply("/b", test::CannedReply::html("<html><body>b</body></html>"));
    }

    void click(HwOnePageViewController& page, const std::string& id) {
        runJs(page.activeWebView(), "document.getElementById('" + id + "').click(); 1");
    }

    // The calls made on the secure keyboard and the store sheet, in order.
    std::vector<std::string> sheetCalls() const {
        std::vector<std::string> out;
        for (const std::string& text : sdks.log.texts()) {
            if (text.starts_with("securekeyboard.") || text.starts_with("storesheet.")) out.push_back(text);
        }
        return out;
    }

    // The page view's single-tap recognisers, newest last.
    static std::vector<GtkGesture*> tapRecognizers(GtkWidget* view) {
        std::vector<GtkGesture*> out;
        GListModel* controllers = gtk_widget_observe_controllers(view);
        for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
            auto* controller = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
            if (GTK_IS_GESTURE_CLICK(controller) &&
                gtk_event_controller_get_propagation_phase(controller) == GTK_PHASE_CAPTURE) {
                out.push_back(GTK_GESTURE(controller));
            }
            g_object_unref(controller);
        }
        g_object_unref(controllers);
        return out;
    }

    // Keyboard requests twice, a tap, and a store link: what the two SDKs hear.
    void checkKeyboardAndStore(const std::string& storeLink, const std::string& itemId, const char* webView) {
        server.reply("/sheets", test::CannedReply::html(
                                    "<html><body><a id=kb href='http://secure-keyboard.example/pay?x=1'>pay</a>"
                                    "<a id=store href='" + storeLink + "'>store</a></body></html>"));
        auto page = showRootPage("/sheets");
        click(*page, "kb");
        ASSERT_TRUE(test::runUntil([&] { return page->singleTapRecognizerCount() == 1; }));
        click(*page, "kb");
        ASSERT_TRUE(test::runUntil([&] { return page->singleTapRecognizerCount() == 2; }));
        const std::vector<GtkGesture*> taps = tapRecognizers(page->view());
        ASSERT_EQ(taps.size(), 2u) << "one more recogniser per request";
        g_signal_emit_by_name(taps.back(), "pressed", 1, 10.0, 10.0);

        const std::string show = "securekeyboard.showKeyboardForRequest(http://secure-keyboard.example/pay?x=1)";
        const std::string give = std::string("securekeyboard.setWebView(") + webView + ")";
        EXPECT_EQ(sheetCalls(), (std::vector<std::string>{show, give, show, give, "securekeyboard.hideKeyboard()"}));

        click(*page, "store");
        ASSERT_TRUE(test::runUntil([&] { return sdks.log.contains("storesheet.presentProduct"); }));
        sdks.storeSheet.finish();
        const std::vector<std::string> calls = sheetCalls();
        ASSERT_EQ(calls.size(), 7u);
        EXPECT_EQ(calls[5], "storesheet.presentProduct(" + itemId + ")") << "the item identifier of the link";
        EXPECT_EQ(calls[6], "storesheet.dismiss()") << "closing the sheet dismisses it";
        // Fence: a load the link had started would have run to its end.
        ASSERT_TRUE(test::settlePage(page->activeWebView()));
        EXPECT_EQ(webkit_web_view_get_uri(page->activeWebView()), server.url("/sheets")) << "the page stays";
        EXPECT_TRUE(opened.empty());
    }
};

}  // namespace

TEST_F(PageHandOffs, ALegacyPageHandsLinksItCannotLoadToTheSystemAndStays) {
    configure({{"OldVersionWebView", "1"}});
    const std::vector<std::pair<std::string, std::string>> links = {
        {"mail", "mailto:someone@mail.example"},
        {"tel", "tel:10086"},
        {"sms", "sms:10086"},
        {"wx", "weixin://dl/chat"},
        {"qq", "mqqwpa://im/chat?chat_type=wpa&uin=1"},
    };
    std::string body;
    for (const auto& [id, address] : links) body += "<a id=" + id + " href='" + address + "'>" + id + "</a> ";
    server.reply("/links", test::CannedReply::html("<html><body>" + body + "</body></html>"));
    auto page = showRootPage("/links");
    ASSERT_EQ(page->engine(), WebEngine::Legacy);

    for (size_t i = 0; i < links.size(); ++i) {
        SCOPED_TRACE(links[i].second);
        click(*page, links[i].first);
        ASSERT_TRUE(test::runUntil([&] { return opened.size() == i + 1; }));
        EXPECT_EQ(opened.back(), links[i].second);
    }
    // Fence: a second hand-over of any link would have come before this
    // round trip ends, and a load it started would have ended.
    ASSERT_TRUE(test::settlePage(page->activeWebView()));
    EXPECT_EQ(opened.size(), links.size()) << "each link handed over once";
    EXPECT_FALSE(page->reloadCoverShown()) << "nothing failed: the page stays visible";
    EXPECT_EQ(webkit_web_view_get_uri(page->activeWebView()), server.url("/links"));
    EXPECT_EQ(page->currentUrlStr, server.url("/links"));
    EXPECT_EQ(server.requestsTo("/links").size(), 1u) << "not reloaded";
    ASSERT_TRUE(screenshot(test::picturePath("velmora-legacy-hand-off.png")));
}

TEST_F(PageHandOffs, ALegacyQqChatLinkInANewWindowPopsOnePageAtOnceAndOpensOnce) {
    configure({{"OldVersionWebView", "1"}});
    server.reply("/qq", test::CannedReply::html(
                            "<html><body><a id=qq target=_blank href='mqqwpa://im/chat?chat_type=wpa&uin=1'>qq</a>"
                            "</body></html>"));
    showRootPage("/a");
    nav->pushViewController(HwTwoPageViewController::make(server.url("/b")), false);
    auto top = HwTwoPageViewController::make(server.url("/qq"));
    nav->pushViewController(top, false);
    ASSERT_TRUE(waitLoaded(*top, server.url("/qq")));
    ASSERT_EQ(top->engine(), WebEngine::Legacy);

    click(*top, "qq");
    ASSERT_TRUE(test::runUntil([&] { return nav->viewControllers().size() < 3; }));
    EXPECT_FALSE(nav->isTransitioning()) << "popped without animation";
    top.reset();
    ASSERT_TRUE(test::runUntil([&] { return !opened.empty(); }));
    // The popped page and its web view are gone, so nothing more can come
    // from it; what it queued runs now, and the page below settles.
    test::drainPending();
    if (auto below = std::dynamic_pointer_cast<HwOnePageViewController>(nav->viewControllers().back());
        below && below->activeWebView()) {
        ASSERT_TRUE(test::settlePage(below->activeWebView()));
    }
    EXPECT_EQ(nav->viewControllers().size(), 2u) << "the link's effects ran once: one page popped";
    EXPECT_EQ(opened, (std::vector<std::string>{"mqqwpa://im/chat?chat_type=wpa&uin=1"}));
}

TEST_F(PageHandOffs, ALegacyPushedPageHandsItsWeChatStartAddressToTheSystem) {
    configure({{"OldVersionWebView", "1"}});
    auto root = showRootPage("/a");
    root->pushNewPage(std::string("weixin://dl/business/?t=abc"), false, false);
    ASSERT_TRUE(test::runUntil([&] { return opened.size() == 1; }));
    EXPECT_EQ(opened[0], "weixin://dl/business/?t=abc");
    ASSERT_TRUE(test::waitUntil([&] { return !nav->isTransitioning(); }, "the push to end"));
    ASSERT_EQ(nav->viewControllers().size(), 2u) << "the legacy pushed page stays";
    auto pushed = std::dynamic_pointer_cast<HwOnePageViewController>(nav->viewControllers()[1]);
    ASSERT_TRUE(pushed);
    // Fence: a failure or a second hand-over of the start address would have
    // come before the pushed page's round trip ends.
    if (pushed->activeWebView()) {
        ASSERT_TRUE(test::settlePage(pushed->activeWebView()));
    }
    EXPECT_FALSE(pushed->reloadCoverShown());
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(PageHandOffs, ModernLinksForOtherApplicationsGoThroughTheSystemOpener) {
    server.reply("/links", test::CannedReply::html("<html><body><a id=mail href='mailto:someone@mail.example'>m</a>"
                                                   "<a id=wx href='weixin://dl/chat'>w</a></body></html>"));
    auto page = showRootPage("/links");
    ASSERT_EQ(page->engine(), WebEngine::Modern);
    click(*page, "mail");
    click(*page, "wx");
    ASSERT_TRUE(test::runUntil([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened, (std::vector<std::string>{"mailto:someone@mail.example", "weixin://dl/chat"}));
    EXPECT_FALSE(page->reloadCoverShown());
    EXPECT_EQ(webkit_web_view_get_uri(page->activeWebView()), server.url("/links"));
}

TEST_F(PageHandOffs, AModernPhoneLinkInsideAWebAddressLoadsInAHiddenWebView) {
    // The address leads on to the dialler, which the hidden view hands over.
    server.reply("/dial", test::CannedReply::html("<html><body><script>location.href='tel:10086';</script></body></html>"));
    server.reply("/links", test::CannedReply::html("<html><body><a id=dial href='/dial?to=tel:10086'>d</a></body></html>"));
    auto page = showRootPage("/links");
    click(*page, "dial");
    ASSERT_TRUE(test::runUntil([&] { return !server.requestsTo("/dial").empty(); }));
    EXPECT_EQ(server.requestsTo("/dial").front().rawQuery, "to=tel:10086");
    ASSERT_TRUE(test::runUntil([&] { return !opened.empty(); }));
    EXPECT_EQ(opened, (std::vector<std::string>{"tel:10086"}));
    ASSERT_TRUE(test::runUntil([&] { return handOffLoadsInFlight() == 0; }));
    EXPECT_EQ(webkit_web_view_get_uri(page->activeWebView()), server.url("/links")) << "the page itself stays";
    EXPECT_FALSE(page->reloadCoverShown());
}

TEST_F(PageHandOffs, WindowOpenFromAPageScriptFollowsTheNewWindowSwitch) {
    server.reply("/c", test::CannedReply::html("<html><body>c</body></html>"));
    auto page = showRootPage("/a");

    // Without the switch the address loads in the page itself.
    runJs(page->activeWebView(), "window.open('/b'); 1");
    ASSERT_TRUE(waitLoaded(*page, server.url("/b")));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(server.requestsTo("/b").size(), 1u);

    // With it, a new page opens and this one stays.
    page->handleBridgeCall("OpenNewWindow", ScriptMessageBody{std::string("1")});
    runJs(page->activeWebView(), "window.open('/c'); 1");
    ASSERT_TRUE(test::runUntil([&] { return nav->viewControllers().size() == 2 && !nav->isTransitioning(); }));
    auto pushed = std::dynamic_pointer_cast<HwTwoPageViewController>(nav->viewControllers()[1]);
    ASSERT_TRUE(pushed);
    EXPECT_EQ(pushed->urlStr, server.url("/c"));
    ASSERT_TRUE(waitLoaded(*pushed, server.url("/c")));
    EXPECT_EQ(webkit_web_view_get_uri(page->activeWebView()), server.url("/b"));
    EXPECT_EQ(server.requestsTo("/c").size(), 1u) << "loaded by the new page only";
}

TEST_F(PageHandOffs, ALegacyPageLoadsAScriptOpenedWindowInPlace) {
    configure({{"OldVersionWebView", "1"}});
    auto page = showRootPage("/a");
    runJs(page->activeWebView(), "window.open('/b'); 1");
    ASSERT_TRUE(waitLoaded(*page, server.url("/b")));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(PageHandOffs, TheModernEngineHandsTheSecureKeyboardAndTheStoreSheetToTheirSdks) {
    checkKeyboardAndStore(server.url("/itms/app/id414478124?mt=8"), "414478124", "none");
}

TEST_F(PageHandOffs, TheLegacyEngineHandsTheSecureKeyboardAndTheStoreSheetToTheirSdks) {
    configure({{"OldVersionWebView", "1"}});
    checkKeyboardAndStore("itms-apps://apps.example/app/my-app/id42?mt=8", "42", "legacy");
}
