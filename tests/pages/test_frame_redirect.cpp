// A frame of another origin (a second loopback server) cannot act for the site
// by its server's redirects, nor take the whole page over without a user
// action. The redirects a frame's server sends carry the embedding page's
// referrer, yet they never push a page, start a login, load in the page or run
// a legacy bridge call; the page's own redirects still do. While a frame of
// another origin is still loading its first document, legacy bridge calls wait
// for nobody: they run nothing.
#include "frame/navigation_controller.h"
#include "pages/frame_origin.h"
#include "pages/hw_one_page_view_controller.h"
#include "platform/user_defaults.h"
#include "support/frame_page_world.h"
#include "support/log_capture.h"
#include "support/x_input.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// The comma expression runs the private display registration during static initialisation, before
// the test runner starts any test in this file, and keeps only the value true.
[[maybe_unused]] const bool kPrivateDisplay = (test::registerPrivateDisplayEnvironment(), true);

// A 302 reply with body "moved" and a Location header naming the target.
test::CannedReply redirectTo(const std::string& address) {
    test::CannedReply reply = test::CannedReply::html("moved", 302);
    reply.headers.emplace_back("Location", address);
    return reply;
}

// The frame fills a borderless 300 by 300 square at the page's corner. call() makes a legacy
// bridge call by navigating the main frame, and addFrame appends a frame after load.
std::string framePage(const std::string& frameSrc) {
    return R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body style="margin:0">)"
           "<iframe id=\"f\" style=\"border:0;width:300px;height:300px\" src=\"" + frameSrc + R"("></iframe><script>
function call(name, body) { location.href = 'zqbridge:%23%23//' + name + '/?' + body; }
function addFrame(src) { var f = document.createElement('iframe'); f.src = src; document.body.appendChild(f); }
</script></body></html>)";
}

// With no load under way, a redirect is a frame's. Once a load starts, matching addresses give
// Confirmed, and differing or empty ones give Unconfirmed. After the load commits, or ends without
// committing, redirects are a frame's again.
TEST(FrameRedirectRules, ARedirectIsTheMainFramesOnlyWhileItsLoadIsUnderWayAtItsAddress) {
    MainFrameLoad load;
    const std::string there = "http://a.example/there";
    EXPECT_EQ(redirectOwner(load, there, there), RedirectOwner::Frame) << "nothing loading: a frame's";
    load.started();
    // The web view follows the main frame alone: it names the main frame's
    // redirect before the redirect is decided.
    EXPECT_EQ(redirectOwner(load, there, there), RedirectOwner::Confirmed);
    EXPECT_EQ(redirectOwner(load, "http://a.example/page", there), RedirectOwner::Unconfirmed);
    EXPECT_EQ(redirectOwner(load, "", ""), RedirectOwner::Unconfirmed);
    load.committed(there);
    EXPECT_EQ(load.committedAddress(), there);
    EXPECT_EQ(redirectOwner(load, there, there), RedirectOwner::Frame) << "the page shows its document: frames redirect now";
    load.started();
    load.ended();
    EXPECT_EQ(redirectOwner(load, there, there), RedirectOwner::Frame) << "failed or stopped";
}

// The app, the page's document and any other document of the page's origin count as the site;
// another origin or port counts as Foreign. With no referrer, the trust report decides.
TEST(FrameRedirectRules, WhoStartedANavigation) {
    PageFrameTrust siteOnly;
    siteOnly.setOtherFrameOrigins({});
    PageFrameTrust withAds;
    withAds.setOtherFrameOrigins({"http://ads.example"});
    const std::string page = "http://a.example/shop?x=1";
    struct Row {
        const char* what;
        std::string referrer;
        bool byApp;
        const PageFrameTrust* frames;
        NavigationStarter starter;
    };
    const Row rows[] = {
        {"the app", "", true, &withAds, NavigationStarter::Site},
        {"the page's document", "http://a.example/shop?x=1", false, &withAds, NavigationStarter::Site},
        {"a document of the page's origin", "http://a.example/frame.html", false, &withAds, NavigationStarter::Site},
        {"a frame of another origin", "http://ads.example/ad.html", false, &siteOnly, NavigationStarter::Foreign},
        {"another port", "http://a.example:81/", false, &siteOnly, NavigationStarter::Foreign},
        {"no referrer, only the site's frames", "", false, &siteOnly, NavigationStarter::Site},
        {"no referrer, an advertisement there", "", false, &withAds, NavigationStarter::Foreign},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(navigationStarter(row.referrer, page, row.byApp, *row.frames), row.starter) << row.what;
    }
}

// frameMayBeLoading marks an origin as possibly loading, which makes onlySiteFrames false. The
// mark is cleared by a main-frame load of that origin, by any frame report or by
// frameLoadsSettled.
TEST(FrameRedirectRules, LegacyCallsWaitWhileAFrameOfAnotherOriginIsOnItsWayIn) {
    PageFrameTrust trust;
    trust.setOtherFrameOrigins({});
    EXPECT_TRUE(trust.onlySiteFrames());
    trust.frameMayBeLoading("http://ads.example");
    EXPECT_FALSE(trust.onlySiteFrames()) << "its first load names no frame yet";
    trust.mainFrameLoads("http://ads.example");
    EXPECT_TRUE(trust.onlySiteFrames()) << "it was the main frame's own load";
    trust.frameMayBeLoading("http://ads.example");
    trust.setOtherFrameOrigins({"http://ads.example"});
    EXPECT_TRUE(trust.loadingOrigins().empty()) << "the report speaks for it";
    EXPECT_FALSE(trust.onlySiteFrames());
    trust.setOtherFrameOrigins({});
    trust.frameMayBeLoading("http://slow.example");
    trust.frameLoadsSettled();
    EXPECT_TRUE(trust.onlySiteFrames());
}

class FrameRedirect : public test::FramePageWorld, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        test::FramePageWorld::SetUp();
        if (IsSkipped()) return;
        // Both servers give the same replies, so the addresses involved differ only in origin.
        for (test::LoopbackServer* s : {&server, &other}) {
            s->reply("/done", test::CannedReply::html("<html><body>done</body></html>"));
            s->reply("/shop", test::CannedReply::html("<html><body>shop</body></html>"));
            s->reply("/pp", test::CannedReply::html("<html><body>pp</body></html>"));
            s->reply("/ad3", test::CannedReply::html("<html><body>ad3</body></html>"));
            s->setFallback(test::CannedReply::html("<html><body>other</body></html>"));
        }
        // /host embeds the other server's /ad. /page embeds about:blank, so its document has no
        // frame of another origin.
        server.reply("/host", test::CannedReply::html(framePage(other.url("/ad"))));
        server.reply("/page", test::CannedReply::html(framePage("about:blank")));
        // /go redirects to a page-parameter link, and /login redirects into the login
        // authorisation with /done as its return address.
        server.reply("/go", redirectTo(server.url("/shop?QEXSetHeadBar=0&QEXSetTitle=Abc")));
        server.reply("/login", redirectTo(server.url("/auth?h=open.weixin.qq.com&appid=x&redirect_uri=" + server.url("/done"))));
        // The bundle names the first server: it is the site.
        std::vector<std::pair<std::string, std::string>> config = {{"WeChatAccessUrl", server.url("/done")}};
        if (legacy()) config.emplace_back("OldVersionWebView", "1");
        configure(config);
    }
    void TearDown() override {
        // A held request blocks the server thread that handles it until released, so release comes
        // before the page and servers are torn down; it also runs when a test stops early on a
        // failed ASSERT.
        release();
        page.reset();
        test::FramePageWorld::TearDown();
    }
    bool legacy() const { return GetParam(); }
    WebKitWebView* view() { return page->activeWebView(); }
    // An empty string when the view has no URI yet.
    std::string shown() {
        const char* uri = webkit_web_view_get_uri(view());
        return uri ? uri : "";
    }
    void open(const std::string& path) {
        page = showRootPage(path);
        ASSERT_EQ(page->engine(), legacy() ? WebEngine::Legacy : WebEngine::Modern);
    }
    // Counts the recorded requests whose path starts with the prefix, query included.
    size_t requestsUnder(test::LoopbackServer& s, const std::string& prefix) {
        size_t n = 0;
        for (const auto& r : s.requests()) n += r.path.starts_with(prefix) ? 1 : 0;
        return n;
    }
    // The store sheet counts as shown when any recorded SDK call name contains presentProduct.
    bool storeSheetShown() const {
        for (const std::string& name : sdks.log.names()) {
            if (name.find("presentProduct") != std::string::npos) return true;
        }
        return false;
    }
    // The frame's first request is held until release().
    void holdFrameRequests(const std::string& path) {
        // The shared_future is copied into the reply callback, so every held request waits on the
        // same release. A promise's future can be taken only once, so this is called at most once
        // per test.
        std::shared_future<void> released = release_.get_future().share();
        other.replyWith(path, [released](const test::RecordedRequest&) {
            released.wait();
            return test::CannedReply::html("<html><body>held</body></html>");
        });
        holding_ = true;
    }
    void release() {
        // set_value throws on a promise that is already satisfied; holding_ makes a second
        // release, such as the one in TearDown, do nothing.
        if (!holding_) return;
        holding_ = false;
        release_.set_value();
    }

    test::LoopbackServer other;
    std::shared_ptr<HwOnePageViewController> page;

private:
    std::promise<void> release_;
    bool holding_ = false;
};

TEST_P(FrameRedirect, AFramesRedirectToTheWeChatAuthorisationActsOnNothing) {
    if (legacy()) GTEST_SKIP() << "the WeChat authorisation and store rules are the modern engine's";
    // The ad's redirect target carries every marker the page's policies look at: "itms", the
    // authorisation host and a redirect_uri into /evil/.
    other.reply("/ad", redirectTo(other.url("/ad3?itms&open.weixin.qq.com&redirect_uri=" + other.url("/evil/"))));
    open("/host");
    // Exactly one request to /ad shows the frame loaded and was sent the redirect.
    ASSERT_EQ(other.requestsTo("/ad").size(), 1u);
    ASSERT_TRUE(test::settlePage(view()));
    EXPECT_EQ(shown(), server.url("/host"));
    EXPECT_EQ(requestsUnder(other, "/evil"), 0u) << "the page never loads the frame's redirect address";
    EXPECT_FALSE(sdks.weChat.lastAuthRequest.has_value()) << "no login is asked for";
    EXPECT_EQ(UserDefaults::standard().stringForKey("accessUrl"), std::nullopt);
    EXPECT_FALSE(storeSheetShown());
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_P(FrameRedirect, AFramesRedirectToAParameterLinkPushesNothing) {
    // The redirect target carries a QEXSetTitle parameter, which pushes a page when it comes from
    // the main frame.
    other.reply("/ad", redirectTo(other.url("/pp?QEXSetTitle=pwn")));
    open("/host");
    ASSERT_EQ(other.requestsTo("/ad").size(), 1u);
    ASSERT_TRUE(test::settlePage(view()));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(shown(), server.url("/host"));
}

TEST_P(FrameRedirect, AFramesRedirectToABridgeCallRunsNothing) {
    if (!legacy()) GTEST_SKIP() << "a zqbridge address is the legacy engine's bridge";
    test::LogCapture log;
    // The frame's server redirects straight to a bridge address, which the page's own navigation
    // would run.
    other.reply("/ad", redirectTo("zqbridge:%23%23//IsReloadPreviousPage/?MARK"));
    open("/host");
    ASSERT_EQ(other.requestsTo("/ad").size(), 1u);
    ASSERT_TRUE(test::settlePage(view()));
    EXPECT_EQ(UserDefaults::standard().stringForKey("IsReloadPreviousPage"), std::nullopt);
    EXPECT_TRUE(log.contains("a redirect to zqbridge:")) << "refused where it would have run";
}

TEST_P(FrameRedirect, TheMainFramesOwnRedirectsStillAct) {
    open("/page");
    // A redirect to a page-parameter link pushes its page.
    test::runJs(view(), "location.href = '/go'; 1");
    ASSERT_TRUE(test::runUntil([&] { return nav->viewControllers().size() == 2; }));
    if (legacy()) return;
    // Popping back to the root makes the later count start from one page again.
    nav->popViewControllerAnimated(false);
    ASSERT_TRUE(test::runUntil([&] { return nav->viewControllers().size() == 1; }));
    // A redirect to the WeChat authorisation asks for the login and loads the
    // return address in the page.
    test::runJs(view(), "location.href = '/login'; 1");
    ASSERT_TRUE(test::runUntil([&] { return UserDefaults::standard().stringForKey("accessUrl") == server.url("/done"); }));
    // The return address is loaded with a code query appended.
    ASSERT_TRUE(test::runUntil([&] { return shown().starts_with(server.url("/done/?code=")); }));
}

TEST_P(FrameRedirect, ABridgeCallWhileAFrameOfAnotherOriginIsLoadingRunsNothing) {
    if (!legacy()) GTEST_SKIP() << "a zqbridge call is the legacy engine's";
    test::LogCapture log;
    // The hold is set before the page opens, so the frame's first document cannot arrive until
    // release.
    holdFrameRequests("/slow");
    open("/page");
    // The site's page adds an advertisement frame whose server has not
    // answered yet: nothing of it can be reported.
    test::runJs(view(), "addFrame(" + nlohmann::json(other.url("/slow")).dump() + "); 1");
    // Waiting for the request to reach the server means the frame is in its first load when the
    // call is made.
    ASSERT_TRUE(other.waitForRequests(1));
    test::runJs(view(), "call('IsReloadNextPage', 'during'); 1");
    ASSERT_TRUE(test::runUntil([&] { return log.contains("is still loading into the page"); }));
    EXPECT_EQ(UserDefaults::standard().stringForKey("IsReloadNextPage"), std::nullopt);
    // Released here so the held server thread can reply before teardown.
    release();
}

INSTANTIATE_TEST_SUITE_P(Engines, FrameRedirect, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Legacy" : "Modern"; });

// A frame of another origin navigates the whole page.
class FrameBusting : public FrameRedirect {};

// The ad sets top.location from a timer, with no user action, to replace the whole page.
TEST_P(FrameBusting, WithoutAUserActionTheFrameCannotTakeThePageOver) {
    test::LogCapture log;
    other.reply("/ad", test::CannedReply::html("<html><body>ad<script>setTimeout(function() { top.location = " +
                                              nlohmann::json(other.url("/evil.html")).dump() +
                                              "; }, 0);</script></body></html>"));
    open("/host");
    ASSERT_TRUE(test::runUntil([&] { return log.contains("in place of the page without a user action: refused"); }));
    ASSERT_TRUE(test::settlePage(view()));
    EXPECT_EQ(shown(), server.url("/host"));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_P(FrameBusting, WithAUserActionInTheFrameItGoesAhead) {
    if (!test::XInput::available()) GTEST_SKIP() << "no XTEST";
    // A full-frame link with target=_top, so a real click inside the frame is a user action there
    // that navigates the whole page.
    other.reply("/ad", test::CannedReply::html(
                           "<html><body style='margin:0'><a id=a target=_top href=" + other.url("/evil.html") +
                           " style='display:block;width:300px;height:300px;background:#c33'>go</a></body></html>"));
    open("/host");
    ASSERT_TRUE(test::waitPagePainted(view()));
    ASSERT_TRUE(test::XInput::pointTo(GTK_WIDGET(view()), 100, 100));
    test::XInput::click();
    EXPECT_TRUE(test::runUntil([&] { return shown() == other.url("/evil.html"); }));
}

// Runs every FrameBusting test once per engine, named Modern and Legacy.
INSTANTIATE_TEST_SUITE_P(Engines, FrameBusting, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Legacy" : "Modern"; });

}  // namespace
