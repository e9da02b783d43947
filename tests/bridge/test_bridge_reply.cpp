/*
 * Checks the builders that turn a callback name and a value into a script calling that function
 * with quoted string arguments, such as cb('hello'). It also checks the six-decimal number text
 * and the JSON whitespace stripping helpers. Each builder returns an empty optional when the name
 * is not a dotted identifier, and a text value that is not UTF-8 goes as the absent marker
 * '(null)'. receivedByPage runs a built script in JavaScriptCore against a page that records its
 * argument, so hostile values are shown to arrive unchanged rather than only compared as strings.
 */
#include "bridge/bridge_reply.h"

#include <gtest/gtest.h>

#include <jsc/jsc.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <limits>

using namespace velmora;

namespace {

// Evaluates a reply script in a real JavaScript engine whose page defines the
// reply function, and returns what the function received, or nothing when the
// script did not run cleanly.
std::optional<std::string> receivedByPage(const std::string& script) {
    // A fresh context per call, so nothing left by an earlier script affects the next check.
    JSCContext* context = jsc_context_new();
    // Both cb and app.bridge.done point at the same recorder, matching the two names the tests
    // call.
    JSCValue* setup = jsc_context_evaluate(context,
                                           "var received = null; var app = {bridge: {}};"
                                           "function cb(v) { received = v; }"
                                           "app.bridge.done = cb;",
                                           -1);
    g_object_unref(setup);
    // The explicit length passes every byte of the script, not only the bytes up to a first NUL.
    JSCValue* result = jsc_context_evaluate(context, script.c_str(), static_cast<gssize>(script.size()));
    g_object_unref(result);
    std::optional<std::string> got;
    // Any thrown error leaves the result empty, such as a syntax error from an escape that broke
    // out of the literal.
    if (!jsc_context_get_exception(context)) {
        JSCValue* value = jsc_context_get_value(context, "received");
        // If the script never called the function, received stays null and the result is empty
        // too.
        if (jsc_value_is_string(value)) {
            char* text = jsc_value_to_string(value);
            got = text;
            g_free(text);
        }
        g_object_unref(value);
    }
    g_object_unref(context);
    return got;
}

}  // namespace

TEST(BridgeReply, BenignValuesAreQuotedAsTheyStand) {
    EXPECT_EQ(textReplyScript("cb", std::string("hello")), "cb('hello')");
    EXPECT_EQ(textReplyScript("app.bridge.done", std::string("a b,c;d\"e\t")), "app.bridge.done('a b,c;d\"e\t')");
    EXPECT_EQ(textReplyScript("cb", std::string("{\"gps\":\"true\"}")), "cb('{\"gps\":\"true\"}')");
    EXPECT_EQ(textReplyScript("cb", std::string("网络")), "cb('网络')");
    EXPECT_EQ(textReplyScript("cb", std::string("")), "cb('')");
    // An absent value becomes the literal text (null), so the page receives the same string as it
    // would for the text "(null)".
    EXPECT_EQ(textReplyScript("cb", std::optional<std::string>()), "cb('(null)')");
    EXPECT_EQ(integerReplyScript("cb", 1), "cb('1')");
    EXPECT_EQ(integerReplyScript("cb", 0), "cb('0')");
    EXPECT_EQ(integerReplyScript("cb", -12), "cb('-12')");
    EXPECT_EQ(positionReplyScript("cb", 31.230416, 121.473701), "cb('31.230416','121.473701')");
    // Coordinates always carry six decimals, zero included, and each goes as its own quoted
    // argument.
    EXPECT_EQ(positionReplyScript("cb", -33.5, 0), "cb('-33.500000','0.000000')");
}

TEST(BridgeReply, HostileValuesStayInsideTheLiteral) {
    const std::string hostile[] = {
        "it's",
        "back\\slash",
        "line\nbreak",
        "carriage\rreturn",
        "sep\xE2\x80\xA8" "arator",
        "para\xE2\x80\xA9graph",
        "</script><script>alert(1)</script>",
        "');alert(1);//",
        "\\');alert(1);//",
        "trailing backslash\\",
        "\xE2\x80",  // a cut sequence: not text
    };
    for (const std::string& value : hostile) {
        std::optional<std::string> script = textReplyScript("cb", value);
        ASSERT_TRUE(script) << value;
        // The raw script is checked as well. "</" could end an enclosing HTML script element, and
        // a raw line break or separator inside a quoted literal is not valid JavaScript source.
        EXPECT_EQ(script->find("</"), std::string::npos) << *script;
        EXPECT_EQ(script->find('\n'), std::string::npos) << *script;
        EXPECT_EQ(script->find("\xE2\x80\xA8"), std::string::npos) << *script;
        // The cut sequence is not UTF-8, so it is sent as absent and cannot round-trip; the
        // expectations below cover it.
        if (value == "\xE2\x80") continue;  // below
        // Round trip through a real engine: the page must receive exactly the original bytes.
        EXPECT_EQ(receivedByPage(*script), value) << *script;
    }
    // Bytes that are not UTF-8 are no text: the web view would drop the
    // whole script, so the value goes as absent.
    EXPECT_EQ(textReplyScript("cb", std::string("\xE2\x80")), "cb('(null)')");
    EXPECT_EQ(textReplyScript("cb", std::string("ok\xff")), "cb('(null)')");
    // Only the slash after "<" is escaped, while the quote in the next case gets a backslash.
    EXPECT_EQ(textReplyScript("cb", std::string("</script>")), "cb('<\\/script>')");
    EXPECT_EQ(textReplyScript("cb", std::string("a'b")), "cb('a\\'b')");
}

// Whether a value is text is judged as GLib judges UTF-8, but a NUL is text
// (U+0000), wherever the doubtful bytes stand in a long plain stretch.
TEST(BridgeReply, ValuesThatAreNotUtf8GoAsAbsentWhereverTheBytesStand) {
    const std::string pieces[] = {
        std::string(1, '\0'), "\xff", "\xE2\x80", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
        "\xE4" "a" "\xB8\xAD", "\x80", "中", "\xF0\x9F\x98\x80", "\xE2\x80\xA8", "é",
    };
    for (const std::string& piece : pieces) {
        // Placing the piece after 0 to 19 plain bytes moves it across every alignment a chunked
        // scanner could use.
        for (size_t before = 0; before < 20; ++before) {
            for (size_t after : {size_t{0}, size_t{3}, size_t{9}}) {
                const std::string value = std::string(before, 'a') + piece + std::string(after, 'z');
                std::string withoutNul = value;
                // g_utf8_validate rejects an embedded NUL when given a length, so NUL is swapped
                // for a plain letter before asking it.
                std::replace(withoutNul.begin(), withoutNul.end(), '\0', 'x');
                const bool text = g_utf8_validate(withoutNul.data(), static_cast<gssize>(withoutNul.size()), nullptr);
                EXPECT_EQ(*textReplyScript("cb", value) == "cb('(null)')", !text)
                    << before << " bytes, then a piece of " << piece.size() << ", then " << after;
            }
        }
    }
}

TEST(BridgeReply, BenignRepliesRunInARealEngine) {
    EXPECT_EQ(receivedByPage(*textReplyScript("app.bridge.done", std::string("value"))), "value");
    EXPECT_EQ(receivedByPage(*textReplyScript("cb", std::optional<std::string>())), "(null)");
    EXPECT_EQ(receivedByPage(*integerReplyScript("cb", 1)), "1");
}

// Names must be dot-separated ASCII identifiers. Anything carrying extra code, a call, an index, a
// space or a non-ASCII letter is refused by all three builders.
TEST(BridgeReply, FunctionNamesThatAreNotIdentifiersAreRefused) {
    const char* refused[] = {"", "cb()", "alert(1);cb", "cb;", "1cb", "a..b", ".cb", "cb.", "a b", "cb\n",
                             "a-b", "cb('x')//", "window['cb']", "函数"};
    for (const char* name : refused) {
        EXPECT_FALSE(textReplyScript(name, std::string("x"))) << name;
        EXPECT_FALSE(integerReplyScript(name, 1)) << name;
        EXPECT_FALSE(positionReplyScript(name, 1, 2)) << name;
    }
    // The view holds an embedded NUL and has a length of four, so a check that stopped at the NUL
    // would wrongly accept "cb".
    EXPECT_FALSE(textReplyScript(std::string_view("cb\0x", 4), std::string("x")));
    for (const char* name : {"cb", "_cb", "$", "a1", "window.app.cb", "$a.$b._c"}) {
        EXPECT_TRUE(textReplyScript(name, std::string("x"))) << name;
    }
}

TEST(BridgeReply, SixDecimalsLikeCFormatting) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0, "0.000000"},          {-0.0, "-0.000000"},        {1.5, "1.500000"},
        {116.403963, "116.403963"}, {0.0000004, "0.000000"},  {0.0000006, "0.000001"},
        {-12.3456789, "-12.345679"}, {1e10, "10000000000.000000"},
    };
    for (const Case& c : cases) {
        char expected[64];
        // snprintf with %f under the test's current locale is the reference, and the fixed texts
        // pin that reference too.
        std::snprintf(expected, sizeof expected, "%f", c.value);
        EXPECT_EQ(sixDecimalText(c.value), expected) << c.text;
        EXPECT_EQ(sixDecimalText(c.value), c.text);
    }
    // Non-finite values follow the lowercase spellings of %f.
    EXPECT_EQ(sixDecimalText(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(sixDecimalText(std::nan("")), "nan");
}

TEST(BridgeReply, PositionsIgnoreTheLocale) {
    const char* old = setlocale(LC_ALL, nullptr);
    // The string returned by setlocale can be overwritten by the next call, so it is copied before
    // the locale changes.
    std::string saved = old ? old : "C";
    // Under this locale %f would write a decimal comma. The test is skipped where the locale is
    // not installed.
    if (!setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 not generated";
    std::optional<std::string> script = positionReplyScript("cb", 31.25, 121.5);
    // The locale is restored before asserting, so a failing expectation does not leave later tests
    // in the German locale.
    setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(script, "cb('31.250000','121.500000')");
}

TEST(BridgeReply, JsonStripping) {
    const std::string pretty = "{\n  \"name\" : \"iPhone 6 Plus\",\r\n  \"gps\" : \"true\"\n}";
    // strippedJson drops spaces and line feeds everywhere, inside string values too ("iPhone 6
    // Plus" becomes "iPhone6Plus"), but it keeps the carriage return.
    EXPECT_EQ(strippedJson(pretty), "{\"name\":\"iPhone6Plus\",\r\"gps\":\"true\"}");
    // The WithReturns variant also drops carriage returns.
    EXPECT_EQ(strippedJsonWithReturns(pretty), "{\"name\":\"iPhone6Plus\",\"gps\":\"true\"}");
    // Leading and trailing whitespace is trimmed, then the same stripping applies.
    EXPECT_EQ(trimmedAndStrippedJson("\t \r\n" + pretty + "\n\t"), "{\"name\":\"iPhone6Plus\",\"gps\":\"true\"}");
    // Tabs are trimmed at the ends only, never removed inside.
    EXPECT_EQ(trimmedAndStrippedJson("\t[\"a\tb\"]\t"), "[\"a\tb\"]");
    EXPECT_EQ(strippedJsonWithReturns("\t[\"a\tb\"]\t"), "\t[\"a\tb\"]\t");
    // Unicode spaces at the ends are trimmed too (NBSP, ideographic space).
    EXPECT_EQ(trimmedAndStrippedJson("\xC2\xA0[1]\xE3\x80\x80"), "[1]");
    // Input that is only whitespace trims to empty.
    EXPECT_EQ(trimmedAndStrippedJson(" \n "), "");
    EXPECT_EQ(trimmedAndStrippedJson(""), "");
}
