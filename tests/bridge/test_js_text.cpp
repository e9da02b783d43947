#include "bridge/js_text.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace velmora;

TEST(JsText, StringLiterals) {
    struct Case {
        std::string text;
        std::string literal;
    };
    const Case cases[] = {
        {"", "''"},
        {"plain text 123", "'plain text 123'"},
        {"double \"quotes\" stay", "'double \"quotes\" stay'"},
        {"tab\tstays", "'tab\tstays'"},
        {"中文", "'中文'"},
        {"a'b", "'a\\'b'"},
        {"a\\b", "'a\\\\b'"},
        {"a\nb\rc", "'a\\nb\\rc'"},
        {"a\xE2\x80\xA8" "b\xE2\x80\xA9" "c", "'a\\u2028b\\u2029c'"},
        {"\xE2\x80\xA6", "'\xE2\x80\xA6'"},  // an ellipsis shares the lead bytes and stays
        {"</script>", "'<\\/script>'"},
        {"<b>", "'<b>'"},
        {"<", "'<'"},
        {"<<//", "'<<\\//'"},
        {"\\'", "'\\\\\\''"},
        {std::string("a\0b", 3), "'a\\0b'"},
        {std::string("a\0" "1", 3), "'a\\x001'"},
    };
    for (const Case& c : cases) EXPECT_EQ(jsStringLiteral(c.text), c.literal) << c.text;
}

namespace {

// The literal written one character at a time: the reference that the fast
// writer must match byte for byte.
std::string referenceLiteral(std::string_view text) {
    std::string out = "'";
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\'': out += "\\'"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\0': out += i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9' ? "\\x00" : "\\0"; break;
        case '<':
            out.push_back('<');
            if (i + 1 < text.size() && text[i + 1] == '/') {
                out += "\\/";
                ++i;
            }
            break;
        case '\xE2':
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
    return out;
}

}  // namespace

// Hostile and large texts: every byte value, escapes at and across the
// sixteen- and thirty-two-byte steps of the scan, cut-off sequences at the
// end, and long random texts rich in the bytes that need escapes.
TEST(JsText, LiteralsMatchCharacterByCharacterWriting) {
    std::vector<std::string> texts;
    for (int b = 0; b < 256; ++b) {
        texts.emplace_back(1, static_cast<char>(b));
        texts.push_back("0123456789abcdef" + std::string(1, static_cast<char>(b)) + "/x");
    }
    const std::string tricky[] = {"</", "<", "\xE2", "\xE2\x80", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAA",
                                  "\xE2\xE2\x80\xA8", "<</", "\\'", "\r\n", "''"};
    for (const std::string& t : tricky) {
        for (size_t pad = 0; pad < 72; ++pad) {
            texts.push_back(std::string(pad, 'a') + t);          // ends the text
            texts.push_back(std::string(pad, 'a') + t + "/zz");  // followed by more
        }
    }
    std::mt19937 random(15);
    const char alphabet[] = {'a', 'Z', '0', ' ', '"', '\\', '\'', '\n', '\r', '<', '/', '\xE2', '\x80', '\xA8', '\xA9', '\t'};
    for (size_t size : {size_t{17}, size_t{255}, size_t{4096}, size_t{100 * 1024}}) {
        for (int round = 0; round < 4; ++round) {
            std::string t(size, 'x');
            for (char& c : t) c = alphabet[random() % sizeof alphabet];
            texts.push_back(t);
            std::string bytes(size, 'x');
            for (char& c : bytes) c = static_cast<char>(random() % 256);
            texts.push_back(bytes);
        }
    }
    // One byte that is not plain ASCII (or one that needs an escape) at each
    // offset of a plain text, across the 64-byte turns of the scan.
    for (char odd : {'\0', '\x80', '\xE2', '\'', '<'}) {
        for (size_t at = 0; at < 200; at += 3) {
            std::string t(200, 'q');
            t[at] = odd;
            texts.push_back(t);
        }
    }
    std::string json;
    while (json.size() < 100 * 1024) json += "{\"name\":\"row\",\"value\":12345},";
    texts.push_back(json);
    texts.push_back(json + "</script>" + json);

    for (const std::string& t : texts) {
        ASSERT_EQ(jsStringLiteral(t), referenceLiteral(t)) << "text of " << t.size() << " bytes";
        // Written in place into exactly the room it asks for (the address
        // checker sees a write past it); the same pass tells whether the
        // text was plain ASCII.
        const bool reallyPlain =
            std::all_of(t.begin(), t.end(), [](char c) { return c != '\0' && static_cast<unsigned char>(c) < 0x80; });
        auto room = std::make_unique<char[]>(jsStringLiteralRoom(t.size()));
        bool ascii = !reallyPlain;
        const char* end = writeJsStringLiteral(room.get(), t, ascii);
        ASSERT_EQ(std::string_view(room.get(), static_cast<size_t>(end - room.get())), referenceLiteral(t));
        ASSERT_EQ(ascii, reallyPlain) << "text of " << t.size() << " bytes";
    }
    // The most a text can grow: every byte escaped.
    std::string separators;
    while (separators.size() < 4096) separators += "\xE2\x80\xA8";
    std::string nulDigits;
    while (nulDigits.size() < 4096) nulDigits += std::string("\0" "7", 2);
    for (const std::string& t : {std::string(4096, '\\'), std::string(4096, '\''), std::string(4095, '\n') + "<",
                                 std::string(40, '<') + std::string(4000, '/'), separators, nulDigits,
                                 nulDigits + std::string(1, '\0')}) {
        auto room = std::make_unique<char[]>(jsStringLiteralRoom(t.size()));
        bool ascii = false;
        const char* end = writeJsStringLiteral(room.get(), t, ascii);
        EXPECT_EQ(std::string_view(room.get(), static_cast<size_t>(end - room.get())), referenceLiteral(t));
    }
}

TEST(JsText, DottedIdentifiers) {
    for (const char* ok : {"a", "Z", "_", "$", "cb1", "a.b", "a.b.c", "$x._y.z9", "window.app.reply"}) {
        EXPECT_TRUE(isDottedIdentifier(ok)) << ok;
    }
    for (const char* bad : {"", ".", "a.", ".a", "a..b", "1a", "a.1b", "a b", "a-b", "a()", "a;b", "a[0]", "é",
                            "a\n", "a/b"}) {
        EXPECT_FALSE(isDottedIdentifier(bad)) << bad;
    }
}
