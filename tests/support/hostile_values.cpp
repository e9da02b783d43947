/*
 * Loads the hostile-value corpus file once and turns each line into the exact bytes of its value,
 * and builds deeply nested JSON strings. hostileValues parses the file on its first call through a
 * function-local static, so every later caller shares that one vector. hostileUtf8Values copies
 * out the entries whose bytes passed UTF-8 validation at load time. decodeHostileValue handles an
 * optional "*COUNT:" repeat prefix, then unescape expands the backslash escapes. An unreadable
 * file or an undecodable line aborts the process instead of throwing.
 */
#include "support/hostile_values.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#ifndef VELMORA_SOURCE_DIR
// Used when the build passes no source directory; the corpus path is then resolved against the
// working directory.
#define VELMORA_SOURCE_DIR "."
#endif

namespace velmora::test {
namespace {

// g_unichar_to_utf8 writes at most six bytes, so eight is enough, and n is the number written.
// Example: 0xE9 appends two bytes.
void appendCodePoint(std::string& out, unsigned long cp) {
    char buffer[8];
    const int n = g_unichar_to_utf8(static_cast<gunichar>(cp), buffer);
    out.append(buffer, static_cast<size_t>(n));
}

std::string unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (i + 1 >= text.size()) throw std::runtime_error("dangling backslash");
        // i now sits on the escape letter. Each case leaves i on the last character it used, so
        // the loop's ++i moves past the escape.
        const char e = text[++i];
        switch (e) {
            case '\\': out.push_back('\\'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'x': {
                // Both hex digits must exist, at i+1 and i+2.
                if (i + 2 >= text.size()) throw std::runtime_error("short \\x");
                const int hi = g_ascii_xdigit_value(text[i + 1]);
                const int lo = g_ascii_xdigit_value(text[i + 2]);
                if (hi < 0 || lo < 0) throw std::runtime_error("bad \\x");
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                break;
            }
            case 'u': {
                // The search for '}' starts at the 'u', so the digits run from i+2 up to the first
                // closing brace.
                const size_t close = text.find('}', i);
                if (i + 1 >= text.size() || text[i + 1] != '{' || close == std::string::npos)
                    throw std::runtime_error("bad \\u");
                const std::string hex = text.substr(i + 2, close - i - 2);
                appendCodePoint(out, std::strtoul(hex.c_str(), nullptr, 16));
                i = close;
                break;
            }
            default: throw std::runtime_error(std::string("unknown escape \\") + e);
        }
    }
    return out;
}

// The file is read in binary mode so that carriage returns reach the decoder unchanged. Blank
// lines and lines starting with '#' are skipped. The name is everything before the first space and
// the value is everything after it, so a value may itself contain spaces.
std::vector<HostileValue> load() {
    const std::string path = std::string(VELMORA_SOURCE_DIR) + "/tests/fixtures/hostile-values.txt";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read the hostile-value corpus %s\n", path.c_str());
        std::abort();
    }
    std::vector<HostileValue> values;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t space = line.find(' ');
        if (space == std::string::npos) {
            std::fprintf(stderr, "hostile-value line without a value: %s\n", line.c_str());
            std::abort();
        }
        HostileValue value;
        value.name = line.substr(0, space);
        try {
            value.bytes = decodeHostileValue(line.substr(space + 1));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "hostile value %s: %s\n", value.name.c_str(), e.what());
            std::abort();
        }
        // Validity is recorded once here, so hostileUtf8Values can filter without validating
        // again.
        value.validUtf8 = g_utf8_validate(value.bytes.data(), static_cast<gssize>(value.bytes.size()), nullptr);
        values.push_back(std::move(value));
    }
    return values;
}

}  // namespace

// A leading '*' means repeat. Example: "*3:ab" parses 3 (strtol stops at the colon), unescapes
// "ab" and returns "ababab". A count of zero or less, or a missing colon, throws. Without the '*'
// the whole text is unescaped.
std::string decodeHostileValue(const std::string& written) {
    if (!written.empty() && written[0] == '*') {
        const size_t colon = written.find(':');
        if (colon == std::string::npos) throw std::runtime_error("repeat without ':'");
        const long count = std::strtol(written.c_str() + 1, nullptr, 10);
        if (count <= 0) throw std::runtime_error("bad repeat count");
        const std::string unit = unescape(written.substr(colon + 1));
        std::string out;
        out.reserve(unit.size() * static_cast<size_t>(count));
        for (long i = 0; i < count; ++i) out += unit;
        return out;
    }
    return unescape(written);
}

const std::vector<HostileValue>& hostileValues() {
    // Loaded on first use; every later call returns this same vector.
    static const std::vector<HostileValue> values = load();
    return values;
}

std::vector<HostileValue> hostileUtf8Values() {
    std::vector<HostileValue> out;
    for (const auto& v : hostileValues())
        if (v.validUtf8) out.push_back(v);
    return out;
}

// List shape: depth 3 gives "[[[]]]". Object shape: depth 2 gives {"a":{"a":1}}. At depth 0, List
// gives an empty string and Object gives "1".
std::string nestedJson(size_t depth, NestingShape shape) {
    std::string out;
    if (shape == NestingShape::List) {
        out.reserve(2 * depth);
        out.append(depth, '[');
        out.append(depth, ']');
    } else {
        out.reserve(6 * depth + 1);
        for (size_t i = 0; i < depth; ++i) out += "{\"a\":";
        out += '1';
        out.append(depth, '}');
    }
    return out;
}

}  // namespace velmora::test
