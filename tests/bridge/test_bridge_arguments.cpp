/*
 * Tests how the bridge turns a page's command text into fields. splitText cuts at a separator
 * string, and percentDecode decodes one level of %XX escapes and rejects bad escapes or bad UTF-8.
 * splitArguments combines these per ArgumentRule, returning nullopt when decoding fails.
 * switchIsOn reads an on/off text differently for the modern and legacy engines. scriptMessageText
 * turns a script message body into command text, or nullopt for bodies it cannot use.
 */
#include "bridge/bridge_arguments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velmora;
using Fields = std::vector<std::string>;

// Separators are matched from the left without overlapping. So n separators give n+1 pieces, empty
// text gives one empty piece, "a$$$b" gives "a" and "$b", and "$$$$" gives three empty pieces.
// "a[,b]" holds no complete "[,]", so it stays whole.
TEST(BridgeSplit, Separators) {
    struct Case {
        const char* text;
        const char* separator;
        Fields pieces;
    };
    const Case cases[] = {
        {"", ",", {""}},
        {"a", ",", {"a"}},
        {"a,b", ",", {"a", "b"}},
        {",", ",", {"", ""}},
        {"a,,b,", ",", {"a", "", "b", ""}},
        {"a[,]b,c[,]", "[,]", {"a", "b,c", ""}},
        {"a[,b]", "[,]", {"a[,b]"}},
        {"a$$b", "$$", {"a", "b"}},
        {"a$$$b", "$$", {"a", "$b"}},
        {"$$$$", "$$", {"", "", ""}},
        {"1|2|3", "|", {"1", "2", "3"}},
    };
    for (const Case& c : cases) EXPECT_EQ(splitText(c.text, c.separator), c.pieces) << c.text;
}

// Decoding is a single pass, so "%2525" becomes "%25". '+' stays as it is and lower-case hex is
// accepted. A cut escape, non-hex digits, bytes that are not UTF-8 or a cut UTF-8 sequence give
// nullopt.
TEST(BridgeSplit, PercentDecoding) {
    EXPECT_EQ(percentDecode("a%20b%2C%E4%BD%A0"), "a b,你");
    EXPECT_EQ(percentDecode("%2525"), "%25");
    EXPECT_EQ(percentDecode("a+b"), "a+b");
    EXPECT_EQ(percentDecode(""), "");
    EXPECT_EQ(percentDecode("%e4%bd%a0"), "你");
    EXPECT_FALSE(percentDecode("%"));
    EXPECT_FALSE(percentDecode("abc%2"));
    EXPECT_FALSE(percentDecode("%zz"));
    EXPECT_FALSE(percentDecode("%FF%FE"));  // not UTF-8
    EXPECT_FALSE(percentDecode("%E4%BD"));  // cut UTF-8 sequence
}

// The decoding rules decode before they cut, so an encoded "%2C" or "%5B%2C%5D" becomes a
// separator. DecodedBracketed decodes once ("%2520" becomes "%20") and DecodedBracketedTwice
// decodes twice (a space). A bad escape makes the whole result nullopt. CleanedComma drops the
// brackets and quotes of a list, whether the text is encoded or not.
TEST(BridgeSplit, Rules) {
    struct Case {
        ArgumentRule rule;
        const char* text;
        std::optional<Fields> fields;
    };
    const Case cases[] = {
        {ArgumentRule::NotRead, "a,b", Fields{}},
        {ArgumentRule::WholeText, "a,b", Fields{"a,b"}},
        {ArgumentRule::WholeText, "", Fields{""}},
        {ArgumentRule::Comma, "a%2Cb,c", Fields{"a%2Cb", "c"}},
        {ArgumentRule::Bracketed, "a,b[,]c", Fields{"a,b", "c"}},
        {ArgumentRule::DecodedComma, "a%2Cb,c", Fields{"a", "b", "c"}},
        {ArgumentRule::DecodedComma, "a%,b", std::nullopt},
        {ArgumentRule::DecodedBracketed, "a%5B%2C%5Db%2520", Fields{"a", "b%20"}},
        {ArgumentRule::DecodedBracketedTwice, "a%5B%2C%5Db%2520", Fields{"a", "b "}},
        {ArgumentRule::CleanedComma, "%5B%22A%22%2C%22B%22%5D%2Ccb", Fields{"A", "B", "cb"}},
        {ArgumentRule::CleanedComma, "[\"A\",\"B\"],cb", Fields{"A", "B", "cb"}},
        {ArgumentRule::DoubleDollar, "x$$y", Fields{"x", "y"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(splitArguments(c.rule, c.text), c.fields) << c.text << " rule " << static_cast<int>(c.rule);
    }
}

// The legacy engine treats only "0" as off. The modern engine treats "", "abc" and "00" as off
// too, and takes " 1" and "-1" as on.
TEST(BridgeSplit, SwitchReadingsPerEngine) {
    struct Case {
        const char* text;
        bool modern, legacy;
    };
    const Case cases[] = {
        {"0", false, false}, {"1", true, true}, {"2", true, true}, {"", false, true},
        {"abc", false, true}, {"00", false, true}, {" 1", true, true}, {"-1", true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(switchIsOn(WebEngine::Modern, c.text), c.modern) << c.text;
        EXPECT_EQ(switchIsOn(WebEngine::Legacy, c.text), c.legacy) << c.text;
    }
}

// Numbers use the shortest text that reads back the same value: 5.0 gives "5", 0.1 + 0.2 gives
// "0.30000000000000004" and 1e21 gives "1e+21". Booleans give "1" or "0". A default-built body or
// an OtherMessageBody gives nullopt.
TEST(ScriptMessageText, BodiesBecomeTexts) {
    EXPECT_EQ(scriptMessageText(std::string("cb,1")), "cb,1");
    EXPECT_EQ(scriptMessageText(std::string()), "");
    EXPECT_EQ(scriptMessageText(5.0), "5");
    EXPECT_EQ(scriptMessageText(1.5), "1.5");
    EXPECT_EQ(scriptMessageText(-0.25), "-0.25");
    EXPECT_EQ(scriptMessageText(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(scriptMessageText(1e21), "1e+21");
    EXPECT_EQ(scriptMessageText(true), "1");
    EXPECT_EQ(scriptMessageText(false), "0");
    EXPECT_EQ(scriptMessageText(OtherMessageBody{}), std::nullopt);
    EXPECT_EQ(scriptMessageText(ScriptMessageBody{}), std::nullopt);
}
