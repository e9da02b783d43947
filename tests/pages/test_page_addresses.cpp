// The page's current and share addresses on real web views: a frame inside
// the page (an advertisement) never becomes the page's address on either
// engine, and an in-page navigation of a hash-routed site is the address
// that sharing takes.
#include "support/frame_page_world.h"

using namespace velmora;
using namespace std::chrono_literals;
using test::runJs;

namespace {

class PageAddresses : public test::FramePageWorld {
protected:
    void SetUp() override {
        FramePageWorld::SetUp();
        if (IsSkipped()) return;
        server.reply("/framed", test::CannedReply::html(
                                    "<html><head><title>Framed</title></head><body>page"
                                    "<iframe src='/ad'></iframe></body></html>"));
        server.reply("/ad", test::CannedReply::html("<html><body>ad</body></html>"));
        server.reply("/ad2", test::CannedReply::html("<html><body>next ad</body></html>"));
    }

    void checkFramesNeverNameThePage() {
        auto page = showRootPage("/framed");
        const std::string framed = server.url("/framed");
        ASSERT_TRUE(test::runUntil([&] { return !server.requestsTo("/ad").empty(); }));
        ASSERT_TRUE(test::runUntil([&] { return AppDelegate::shared().sModel.sTitle == "Framed"; }));
        // Fence: the frame's load has ended and the page has answered a script since.
        ASSERT_TRUE(test::waitUntil([&] {
            return test::runJs(page->activeWebView(),
                               "String(document.querySelector('iframe').contentDocument.body.textContent)") == "ad";
        }, "the frame's page"));
        ASSERT_TRUE(test::settlePage(page->activeWebView()));
        EXPECT_EQ(page->currentUrlStr, framed);
        EXPECT_EQ(page->shareUrlStr, framed);
        EXPECT_EQ(AppDelegate::shared().sModel.sUrl, framed);

        // The frame moves on by itself later: still the page's address.
        runJs(page->activeWebView(), "document.querySelector('iframe').src = '/ad2'; 1");
        ASSERT_TRUE(test::runUntil([&] { return !server.requestsTo("/ad2").empty(); }));
        // Fence: the frame's new page has loaded and the page has answered a script since.
        ASSERT_TRUE(test::waitUntil([&] {
            return test::runJs(page->activeWebView(),
                               "String(document.querySelector('iframe').contentDocument.body.textContent)") == "next ad";
        }, "the frame's next page"));
        ASSERT_TRUE(test::settlePage(page->activeWebView()));
        EXPECT_EQ(page->currentUrlStr, framed);
        EXPECT_EQ(page->shareUrlStr, framed);

        // The main frame's own navigation still counts.
        server.reply("/next", test::CannedReply::html("<html><head><title>Next</title></head><body>n</body></html>"));
        runJs(page->activeWebView(), "location.href = '/next'; 1");
        ASSERT_TRUE(waitLoaded(*page, server.url("/next")));
        EXPECT_EQ(page->currentUrlStr, server.url("/next"));
        EXPECT_EQ(page->shareUrlStr, server.url("/next"));
    }
};

}  // namespace

TEST_F(PageAddresses, AFrameInsideALegacyPageNeverBecomesItsAddress) {
    configure({{"OldVersionWebView", "1"}});
    checkFramesNeverNameThePage();
}

TEST_F(PageAddresses, AFrameInsideAModernPageNeverBecomesItsAddress) { checkFramesNeverNameThePage(); }

TEST_F(PageAddresses, AnInPageNavigationIsTheAddressThatIsShared) {
    server.reply("/spa", test::CannedReply::html(
                             "<html><head><title>Home</title></head><body><a id=b href='#/b'>b</a><script>"
                             "window.addEventListener('hashchange', function() { document.title = 'Route ' + location.hash; });"
                             "</script></body></html>"));
    auto page = showRootPage("/spa");
    ASSERT_EQ(page->engine(), WebEngine::Modern);
    runJs(page->activeWebView(), "document.getElementById('b').click(); 1");
    ASSERT_TRUE(test::runUntil([&] { return AppDelegate::shared().sModel.sTitle == "Route #/b"; }));
    EXPECT_EQ(page->shareUrlStr, server.url("/spa#/b"));
    EXPECT_EQ(AppDelegate::shared().sModel.sUrl, server.url("/spa#/b")) << "what the share item shares";
    EXPECT_EQ(page->currentUrlStr, server.url("/spa")) << "the loaded page stays the current address";
}
