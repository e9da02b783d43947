#include "bridge/js_text.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VELMORA_JS_TEXT_AVX2 1
#endif

namespace velmora {
namespace {

// The bytes that may need an escape: the backslash, the single quote, line
// feed, carriage return, NUL (a script's text is handed on as C text in
// places, where a raw NUL would end it), "<" (of "</") and E2 (the lead byte
// of U+2028 and U+2029). Every other byte is copied as it is.
constexpr bool mayNeedEscape(unsigned char c) {
    return c == '\\' || c == '\'' || c == '\n' || c == '\r' || c == 0 || c == '<' || c == 0xE2;
}

// Copies the plain bytes from `p + i` on to `out` and returns the index of
// the first byte that may need an escape, or `n`. Replies can be large (a
// contacts list, a device JSON), so the common run of plain bytes is scanned
// and copied sixteen bytes at a time where the processor allows (sixty-four
// where it has AVX2, below), in one pass over the text. A whole block is
// stored before it is looked at, so the bytes of the block after the
// returned index are written past the copied run too; the caller writes
// over them next. (A block never reaches past the text's end, so they stay
// within the room of the doubled text.) Every byte the scan looks at also goes
// into `notAscii`: non-zero once a byte of 0x80 or above, or a NUL, was seen,
// so that a reply needs no second pass to know its text is ASCII.
size_t copyPlainSse2(const char* p, char* out, size_t i, size_t n, unsigned& notAscii) {
    const size_t from = i;
#if defined(__SSE2__)
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i quote = _mm_set1_epi8('\'');
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    const __m128i less = _mm_set1_epi8('<');
    const __m128i lead = _mm_set1_epi8(static_cast<char>(0xE2));
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (i - from)), v);
        notAscii |= static_cast<unsigned>(_mm_movemask_epi8(v) | _mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
        __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, backslash), _mm_cmpeq_epi8(v, quote));
        hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, lineFeed), _mm_cmpeq_epi8(v, carriageReturn)));
        hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, less), _mm_cmpeq_epi8(v, lead)));
        hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, zero));
        const int mask = _mm_movemask_epi8(hit);
        if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        i += 16;
    }
#endif
    for (; i < n; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        if (c >= 0x80 || c == 0) notAscii = 1;
        if (mayNeedEscape(c)) break;
        out[i - from] = static_cast<char>(c);
    }
    return i;
}

#if VELMORA_JS_TEXT_AVX2
// The same, sixty-four bytes a turn; the rest goes to the one above. Each
// byte is classified by two table lookups, one per half: a bit of the
// low-half table and the same bit of the high-half table are both set only
// for one of the seven bytes (5C, 27, 0A, 0D, 3C, E2, 00).
__attribute__((target("avx2"))) size_t copyPlainAvx2(const char* p, char* out, size_t i, size_t n,
                                                       unsigned& notAscii) {
    // Bits: 1 backslash 5C, 2 quote 27, 4 line feed 0A, 8 carriage return 0D,
    // 16 "<" 3C, 32 lead byte E2, 64 NUL 00.
    const __m256i lowTable = _mm256_setr_epi8(64, 0, 32, 0, 0, 0, 0, 2, 0, 0, 4, 0, 1 | 16, 8, 0, 0,  //
                                              64, 0, 32, 0, 0, 0, 0, 2, 0, 0, 4, 0, 1 | 16, 8, 0, 0);
    const __m256i highTable = _mm256_setr_epi8(4 | 8 | 64, 0, 2, 16, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0,  //
                                               4 | 8 | 64, 0, 2, 16, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i zero = _mm256_setzero_si256();
#define VELMORA_CANDIDATES(v)                                                        \
    _mm256_and_si256(_mm256_shuffle_epi8(lowTable, _mm256_and_si256((v), nibble)), \
                     _mm256_shuffle_epi8(highTable, _mm256_and_si256(_mm256_srli_epi16((v), 4), nibble)))
#define VELMORA_HIT_BITS(hits) (~static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8((hits), zero))))
    const size_t from = i;
    // Two blocks a turn: the loads and lookups of one overlap the other's.
    __m256i seen = zero;  // OR of every byte: its sign bits say 0x80 or above
    __m256i nul = zero;
    while (i + 64 <= n) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + (i - from)), a);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + (i - from) + 32), b);
        seen = _mm256_or_si256(seen, _mm256_or_si256(a, b));
        nul = _mm256_or_si256(nul, _mm256_or_si256(_mm256_cmpeq_epi8(a, zero), _mm256_cmpeq_epi8(b, zero)));
        const __m256i hitsA = VELMORA_CANDIDATES(a);
        const __m256i hitsB = VELMORA_CANDIDATES(b);
        if (!_mm256_testz_si256(_mm256_or_si256(hitsA, hitsB), _mm256_or_si256(hitsA, hitsB))) {
            if (const unsigned mask = VELMORA_HIT_BITS(hitsA)) {
                i += static_cast<size_t>(__builtin_ctz(mask));
            } else {
                i += 32 + static_cast<size_t>(__builtin_ctz(VELMORA_HIT_BITS(hitsB)));
            }
            notAscii |= static_cast<unsigned>(_mm256_movemask_epi8(seen) | _mm256_movemask_epi8(nul));
            return i;
        }
        i += 64;
    }
    notAscii |= static_cast<unsigned>(_mm256_movemask_epi8(seen) | _mm256_movemask_epi8(nul));
    while (i + 32 <= n) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + (i - from)), v);
        notAscii |= static_cast<unsigned>(_mm256_movemask_epi8(v) | _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, zero)));
        if (const unsigned mask = VELMORA_HIT_BITS(VELMORA_CANDIDATES(v))) return i + static_cast<size_t>(__builtin_ctz(mask));
        i += 32;
    }
#undef VELMORA_CANDIDATES
#undef VELMORA_HIT_BITS
    return copyPlainSse2(p, out + (i - from), i, n, notAscii);
}

bool haveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}
#endif

size_t copyPlain(const char* p, char* out, size_t i, size_t n, unsigned& notAscii) {
#if VELMORA_JS_TEXT_AVX2
    if (haveAvx2()) return copyPlainAvx2(p, out, i, n, notAscii);
#endif
    return copyPlainSse2(p, out, i, n, notAscii);
}

}  // namespace

char* writeJsStringLiteral(char* out, std::string_view text, bool& ascii) {
    unsigned notAscii = 0;
    const char* p = text.data();
    const size_t n = text.size();
    char* w = out;
    *w++ = '\'';
    size_t i = 0;
    while (i < n) {
        const size_t special = copyPlain(p, w, i, n, notAscii);
        w += special - i;
        if (special == n) break;
        i = special;
        switch (p[i]) {
        case '\\': *w++ = '\\'; *w++ = '\\'; ++i; break;
        case '\'': *w++ = '\\'; *w++ = '\''; ++i; break;
        case '\n': *w++ = '\\'; *w++ = 'n'; ++i; break;
        case '\r': *w++ = '\\'; *w++ = 'r'; ++i; break;
        case '\0':
            // "\0" is NUL unless a digit follows (then it would read as an
            // octal escape, which strict code refuses): "\x00" there.
            notAscii = 1;
            *w++ = '\\';
            if (i + 1 < n && p[i + 1] >= '0' && p[i + 1] <= '9') {
                std::memcpy(w, "x00", 3);
                w += 3;
            } else {
                *w++ = '0';
            }
            ++i;
            break;
        case '<':
            *w++ = '<';
            if (i + 1 < n && p[i + 1] == '/') {
                *w++ = '\\';
                *w++ = '/';
                i += 2;
            } else {
                ++i;
            }
            break;
        default:
            // E2: U+2028 and U+2029 (E2 80 A8 / E2 80 A9) end a line inside a
            // literal for older script engines; other characters with this
            // lead byte stay.
            notAscii = 1;
            if (i + 2 < n && p[i + 1] == '\x80' && (p[i + 2] == '\xA8' || p[i + 2] == '\xA9')) {
                std::memcpy(w, p[i + 2] == '\xA8' ? "\\u2028" : "\\u2029", 6);
                w += 6;
                i += 3;
            } else {
                *w++ = p[i];
                ++i;
            }
            break;
        }
    }
    *w++ = '\'';
    ascii = notAscii == 0;
    return w;
}

std::string jsStringLiteral(std::string_view text) {
    std::string out(jsStringLiteralRoom(text.size()), '\0');
    bool ascii = false;
    out.resize(static_cast<size_t>(writeJsStringLiteral(out.data(), text, ascii) - out.data()));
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
