/*
 * Tests the legacy engine's navigation policy. fromAddress splits an address into its scheme and
 * host. decideLegacyNavigation combines that request with the page's copy setting and keyboard
 * host to give an allow flag and an ordered list of effects. The link helpers pull page-setting
 * parameters and store item ids out of addresses. PrintTo makes GoogleTest print effect lists
 * readably. effectsAfterTitle strips the prefix up to the title clearing, so each case compares
 * only the effects that depend on the address.
 */
#include "pages/legacy_policy.h"

#include <gtest/gtest.h>

using namespace velmora;
namespace fx = velmora::legacy_effect;

namespace velmora {
// Readable failure messages for effect lists.
void PrintTo(const LegacyEffect& effect, std::ostream* os) {
    // Each alternative is printed by its own branch. The final else is compiled for every
    // remaining alternative and reads parameters.urlStr, so any effect type without that member
    // fails to compile here until it gets a branch.
    std::visit(
        [os](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, fx::EvaluateScript>) *os << "EvaluateScript(" << e.script << ")";
            else if constexpr (std::is_same_v<T, fx::ClearCustomTitle>) *os << "ClearCustomTitle";
            else if constexpr (std::is_same_v<T, fx::UpdateAddresses>) *os << "UpdateAddresses(" << e.address << ")";
            else if constexpr (std::is_same_v<T, fx::ShowSecureKeyboard>) *os << "ShowSecureKeyboard(" << e.address << ")";
            else if constexpr (std::is_same_v<T, fx::RunBridgeCommand>)
                *os << "RunBridgeCommand(" << e.call.name << ", " << e.call.argumentText << ")";
            else if constexpr (std::is_same_v<T, fx::PopTopPage>) *os << "PopTopPage";
            else if constexpr (std::is_same_v<T, fx::ShowImagePreview>)
                *os << "ShowImagePreview(" << e.imageList << ", " << e.currentImage << ")";
            else if constexpr (std::is_same_v<T, fx::StopLoading>) *os << "StopLoading";
            else if constexpr (std::is_same_v<T, fx::OpenStoreSheet>) *os << "OpenStoreSheet(" << e.itemId << ")";
            else *os << "OpenLinkParameterPage(" << e.parameters.urlStr << ")";
        },
        effect);
}
}  // namespace velmora

namespace {

// Copy is allowed ("1") and the keyboard host is set, which is the baseline page for decide(). The
// cases below match this host without regard to letter case.
const LegacyPageState kPage{std::string("1"), "keyboard.bank.example"};

LegacyNavigationDecision decide(const std::string& address, const LegacyPageState& page = kPage) {
    return decideLegacyNavigation(LegacyNavigationRequest::fromAddress(address), page);
}

// The effects after the title is cleared (which every request does).
std::vector<LegacyEffect> effectsAfterTitle(const LegacyNavigationDecision& d) {
    std::vector<LegacyEffect> rest;
    // Collects only the effects after the first ClearCustomTitle. If no title clearing was emitted
    // at all, the EXPECT below fails the case.
    bool seen = false;
    for (const LegacyEffect& e : d.effects) {
        if (seen) rest.push_back(e);
        if (std::holds_alternative<fx::ClearCustomTitle>(e)) seen = true;
    }
    EXPECT_TRUE(seen);
    return rest;
}

}  // namespace

// The scheme is lower-cased and the host keeps its case. A bridge address with "%23%23" right
// after the colon has an empty host. Text with no valid scheme keeps the whole address and gets an
// empty scheme.
TEST(LegacyRequest, SchemeAndHost) {
    auto r = LegacyNavigationRequest::fromAddress("HTTP://Example.COM/a?b#c");
    EXPECT_EQ(r.scheme, "http");
    EXPECT_EQ(r.host, "Example.COM");
    r = LegacyNavigationRequest::fromAddress("zqbridge:%23%23//GoBack/?");
    EXPECT_EQ(r.scheme, "zqbridge");
    EXPECT_EQ(r.host, "");
    r = LegacyNavigationRequest::fromAddress("itms-apps://itunes.example/app/id123?mt=8");
    EXPECT_EQ(r.scheme, "itms-apps");
    r = LegacyNavigationRequest::fromAddress("zqbridge:zqimg{\"root\":[{\"title\":\"a b\"}]}$$http://x/1.png");
    EXPECT_EQ(r.scheme, "zqbridge");
    r = LegacyNavigationRequest::fromAddress("not an address");
    EXPECT_EQ(r.scheme, "");
    EXPECT_EQ(r.address, "not an address");
}

// The scheme is read by the URI rule (a letter, then letters, digits, "+",
// "-" and "."), lower-cased, for any text a page can navigate to: nothing is
// kept per scheme, so endless made-up schemes cannot grow the process.
TEST(LegacyRequest, SchemeFollowsTheUriRule) {
    // Worked cases: "Web+Cal.v-2" keeps "+", "." and "-" and is lower-cased. "1abc" fails because
    // a scheme must start with a letter. "abc" has no colon. "x:" with nothing after it still
    // yields "x".
    const std::pair<const char*, const char*> cases[] = {
        {"Web+Cal.v-2://x", "web+cal.v-2"}, {"1abc:x", ""}, {":x", ""}, {"abc", ""},
        {"a b:x", ""},  {"x:", "x"},       {"X:%00", "x"}, {"", ""},
    };
    for (const auto& [address, scheme] : cases) {
        EXPECT_EQ(LegacyNavigationRequest::fromAddress(address).scheme, scheme) << address;
    }
    // A thousand distinct made-up schemes are each read back exactly. This exercises reading with
    // no per-scheme table.
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(LegacyNavigationRequest::fromAddress("s" + std::to_string(i) + ":x").scheme, "s" + std::to_string(i));
    }
}

TEST(LegacyPolicy, DecisionsAndEffects) {
    using E = std::vector<LegacyEffect>;
    struct Case {
        std::string address;
        bool allow;
        E effects;
    };
    // A bridge call carries the command name between "//" and "/?", then its argument text.
    // Without "/?", or with a second one, the call is blocked and has no effect. An image tap is
    // split after "zqimg" at "$$" into the list and the current image; three parts yield nothing.
    // A store link stops loading and opens the sheet only when an id can be found.
    const Case cases[] = {
        // Ordinary pages load and become the current and share address,
        // secure ones included.
        {"http://shop.example/a", true, E{fx::UpdateAddresses{"http://shop.example/a"}}},
        {"https://shop.example/a", true, E{fx::UpdateAddresses{"https://shop.example/a"}}},
        // ...but not with a fragment or an escaped percent sign, nor the blank page.
        {"http://shop.example/a#top", true, E{}},
        {"https://shop.example/a%25b", true, E{}},
        {"about:blank", true, E{}},
        {"ftp://files.example/x", true, E{}},
        // Phone links load, even when they look like a bridge call.
        {"tel:10086", true, E{}},
        {"zqbridge:%23%23//GetWifiSsid/?tel:cb", true, E{}},
        // The secure keyboard's host, in any case.
        {"https://KEYBOARD.bank.example/show?x=1", false,
         E{fx::UpdateAddresses{"https://KEYBOARD.bank.example/show?x=1"},
           fx::ShowSecureKeyboard{"https://KEYBOARD.bank.example/show?x=1"}}},
        // Bridge calls.
        {"zqbridge:%23%23//GetWifiSsid/?onSsid", false, E{fx::RunBridgeCommand{{"GetWifiSsid", "onSsid"}}}},
        {"zqbridge:%23%23//GetWifiSsid", false, E{}},
        {"zqbridge:%23%23//A/?b/?c", false, E{}},
        {"zqbridge:%23%23//Share/?t,c,http://s.example/p,i", false,
         E{fx::RunBridgeCommand{{"Share", "t,c,http://s.example/p,i"}}}},
        // QQ chat links pop the top page and load.
        {"mqqwpa://im/chat?chat_type=wpa&uin=1", true, E{fx::PopTopPage{}}},
        // Image preview taps.
        // The tap address holds "http://" but is no page: the current and share
        // addresses stay.
        {"zqbridge:zqimg{\"root\":[]}$$http://img.example/1.png", false,
         E{fx::ShowImagePreview{"{\"root\":[]}", "http://img.example/1.png"}}},
        {"zqbridge:zqimg%7B%7D$$a$$b", false, E{}},
        {"zqbridge:zqimgnothing", false, E{}},
        // Store links.
        {"itms-apps://itunes.example/cn/app/myid-app/id414478124?mt=8", false,
         E{fx::StopLoading{}, fx::OpenStoreSheet{"414478124"}}},
        {"itms-apps://itunes.example/cn/app/x", false, E{fx::StopLoading{}}},
        // Link parameters open a new page; this page stays.
        {"http://shop.example/list?QEXSetTitle=Abc", false,
         E{fx::UpdateAddresses{"http://shop.example/list?QEXSetTitle=Abc"},
           fx::OpenLinkParameterPage{{"http://shop.example/list", {}, {}, {}, {}, "Abc"}}}},
        {"http://shop.example/list?a=1#x?QEXSetHeadBar=0&QEXSetPopUp", false,
         E{fx::OpenLinkParameterPage{{"http://shop.example/list", "0", {}, {}, {}, {}}}}},
    };
    for (const Case& c : cases) {
        LegacyNavigationDecision d = decide(c.address);
        EXPECT_EQ(d.allow, c.allow) << c.address;
        EXPECT_EQ(effectsAfterTitle(d), c.effects) << c.address;
    }
}

// With copy set to "0", two scripts run before the title is cleared, whatever kind of address it
// is. The value is compared as exact text: "1", an absent value and "00" are not "0", so for them
// the title clearing comes first.
TEST(LegacyPolicy, CopyProtectionRunsFirstForEveryRequest) {
    const LegacyPageState noCopy{std::string("0"), "keyboard.bank.example"};
    for (const char* address : {"http://a.example/", "zqbridge:%23%23//GoBack/?", "tel:1", "about:blank"}) {
        LegacyNavigationDecision d = decide(address, noCopy);
        ASSERT_GE(d.effects.size(), 3u) << address;
        EXPECT_EQ(d.effects[0], LegacyEffect(fx::EvaluateScript{std::string(kDisableUserSelectScript)}));
        EXPECT_EQ(d.effects[1], LegacyEffect(fx::EvaluateScript{std::string(kDisableTouchCalloutScript)}));
        EXPECT_EQ(d.effects[2], LegacyEffect(fx::ClearCustomTitle{}));
    }
    for (const std::optional<std::string>& isCopy : {std::optional<std::string>("1"), std::optional<std::string>(),
                                                      std::optional<std::string>("00")}) {
        LegacyNavigationDecision d = decide("http://a.example/", LegacyPageState{isCopy, ""});
        EXPECT_EQ(d.effects.front(), LegacyEffect(fx::ClearCustomTitle{}));
    }
}

// An empty keyboard host matches no address, so an ordinary page still loads. A bridge call with
// nothing after "/?" still runs, with empty argument text.
TEST(LegacyPolicy, NoKeyboardHostMatchesNothing) {
    const LegacyPageState noKeyboard{std::string("1"), ""};
    EXPECT_TRUE(decide("http://a.example/", noKeyboard).allow);
    EXPECT_FALSE(decide("zqbridge:%23%23//GoBack/?", noKeyboard).allow);
    LegacyNavigationDecision d = decide("zqbridge:%23%23//GoBack/?", noKeyboard);
    EXPECT_EQ(effectsAfterTitle(d), (std::vector<LegacyEffect>{fx::RunBridgeCommand{{"GoBack", ""}}}));
}

TEST(LegacyLinks, LinkParametersParsing) {
    struct Case {
        const char* address;
        LinkParameters expected;
    };
    // The fields after the page address are head bar, drag refresh, more button, pop-up and title.
    // "QEXSetTitle=a=b" keeps "a", the text between the first and the second "=". A repeated name
    // keeps its last value. "xQEXSetHeadBarQEXSetTitle=7" sets both fields to "7", because names
    // are found as substrings of a part.
    const Case cases[] = {
        {"http://s.example/shop?QEXSetHeadBar=0&QEXSetTitle=Abc", {"http://s.example/shop", "0", "", "", "", "Abc"}},
        {"http://s.example/shop?QEXSetTitle=a=b", {"http://s.example/shop", "", "", "", "", "a"}},
        {"http://s.example/shop?QEXSetTitle=a&QEXSetTitle=b", {"http://s.example/shop", "", "", "", "", "b"}},
        {"http://s.example/shop?QEXSetTitle=a&QEXSetTitle", {"http://s.example/shop", "", "", "", "", ""}},
        {"http://s.example/shop?QEXSetDragRefresh=1&QEXSetMoreButton=0&QEXSetPopUp=2",
         {"http://s.example/shop", "", "1", "0", "2", ""}},
        {"http://s.example/shop?QEXSetTitle=%E4%BD%A0", {"http://s.example/shop", "", "", "", "", "%E4%BD%A0"}},
        {"http://s.example/a?x=1?QEXSetPopUp=1", {"http://s.example/a", "", "", "", "1", ""}},
        {"http://s.example/QEXSetTitle=T", {"http://s.example/QEXSetTitle=T", "", "", "", "", "T"}},
        {"http://s.example/shop?xQEXSetHeadBarQEXSetTitle=7", {"http://s.example/shop", "7", "", "", "", "7"}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(containsLinkParameter(c.address)) << c.address;
        EXPECT_EQ(parseLinkParameters(c.address), c.expected) << c.address;
    }
    // Lower-case spellings of the names are not detected.
    EXPECT_FALSE(containsLinkParameter("http://s.example/shop?qexsettitle=1"));
}

TEST(LegacyLinks, StoreItemIds) {
    struct Case {
        const char* address;
        std::optional<std::string> id;
    };
    // The id is the piece holding "id" with that "id" removed, up to the query. A bare "id" gives
    // no id. Removing the single "id" in "iidd9" leaves "id9".
    const Case cases[] = {
        {"itms-apps://itunes.example/app/id414478124?mt=8", "414478124"},
        {"itms-apps://itunes.example/cn/app/video-id-app/id123", "123"},
        {"itms-apps://itunes.example/app/id123/other?x=1", "123"},
        {"itms-apps://itunes.example/app/name", std::nullopt},
        {"itms-apps://itunes.example/app/id?mt=8", std::nullopt},
        {"itms-apps://itunes.example/app/iidd9", "id9"},
    };
    for (const Case& c : cases) EXPECT_EQ(storeItemIdentifier(c.address), c.id) << c.address;
}
