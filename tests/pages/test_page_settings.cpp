// The decisions behind the page-setting commands and the secondary pages:
// SetGlobal's end state, PopUp badges, the system browser's address, the
// text-size script and the addresses handed to other applications.
#include "pages/settings/page_settings.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(SetGlobalPlan, FieldsGiveTheEndStateAndTheStoredTexts) {
    const std::string page = "http://shop.example/list?cat=2";
    struct Case {
        std::vector<std::string> fields;
        SetGlobalPlan plan;
    };
    const std::vector<Case> cases = {
        // Bar hidden, refresh on, home button off; no colour with five fields.
        {{"0", "1", "", "", "0"}, {false, "NO", true, "YES", "NO", std::nullopt}},
        // #2 a piece of the current address: hidden and at once shown again; "NO" stays stored.
        {{"0", "1", "shop.example", "", "1"}, {true, "NO", true, "YES", "YES", std::nullopt}},
        // #1 "0" and #3 matching: the header goes and comes back.
        {{"1", "0", "", "cat=2", "1"}, {true, "YES", true, "NO", "YES", std::nullopt}},
        {{"1", "0", "", "other", "x"}, {true, "YES", false, "NO", "YES", std::nullopt}},
        // Seven fields: #7 is not there.
        {{"1", "1", "", "", "1", "", ""}, {true, "YES", true, "YES", "YES", std::nullopt}},
        // Eight fields: #7 is the colour; an empty #7 is none.
        {{"1", "1", "", "", "1", "", "", "#FF0000"}, {true, "YES", true, "YES", "YES", std::string("#FF0000")}},
        {{"1", "1", "", "", "1", "", "", ""}, {true, "YES", true, "YES", "YES", std::nullopt}},
    };
    for (const Case& c : cases) {
        auto plan = setGlobalPlan(c.fields, page);
        ASSERT_TRUE(plan) << c.fields.size();
        EXPECT_EQ(*plan, c.plan) << testing::PrintToString(c.fields);
    }
    EXPECT_FALSE(setGlobalPlan({"0", "1", "", ""}, page)) << "four fields do nothing";
}

TEST(PopUpBadges, OneTabOrMatchingListsOnly) {
    using B = std::vector<BadgeSetting>;
    EXPECT_EQ(popUpBadges({"2", "5"}), (B{{2, "5"}}));
    EXPECT_EQ(popUpBadges({"1|3", "7|new"}), (B{{1, "7"}, {3, "new"}}));
    EXPECT_EQ(popUpBadges({"1|3", "7"}), B{}) << "one value for two tabs sets nothing";
    EXPECT_EQ(popUpBadges({"1|3|4", "a|b"}), B{});
    EXPECT_EQ(popUpBadges({"0", ""}), (B{{0, ""}})) << "an empty text is passed on: it removes the badge";
    EXPECT_EQ(popUpBadges({"x", "9"}), (B{{0, "9"}})) << "the integer value of the text";
    // A page-given index outside the tabs sets nothing.
    EXPECT_EQ(popUpBadges({"-1", "9"}), B{});
    EXPECT_EQ(popUpBadges({"-2|1", "a|b"}), (B{{1, "b"}}));
}

TEST(SystemBrowserAddress, EscapesOnceAndOpensOnlyWebAddresses) {
    struct Case {
        const char* text;
        std::optional<std::string> address;
    };
    const std::vector<Case> cases = {
        {"http://a.example/x?q=1&r=2#top", std::string("http://a.example/x?q=1&r=2#top")},
        {"https://a.example/a b", std::string("https://a.example/a%20b")},
        // A valid escape stays as it is: no "%2520".
        {"http://a.example/a%20b", std::string("http://a.example/a%20b")},
        // A "%" that starts no escape is escaped.
        {"http://a.example/100%", std::string("http://a.example/100%25")},
        {"http://a.example/%zz", std::string("http://a.example/%25zz")},
        {"http://a.example/商品", std::string("http://a.example/%E5%95%86%E5%93%81")},
        {"http://a.example/\"<x>\"", std::string("http://a.example/%22%3Cx%3E%22")},
        {"HTTP://A.example/", std::string("HTTP://A.example/")},
        // Not a web address: nothing opens.
        {"file:///etc/passwd", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"weixin://dl/scan", std::nullopt},
        {"a.example/page", std::nullopt},
        {"http://", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(systemBrowserAddress(c.text), c.address) << c.text;
}

TEST(FontSize, ChoicesAndScript) {
    EXPECT_EQ(kFontSizeButtons.size(), kFontSizePercents.size());
    EXPECT_EQ(kFontSizePercents.back(), 150);
    EXPECT_EQ(kFontSizeButtons.back(), "特大号字");
    EXPECT_EQ(fontSizeScript(150), "document.getElementsByTagName('body')[0].style.webkitTextSizeAdjust= '150%';");
}

TEST(HandOff, MarksOfThePushedAndThePopupPages) {
    struct Case {
        std::optional<std::string> url;
        bool secondary;
        bool popup;
    };
    const std::vector<Case> cases = {
        {std::string("http://shop.example/"), false, false},
        {std::string(""), false, false},  // an empty address loads nothing but is not handed off
        {std::nullopt, true, true},
        {std::string("weixin://dl/business"), true, true},
        {std::string("http://a.example/?site=qq&x=1"), true, true},
        {std::string("itms-services://?action=download"), true, true},
        {std::string("http://qq-business-chat.example/chat"), true, false},
        {std::string("http://qq-business-chat-alt.example/chat"), false, true},
        {std::string("http://short-link.example/abc"), true, true},
        {std::string("mqqwpa://im/chat?uin=1"), false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(secondaryPageHandsOff(c.url), c.secondary) << c.url.value_or("(absent)");
        if (c.url) {
            EXPECT_EQ(popupPageHandsOff(*c.url), c.popup) << *c.url;
        }
    }
}
