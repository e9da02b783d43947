#include "bridge/bridge_reply.h"

#include "bridge/js_text.h"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace velmora {
namespace {

bool acceptFunction(std::string_view function) {
    if (isDottedIdentifier(function)) return true;
    const std::string shown(function.substr(0, 80));
    g_warning("bridge: refusing reply to \"%s\": not a script function name", shown.c_str());
    return false;
}

std::string callWith(std::string_view function, std::string_view literals) {
    std::string out;
    out.reserve(function.size() + literals.size() + 2);
    out.append(function);
    out.push_back('(');
    out.append(literals);
    out.push_back(')');
    return out;
}

// The characters that the platform's white-space-and-newline set trims, as
// UTF-8: ASCII blanks and controls 9-13, NEL, NBSP and the Unicode spaces and
// line separators.
size_t whiteSpaceLengthAt(std::string_view t, size_t i) {
    const auto c = static_cast<unsigned char>(t[i]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    auto byte = [&](size_t k) { return i + k < t.size() ? static_cast<unsigned char>(t[i + k]) : 0; };
    if (c == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
    if (c == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) return 3;  // U+1680
    if (c == 0xE2 && byte(1) == 0x80 && ((byte(2) >= 0x80 && byte(2) <= 0x8A) || byte(2) == 0xA8 || byte(2) == 0xA9 ||
                                         byte(2) == 0xAF))
        return 3;  // U+2000-200A, U+2028, U+2029, U+202F
    if (c == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) return 3;  // U+205F
    if (c == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;  // U+3000
    return 0;
}

size_t whiteSpaceLengthBefore(std::string_view t, size_t end) {
    for (size_t n = 1; n <= 3 && n <= end; ++n) {
        if (whiteSpaceLengthAt(t, end - n) == n) return n;
    }
    return 0;
}

// Answers can be large (a contacts list is hundreds of kilobytes, mostly
// indentation), so every byte is copied without a branch and the write
// position only moves past the bytes that stay.
std::string removeChars(std::string_view text, std::string_view chars) {
    bool drop[256] = {};
    for (char c : chars) drop[static_cast<unsigned char>(c)] = true;
    std::string out(text.size(), '\0');
    char* write = out.data();
    for (char c : text) {
        *write = c;
        write += !drop[static_cast<unsigned char>(c)];
    }
    out.resize(static_cast<size_t>(write - out.data()));
    return out;
}

// Whether the bytes are UTF-8 text. A NUL is text (U+0000), written into the
// literal as an escape; only bytes that are not UTF-8 are refused. Answers can be large and are
// mostly ASCII, so ASCII is passed over eight bytes at a time and only the
// stretches of other bytes go to GLib; a character is never split, since the
// bytes of a multi-byte character are all 0x80 or above.
bool isUtf8Text(std::string_view text) {
    const char* p = text.data();
    const size_t n = text.size();
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    size_t i = 0;
    while (i < n) {
        for (std::uint64_t word; i + 8 <= n; i += 8) {
            std::memcpy(&word, p + i, 8);
            // A byte of 0x80 or above ends the plain stretch.
            if ((word & kHighBits) != 0) break;
        }
        while (i < n && static_cast<unsigned char>(p[i]) < 0x80) ++i;
        const size_t start = i;
        while (i < n && static_cast<unsigned char>(p[i]) >= 0x80) ++i;
        if (i > start && !g_utf8_validate(p + start, static_cast<gssize>(i - start), nullptr)) return false;
    }
    return true;
}

}  // namespace

char* ScriptBuffer::room(std::size_t size) {
    length_ = 0;
    if (size > capacity_) {
        bytes_ = std::make_unique_for_overwrite<char[]>(size);
        capacity_ = size;
    }
    return bytes_.get();
}

bool writeTextReplyScript(ScriptBuffer& out, std::string_view function, std::optional<std::string_view> present) {
    out.setLength(0);
    if (!acceptFunction(function)) return false;
    const std::string_view value = present.value_or(kAbsentReplyValue);
    // The literal is written straight into this one buffer, in one pass over
    // the value; the room also fits the absent value written in its place.
    const size_t literalRoom =
        std::max(jsStringLiteralRoom(value.size()), jsStringLiteralRoom(kAbsentReplyValue.size()));
    char* const start = out.room(function.size() + 1 + literalRoom + 1);
    char* w = start;
    std::memcpy(w, function.data(), function.size());
    w += function.size();
    *w++ = '(';
    bool plainAscii = false;
    char* end = writeJsStringLiteral(w, value, plainAscii);
    // The web view reads a script as UTF-8 and drops one that is not, with
    // no word to anyone: bytes that are not text (a vendor library's or a
    // device's) would lose the whole answer. They are no text, so the page
    // is told the value is absent, as for any other missing text. (Most
    // answers are plain ASCII, which the literal's own pass has seen.)
    if (present && !plainAscii && !isUtf8Text(value)) {
        const std::string shown(function.substr(0, 80));
        g_warning("bridge: the answer to \"%s\" is not UTF-8 text; it is sent as absent", shown.c_str());
        end = writeJsStringLiteral(w, kAbsentReplyValue, plainAscii);
    }
    *end++ = ')';
    out.setLength(static_cast<size_t>(end - start));
    return true;
}

std::optional<std::string> textReplyScript(std::string_view function, std::optional<std::string_view> present) {
    ScriptBuffer out;
    if (!writeTextReplyScript(out, function, present)) return std::nullopt;
    return std::string(out.text());
}

std::optional<std::string> integerReplyScript(std::string_view function, long long value) {
    if (!acceptFunction(function)) return std::nullopt;
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    std::string literal = "'";
    literal.append(buf, end);
    literal.push_back('\'');
    return callWith(function, literal);
}

std::optional<std::string> positionReplyScript(std::string_view function, double latitude, double longitude) {
    if (!acceptFunction(function)) return std::nullopt;
    return callWith(function, "'" + sixDecimalText(latitude) + "','" + sixDecimalText(longitude) + "'");
}

std::string sixDecimalText(double value) {
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buf[400];  // the largest double has 309 integer digits
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
    return ec == std::errc() ? std::string(buf, end) : std::string("0.000000");
}

std::string strippedJson(std::string_view json) { return removeChars(json, " \n"); }

std::string strippedJsonWithReturns(std::string_view json) { return removeChars(json, " \r\n"); }

std::string trimmedAndStrippedJson(std::string_view json) {
    size_t begin = 0, end = json.size();
    while (begin < end) {
        size_t n = whiteSpaceLengthAt(json, begin);
        if (n == 0) break;
        begin += n;
    }
    while (end > begin) {
        size_t n = whiteSpaceLengthBefore(json, end);
        if (n == 0 || end - n < begin) break;
        end -= n;
    }
    return strippedJsonWithReturns(json.substr(begin, end - begin));
}

}  // namespace velmora
