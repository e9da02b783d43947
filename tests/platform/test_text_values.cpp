/*
 * Pins the text-to-value helpers: numbers read from the start of a string whatever the locale,
 * booleans, substring search, ASCII-only case folding, number text in the shortest form that reads
 * back, and colours from six hex digits. In each table, one row is one input with what every
 * reader must give for it.
 */
#include "platform/text_values.h"

#include <gtest/gtest.h>

#include <clocale>

using namespace velmora;

TEST(TextValues, NumberReadings) {
    struct Case { const char* text; double number; int whole; };
    // Reading stops at the first character that cannot continue a number, so "5s" gives 5. The
    // whole reading truncates toward zero (-3.75 to -3), ignores the exponent ("1e3" gives 1
    // against 1000), and clamps at INT32_MAX; "inf" and "nan" read as 0.
    const Case cases[] = {
        {"2.5", 2.5, 2},   {"5s", 5, 5},      {"  7", 7, 7},     {"abc", 0, 0},     {"", 0, 0},
        {"-3.75x", -3.75, -3}, {"+4", 4, 4},  {".5", 0.5, 0},    {"1e3", 1000, 1},  {"inf", 0, 0},
        {"nan", 0, 0},     {"-", 0, 0},       {"0", 0, 0},       {"99999999999", 99999999999.0, INT32_MAX},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(textDoubleValue(std::string_view(c.text)), c.number) << c.text;
        EXPECT_EQ(textIntValue(std::string_view(c.text)), c.whole) << c.text;
    }
    // An empty optional reads as 0 for both.
    EXPECT_EQ(textDoubleValue(std::optional<std::string>()), 0);
    EXPECT_EQ(textIntValue(std::optional<std::string>()), 0);
}

TEST(TextValues, NumbersIgnoreTheLocale) {
    // A comma-decimal locale must not turn "2.5" into 2 (the locale test needs
    // de_DE.UTF-8, which scripts/install-deps generates).
    const char* old = setlocale(LC_ALL, nullptr);
    // Copies the name, because the string setlocale returns may be overwritten by the next call.
    std::string saved = old ? old : "C";
    if (!setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 not generated";
    EXPECT_DOUBLE_EQ(textDoubleValue(std::string_view("2.5")), 2.5);
    EXPECT_EQ(numberText(1.5), "1.5");
    // Puts the old locale back so that later tests run as before.
    setlocale(LC_ALL, saved.c_str());
}

TEST(TextValues, BoolReadings) {
    struct Case { const char* text; bool value; };
    // The yes and true spellings and any non-zero number, with leading spaces and a sign, are
    // true: "+007" is 7. "-0" is zero, and "x1" starts with neither.
    const Case cases[] = {{"YES", true}, {"yes", true}, {"true", true}, {"T", true}, {"1", true},
                          {"  +007", true}, {"NO", false}, {"0", false}, {"000", false}, {"", false},
                          {"false", false}, {"-0", false}, {"x1", false}};
    for (const Case& c : cases) EXPECT_EQ(textBoolValue(c.text), c.value) << c.text;
}

TEST(TextValues, ContainsNeverMatchesEmptyNeedle) {
    // An empty needle matches nothing, not even empty text.
    EXPECT_FALSE(textContains("https://a", ""));
    EXPECT_FALSE(textContains("", ""));
    EXPECT_TRUE(textContains("https://a", "https"));
    EXPECT_FALSE(textContains("http://a", "https"));
}

TEST(TextValues, AsciiCaseFoldingLeavesOtherBytesAlone) {
    // Schemes, hosts and header names: only A–Z fold; UTF-8 and NUL bytes compare as they are.
    EXPECT_TRUE(textEqualsIgnoringAsciiCase("BLOB:", "blob:"));
    EXPECT_FALSE(textEqualsIgnoringAsciiCase("blob", "blob:"));
    EXPECT_FALSE(textEqualsIgnoringAsciiCase("\xC3\x89", "\xC3\xA9"));  // É and é
    // The strings differ only after the NUL, so length comes from the string rather than from the
    // first NUL byte.
    EXPECT_FALSE(textEqualsIgnoringAsciiCase(std::string("a\0b", 3), std::string("a\0c", 3)));
    EXPECT_TRUE(textStartsWithIgnoringAsciiCase("Data:text/plain,x", "data:"));
    EXPECT_FALSE(textStartsWithIgnoringAsciiCase("dat", "data:"));
    // Unlike textContains, an empty prefix matches, here in empty text.
    EXPECT_TRUE(textStartsWithIgnoringAsciiCase("", ""));
    EXPECT_EQ(textLowerAscii("HTTPS-App.Example"), "https-app.example");
    EXPECT_EQ(textLowerAscii("\xC3\x89T\xC3\x89"), "\xC3\x89t\xC3\x89");
    EXPECT_EQ(textLowerAscii(std::string("A\0B", 3)), std::string("a\0b", 3));
}

TEST(TextValues, NumberTextLikeJavaScript) {
    EXPECT_EQ(numberText(5), "5");
    EXPECT_EQ(numberText(1.5), "1.5");
    EXPECT_EQ(numberText(-0.25), "-0.25");
    // The shortest digits that read back to the same double, 1e20 written out in full, and -0
    // written as "0".
    EXPECT_EQ(numberText(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(numberText(1e20), "100000000000000000000");
    EXPECT_EQ(numberText(-0.0), "0");
}

TEST(TextValues, ColourTextRule) {
    const Rgb orange{1.0, 136 / 255.0, 0};
    struct Case { const char* text; Rgb colour; };
    // Whitespace around the text is dropped, and "#", "0x" or "0x#" may lead, followed by exactly
    // six hex digits; three, five or seven digits, or "#0x", give the zero Rgb{}.
    const Case cases[] = {
        {" #ff8800\n", orange}, {"0xFF8800", orange}, {"0X#FF8800", orange}, {"FF8800", orange},
        {"#0XFF8800", {}},      {"FFF", {}},          {"#FFF", {}},           {"#FF88000", {}},
        {"#ff880", {}},         {"", {}},             {"#AZ0000", {10 / 255.0, 0, 0}},
        {"#GG0000", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(colourFromText(std::string_view(c.text)), c.colour) << c.text;
    EXPECT_EQ(colourFromText(std::optional<std::string>()), Rgb{});
    // Each component goes back to two lowercase hex digits: 136/255 gives 88.
    EXPECT_EQ(cssColour(orange), "#ff8800");
}
