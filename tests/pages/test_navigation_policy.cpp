/*
 * Tests the navigation policy as plain functions, with no web view involved. Each test builds a
 * ModernNavigationRequest with fixed test hosts, a fixed access address and a fixed random source,
 * and passes it with a ModernPolicyPageState to decideModernNavigation. The test then compares the
 * decision and the effects, rendered as text by describeNavigationEffect. The policy writes into
 * the state, so tests that call it several times share one state to check flags, pending loads and
 * once-per-page behaviour. A small driver feeds LoadInPlace effects back in as new requests to
 * show that in-place loads settle. The helpers for schemes, hosts, new-window modes, responses and
 * PendingPageAddresses are checked on their own.
 */
#include "pages/navigation_policy.h"

#include <gtest/gtest.h>

#include <deque>

using namespace velmora;

namespace {

constexpr auto Allow = PolicyDecision::Allow;
constexpr auto Cancel = PolicyDecision::Cancel;
constexpr auto Main = NavigationTarget::MainFrame;
constexpr auto Sub = NavigationTarget::SubFrame;
constexpr auto NewWin = NavigationTarget::NewWindow;

// All six hosts get test names. EmptyHostsSwitchTheirRulesOff replaces them with empty strings.
PolicyHosts testHosts() {
    PolicyHosts hosts;
    hosts.customerChat = "chat.test.example";
    hosts.secureKeyboard = "keyboard.test.example";
    hosts.qqBusinessChat = "qqbiz.test.example";
    hosts.urlShortener = "short.test.example";
    hosts.weChatOpenPlatform = "open.wx.test.example";
    hosts.wapMall = "mall.test.example";
    return hosts;
}

ModernNavigationRequest request(std::string address, NavigationTarget target = Main,
                                NavigationType type = NavigationType::LinkClicked) {
    ModernNavigationRequest r;
    r.address = std::move(address);
    r.target = target;
    r.type = type;
    r.hosts = testHosts();
    r.weChatAccessUrl = "http://access.test.example/back";
    // The random source is fixed so rewritten addresses are predictable. One test overrides it to
    // show that the code follows it.
    r.random32 = [] { return 123456u; };
    return r;
}

// Effects are rendered in order, so the expectations check their order as well as their content.
std::vector<std::string> described(const NavigationOutcome& outcome) {
    std::vector<std::string> out;
    for (const NavigationEffect& e : outcome.effects) out.push_back(describeNavigationEffect(e));
    return out;
}

// openNewWindowSwitch goes to state.isOpenNewWindow and animation goes to the request's
// animationFirstText.
struct Row {
    const char* what;
    std::string address;
    NavigationTarget target;
    bool openNewWindowSwitch;
    const char* animation;
    PolicyDecision decision;
    std::vector<std::string> effects;
};

}  // namespace

// Every rule, and where two could apply, the one that comes first.
TEST(ModernNavigationPolicy, RulesApplyInOrder) {
    const Row rows[] = {
        // Not a web address: to the system for the schemes we hand over, else nowhere.
        {"mail link", "mailto:a@b.example", Main, false, "0", Cancel, {"system:mailto:a@b.example"}},
        {"phone link", "tel:10086", Main, false, "0", Cancel, {"system:tel:10086"}},
        {"wechat app link", "weixin://dl/business", Main, false, "0", Cancel, {"system:weixin://dl/business"}},
        {"store link", "itms-apps://x/app/id1", Main, false, "0", Cancel, {"system:itms-apps://x/app/id1"}},
        {"file never handed over", "file:///etc/passwd", Main, false, "0", Cancel, {}},
        {"unknown scheme", "javascript:alert(1)", Main, false, "0", Cancel, {}},
        {"bridge scheme itself", "zqbridge:Share", Main, false, "0", Cancel, {}},
        {"no address", "", Main, false, "0", Cancel, {}},
        {"scheme only", "http://", Main, false, "0", Cancel, {}},
        {"line break after scheme", "http://\nx", Main, false, "0", Cancel, {}},
        {"capital scheme passes", "HTTP://A.example/", Main, false, "0", Allow, {}},
        {"secure scheme passes", "https://a.example/", Main, false, "0", Allow, {}},
        // Outside customer chat opens in the browser, before any later rule.
        {"customer chat", "http://chat.test.example/room?tel:1", Main, false, "0", Cancel,
         {"system:http://chat.test.example/room?tel:1"}},
        // Secure keyboard: the host, any case; not merely mentioned.
        {"keyboard host", "https://KEYBOARD.test.example/show?QEXSetTitle=x", Main, false, "0", Cancel,
         {"keyboard:https://KEYBOARD.test.example/show?QEXSetTitle=x"}},
        {"keyboard host only mentioned", "http://a.example/?h=keyboard.test.example", Main, false, "0", Allow, {}},
        // New window without the switch: loaded in place once, the request itself dropped.
        {"target _blank", "http://a.example/p", NewWin, false, "0", Cancel, {"load:http://a.example/p"}},
        {"target _blank to a store link", "http://a.example/?go=itms-apps://x/id9", NewWin, false, "0", Cancel,
         {"load:http://a.example/?go=itms-apps://x/id9"}},
        // Flagged addresses: a main-frame navigation already loads here.
        {"shortener in main frame", "http://short.test.example/abc", Main, false, "0", Allow, {}},
        // A frame inside the page loads flagged addresses in its own frame,
        // never in the page.
        {"shortener in a frame", "http://short.test.example/abc", Sub, false, "0", Allow, {}},
        {"qq business chat in a frame", "http://qqbiz.test.example/c", Sub, false, "0", Allow, {}},
        {"wechat link in a frame", "http://a.example/?to=weixin://x", Sub, false, "0", Allow, {}},
        {"qq link in a frame", "http://a.example/?to=mqqwpa://im", Sub, false, "0", Allow, {}},
        {"plain link in a frame", "http://a.example/f", Sub, false, "0", Allow, {}},
        // The new-window switch: a new page by mode, and the page decides as usual.
        {"switch, mode 0", "http://a.example/p", Main, true, "0", Allow, {"window-push:http://a.example/p"}},
        {"switch, mode 1", "http://a.example/p", Main, true, "1", Allow, {"window-present:http://a.example/p"}},
        {"switch, mode 2", "http://a.example/p", Main, true, "2", Allow, {"window-popup-top:http://a.example/p"}},
        {"switch, mode 3", "http://a.example/p", Main, true, "3", Allow, {"window-popup-bottom:http://a.example/p"}},
        {"switch, unknown mode", "http://a.example/p", Main, true, "7", Allow, {}},
        {"switch, number prefix", "http://a.example/p", Main, true, "1abc", Allow, {"window-present:http://a.example/p"}},
        {"switch, new window", "http://a.example/p", NewWin, true, "0", Allow, {"window-push:http://a.example/p"}},
        {"switch, flagged", "http://short.test.example/a", Main, true, "0", Allow,
         {"window-push:http://short.test.example/a"}},
        {"switch, parameter link", "http://a.example/s?QEXSetTitle=T", Main, true, "0", Cancel,
         {"window-push:http://a.example/s?QEXSetTitle=T", "params:http://a.example/s|popup=|title=T|head=|more=|drag="}},
        // The decision rules a–g, each before the next.
        {"bridge word", "http://a.example/?zqbridge:x&tel:1", Main, false, "0", Cancel, {}},
        {"phone in query", "http://a.example/call?n=tel:123&itms", Main, false, "0", Cancel,
         {"hidden:http://a.example/call?n=tel:123&itms"}},
        {"enterprise install", "http://a.example/?u=itms-services://x", Main, false, "0", Cancel, {}},
        {"about blank in address", "http://a.example/?about:blank&itms", Main, false, "0", Cancel, {}},
        {"store link in query", "http://a.example/go?itms-apps://x/app/id123?mt=8&QEXSetTitle=t", Main, false, "0",
         Cancel, {"stop", "store:123"}},
        {"store link without item", "http://a.example/?to=itms", Main, false, "0", Cancel, {"stop"}},
        {"parameter link", "http://a.example/shop?QEXSetHeadBar=0&QEXSetTitle=Abc", Main, false, "0", Cancel,
         {"params:http://a.example/shop|popup=|title=Abc|head=0|more=|drag="}},
        {"ordinary link", "http://a.example/page?x=1", Main, false, "0", Allow, {}},
    };
    for (const Row& row : rows) {
        ModernNavigationRequest r = request(row.address, row.target);
        r.animationFirstText = row.animation;
        // Each row gets a fresh state so no row's changes reach the next.
        ModernPolicyPageState state;
        state.isOpenNewWindow = row.openNewWindowSwitch;
        const NavigationOutcome outcome = decideModernNavigation(r, state);
        EXPECT_EQ(outcome.decision, row.decision) << row.what;
        EXPECT_EQ(described(outcome), row.effects) << row.what;
    }
}

TEST(ModernNavigationPolicy, FlagsAndShareAddress) {
    struct Case {
        const char* address;
        NavigationType type;
        bool backForwardFlag;  // isWkWebViewBackForward afterwards
        bool shareUpdated;
    };
    const Case cases[] = {
        {"http://a.example/p", NavigationType::LinkClicked, true, true},
        {"http://a.example/p", NavigationType::Other, true, true},
        {"http://a.example/p", NavigationType::Reload, true, true},
        {"http://a.example/p", NavigationType::BackForward, false, true},  // no indicator for back/forward
        {"http://a.example/?QEXSetTitle=x", NavigationType::LinkClicked, true, true},  // rule f goes on
        {"http://a.example/?to=itms", NavigationType::LinkClicked, true, true},        // rule e goes on
        {"http://a.example/?zqbridge:x", NavigationType::LinkClicked, true, false},   // rules a–d end it
        {"http://a.example/?tel:1", NavigationType::LinkClicked, true, false},
        {"http://a.example/?about:blank", NavigationType::LinkClicked, true, false},
        {"mailto:x@y.example", NavigationType::LinkClicked, false, false},             // ends before step 7
    };
    for (const Case& c : cases) {
        ModernPolicyPageState state;
        // Both flags start true. isWkWebViewFailLoad is expected false after every case, while the
        // back/forward flag ends false only for BackForward and for the mailto address.
        state.isWkWebViewFailLoad = true;
        state.isWkWebViewBackForward = true;
        const NavigationOutcome outcome = decideModernNavigation(request(c.address, Main, c.type), state);
        EXPECT_FALSE(state.isWkWebViewFailLoad) << c.address;
        EXPECT_EQ(state.isWkWebViewBackForward, c.backForwardFlag) << c.address;
        // shareUrlStr holds either the exact address or nothing at all.
        EXPECT_EQ(outcome.shareUrlStr, c.shareUpdated ? std::optional<std::string>(c.address) : std::nullopt)
            << c.address;
    }
}

TEST(ModernNavigationPolicy, WeChatAuthorisationAsksForLoginOncePerPageAndRewritesEveryTime) {
    const std::string auth =
        "https://open.wx.test.example/connect/oauth2/authorize?appid=wx1&redirect_uri=http://b.example/cb"
        "&response_type=code&scope=snsapi_base";
    // One state serves both calls: weixinJSDK, set by the first call, is why the second asks for
    // no login.
    ModernPolicyPageState state;
    const NavigationOutcome first = decideModernNavigation(request(auth), state);
    EXPECT_EQ(first.decision, Allow);
    EXPECT_EQ(described(first), (std::vector<std::string>{"wxlogin:1,http://access.test.example/back",
                                                          "load:http://b.example/cb/?code=3456&state=STATE"}));
    EXPECT_TRUE(state.weixinJSDK);
    EXPECT_EQ(first.shareUrlStr, auth);

    ModernNavigationRequest again = request(auth);
    again.random32 = [] { return 7u; };
    EXPECT_EQ(described(decideModernNavigation(again, state)),
              (std::vector<std::string>{"load:http://b.example/cb/?code=7&state=STATE"}));

    // Not an authorisation page without the redirect.
    ModernPolicyPageState fresh;
    // The fresh state is used again below with weixinJSDK still false, so the login is asked for
    // there.
    EXPECT_TRUE(described(decideModernNavigation(request("https://open.wx.test.example/other"), fresh)).empty());
    EXPECT_FALSE(fresh.weixinJSDK);
    // Absent access address: the login is still asked for, with an empty one.
    ModernNavigationRequest noAccess = request(auth);
    noAccess.weChatAccessUrl.reset();
    EXPECT_EQ(described(decideModernNavigation(noAccess, fresh)).front(), "wxlogin:1,");
}

TEST(ModernNavigationPolicy, WapMallPaymentStoresTheReturnAddressAndStartsThePayment) {
    const std::string pay =
        "http://shop.example/index.php?g=Wap&m=Weixin&a=pay&from=Store&token=tk1&wecha_id=w9"
        "&single_orderid=O42&price=9.90";
    ModernPolicyPageState state;
    const NavigationOutcome outcome = decideModernNavigation(request(pay), state);
    EXPECT_EQ(outcome.decision, Allow);
    // single_orderid O42 fills four of the five fields and price 9.90 the third.
    EXPECT_EQ(described(outcome), (std::vector<std::string>{"wxpay:O42,O42,9.90,O42,O42"}));
    // The return address uses the wapMall host with m=Store and a=payReturn, copying token,
    // wecha_id and orderid from the query.
    EXPECT_EQ(state.weixinPayretrueUrl,
              "http://mall.test.example/index.php?g=Wap&m=Store&a=payReturn&nohandle=1&token=tk1&wecha_id=w9&orderid=O42");

    // Missing keys and parts without "=" give empty values, never a crash.
    const NavigationOutcome sparse =
        decideModernNavigation(request("http://shop.example/?g=Wap&m=Weixin&a=pay&price"), state);
    EXPECT_EQ(described(sparse), (std::vector<std::string>{"wxpay:,,,,"}));
    EXPECT_EQ(state.weixinPayretrueUrl,
              "http://mall.test.example/index.php?g=Wap&m=&a=payReturn&nohandle=1&token=&wecha_id=&orderid=");
}

TEST(ModernNavigationPolicy, EmptyHostsSwitchTheirRulesOff) {
    ModernNavigationRequest r = request("http://a.example/p");
    // With these hosts, an ordinary link is allowed with no effects.
    r.hosts = PolicyHosts{"", "", "", "", "", "mall.test.example"};
    ModernPolicyPageState state;
    const NavigationOutcome outcome = decideModernNavigation(r, state);
    EXPECT_EQ(outcome.decision, Allow);
    EXPECT_TRUE(outcome.effects.empty());
}

// A tiny engine: runs the policy for a navigation and feeds every in-place
// load back in as the page's own navigation, the way the web view does.
// Returns every effect seen, in order, and the number of policy rounds.
struct Drive {
    // effects and decisions accumulate over every round, in the order they were produced.
    std::vector<std::string> effects;
    std::vector<PolicyDecision> decisions;
    int rounds = 0;
};

// Requests are handled first in, first out. Each LoadInPlace effect comes back as a request of
// type Other aimed at comesBackAs.
static Drive drive(ModernNavigationRequest first, ModernPolicyPageState& state, NavigationTarget comesBackAs) {
    Drive result;
    std::deque<ModernNavigationRequest> queue{std::move(first)};
    // The cap of 50 rounds keeps a policy that kept issuing loads from hanging the test; it would
    // show up as rounds above 2 instead.
    while (!queue.empty() && result.rounds < 50) {
        ModernNavigationRequest next = std::move(queue.front());
        queue.pop_front();
        ++result.rounds;
        const NavigationOutcome outcome = decideModernNavigation(next, state);
        result.decisions.push_back(outcome.decision);
        for (const NavigationEffect& e : outcome.effects) {
            result.effects.push_back(describeNavigationEffect(e));
            // std::get_if picks the LoadInPlace alternative out of the effect variant and yields
            // null for any other.
            if (auto load = std::get_if<navigation_effect::LoadInPlace>(&e)) {
                queue.push_back(request(load->address, comesBackAs, NavigationType::Other));
            }
        }
    }
    return result;
}

TEST(ModernNavigationPolicy, ALoadInPlaceNeverReentersInALoop) {
    struct Case {
        const char* what;
        std::string address;
        NavigationTarget target;
        std::vector<std::string> effects;  // over all rounds
        PolicyDecision lastDecision;
    };
    const Case cases[] = {
        {"new window", "http://a.example/p", NewWin, {"load:http://a.example/p"}, Allow},
        {"flagged in a frame", "http://short.test.example/x", Sub, {}, Allow},
        {"flagged main frame", "http://short.test.example/x", Main, {}, Allow},
        // The page's own navigation meets the other rules once: one parameter
        // page, one payment, one hidden view.
        {"new window parameter link", "http://a.example/s?QEXSetTitle=T", NewWin,
         {"load:http://a.example/s?QEXSetTitle=T", "params:http://a.example/s|popup=|title=T|head=|more=|drag="},
         Cancel},
        {"new window payment", "http://shop.example/?g=Wap&m=Weixin&a=pay&single_orderid=O1&price=1", NewWin,
         {"load:http://shop.example/?g=Wap&m=Weixin&a=pay&single_orderid=O1&price=1", "wxpay:O1,O1,1,O1,O1"}, Allow},
        {"new window phone", "http://a.example/?tel:1", NewWin,
         {"load:http://a.example/?tel:1", "hidden:http://a.example/?tel:1"}, Cancel},
        {"flagged and cancelled", "http://a.example/?u=itms-services://x", NewWin,
         {"load:http://a.example/?u=itms-services://x"}, Cancel},
    };
    // The page's own load comes back as the main frame's: the page knows the
    // loads it starts.
    for (NavigationTarget comesBackAs : {Main}) {
        for (const Case& c : cases) {
            ModernPolicyPageState state;
            const Drive d = drive(request(c.address, c.target), state, comesBackAs);
            // At most two rounds are allowed: the request itself plus one in-place load coming
            // back.
            EXPECT_LE(d.rounds, 2) << c.what;
            EXPECT_EQ(d.effects, c.effects) << c.what << (comesBackAs == Main ? " (main)" : " (sub)");
            EXPECT_EQ(d.decisions.back(), c.lastDecision) << c.what;
            // Once the load has come back, no pending in-place load is left in the state.
            EXPECT_FALSE(state.pendingInPlaceLoad) << c.what;
        }
    }
}

TEST(ModernNavigationPolicy, APendingLoadIsForgottenByTheNextFramedNavigation) {
    ModernPolicyPageState state;
    // A new-window request for a flagged address records that address as the pending in-place
    // load.
    decideModernNavigation(request("http://short.test.example/x", NewWin), state);
    ASSERT_EQ(state.pendingInPlaceLoad, "http://short.test.example/x");
    // Another navigation came first: our load was superseded.
    decideModernNavigation(request("http://a.example/other", Main), state);
    EXPECT_FALSE(state.pendingInPlaceLoad);
    // The same address asked for a new window later is a new request and loads in place again.
    const NavigationOutcome later = decideModernNavigation(request("http://short.test.example/x", NewWin), state);
    EXPECT_EQ(described(later), (std::vector<std::string>{"load:http://short.test.example/x"}));
}

TEST(NewWindowMode, FromTheAnimationText) {
    // Empty text gives Push, like "0", and numbers outside 0 to 3 give nullopt. The table above
    // also shows "1abc" read as mode 1.
    EXPECT_EQ(newWindowModeFor("0"), NewWindowMode::Push);
    EXPECT_EQ(newWindowModeFor(""), NewWindowMode::Push);
    EXPECT_EQ(newWindowModeFor("1"), NewWindowMode::Present);
    EXPECT_EQ(newWindowModeFor("2"), NewWindowMode::PopupFromTop);
    EXPECT_EQ(newWindowModeFor("3"), NewWindowMode::PopupFromBottom);
    EXPECT_EQ(newWindowModeFor("4"), std::nullopt);
    EXPECT_EQ(newWindowModeFor("-1"), std::nullopt);
    EXPECT_EQ(popupAnimationType(NewWindowMode::PopupFromTop), 4);
    EXPECT_EQ(popupAnimationType(NewWindowMode::PopupFromBottom), 1);
}

TEST(AddressParts, SchemeAndHost) {
    // The scheme comes back in lower case. Text with no colon, or one starting with a digit, gives
    // an empty scheme.
    EXPECT_EQ(addressScheme("MailTo:x@y"), "mailto");
    EXPECT_EQ(addressScheme("itms-services://x"), "itms-services");
    EXPECT_EQ(addressScheme("no scheme"), "");
    EXPECT_EQ(addressScheme("1abc:x"), "");
    // The host drops the user info and the port but keeps its case. A query right after the host
    // ends it, brackets stay on an IPv6 host, and an address with no "//" has no host.
    EXPECT_EQ(addressHost("http://user:pw@Host.Example:8080/p?q#f"), "Host.Example");
    EXPECT_EQ(addressHost("https://h.example?x=http://other/"), "h.example");
    EXPECT_EQ(addressHost("http://[::1]:80/"), "[::1]");
    EXPECT_EQ(addressHost("mailto:x@y"), "");
    // The scheme test ignores case: "TEL" is handed over.
    EXPECT_FALSE(isSchemeHandedToSystem("file"));
    EXPECT_FALSE(isSchemeHandedToSystem("javascript"));
    EXPECT_TRUE(isSchemeHandedToSystem("TEL"));
}

TEST(ModernResponsePolicy, OnlyTheMainResourceNamesThePage) {
    struct Case {
        const char* address;
        bool mainResource;
        PolicyDecision decision;
        std::optional<std::string> newAddress;
    };
    // Only a main resource with an http or https address sets the current and share address. A
    // tel: or zqbridge: word in the address cancels whether or not the resource is the main one.
    const Case cases[] = {
        {"http://a.example/p", true, Allow, "http://a.example/p"},
        {"https://a.example/p", true, Allow, "https://a.example/p"},
        {"http://a.example/frame", false, Allow, std::nullopt},
        {"about:blank", true, Allow, std::nullopt},
        {"", true, Allow, std::nullopt},
        {"data:text/html,x", true, Allow, std::nullopt},
        {"http://a.example/?tel:1", true, Cancel, "http://a.example/?tel:1"},
        {"http://a.example/?zqbridge:x", false, Cancel, std::nullopt},
    };
    for (const Case& c : cases) {
        // With the third field empty, copy protection never runs. "0" runs it and "1" does not.
        const ResponseOutcome outcome = decideModernResponse({c.address, c.mainResource, std::nullopt});
        EXPECT_EQ(outcome.decision, c.decision) << c.address;
        EXPECT_EQ(outcome.currentAndShareAddress, c.newAddress) << c.address;
        EXPECT_FALSE(outcome.runCopyProtection);
    }
    EXPECT_TRUE(decideModernResponse({"http://a.example/", true, "0"}).runCopyProtection);
    EXPECT_FALSE(decideModernResponse({"http://a.example/", true, "1"}).runCopyProtection);
}

TEST(PendingPageAddresses, OnlyAnAddressTheMainFrameShowsIsTaken) {
    PendingPageAddresses pending;
    // Nothing has been proposed yet, so confirm has nothing to match.
    EXPECT_FALSE(pending.confirm("http://a.example/"));
    pending.propose("http://a.example/page");
    pending.propose("http://ads.example/frame");  // a frame inside the page
    EXPECT_FALSE(pending.confirm("http://a.example/other"));
    EXPECT_FALSE(pending.confirm(""));
    EXPECT_TRUE(pending.confirm("http://a.example/page"));
    // Confirming one address also drops every other pending entry, the frame's included.
    EXPECT_TRUE(pending.empty()) << "the frame's address goes with the confirmed one";
    EXPECT_FALSE(pending.confirm("http://ads.example/frame"));

    // Only the latest few are kept.
    for (size_t i = 0; i <= PendingPageAddresses::kKept; ++i) pending.propose("http://f.example/" + std::to_string(i));
    EXPECT_FALSE(pending.confirm("http://f.example/0"));
    EXPECT_TRUE(pending.confirm("http://f.example/" + std::to_string(PendingPageAddresses::kKept)));
}
