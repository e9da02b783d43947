// The bridge belongs to the site: the origins the bundle names, the hosts
// under their registrable domains, and the hosts the bundle adds. A page whose
// main frame shows any other origin (a second loopback server here) gets no
// bridge on either engine, and the log names its origin once.
#include "config/site_origins.h"
#include "pages/frame_origin.h"
#include "pages/hw_one_page_view_controller.h"
#include "platform/user_defaults.h"
#include "support/frame_page_world.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace velmora;

namespace {

// Origins from full addresses, from bare hosts and from IP or localhost hosts follow different
// rules, and the rows below check each one.
TEST(SiteOriginsRule, OriginsDomainsAndWholeOriginHosts) {
    test::LogCapture log;
    SiteOrigins site;
    // A named host brings in its whole registrable domain: after this address, every host under
    // example.com matches on any scheme and any port.
    site.addAddress("http://shop.example.com/index?x=1");
    site.addAddress("https://127.0.0.1:8443/pay");
    // localhost is matched the same way: port 8080 matches, but 8081 and app.localhost do not.
    site.addAddress("http://localhost:8080/");
    // The registrable domain here is example.co.uk, not co.uk, so b.example.co.uk matches and
    // other.co.uk does not.
    site.addAddress("http://a.example.co.uk/");
    site.addAddress("mailto:someone@mail.example.org");  // no web address: nothing
    site.addAddress("not an address");
    // A bare host adds its domain just as an address does: a.pay.example.net matches, and so does
    // pay.example.net on port 9000.
    site.addHost("pay.example.net");
    site.addHost("http://192.168.1.5:8080");
    site.addHost("localhost");  // no registrable domain: ignored, logged
    EXPECT_TRUE(log.contains("names no registrable domain"));

    struct Row {
        const char* origin;
        bool site;
    };
    // Lookalike hosts such as example.com.evil.org and evilexample.com fail, which shows matching
    // follows domain labels rather than text. A non-web scheme, "null", the empty string and a
    // hostless address match nothing.
    const Row rows[] = {
        {"http://shop.example.com", true},
        {"https://shop.example.com:8443", true},  // its domain: any scheme, any port
        {"http://www.example.com", true},
        {"http://example.com", true},
        {"http://deep.er.example.com:81", true},
        {"http://example.com.evil.org", false},
        {"http://evilexample.com", false},
        {"http://example.org", false},
        {"http://mail.example.org", false},
        {"https://127.0.0.1:8443", true},
        {"http://127.0.0.1:8443", false},  // an IP host is a whole origin: scheme...
        {"https://127.0.0.1", false},      // ...and port
        {"https://127.0.0.2:8443", false},
        {"http://localhost:8080", true},
        {"http://localhost:8081", false},
        {"http://app.localhost:8080", false},
        {"http://b.example.co.uk", true},  // the registrable domain is example.co.uk
        {"http://other.co.uk", false},
        {"http://a.pay.example.net", true},
        {"https://pay.example.net:9000", true},
        {"http://192.168.1.5:8080", true},
        {"http://192.168.1.5", false},
        {"ftp://shop.example.com", false},
        {"null", false},
        {"", false},
        {"http://", false},
    };
    for (const Row& row : rows) EXPECT_EQ(site.contains(row.origin), row.site) << row.origin;
}

// With nothing named, every real origin keeps the bridge. The opaque "null" origin and an empty
// origin are refused either way.
TEST(SiteOriginsRule, ABundleThatNamesNoAddressHasNoSiteToTellApart) {
    SiteOrigins none;
    EXPECT_TRUE(pageHasBridge(none, "http://anything.example"));
    EXPECT_TRUE(pageHasBridge(none, "https://127.0.0.1:9"));
    EXPECT_FALSE(pageHasBridge(none, "null"));
    EXPECT_FALSE(pageHasBridge(none, ""));
    SiteOrigins named;
    named.addAddress("http://a.example.com/");
    // With the flag set, the one address decides: its domain passes and any other host is refused.
    named.namedByBundle = true;
    EXPECT_TRUE(pageHasBridge(named, "http://b.example.com"));
    EXPECT_FALSE(pageHasBridge(named, "http://anything.example"));
    EXPECT_FALSE(pageHasBridge(named, ""));
}

// Every source of site addresses is filled here: the access URL and SiteHosts in strings.xml, the
// weburl attributes of both menu files, and the app record.
TEST(SiteOriginsRule, TheBundlesFilesNameTheSite) {
    test::AppSandbox sandbox;
    sandbox.writeBundleFile("strings.xml",
                            "<resources><string name=\"WeChatAccessUrl\">http://login.example.com/back</string>"
                            "<string name=\"appname\">Shop</string>"
                            "<string name=\"SiteHosts\">cdn.example.net,http://10.0.0.7:8080</string></resources>");
    sandbox.writeBundleFile("myxml.xml", "<menus><menu name=\"a\" weburl=\"https://tab.example.org/home\" type=\"1\"/></menus>");
    sandbox.writeBundleFile("topmenu.xml", "<menus><menu name=\"h\" type=\"6\" weburl=\"http://127.0.0.1:8765/help\"/></menus>");
    // The app record addresses are cleared at the next step, right after siteOriginsOfBundle reads
    // them, so they affect only this reading.
    rememberAppRecordAddresses({"http://record.example.info/app"});
    const SiteOrigins site = siteOriginsOfBundle();
    rememberAppRecordAddresses({});
    EXPECT_TRUE(site.namedByBundle);
    // login.example.com in the access URL brings in the whole example.com domain, which is why www
    // matches.
    EXPECT_TRUE(site.contains("http://www.example.com"));      // strings.xml
    EXPECT_TRUE(site.contains("http://img.cdn.example.net"));  // SiteHosts
    EXPECT_TRUE(site.contains("http://10.0.0.7:8080"));
    EXPECT_TRUE(site.contains("https://tab.example.org"));     // myxml.xml
    EXPECT_TRUE(site.contains("http://127.0.0.1:8765"));       // topmenu.xml
    EXPECT_FALSE(site.contains("http://127.0.0.1:8766"));
    EXPECT_TRUE(site.contains("http://www.example.info"));     // the app record
    EXPECT_TRUE(site.contains("http://app.velmora.example"));  // the service hosts
    EXPECT_FALSE(site.contains("http://ads.example.biz"));

    test::AppSandbox bare;
    // A sandbox with no bundle files leaves the flag off, even though the service hosts are still
    // part of the origins.
    EXPECT_FALSE(siteOriginsOfBundle().namedByBundle) << "the service hosts alone name no site";
}

// A page for bridge calls on either engine: call(name, body) calls a command
// the way the page's engine does.
const char* const kCallingPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>page<script>
function call(legacy, name, body) {
  if (legacy) location.href = 'zqbridge:%23%23//' + name + '/?' + body;
  else window.webkit.messageHandlers[name].postMessage(body);
}
</script></body></html>)";

// Both loopback servers serve the same calling page, so only the origin tells the site's page
// apart from the other one.
class SiteOriginsPages : public test::FramePageWorld, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        test::FramePageWorld::SetUp();
        // A skipped base setup leaves no servers to configure.
        if (IsSkipped()) return;
        for (test::LoopbackServer* s : {&server, &other}) s->reply("/page", test::CannedReply::html(kCallingPage));
    }
    void TearDown() override {
        // The page goes first, while the world that hosts it still exists.
        page.reset();
        test::FramePageWorld::TearDown();
    }
    bool legacy() const { return GetParam(); }
    // The bundle names the first server's pages, plus `more`.
    void configureSite(std::vector<std::pair<std::string, std::string>> more = {}) {
        // The access URL points at the first server, which makes that server's origin the site and
        // leaves `other` outside it.
        more.emplace_back("WeChatAccessUrl", server.url("/done"));
        if (legacy()) more.emplace_back("OldVersionWebView", "1");
        configure(more);
    }
    // Loads the calling page from the given server, so the same page can come from the site or
    // from a foreign origin.
    void open(test::LoopbackServer& on) {
        page = std::make_shared<HwOnePageViewController>();
        page->setCurrentUrlStr(on.url("/page"));
        showRoot(page, on.url("/page"));
        ASSERT_EQ(page->engine(), legacy() ? WebEngine::Legacy : WebEngine::Modern);
    }
    void call(const std::string& name, const std::string& body) {
        // The name and body are JSON-encoded so any quotes stay inside string literals. The
        // trailing "1" makes the script's value a plain number.
        test::runJs(page->activeWebView(), "call(" + std::string(legacy() ? "true" : "false") + ", " +
                                               nlohmann::json(name).dump() + ", " + nlohmann::json(body).dump() + "); 1");
    }
    // The IsReload commands store their body under their own name, so a stored value shows that
    // the call ran.
    static std::optional<std::string> stored(const char* key) { return UserDefaults::standard().stringForKey(key); }
    // The server's "/" address without its final slash, which is the origin text the refusal log
    // names.
    std::string otherOrigin() const {
        const std::string url = other.url("/");
        return url.substr(0, url.size() - 1);
    }

    test::LoopbackServer other;
    std::shared_ptr<HwOnePageViewController> page;
};

TEST_P(SiteOriginsPages, AMainFrameOfAnotherOriginGetsNoBridgeAndIsLoggedOnce) {
    test::LogCapture log;
    configureSite();
    open(other);
    const std::string refusal = "the page shows " + otherOrigin() + ", which is not the site's";
    call("IsReloadPreviousPage", "from-another-origin");
    // Logged where the call would have run.
    ASSERT_TRUE(test::runUntil([&] { return log.contains(refusal); }));
    // Further calls from the same refused page must not log again.
    call("IsReloadNextPage", "again");
    call("IsReloadPreviousPage", "again");
    // Once this round trip ends, the calls above have reached the app, so the checks below see
    // their whole effect.
    test::pageFence(page->activeWebView());
    EXPECT_EQ(stored("IsReloadPreviousPage"), std::nullopt);
    EXPECT_EQ(stored("IsReloadNextPage"), std::nullopt);
    // The three refused calls produce a single log line.
    EXPECT_EQ(log.count(refusal), 1u);
}

TEST_P(SiteOriginsPages, TheSitesOwnPagesKeepTheBridge) {
    configureSite();
    open(server);
    call("IsReloadPreviousPage", "from-the-site");
    EXPECT_TRUE(test::runUntil([] { return stored("IsReloadPreviousPage") == "from-the-site"; }));
}

TEST_P(SiteOriginsPages, TheSiteHostsSettingAddsAnOrigin) {
    // Naming the other server's base address in the setting brings its origin into the site, so
    // its page keeps the bridge.
    configureSite({{std::string(kSiteHostsKey), other.baseUrl()}});
    open(other);
    call("IsReloadPreviousPage", "named-by-the-setting");
    EXPECT_TRUE(test::runUntil([] { return stored("IsReloadPreviousPage") == "named-by-the-setting"; }));
}

INSTANTIATE_TEST_SUITE_P(Engines, SiteOriginsPages, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Legacy" : "Modern"; });

}  // namespace
