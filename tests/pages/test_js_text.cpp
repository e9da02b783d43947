/*
 * Checks two helpers that build JavaScript text. jsStringLiteral wraps text in single quotes and
 * escapes single quotes, backslashes, line breaks, the two Unicode line separators and a slash
 * that follows "<". isDottedIdentifier accepts dot-separated names whose parts start with an ASCII
 * letter, "_" or "$".
 */
#include "pages/js_text.h"

#include <gtest/gtest.h>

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
    };
    for (const Case& c : cases) EXPECT_EQ(jsStringLiteral(c.text), c.literal) << c.text;

    std::string out = "f(";
    // appendJsStringLiteral writes the same literal onto the end of an existing string and leaves
    // the prefix as it was.
    appendJsStringLiteral(out, "x'y");
    EXPECT_EQ(out, "f('x\\'y'");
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
