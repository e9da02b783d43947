#include "pages/js_text.h"

namespace velmora {

void appendJsStringLiteral(std::string& out, std::string_view text) {
    out.reserve(out.size() + text.size() + 2);
    out.push_back('\'');
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\'': out += "\\'"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '<':
            out.push_back('<');
            if (i + 1 < text.size() && text[i + 1] == '/') {
                out += "\\/";
                ++i;
            }
            break;
        case '\xE2':
            // U+2028 and U+2029 (E2 80 A8 / E2 80 A9) end a line inside a
            // literal for older script engines.
            if (i + 2 < text.size() && text[i + 1] == '\x80' && (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
                out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
                i += 2;
            } else {
                out.push_back(c);
            }
            break;
        default: out.push_back(c); break;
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
