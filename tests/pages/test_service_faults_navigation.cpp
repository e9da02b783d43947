// Legacy pages take the legacy rules only: an http(s) address that holds
// "tel:" or "zqbridge:" in its query loads there and becomes the page's
// address (the modern engine's response rule would cancel it).
#include "support/frame_page_world.h"

using namespace velmora;
using namespace std::chrono_literals;
using test::runJs;


namespace {

class ServiceFaultsNavigation : public test::FramePageWorld {};

}  // namespace

TEST_F(ServiceFaultsNavigation, LegacyPageLoadsAddressesHoldingTelOrBridgeScheme) {
    configure({{"OldVersionWebView", "1"}});
    server.reply("/start", test::CannedReply::html("<html><head><title>Start</title></head><body>s</body></html>"));
    server.reply("/a", test::CannedReply::html("<html><head><title>Arrived</title></head><body>a</body></html>"));
    auto page = showRootPage("/start");
    ASSERT_EQ(page->engine(), WebEngine::Legacy);
    for (const std::string query : {"/a?n=tel:1", "/a?x=zqbridge:1"}) {
        SCOPED_TRACE(query);
        const std::string address = server.url(query);
        const size_t before = server.requestsTo("/a").size();
        runJs(page->activeWebView(), "location.href = '" + query + "'; 1");
        ASSERT_TRUE(waitLoaded(*page, address)) << webkit_web_view_get_uri(page->activeWebView());
        EXPECT_GT(server.requestsTo("/a").size(), before);
        EXPECT_EQ(runJs(page->activeWebView(), "document.title"), "Arrived");
        EXPECT_EQ(page->currentUrlStr, address);
        EXPECT_EQ(page->shareUrlStr, address);
        // Back to the start for the next address.
        runJs(page->activeWebView(), "location.href = '/start'; 1");
        ASSERT_TRUE(waitLoaded(*page, server.url("/start")));
    }
}
