/*
 * Text-to-value conversions and small string helpers. The number readers skip leading blanks, read
 * as much of a leading number as they can and give 0 when nothing numeric starts the text; their
 * optional overloads treat absence as 0. The other helpers split text and remove substrings,
 * compare and lower ASCII case, write numbers as JavaScript does, read and write RGB colours,
 * unescape addresses, stamp log dates, and replace bytes that XML text cannot carry.
 */
#include "platform/text_values.h"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>

namespace velmora {
namespace {

// These are the characters C's isspace accepts in the C locale, fixed whatever the process locale
// is.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view skipBlanks(std::string_view t) {
    size_t i = 0;
    while (i < t.size() && isBlank(t[i])) ++i;
    return t.substr(i);
}

// A hexadecimal pair read from its first character for as long as its
// characters are hexadecimal digits ("AZ" reads 10); a pair that does not begin
// with a digit reads 0.
int hexPair(std::string_view pair) {
    int value = 0;
    for (char c : pair) {
        int d = g_ascii_xdigit_value(c);
        if (d < 0) break;
        // Example: "B7" gives 11 * 16 + 7 = 183.
        value = value * 16 + d;
    }
    return value;
}

}  // namespace

double textDoubleValue(std::string_view text) {
    std::string_view t = skipBlanks(text);
    // from_chars takes no leading '+'; handle it here.
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    // Only digits start a number: from_chars would also take "inf" and "nan".
    std::string_view body = (!t.empty() && t.front() == '-') ? t.substr(1) : t;
    if (body.empty() || !((body[0] >= '0' && body[0] <= '9') || body[0] == '.')) return 0;
    double value = 0;
    // Trailing text is ignored: "12abc" gives 12, and "1e5" gives 100000.
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves the value untouched here; the platform saturates.
        return t.front() == '-' ? -HUGE_VAL : HUGE_VAL;
    }
    // Text such as "." alone fails to parse and gives 0.
    if (ec != std::errc()) return 0;
    return value;
}

double textDoubleValue(const std::optional<std::string>& text) { return text ? textDoubleValue(std::string_view(*text)) : 0.0; }

int textIntValue(std::string_view text) {
    std::string_view t = skipBlanks(text);
    bool negative = false;
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    long long value = 0;
    for (char c : t) {
        // Reading stops at the first non-digit, so "42px" gives 42 and "abc" gives 0.
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        // Stopping just past INT_MAX + 1 keeps the long long far from overflow.
        if (value > static_cast<long long>(INT_MAX) + 1) break;
    }
    if (negative) value = -value;
    // Out-of-range values saturate: "3000000000" gives INT_MAX, and "-2147483648" gives exactly
    // INT_MIN.
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

int textIntValue(const std::optional<std::string>& text) { return text ? textIntValue(std::string_view(*text)) : 0; }

bool textBoolValue(std::string_view text) {
    std::string_view t = skipBlanks(text);
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) t.remove_prefix(1);
    while (!t.empty() && t.front() == '0') t.remove_prefix(1);
    if (t.empty()) return false;
    char c = t.front();
    // Only the first significant character decides: "yes", "True" and "9" are true; "no" and "x"
    // are false.
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

bool textContains(std::string_view haystack, std::string_view needle) {
    // An empty needle counts as absent, unlike find, which finds it at 0.
    return !needle.empty() && haystack.find(needle) != std::string_view::npos;
}

std::string textLowerAscii(std::string_view text) {
    std::string out(text);
    // Only ASCII letters change. UTF-8 bytes of other letters stay as they are.
    for (char& c : out) c = g_ascii_tolower(c);
    return out;
}

bool textEqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (g_ascii_tolower(a[i]) != g_ascii_tolower(b[i])) return false;
    }
    return true;
}

std::vector<std::string_view> splitAll(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    // An empty separator gives the whole text as one piece.
    if (separator.empty()) {
        pieces.push_back(text);
        return pieces;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            // Empty pieces are kept: "a,,b" split on "," gives "a", "", "b", and empty text gives
            // one empty piece.
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
}

std::string removeAll(std::string_view text, std::string_view needle) {
    // An empty needle leaves the text unchanged.
    if (needle.empty()) return std::string(text);
    std::string out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(needle, start);
        if (at == std::string_view::npos) {
            out.append(text.substr(start));
            return out;
        }
        out.append(text.substr(start, at - start));
        // Matches are removed left to right without overlap, so removing "aa" from "aaa" leaves
        // "a".
        start = at + needle.size();
    }
}

std::string numberText(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    // This catches -0 as well, which is written as "0".
    if (value == 0) return "0";
    char buf[64];
    // to_chars writes the shortest text that reads back as the same double.
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
    std::string out(buf, ptr);
    // to_chars writes "1e+21"; JavaScript writes "1e+21" too, and "1e-7" for
    // small values, which to_chars also gives. Integers below 1e21 are written
    // in full by JavaScript, while to_chars may pick the exponent form.
    if (std::fabs(value) < 1e21 && std::floor(value) == value) {
        std::snprintf(buf, sizeof buf, "%.0f", value);
        out = buf;
    }
    return out;
}

Rgb colourFromText(std::string_view text) {
    // Trim white space and line breaks at both ends.
    size_t b = 0, e = text.size();
    while (b < e && isBlank(text[b])) ++b;
    while (e > b && isBlank(text[e - 1])) --e;
    std::string t(text.substr(b, e - b));
    for (char& c : t) {
        // Only ASCII letters are raised, so a "0x" prefix matches the "0X" test below.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    // Text that is too short gives a default Rgb, as every failure here does.
    if (t.size() < 6) return {};
    std::string_view v = t;
    // "0X" and "#" are stripped in this order, so "0X#FF8000" is also accepted.
    if (v.substr(0, 2) == "0X") v.remove_prefix(2);
    if (v.substr(0, 1) == "#") v.remove_prefix(1);
    // Exactly six characters must remain, so short forms like "#FFF" are refused.
    if (v.size() != 6) return {};
    // Example: "#FF8000" gives 255/255 = 1.0, 128/255 ≈ 0.502, and 0. A pair that does not start
    // with a hex digit, such as "GG", reads 0.
    return Rgb{hexPair(v.substr(0, 2)) / 255.0, hexPair(v.substr(2, 2)) / 255.0, hexPair(v.substr(4, 2)) / 255.0};
}

Rgb colourFromText(const std::optional<std::string>& text) { return text ? colourFromText(std::string_view(*text)) : Rgb{}; }

std::optional<std::string> unescapedAddress(std::string_view escaped) {
    // Empty input gives an empty string, not nothing.
    if (escaped.empty()) return std::string();
    // GLib returns null for a malformed escape or an escaped NUL. The result is then nothing.
    char* decoded = g_uri_unescape_segment(escaped.data(), escaped.data() + escaped.size(), nullptr);
    if (!decoded) return std::nullopt;
    std::optional<std::string> text;
    // Decoded bytes that are not valid UTF-8 also give nothing.
    if (g_utf8_validate(decoded, -1, nullptr)) text = decoded;
    g_free(decoded);
    return text;
}

std::string cssColour(const Rgb& rgb) {
    // Channels are clamped to 0..1 and rounded, so 0.5 becomes 127.5, which rounds to 128 and is
    // written as "80".
    auto channel = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    // Eight bytes hold '#', six hex digits and the terminator.
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", channel(rgb.red), channel(rgb.green), channel(rgb.blue));
    return buf;
}

std::string logDateText() {
    GDateTime* now = g_date_time_new_now_local();
    // Year-month-day hours:minutes:seconds with the zone offset. A formatting failure gives an
    // empty string.
    gchar* text = g_date_time_format(now, "%Y-%m-%d %H:%M:%S %z");
    std::string out = text ? text : "";
    g_free(text);
    g_date_time_unref(now);
    return out;
}

// Bytes below 0x20 other than tab, LF and CR cannot appear in XML text. Each one becomes U+FFFD,
// and invalid UTF-8 is repaired first.
std::string xmlCarriableText(std::string_view text) {
    const auto forbidden = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 && u != '\t' && u != '\n' && u != '\r';
    };
    const bool utf8 = g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
    // Text that needs no change is returned as it is.
    if (utf8 && std::none_of(text.begin(), text.end(), forbidden)) return std::string(text);
    std::string out;
    if (utf8) {
        out.assign(text);
    } else {
        gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
        out = valid;
        g_free(valid);
    }
    std::string carried;
    carried.reserve(out.size());
    for (char c : out) {
        // Each forbidden byte becomes U+FFFD, three bytes in UTF-8, so the result can grow.
        if (forbidden(c)) carried += "\xEF\xBF\xBD";
        else carried += c;
    }
    return carried;
}

}  // namespace velmora
