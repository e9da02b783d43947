#pragma once
// Readings of configuration and page texts, the way every value of the system
// is turned into a number, a flag or a colour. All locale-independent: "2.5"
// reads 2.5 whatever locale GTK has set.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The decimal number at the start of the text (after leading white space):
// "2.5" → 2.5, "5s" → 5, "abc" → 0, "" → 0.
double textDoubleValue(std::string_view text);
double textDoubleValue(const std::optional<std::string>& text);
// The whole number at the start of the text: "2.9" → 2, "-3x" → -3; the
// result saturates at the int range.
int textIntValue(std::string_view text);
int textIntValue(const std::optional<std::string>& text);
// Yes when, after leading blanks, a sign and zeros, the text begins with
// "Y", "y", "T", "t" or a digit 1 to 9.
bool textBoolValue(std::string_view text);

// Platform rule for "contains": an empty needle is never contained.
bool textContains(std::string_view haystack, std::string_view needle);
// Equal once ASCII letters are folded to lower case (every other byte, NUL
// included, compares as it is): schemes, hosts and header names.
bool textEqualsIgnoringAsciiCase(std::string_view a, std::string_view b);
// The text with ASCII letters folded to lower case, every other byte kept.
std::string textLowerAscii(std::string_view text);
inline bool textStartsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && textEqualsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}
// The value equals `expected` exactly (an absent value equals nothing).
inline bool textIs(const std::optional<std::string>& value, std::string_view expected) {
    return value && *value == expected;
}
// Length-0 test that treats absent as empty.
inline bool textIsEmpty(const std::optional<std::string>& value) { return !value || value->empty(); }

// Splits like the platform's componentsSeparatedByString: n separators give
// n + 1 pieces, empty ones included. An empty separator gives the whole text.
std::vector<std::string_view> splitAll(std::string_view text, std::string_view separator);
// The text with every occurrence of `needle` removed (an empty needle removes nothing).
std::string removeAll(std::string_view text, std::string_view needle);

// An address written with percent escapes, unescaped to UTF-8 text. Nothing
// when an escape is malformed ("%G1", a lone "%"), decodes to a NUL, or the
// bytes are not UTF-8 ("%FF"): such an address names no page.
std::optional<std::string> unescapedAddress(std::string_view escaped);

// The text as XML 1.0 can carry it: bytes that are not UTF-8 and the control
// characters XML leaves out (all below U+0020 but tab, LF and CR) become
// U+FFFD; any other text comes back unchanged.
std::string xmlCarriableText(std::string_view text);

// Shortest decimal text of a number as JavaScript's String(n) writes it for
// ordinary values: 5 → "5", 1.5 → "1.5", -0.25 → "-0.25".
std::string numberText(double value);

struct Rgb {
    double red = 0, green = 0, blue = 0;  // 0…1, always opaque
    bool operator==(const Rgb&) const = default;
};

// The colour text rule: trim, upper-case, drop a leading "0X" then a leading
// "#", six hexadecimal digits give red, green and blue; anything else is black.
Rgb colourFromText(std::string_view text);
Rgb colourFromText(const std::optional<std::string>& text);
// CSS form "#rrggbb" of a colour, for widgets styled through CSS.
std::string cssColour(const Rgb& rgb);

// The local date and time of now for log lines: "2026-12-12 16:30:05 +0000".
std::string logDateText();

}  // namespace velmora
