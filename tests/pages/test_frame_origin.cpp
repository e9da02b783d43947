// Only the site's own frames drive the bridge: the page's main frame and
// frames of its origin. A frame of another origin (an advertisement, a second
// loopback server here) runs nothing through either engine's bridge, and is
// logged once; the image-click post is the one call every frame may make.
#include "components/photo_browser.h"
#include "pages/frame_origin.h"
#include "pages/hw_one_page_view_controller.h"
#include "pages/images/image_preview.h"
#include "pages/images/page_images.h"
#include "platform/app_folders.h"
#include "platform/user_defaults.h"
#include "platform/web_extension_folder.h"
#include "support/frame_page_world.h"
#include "support/log_capture.h"
#include "support/test_images.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// Short names for the navigation targets in the table rows below.
constexpr auto Main = NavigationTarget::MainFrame;
constexpr auto Sub = NavigationTarget::SubFrame;

// Stamps are written as {is main frame, frame's origin, main frame's origin}. A main frame is the
// site whatever its origin, "null" included; a sub-frame is the site only when both origins are
// known, not opaque and match exactly, so a sub-domain, another port or another scheme does not
// count.
TEST(FrameOriginRules, TheSiteIsTheMainFrameAndFramesOfItsOrigin) {
    struct Row {
        const char* what;
        FrameStamp frame;
        bool site;
    };
    const Row rows[] = {
        {"main frame", {true, "http://a.example", "http://a.example"}, true},
        {"main frame of an opaque origin", {true, "null", "null"}, true},
        {"same origin", {false, "http://a.example:8080", "http://a.example:8080"}, true},
        {"another port", {false, "http://a.example:8081", "http://a.example:8080"}, false},
        {"another scheme", {false, "https://a.example", "http://a.example"}, false},
        {"another host", {false, "http://ads.example", "http://a.example"}, false},
        {"a sub-domain", {false, "http://ads.a.example", "http://a.example"}, false},
        // A sandboxed or data: frame has an opaque origin, never the site's,
        // even inside an opaque main frame.
        {"opaque frame", {false, "null", "http://a.example"}, false},
        {"opaque in opaque", {false, "null", "null"}, false},
        // A frame of another origin cannot read the main frame's origin.
        {"main origin unreadable", {false, "http://ads.example", ""}, false},
        {"nothing known", {false, "", ""}, false},
    };
    // For each row, the two named handlers follow isSiteFrame exactly, while buttonClicked is
    // allowed for every row, even the stamp with nothing known.
    for (const Row& row : rows) {
        EXPECT_EQ(isSiteFrame(row.frame), row.site) << row.what;
        EXPECT_EQ(frameMayCallHandler(row.frame, "IsReloadPreviousPage"), row.site) << row.what;
        EXPECT_EQ(frameMayCallHandler(row.frame, "ContactDelete"), row.site) << row.what;
        // The image-click post comes from every frame.
        EXPECT_TRUE(frameMayCallHandler(row.frame, "buttonClicked")) << row.what;
    }
}

// Scheme and host are lowercased. Path, query, fragment and user info are dropped. The port is
// dropped only when it is the scheme's default, 80 for http and 443 for https, so https on port 80
// keeps ":80". An IPv6 host keeps its brackets, and an address with no host, such as about:blank
// or a bridge address, gives "".
TEST(FrameOriginRules, AddressOrigins) {
    EXPECT_EQ(addressOrigin("http://127.0.0.1:8080/a/b?c#d"), "http://127.0.0.1:8080");
    EXPECT_EQ(addressOrigin("HTTP://Example.COM/x"), "http://example.com");
    EXPECT_EQ(addressOrigin("http://example.com:80/"), "http://example.com");
    EXPECT_EQ(addressOrigin("https://example.com:443/"), "https://example.com");
    EXPECT_EQ(addressOrigin("https://example.com:80/"), "https://example.com:80");
    EXPECT_EQ(addressOrigin("http://user:pw@example.com:81/"), "http://example.com:81");
    EXPECT_EQ(addressOrigin("http://[::1]:8080/"), "http://[::1]:8080");
    EXPECT_EQ(addressOrigin("about:blank"), "");
    EXPECT_EQ(addressOrigin("zqbridge:%23%23//Share/?x"), "");
    EXPECT_EQ(addressOrigin(""), "");
    EXPECT_EQ(addressOrigin("not an address"), "");
}

TEST(FrameOriginRules, WhichFrameANavigationIsFor) {
    // Three trust states: `unknown` has had no report, `siteOnly` has a report with no other
    // origins, and `withAds` has a report naming one.
    PageFrameTrust unknown;
    PageFrameTrust siteOnly;
    siteOnly.setOtherFrameOrigins({});
    PageFrameTrust withAds;
    withAds.setOtherFrameOrigins({"http://ads.example"});
    const std::string page = "http://a.example/shop/list?x=1#top";
    struct Row {
        const char* what;
        std::string referrer;
        bool byApp;
        const PageFrameTrust* frames;
        NavigationTarget target;
    };
    // A navigation is the main frame's when the app started it, when the referrer is the page's
    // address apart from its fragment, or when it is the page's origin with "/" (the only part
    // sent to another origin). A site frame with its own address, another origin or another port
    // counts as a sub-frame. With no referrer, it is the main frame's only when the trust is known
    // and lists no other origin.
    const Row rows[] = {
        {"the app's own load", "", true, &withAds, Main},
        {"the page's document", "http://a.example/shop/list?x=1", false, &withAds, Main},
        {"the page's document, fragment aside", "http://a.example/shop/list?x=1#other", false, &withAds, Main},
        {"to another origin: only the origin is sent", "http://a.example/", false, &withAds, Main},
        {"a frame of the site with its own address", "http://a.example/frame.html", false, &siteOnly, Sub},
        {"a frame of another origin", "http://ads.example/ad.html", false, &siteOnly, Sub},
        {"another origin cut to its origin", "http://ads.example/", false, &siteOnly, Sub},
        {"another port", "http://a.example:8080/shop/list?x=1", false, &siteOnly, Sub},
        // No referrer: addresses of other applications, pages that send none.
        {"no referrer, only the site's frames", "", false, &siteOnly, Main},
        {"no referrer, a frame of another origin there", "", false, &withAds, Sub},
        {"no referrer, nothing reported yet", "", false, &unknown, Sub},
        {"a referrer that is no address", "garbage", false, &siteOnly, Sub},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(framedNavigationTarget(row.referrer, page, row.byApp, *row.frames), row.target) << row.what;
    }
    // A page without an address of its own has no document to start anything.
    EXPECT_EQ(framedNavigationTarget("http://a.example/", "", false, siteOnly), Sub);
}

// legacySubFrameEffects keeps, in order, script evaluation, address updates, bridge commands and
// image previews. It drops clearing the title, the secure keyboard, popping a page, stopping the
// load, the store sheet and the parameter page.
TEST(FrameOriginRules, ASubFrameOfTheLegacyEngineKeepsOnlyWhatStaysInside) {
    namespace fx = legacy_effect;
    std::vector<LegacyEffect> all = {
        fx::EvaluateScript{"s"},
        fx::ClearCustomTitle{},
        fx::UpdateAddresses{"http://a.example/"},
        fx::ShowSecureKeyboard{"http://kb/"},
        fx::RunBridgeCommand{BridgeCall{"Share", "x"}},
        fx::PopTopPage{},
        fx::ShowImagePreview{"l", "i"},
        fx::StopLoading{},
        fx::OpenStoreSheet{"42"},
        fx::OpenLinkParameterPage{parseLinkParameters("http://a.example/s?QEXSetTitle=T")},
    };
    const std::vector<LegacyEffect> kept = legacySubFrameEffects(all);
    const std::vector<LegacyEffect> expected = {
        fx::EvaluateScript{"s"},
        fx::UpdateAddresses{"http://a.example/"},
        fx::RunBridgeCommand{BridgeCall{"Share", "x"}},
        fx::ShowImagePreview{"l", "i"},
    };
    EXPECT_EQ(kept, expected);
}

// Before any report the trust is unknown, and unknown is not only-site. Each report replaces the
// last one, so an empty report restores only-site. firstRefusalFor answers true once per origin,
// which is what keeps refusals to one log line per origin.
TEST(FrameOriginRules, LegacyCallsWaitForTheExtensionsWordAndStopWhileAForeignFrameIsThere) {
    PageFrameTrust trust;
    EXPECT_FALSE(trust.known());
    EXPECT_FALSE(trust.onlySiteFrames());
    trust.setOtherFrameOrigins({});
    EXPECT_TRUE(trust.onlySiteFrames());
    trust.setOtherFrameOrigins({"http://ads.example"});
    EXPECT_FALSE(trust.onlySiteFrames());
    trust.setOtherFrameOrigins({});
    EXPECT_TRUE(trust.onlySiteFrames());
    EXPECT_TRUE(trust.firstRefusalFor("http://ads.example"));
    EXPECT_FALSE(trust.firstRefusalFor("http://ads.example"));
    EXPECT_TRUE(trust.firstRefusalFor("http://other.example"));
}

// A frame page: on a message from its parent it calls a command the way its
// engine does, or clicks its marked image.
const char* const kFramePage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>
<img id="img" iszqimg="true" title="ad" src="/img/a.png" width="20" height="20">
<script>
window.addEventListener('message', function(e) {
  var d = e.data;
  if (d.click) { document.getElementById('img').click(); return; }
  if (d.modern) window.webkit.messageHandlers[d.name].postMessage(d.body);
  else location.href = 'zqbridge:%23%23//' + d.name + '/?' + d.body;
});
</script></body></html>)";

// Frames get ids f0, f1 and so on in list order. The script counts their load events in
// window.framesLoaded, and ask(i, d) posts d to frame i with target origin '*', so it also reaches
// frames of another origin.
std::string mainPage(const std::vector<std::string>& frames) {
    std::string page = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>)";
    int n = 0;
    for (const std::string& src : frames) {
        page += "<iframe id=\"f" + std::to_string(n++) + "\" src=\"" + src + "\"></iframe>";
    }
    page += R"(<script>
window.framesLoaded = 0;
document.querySelectorAll('iframe').forEach(function(f) { f.addEventListener('load', function() { window.framesLoaded++; }); });
function ask(i, d) { document.getElementById('f' + i).contentWindow.postMessage(d, '*'); }
</script></body></html>)";
    return page;
}

class FrameOriginPages : public test::FramePageWorld, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        test::FramePageWorld::SetUp();
        if (IsSkipped()) return;
        // Both servers serve the same frame page and image, so the two frames of /mixed differ
        // only in origin.
        for (test::LoopbackServer* s : {&server, &other}) {
            s->reply("/frame", test::CannedReply::html(kFramePage));
            s->reply("/img/a.png", test::CannedReply::with(test::pngOf(16, 16, 0x3366ccff), "image/png"));
        }
        server.reply("/same", test::CannedReply::html(mainPage({"/frame"})));
        server.reply("/mixed", test::CannedReply::html(mainPage({"/frame", other.url("/frame")})));
        // /sandboxed starts with no frames; its test adds one by script.
        server.reply("/sandboxed", test::CannedReply::html(mainPage({})));
        if (legacy()) configure({{"OldVersionWebView", "1"}});
        else configure({});
    }
    bool legacy() const { return GetParam(); }
    std::string otherOrigin() const {
        std::string url = other.url("/");
        return url.substr(0, url.size() - 1);
    }

    // Waits until framesLoaded equals the expected count, so no message is posted to a frame that
    // has not yet added its listener. EXPECT is used because an ASSERT cannot return a value from
    // this helper.
    std::shared_ptr<HwOnePageViewController> open(const std::string& path, int frames) {
        auto page = showRootPage(path);
        EXPECT_EQ(page->engine(), legacy() ? WebEngine::Legacy : WebEngine::Modern);
        EXPECT_TRUE(test::runUntil(
            [&] { return test::runJs(page->activeWebView(), "String(window.framesLoaded)") == std::to_string(frames); }));
        return page;
    }
    // Asks frame `index` to call a command with `body`.
    void callFromFrame(HwOnePageViewController& page, int index, const std::string& name, const std::string& body) {
        test::runJs(page.activeWebView(), "ask(" + std::to_string(index) + ", {modern: " + (legacy() ? "false" : "true") +
                                              ", name: " + nlohmann::json(name).dump() + ", body: " +
                                              nlohmann::json(body).dump() + "}); 1");
    }
    // An IsReloadPreviousPage call that runs stores its body under the same key, so an empty value
    // means no such call ran.
    static std::optional<std::string> reloadInstruction() {
        return UserDefaults::standard().stringForKey("IsReloadPreviousPage");
    }

    test::LoopbackServer other;
};

TEST_P(FrameOriginPages, AFrameOfTheSitesOriginRunsItsCalls) {
    // Frame 0 of /same is served by the site's own server.
    auto page = open("/same", 1);
    callFromFrame(*page, 0, "IsReloadPreviousPage", "from-the-site");
    EXPECT_TRUE(test::runUntil([] { return reloadInstruction() == "from-the-site"; }));
}

TEST_P(FrameOriginPages, AFrameOfAnotherOriginRunsNothingAndIsLoggedOnce) {
    test::LogCapture log;
    auto page = open("/mixed", 2);
    // The refusal quotes the other server's origin, which is how the log is matched below.
    const std::string refusal = "a frame of " + otherOrigin();
    callFromFrame(*page, 1, "IsReloadPreviousPage", "from-an-ad");
    // The refusal is logged where the call would have run: past it, the call
    // would have stored its text.
    ASSERT_TRUE(test::runUntil([&] { return log.contains(refusal); }));
    // The log line appears where the call would have run, so by now the call has been decided, and
    // nothing was stored.
    EXPECT_EQ(reloadInstruction(), std::nullopt);
    callFromFrame(*page, 1, "IsReloadPreviousPage", "again");
    callFromFrame(*page, 1, "IsReloadNextPage", "again");
    if (!legacy()) {
        // The site's own frame still runs its calls, after the ad's.
        callFromFrame(*page, 0, "IsReloadNextPage", "site");
        ASSERT_TRUE(test::runUntil([] { return UserDefaults::standard().stringForKey("IsReloadNextPage") == "site"; }));
    } else {
        // A zqbridge call names no frame: while the ad is on the page, no call
        // runs, the site's included; each is refused as the first was.
        callFromFrame(*page, 0, "IsReloadNextPage", "site");
        // The main frame's own bridge navigation is refused too while the ad frame is on the page.
        test::runJs(page->activeWebView(), "location.href = 'zqbridge:%23%23//IsReloadNextPage/?main'; 1");
        // Once the ad frame is gone, the site's calls run again.
        test::runJs(page->activeWebView(), "document.getElementById('f1').remove(); 1");
        // The frame's removal reaches the trust some time later, so the call is sent again on each
        // poll until one runs.
        ASSERT_TRUE(test::runUntil([&] {
            test::runJs(page->activeWebView(), "location.href = 'zqbridge:%23%23//IsReloadNextPage/?main'; 1");
            return UserDefaults::standard().stringForKey("IsReloadNextPage") == "main";
        }));
    }
    // Neither engine ran the ad's IsReloadPreviousPage calls.
    EXPECT_EQ(reloadInstruction(), std::nullopt);
    EXPECT_EQ(log.count(refusal), 1u);
}

// allow-scripts without allow-same-origin gives the frame an opaque origin, which refusals quote
// as "null", even though it loads from the site's own server.
TEST_P(FrameOriginPages, ASandboxedFrameOfTheSitesOwnAddressIsNotTheSite) {
    if (legacy()) GTEST_SKIP() << "the legacy engine's calls name no frame: covered by the foreign-frame case";
    test::LogCapture log;
    auto page = open("/sandboxed", 0);
    // Same address, but sandboxed: an opaque origin.
    test::runJs(page->activeWebView(),
                "var f = document.createElement('iframe'); f.id = 'f0'; f.sandbox = 'allow-scripts';"
                " f.onload = function() { window.framesLoaded++; }; f.src = '/frame'; document.body.appendChild(f); 1");
    ASSERT_TRUE(test::runUntil([&] { return test::runJs(page->activeWebView(), "String(window.framesLoaded)") == "1"; }));
    callFromFrame(*page, 0, "IsReloadPreviousPage", "sandboxed");
    ASSERT_TRUE(test::runUntil([&] { return log.contains("a frame of null"); }));
    EXPECT_EQ(reloadInstruction(), std::nullopt);
    // A new frame's blank document has the page's origin and is the site's.
    test::runJs(page->activeWebView(),
                "var b = document.createElement('iframe'); document.body.appendChild(b);"
                " b.contentWindow.webkit.messageHandlers.IsReloadPreviousPage.postMessage('blank'); 1");
    EXPECT_TRUE(test::runUntil([] { return reloadInstruction() == "blank"; }));
}

TEST_P(FrameOriginPages, TheImageClickOfAnyFrameOpensTheImageBrowser) {
    if (legacy()) GTEST_SKIP() << "the image-click script is the modern engine's";
    // Frame 1 of /mixed comes from the other server; its image click posts buttonClicked, which is
    // allowed from every frame, and shows the image browser.
    auto page = open("/mixed", 2);
    test::runJs(page->activeWebView(), "ask(1, {click: true}); 1");
    EXPECT_TRUE(test::runUntil([&] {
        const auto& preview = page->images().imagePreview;
        return preview && preview->browserView && preview->browserView->isShown();
    }));
}

// Runs every FrameOriginPages test once per engine, named Modern and Legacy.
INSTANTIATE_TEST_SUITE_P(Engines, FrameOriginPages, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Legacy" : "Modern"; });

// Without a working web-process extension (none in its place, or a file
// there that is no module), no page has a bridge, and the app says so.
class FrameOriginWithoutWorkingExtension : public FrameOriginPages {
protected:
    // The folder override is cleared before the base TearDown, so it does not outlast this test.
    void TearDown() override {
        overrideWebExtensionFolder(std::nullopt);
        FrameOriginPages::TearDown();
    }
    // The page world has no handlers to post to; the legacy engine's calls
    // run nothing.
    void expectNoBridge(HwOnePageViewController& page, test::LogCapture& log) {
        // The legacy engine's call is logged as having no word from the extension; the modern page
        // has no handler object at all. In both cases nothing is stored.
        if (legacy()) {
            test::runJs(page.activeWebView(), "location.href = 'zqbridge:%23%23//IsReloadPreviousPage/?main'; 1");
            ASSERT_TRUE(test::runUntil([&] { return log.contains("no word from the web process extension"); }));
        } else {
            EXPECT_EQ(test::runJs(page.activeWebView(), "typeof window.webkit.messageHandlers.IsReloadPreviousPage"),
                      "undefined");
        }
        EXPECT_EQ(reloadInstruction(), std::nullopt);
    }
    // Holds the broken extension file or the parent of the missing folder; it is a member, so it
    // lasts as long as the test.
    test::TempFolder folder;
};

class FrameOriginWithoutExtension : public FrameOriginWithoutWorkingExtension {
protected:
    // The override is in place before the page world's SetUp runs.
    void SetUp() override {
        // A path under the temporary folder that is never created.
        overrideWebExtensionFolder(folder.path() / "no-such-folder");
        FrameOriginPages::SetUp();
    }
};

TEST_P(FrameOriginWithoutExtension, NoBridgeAtAll) {
    test::LogCapture log;
    auto page = open("/same", 1);
    // The missing file is logged by the time the page is open, while the broken file needs
    // runUntil, because it is reported only once a worker has tried to open it.
    EXPECT_TRUE(log.contains("libvelmora-web-extension.so not found"));
    EXPECT_TRUE(log.contains("pages get no bridge"));
    expectNoBridge(*page, log);
}

INSTANTIATE_TEST_SUITE_P(Engines, FrameOriginWithoutExtension, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Legacy" : "Modern"; });

// The app says so once a worker has tried to open the file.
class FrameOriginWithBrokenExtension : public FrameOriginWithoutWorkingExtension {
protected:
    void SetUp() override {
        // A file with the extension's name but text content, so it is found and fails to load as a
        // module.
        writeFileAtomically(folder.path() / kWebExtensionFileName, "not a shared object\n");
        overrideWebExtensionFolder(folder.path());
        FrameOriginPages::SetUp();
    }
};

TEST_P(FrameOriginWithBrokenExtension, SaysSoAndGivesNoBridge) {
    test::LogCapture log;
    auto page = open("/same", 1);
    ASSERT_TRUE(test::runUntil([&] { return log.contains("libvelmora-web-extension.so cannot be loaded"); }));
    EXPECT_TRUE(log.contains("pages get no bridge"));
    expectNoBridge(*page, log);
}

INSTANTIATE_TEST_SUITE_P(Engines, FrameOriginWithBrokenExtension, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Legacy" : "Modern"; });

}  // namespace
