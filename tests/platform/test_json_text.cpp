// The one JSON string writer of the answers built by hand (contacts,
// Bluetooth LE, location samples): the JSON library's own text for every
// corpus value, with or without the spaces, and U+FFFD for bytes that are
// not UTF-8.
#include "platform/json_text.h"
#include "support/hostile_values.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>

using namespace velmora;

namespace {

std::string written(std::string_view text, JsonSpaces spaces = JsonSpaces::Keep) {
    std::string out = "[";
    appendJsonString(out, text, spaces);
    return out;
}

}  // namespace

TEST(JsonText, StringsAreWrittenAsTheJsonLibraryWritesThem) {
    for (const test::HostileValue& value : test::hostileUtf8Values()) {
        SCOPED_TRACE(value.name);
        EXPECT_TRUE(written(value.bytes) == "[" + nlohmann::json(value.bytes).dump());
        std::string spaceless = value.bytes;
        spaceless.erase(std::remove(spaceless.begin(), spaceless.end(), ' '), spaceless.end());
        EXPECT_TRUE(written(value.bytes, JsonSpaces::Drop) == "[" + nlohmann::json(spaceless).dump());
        // What is written reads back as the value.
        auto back = nlohmann::json::parse(written(value.bytes).substr(1), nullptr, false);
        ASSERT_TRUE(back.is_string());
        EXPECT_TRUE(back.get<std::string>() == value.bytes);
    }
}

TEST(JsonText, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    EXPECT_EQ(written("a\xff"), "[\"a\xEF\xBF\xBD\"");
    EXPECT_EQ(written("\xc0\xaf x"), "[\"\xEF\xBF\xBD\xEF\xBF\xBD x\"");
    EXPECT_EQ(written("\xc0\xaf x", JsonSpaces::Drop), "[\"\xEF\xBF\xBD\xEF\xBF\xBDx\"");
    for (const test::HostileValue& value : test::hostileValues()) {
        if (value.validUtf8) continue;
        SCOPED_TRACE(value.name);
        const std::string out = written(value.bytes);
        EXPECT_TRUE(g_utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr));
        EXPECT_TRUE(nlohmann::json::parse(out.substr(1), nullptr, false).is_string());
    }
}
