/*
 * Checks that a script is exactly one call of a dotted name with literal arguments, and hands back
 * the decoded arguments. checkScriptCall first rejects text that is not UTF-8. A Reader then walks
 * the text once with a single cursor: a dotted name, "(", literals separated by commas, ")" and
 * the end of the text. A helper that fails leaves its reason in fault_, and fail() adds the cursor
 * offset, so each ScriptCallCheck holds either a call or a fault. requireScriptCall turns a fault
 * into an abort that prints the script.
 */
#include "support/script_call_check.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>

namespace velmora::fuzz {
namespace {

bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$'; }
bool isNamePart(char c) { return isNameStart(c) || (c >= '0' && c <= '9'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// True when bytes i to i+2 are E2 80 A8 or E2 80 A9, the UTF-8 forms of U+2028 and U+2029. The
// bound check keeps a sequence cut off at the end of the text from being read past the end.
bool isRawSeparatorAt(std::string_view s, size_t i) {
    return i + 2 < s.size() && s[i] == '\xE2' && s[i + 1] == '\x80' && (s[i + 2] == '\xA8' || s[i + 2] == '\xA9');
}

// Encodes a code point in one to three bytes, enough for the 0xFFFF that four hex digits can
// reach. For example, 0xE9 gives 0xC0|3 = C3, then 0x80|0x29 = A9.
void appendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

class Reader {
public:
    explicit Reader(std::string_view s) : s_(s) {}

    // Follows the grammar in order and stops at the first fault. "f()" gives an empty argument
    // list, and "a.b('x',1)" gives function "a.b" with the arguments "x" and "1".
    ScriptCallCheck run() {
        ScriptCallCheck result;
        ScriptCall call;
        if (!name(call.function)) return fail(result);
        if (!take('(')) return fail(result, "no \"(\" after the function name");
        if (!take(')')) {
            for (;;) {
                std::string argument;
                if (!literal(argument)) return fail(result);
                call.arguments.push_back(std::move(argument));
                if (take(')')) break;
                if (!take(',')) return fail(result, "no \",\" or \")\" after an argument");
            }
        }
        // Anything left over, even one space or a semicolon, rejects the script.
        if (i_ != s_.size()) return fail(result, "text after the call");
        result.call = std::move(call);
        return result;
    }

private:
    // Uses the caller's reason when one is given, else the one the failing helper stored. For
    // "f(1" the cursor stops at 3, and the fault reads: no "," or ")" after an argument at offset
    // 3.
    ScriptCallCheck fail(ScriptCallCheck& r, const char* why = nullptr) {
        r.fault = std::string(why ? why : fault_) + " at offset " + std::to_string(i_);
        return r;
    }
    bool take(char c) {
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    // Each part between dots must start with a letter, "_" or "$", so "a..b", "a." and "1a" all
    // fail. On success the whole dotted text from start to the cursor is copied out.
    bool name(std::string& out) {
        const size_t start = i_;
        for (;;) {
            if (i_ >= s_.size() || !isNameStart(s_[i_])) {
                fault_ = "not a dotted name";
                return false;
            }
            while (i_ < s_.size() && isNamePart(s_[i_])) ++i_;
            if (!take('.')) break;
        }
        out.assign(s_.substr(start, i_ - start));
        return true;
    }
    bool literal(std::string& out) {
        if (i_ >= s_.size()) {
            fault_ = "the script ends inside the argument list";
            return false;
        }
        const char c = s_[i_];
        if (c == '\'' || c == '"') return stringLiteral(out, c);
        // A number is its first character, a digit or "-", plus the run of digits and dots after
        // it. It is kept as written, not converted.
        if (isDigit(c) || c == '-') {
            const size_t start = i_++;
            while (i_ < s_.size() && (isDigit(s_[i_]) || s_[i_] == '.')) ++i_;
            out.assign(s_.substr(start, i_ - start));
            return true;
        }
        fault_ = "an argument that is not a literal";
        return false;
    }
    // Starts on the opening quote and decodes into out up to the matching quote. The other quote
    // character counts as plain text inside.
    bool stringLiteral(std::string& out, char quote) {
        ++i_;
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (c == quote) {
                ++i_;
                return true;
            }
            if (c == '\n' || c == '\r') {
                fault_ = "a raw line break in a string literal";
                return false;
            }
            if (isRawSeparatorAt(s_, i_)) {
                fault_ = "a raw U+2028/U+2029 in a string literal";
                return false;
            }
            if (c == '<' && i_ + 1 < s_.size() && s_[i_ + 1] == '/') {
                fault_ = "a raw \"</\" in a string literal";
                return false;
            }
            if (c != '\\') {
                out.push_back(c);
                ++i_;
                continue;
            }
            // A backslash as the last byte leaves the loop, and the literal is reported as
            // unclosed.
            if (++i_ >= s_.size()) break;
            const char e = s_[i_++];
            switch (e) {
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'v': out.push_back('\v'); break;
            // "\0" stands for a NUL byte only when no digit follows it, because "\01" would be an
            // octal escape.
            case '0':
                if (i_ < s_.size() && isDigit(s_[i_])) {
                    fault_ = "an octal escape";
                    return false;
                }
                out.push_back('\0');
                break;
            case 'x':
            case 'u': {
                const size_t digits = e == 'x' ? 2 : 4;
                unsigned code = 0;
                for (size_t k = 0; k < digits; ++k) {
                    const int h = i_ < s_.size() ? g_ascii_xdigit_value(s_[i_]) : -1;
                    if (h < 0) {
                        fault_ = "a broken \\x or \\u escape";
                        return false;
                    }
                    code = code * 16 + static_cast<unsigned>(h);
                    ++i_;
                }
                appendUtf8(out, code);
                break;
            }
            case '\n':
            case '\r':
                fault_ = "a line continuation in a string literal";
                return false;
            default:
                if (isDigit(e)) {
                    fault_ = "an octal escape";
                    return false;
                }
                // The escaped byte has already been consumed, so the separator check starts one
                // byte back. A backslash before a raw U+2028 or U+2029 counts as a line
                // continuation.
                if (e == '\xE2' && isRawSeparatorAt(s_, i_ - 1)) {
                    fault_ = "a line continuation in a string literal";
                    return false;
                }
                out.push_back(e);  // \\ \' \" \/ and the like stand for themselves
                break;
            }
        }
        fault_ = "an unclosed string literal";
        return false;
    }

    // The text being checked, the cursor (also the offset given in faults), and the reason left by
    // the last helper that failed.
    std::string_view s_;
    size_t i_ = 0;
    const char* fault_ = "";
};

}  // namespace

ScriptCallCheck checkScriptCall(std::string_view script) {
    // The web view reads a script as UTF-8 and drops one that is not.
    if (!g_utf8_validate(script.data(), static_cast<gssize>(script.size()), nullptr)) {
        return {std::nullopt, "the script is not UTF-8 text"};
    }
    return Reader(script).run();
}

// Unwraps the call for targets that treat any malformed script as a finding; the fuzzer keeps the
// input because of the abort.
ScriptCall requireScriptCall(std::string_view script) {
    ScriptCallCheck check = checkScriptCall(script);
    if (!check.call) {
        std::fprintf(stderr, "reply script is not one call with literal arguments: %s\nscript: %.*s\n",
                     check.fault.c_str(), static_cast<int>(script.size()), script.data());
        std::abort();
    }
    return std::move(*check.call);
}

}  // namespace velmora::fuzz
