// Pages never reach local files through the app's own loads, on either
// engine: a script-opened window or a page-parameter link naming a "file:"
// address loads nothing, shows nothing and pushes nothing, while web
// addresses open as before. Real web views on the loopback server.
#include "components/popup_presenter.h"
#include "pages/hand_off.h"
#include "pages/pushed_pages.h"
#include "support/frame_page_world.h"
#include "support/log_capture.h"

using namespace velmora;
using namespace std::chrono_literals;
using test::runJs;

namespace {

class LocalFiles : public test::FramePageWorld, public ::testing::WithParamInterface<WebEngine> {
protected:
    void SetUp() override {
        FramePageWorld::SetUp();
        if (IsSkipped()) return;
        if (GetParam() == WebEngine::Legacy) configure({{"OldVersionWebView", "1"}});
        server.reply("/a", test::CannedReply::html(
                               "<html><body>a <a id=params href='file:///etc/hostname?QEXSetTitle=x'>p</a></body></html>"));
        server.reply("/fence", test::CannedReply::html("<html><body>fence</body></html>"));
    }

    // Shows the root page and records every address its web view shows.
    std::shared_ptr<HwOnePageViewController> showRecorded() {
        auto page = showRootPage("/a");
        EXPECT_EQ(page->engine(), GetParam());
        g_signal_connect(page->activeWebView(), "notify::uri", G_CALLBACK(+[](GObject* view, GParamSpec*, gpointer data) {
                             const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view));
                             static_cast<std::vector<std::string>*>(data)->push_back(uri ? uri : "");
                         }),
                         &shown);
        return page;
    }

    // What any page of the frame shows or was asked to show.
    bool anyLocalFile() const {
        for (const std::string& uri : shown) {
            if (uri.starts_with("file:")) return true;
        }
        return false;
    }

    // A web address opened by the same means loads (in place, or in a pushed
    // page when the new-window switch is on): what the page asked before it
    // has been decided by then.
    void fenceThroughWindowOpen(HwOnePageViewController& page, bool newWindowSwitch) {
        runJs(page.activeWebView(), "window.open('/fence'); 1");
        if (newWindowSwitch && GetParam() == WebEngine::Modern) {
            ASSERT_TRUE(test::runUntil([&] { return nav->viewControllers().size() == 2; }));
            auto pushed = std::dynamic_pointer_cast<HwTwoPageViewController>(nav->viewControllers()[1]);
            ASSERT_TRUE(pushed);
            EXPECT_EQ(pushed->urlStr, server.url("/fence"));
            ASSERT_TRUE(waitLoaded(*pushed, server.url("/fence")));
        } else {
            ASSERT_TRUE(waitLoaded(page, server.url("/fence")));
        }
    }

    // window.open() of two local files, then of a web address.
    void scriptOpensLocalFiles(bool newWindowSwitch) {
        auto page = showRecorded();
        if (newWindowSwitch) page->handleBridgeCall("OpenNewWindow", ScriptMessageBody{std::string("1")});
        test::LogCapture log;
        // From a user action (a script the app runs counts as one), as a tap would.
        runJs(page->activeWebView(), "window.open('file:///etc/os-release'); 1");
        runJs(page->activeWebView(), "window.open('file:///etc/hostname?QEXSetTitle=x'); 1");
        fenceThroughWindowOpen(*page, newWindowSwitch);
        EXPECT_FALSE(anyLocalFile()) << "the page never showed a local file";
        const size_t pages = newWindowSwitch && GetParam() == WebEngine::Modern ? 2u : 1u;
        EXPECT_EQ(nav->viewControllers().size(), pages) << "no page pushed for a local file";
        EXPECT_TRUE(opened.empty()) << "no other application gets it";
        EXPECT_TRUE(log.contains("file:///etc/os-release")) << "the refusal is logged";
        for (const auto& controller : nav->viewControllers()) {
            auto each = std::dynamic_pointer_cast<HwOnePageViewController>(controller);
            const char* uri = each ? webkit_web_view_get_uri(each->activeWebView()) : nullptr;
            EXPECT_FALSE(uri && std::string(uri).starts_with("file:")) << uri;
        }
    }

    std::vector<std::string> shown;
};

}  // namespace

TEST_P(LocalFiles, AScriptOpenedWindowForALocalFileLoadsNothing) { scriptOpensLocalFiles(false); }

TEST_P(LocalFiles, AScriptOpenedWindowForALocalFileLoadsNothingWithTheNewWindowSwitch) { scriptOpensLocalFiles(true); }

TEST_P(LocalFiles, APageParameterLinkToALocalFilePushesNothing) {
    auto page = showRecorded();
    test::LogCapture log;
    runJs(page->activeWebView(), "document.getElementById('params').click(); 1");
    // The same link through a window (which loads the address for the page on
    // the legacy engine) and as a page of the app's own.
    runJs(page->activeWebView(), "window.open(document.getElementById('params').href); 1");
    LinkParameters parameters;
    parameters.urlStr = "file:///etc/hostname";
    parameters.qexSetTitleStr = "x";
    page->openParameterPage(parameters);
    page->pushNewPage(std::string("file:///etc/hostname"), false, true);
    page->openNewWindow(NewWindowMode::Push, "file:///etc/hostname");
    page->openNewWindow(NewWindowMode::PopupFromTop, "file:///etc/hostname");
    page->loadAddress("file:///etc/hostname");
    fenceThroughWindowOpen(*page, false);
    EXPECT_FALSE(anyLocalFile());
    EXPECT_EQ(nav->viewControllers().size(), 1u) << "no page pushed";
    PopupPresenter* presenter = AppDelegate::shared().popupPresenter();
    EXPECT_EQ(presenter ? presenter->presentationCount() : 0u, 0u) << "no popup shown";
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(log.contains("file:///etc/hostname"));
}

TEST_P(LocalFiles, TheAppsOwnLoadsTakeWebAddressesOnly) {
    // Checked before any load: nothing but web pages and the blank page.
    EXPECT_TRUE(isPageLoadableAddress("http://a.example/"));
    EXPECT_TRUE(isPageLoadableAddress("HTTPS://a.example/"));
    EXPECT_TRUE(isPageLoadableAddress("about:blank"));
    for (const char* address : {"file:///etc/passwd", "FILE:///etc/passwd", "data:text/html,x", "javascript:alert(1)",
                                "blob:http://a.example/1", "about:config", "no-scheme-here", ""}) {
        SCOPED_TRACE(address);
        EXPECT_FALSE(isPageLoadableAddress(address));
        EXPECT_TRUE(isNeverLoadedForPage(address));
    }
    // Other applications' links are not loaded either, but go by the hand-off rule.
    EXPECT_FALSE(isNeverLoadedForPage("mailto:a@b.example"));
    EXPECT_FALSE(isNeverLoadedForPage("weixin://dl/chat"));

    // A data address given to the page loads nothing; a web one loads.
    auto page = showRecorded();
    page->loadAddress("data:text/html,<title>data</title>");
    page->loadAddress(server.url("/fence"));
    ASSERT_TRUE(waitLoaded(*page, server.url("/fence")));
    for (const std::string& uri : shown) EXPECT_FALSE(uri.starts_with("data:")) << uri;
}

INSTANTIATE_TEST_SUITE_P(LocalFiles, LocalFiles, ::testing::Values(WebEngine::Modern, WebEngine::Legacy),
                         [](const ::testing::TestParamInfo<WebEngine>& info) {
                             return std::string(info.param == WebEngine::Modern ? "Modern" : "Legacy");
                         });
