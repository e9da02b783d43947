// A frame inside a page that navigates itself stays a frame: it loads in its
// own frame or not at all, and never acts on the page. The WeChat
// authorisation address does not make the page load its redirect address nor
// ask for a login, and a page-parameter link pushes no page; the same links
// in the page itself still do, on both engines.
#include "frame/navigation_controller.h"
#include "pages/hw_one_page_view_controller.h"
#include "platform/user_defaults.h"
#include "support/frame_page_world.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// A frame page that navigates itself where its parent asks, and then to
// "/fence": once the server has seen the fence, the navigation before it has
// been decided.
const char* const kFramePage = R"(<!DOCTYPE html><html><body>frame<script>
window.addEventListener('message', function(e) {
  location.href = e.data.to;
  if (e.data.fence) setTimeout(function() { location.href = e.data.fence; }, 100);
});
</script></body></html>)";

std::string hostPage(const std::string& frameSrc) {
    return "<!DOCTYPE html><html><body>host<iframe id=\"f\" src=\"" + frameSrc +
           "\"></iframe><script>window.frameLoaded = false;"
           " document.getElementById('f').addEventListener('load', function() { window.frameLoaded = true; });"
           " function ask(d) { document.getElementById('f').contentWindow.postMessage(d, '*'); }"
           "</script></body></html>";
}

struct Case {
    bool legacy;
    bool sameOrigin;  // the frame is of the page's own origin
};

class SubFrameNavigation : public test::FramePageWorld, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        test::FramePageWorld::SetUp();
        if (IsSkipped()) return;
        for (test::LoopbackServer* s : {&server, &other}) {
            s->reply("/frame", test::CannedReply::html(kFramePage));
            s->reply("/fence", test::CannedReply::html("<html><body>fence</body></html>"));
            s->reply("/auth", test::CannedReply::html(
                                  "<html><body>auth<script>location.href = '/fence';</script></body></html>"));
            s->reply("/done", test::CannedReply::html("<html><body>done</body></html>"));
            s->reply("/shop", test::CannedReply::html("<html><body>shop</body></html>"));
        }
        server.reply("/host", test::CannedReply::html(hostPage(frameServer().url("/frame"))));
        std::vector<std::pair<std::string, std::string>> config = {{"WeChatAccessUrl", server.url("/done")}};
        if (GetParam().legacy) config.emplace_back("OldVersionWebView", "1");
        configure(config);
        page = showRootPage("/host");
        ASSERT_EQ(page->engine(), GetParam().legacy ? WebEngine::Legacy : WebEngine::Modern);
        ASSERT_TRUE(test::runUntil([&] { return test::runJs(view(), "String(window.frameLoaded)") == "true"; }));
    }
    void TearDown() override {
        page.reset();
        test::FramePageWorld::TearDown();
    }
    test::LoopbackServer& frameServer() { return GetParam().sameOrigin ? server : other; }
    WebKitWebView* view() { return page->activeWebView(); }
    std::string shown() {
        const char* uri = webkit_web_view_get_uri(view());
        return uri ? uri : "";
    }
    // The frame navigates itself to `address`, and then (itself, when the
    // address is not loaded) to its server's fence.
    void frameNavigates(const std::string& address, bool fenceAfter) {
        const size_t fences = frameServer().requestsTo("/fence").size();
        nlohmann::json ask = {{"to", address}};
        if (fenceAfter) ask["fence"] = frameServer().url("/fence");
        test::runJs(view(), "ask(" + ask.dump() + "); 1");
        ASSERT_TRUE(test::runUntil([&] { return frameServer().requestsTo("/fence").size() > fences; }));
    }
    std::string weChatAddress(test::LoopbackServer& s) {
        return s.url("/auth?h=open.weixin.qq.com&appid=x&redirect_uri=" + server.url("/done"));
    }

    test::LoopbackServer other;
    std::shared_ptr<HwOnePageViewController> page;
};

TEST_P(SubFrameNavigation, TheWeChatAuthorisationInAFrameLeavesThePageAlone) {
    const std::string before = shown();
    // The authorisation page goes on to the fence once loaded.
    frameNavigates(weChatAddress(frameServer()), false);
    // The frame loaded it in its own frame (its page went on to the fence)...
    EXPECT_EQ(frameServer().requestsTo("/auth").size(), 1u);
    // ...and the page neither loaded the redirect address nor asked for a login.
    EXPECT_EQ(shown(), before);
    EXPECT_TRUE(server.requestsTo("/done").empty());
    EXPECT_FALSE(sdks.weChat.lastAuthRequest.has_value());
    EXPECT_EQ(UserDefaults::standard().stringForKey("accessUrl"), std::nullopt);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_P(SubFrameNavigation, AParameterLinkInAFramePushesNothing) {
    frameNavigates(server.url("/shop?QEXSetHeadBar=0&QEXSetTitle=Abc"), true);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_TRUE(server.requestsTo("/shop").empty());
}

TEST_P(SubFrameNavigation, TheSameLinksInThePageStillActOnIt) {
    // A parameter link of the page pushes its page.
    test::runJs(view(), "location.href = '/shop?QEXSetHeadBar=0&QEXSetTitle=Abc'; 1");
    ASSERT_TRUE(test::runUntil([&] { return nav->viewControllers().size() == 2; }));
    if (GetParam().legacy) return;
    // The page's own WeChat authorisation asks for the login and loads the
    // redirect address in the page.
    nav->popViewControllerAnimated(false);
    ASSERT_TRUE(test::runUntil([&] { return nav->viewControllers().size() == 1; }));
    test::runJs(view(), "location.href = " + nlohmann::json(weChatAddress(server)).dump() + "; 1");
    // (The login request stores what it was asked for.)
    ASSERT_TRUE(test::runUntil([&] { return UserDefaults::standard().stringForKey("accessUrl") == server.url("/done"); }));
    ASSERT_TRUE(test::runUntil([&] { return shown().starts_with(server.url("/done/?code=")); }));
    EXPECT_TRUE(shown().ends_with("&state=STATE"));
}

INSTANTIATE_TEST_SUITE_P(Engines, SubFrameNavigation,
                         ::testing::Values(Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}),
                         [](const auto& info) {
                             return std::string(info.param.legacy ? "Legacy" : "Modern") +
                                    (info.param.sameOrigin ? "SameOriginFrame" : "OtherOriginFrame");
                         });

}  // namespace
