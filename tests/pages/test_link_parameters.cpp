#include "pages/link_parameters.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(LinkParameters, DetectsAnyOfTheFiveNamesAnywhere) {
    EXPECT_TRUE(containsLinkParameter("http://a.example/shop?QEXSetTitle=x"));
    EXPECT_TRUE(containsLinkParameter("http://a.example/QEXSetPopUp"));
    EXPECT_TRUE(containsLinkParameter("http://a.example/?a=1&xQEXSetDragRefresh"));
    EXPECT_FALSE(containsLinkParameter("http://a.example/?qexsettitle=x"));  // case matters
    EXPECT_FALSE(containsLinkParameter(""));
}

TEST(LinkParameters, ParsesTheQueryAfterTheLastQuestionMark) {
    struct Case {
        const char* address;
        LinkParameters expected;
    };
    const Case cases[] = {
        {"http://a.example/shop?QEXSetHeadBar=0&QEXSetTitle=Abc",
         {"http://a.example/shop", "0", "", "", "", "Abc"}},
        {"http://a.example/p?QEXSetHeadBar=1&QEXSetDragRefresh=0&QEXSetMoreButton=1&QEXSetPopUp=2&QEXSetTitle=T",
         {"http://a.example/p", "1", "0", "1", "2", "T"}},
        // Between the first and the second "=".
        {"http://a.example/p?QEXSetTitle=a=b", {"http://a.example/p", "", "", "", "", "a"}},
        // Values stay percent-encoded.
        {"http://a.example/p?QEXSetTitle=%E4%B8%AD", {"http://a.example/p", "", "", "", "", "%E4%B8%AD"}},
        // A later part replaces an earlier one.
        {"http://a.example/p?QEXSetTitle=one&QEXSetTitle=two", {"http://a.example/p", "", "", "", "", "two"}},
        // A part without "=" has no value.
        {"http://a.example/p?QEXSetTitle=one&QEXSetTitle", {"http://a.example/p", "", "", "", "", ""}},
        // Plain substring test: the name inside a longer key still counts.
        {"http://a.example/p?myQEXSetPopUp=3", {"http://a.example/p", "", "", "", "3", ""}},
        // The page address ends at the first "?", the query starts after the last.
        {"http://a.example/p?x=1?QEXSetHeadBar=0", {"http://a.example/p", "0", "", "", "", ""}},
        // No "?": the whole address is the query and the page address.
        {"http://a.example/QEXSetTitle=abc", {"http://a.example/QEXSetTitle=abc", "", "", "", "", "abc"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseLinkParameters(c.address), c.expected) << c.address;
    }
}

TEST(StoreItemIdentifier, TakesTheLastPieceHoldingIdWithoutIdUpToTheQuery) {
    struct Case {
        const char* address;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"itms-apps://itunes.apple.com/cn/app/id123456?mt=8", "123456"},
        {"itms-apps://itunes.apple.com/app/idiom-app/id987654321", "987654321"},  // last piece wins
        {"itms-apps://itunes.apple.com/app/id55", "55"},
        {"http://a.example/go?itms-apps://x/app/id42?mt=8", "42"},
        {"itms-apps://itunes.apple.com/app/name", std::nullopt},  // no piece holds "id"
        {"itms-apps://itunes.apple.com/app/id?mt=8", std::nullopt},  // nothing left of it
        {"itms-apps://x/app/Id77", std::nullopt},                     // "id" is case-sensitive
        {"itms-apps://x/app/vid1did2", "v1d2"},                       // every "id" goes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(storeItemIdentifier(c.address), c.expected) << c.address;
    }
}
