#include "pages/js_text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VELMORA_JS_TEXT_AVX2 1
#endif

#include <cstdint>
#include <cstring>

namespace velmora {
namespace {

// The bytes that may need an escape: the backslash, the single quote, line
// feed, carriage return, "<" (of "</") and E2 (the lead byte of U+2028 and
// U+2029). Every other byte is copied as it is.
constexpr bool mayNeedEscape(unsigned char c) {
    return c == '\\' || c == '\'' || c == '\n' || c == '\r' || c == '<' || c == 0xE2;
}

// The index of the first byte at or after `i` that may need an escape, or
// `n`. Replies can be large (a contacts list, a device JSON), so the common
// run of plain bytes is scanned sixteen bytes at a time where the processor
// allows (thirty-two where it has AVX2, below).
size_t nextCandidateSse2(const char* p, size_t i, size_t n) {
#if defined(__SSE2__)
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i quote = _mm_set1_epi8('\'');
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    const __m128i less = _mm_set1_epi8('<');
    const __m128i lead = _mm_set1_epi8(static_cast<char>(0xE2));
    while (i + 16 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, backslash), _mm_cmpeq_epi8(v, quote));
        hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, lineFeed), _mm_cmpeq_epi8(v, carriageReturn)));
        hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, less), _mm_cmpeq_epi8(v, lead)));
        const int mask = _mm_movemask_epi8(hit);
        if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        i += 16;
    }
#endif
    while (i < n && !mayNeedEscape(static_cast<unsigned char>(p[i]))) ++i;
    return i;
}

#if VELMORA_JS_TEXT_AVX2
// The same scan thirty-two bytes at a time; the rest goes to the one above.
__attribute__((target("avx2"))) size_t nextCandidateAvx2(const char* p, size_t i, size_t n) {
    const __m256i backslash = _mm256_set1_epi8('\\');
    const __m256i quote = _mm256_set1_epi8('\'');
    const __m256i lineFeed = _mm256_set1_epi8('\n');
    const __m256i carriageReturn = _mm256_set1_epi8('\r');
    const __m256i less = _mm256_set1_epi8('<');
    const __m256i lead = _mm256_set1_epi8(static_cast<char>(0xE2));
    while (i + 32 <= n) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        __m256i hit = _mm256_or_si256(_mm256_cmpeq_epi8(v, backslash), _mm256_cmpeq_epi8(v, quote));
        hit = _mm256_or_si256(hit, _mm256_or_si256(_mm256_cmpeq_epi8(v, lineFeed), _mm256_cmpeq_epi8(v, carriageReturn)));
        hit = _mm256_or_si256(hit, _mm256_or_si256(_mm256_cmpeq_epi8(v, less), _mm256_cmpeq_epi8(v, lead)));
        const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(hit));
        if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask));
        i += 32;
    }
    return nextCandidateSse2(p, i, n);
}

bool haveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

size_t nextCandidate(const char* p, size_t i, size_t n) {
#if VELMORA_JS_TEXT_AVX2
    if (haveAvx2()) return nextCandidateAvx2(p, i, n);
#endif
    return nextCandidateSse2(p, i, n);
}

size_t plainAsciiEndWords(const char* p, size_t i, size_t n) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    for (std::uint64_t word; i + 8 <= n; i += 8) {
        std::memcpy(&word, p + i, 8);
        // A byte of 0x80 or above, or a NUL, ends the plain stretch.
        if ((word & kHighBits) != 0 || ((word - kOnes) & ~word & kHighBits) != 0) break;
    }
    while (i < n && static_cast<unsigned char>(p[i]) < 0x80 && p[i] != '\0') ++i;
    return i;
}

#if VELMORA_JS_TEXT_AVX2
__attribute__((target("avx2"))) size_t plainAsciiEndAvx2(const char* p, size_t i, size_t n) {
    const __m256i zero = _mm256_setzero_si256();
    while (i + 32 <= n) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        // The sign bits are the bytes of 0x80 and above.
        if ((_mm256_movemask_epi8(v) | _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, zero))) != 0) break;
        i += 32;
    }
    return plainAsciiEndWords(p, i, n);
}
#endif

}  // namespace

size_t plainAsciiEnd(std::string_view text, size_t from) {
#if VELMORA_JS_TEXT_AVX2
    if (haveAvx2()) return plainAsciiEndAvx2(text.data(), from, text.size());
#endif
    return plainAsciiEndWords(text.data(), from, text.size());
}

void appendJsStringLiteral(std::string& out, std::string_view text) {
    const char* p = text.data();
    const size_t n = text.size();
    // Room for the quotes and a few escapes; a text full of them grows the
    // buffer geometrically like any append.
    out.reserve(out.size() + n + 2 + 16);
    out.push_back('\'');
    size_t i = 0;
    while (i < n) {
        const size_t special = nextCandidate(p, i, n);
        out.append(p + i, special - i);
        if (special == n) break;
        i = special;
        switch (p[i]) {
        case '\\': out.append("\\\\", 2); ++i; break;
        case '\'': out.append("\\'", 2); ++i; break;
        case '\n': out.append("\\n", 2); ++i; break;
        case '\r': out.append("\\r", 2); ++i; break;
        case '<':
            if (i + 1 < n && p[i + 1] == '/') {
                out.append("<\\/", 3);
                i += 2;
            } else {
                out.push_back('<');
                ++i;
            }
            break;
        default:
            // E2: U+2028 and U+2029 (E2 80 A8 / E2 80 A9) end a line inside a
            // literal for older script engines; other characters with this
            // lead byte stay.
            if (i + 2 < n && p[i + 1] == '\x80' && (p[i + 2] == '\xA8' || p[i + 2] == '\xA9')) {
                out.append(p[i + 2] == '\xA8' ? "\\u2028" : "\\u2029", 6);
                i += 3;
            } else {
                out.push_back(p[i]);
                ++i;
            }
            break;
        }
    }
    out.push_back('\'');
}

std::string jsStringLiteral(std::string_view text) {
    std::string out;
    appendJsStringLiteral(out, text);
    return out;
}

bool isDottedIdentifier(std::string_view text) {
    auto isStart = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$'; };
    auto isPart = [&](char c) { return isStart(c) || (c >= '0' && c <= '9'); };
    bool atNameStart = true;
    for (char c : text) {
        if (atNameStart) {
            if (!isStart(c)) return false;
            atNameStart = false;
        } else if (c == '.') {
            atNameStart = true;
        } else if (!isPart(c)) {
            return false;
        }
    }
    return !atNameStart;  // empty text or a trailing dot
}

}  // namespace velmora
