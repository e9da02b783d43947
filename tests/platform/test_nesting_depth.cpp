// Every reader of outside JSON (server replies, WeChat replies, push payloads,
// the files the app keeps or is given, the page's image list) against lists
// and objects nested 150,000 deep, at the depth bound and one past it: the
// process stays alive, a value at the bound is read, and anything deeper takes
// the reader's path for bad JSON, with one log line. And the bounded excerpt
// that log lines quote outside values through.
#include "app/wechat_replies.h"
#include "pages/images/image_browser_model.h"
#include "platform/bundle_info.h"
#include "platform/json_text.h"
#include "platform/localized_strings.h"
#include "platform/log_excerpt.h"
#include "platform/outside_json.h"
#include "platform/user_defaults.h"
#include "plugin/contact_id_map.h"
#include "services/ge_tui_tool.h"
#include "services/push_payloads.h"
#include "services/service_replies.h"

#include "support/hostile_values.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <functional>

using namespace velmora;
using nlohmann::json;

namespace {

constexpr size_t kDeep = 150000;
constexpr const char* kDepthLine = "nested deeper than";

using Shape = test::NestingShape;

http::Response replyOf(std::string body, std::string contentType) {
    http::Response response;
    response.status = 200;
    response.contentType = std::move(contentType);
    response.body = std::move(body);
    return response;
}

std::string percentEncoded(const std::string& text) {
    gchar* escaped = g_uri_escape_string(text.c_str(), nullptr, FALSE);
    std::string out = escaped;
    g_free(escaped);
    return out;
}

// One reader: the text around the nested value (which levels it adds) and
// whether the reader took its success path for the whole text.
struct Reader {
    const char* name;
    std::string before, after;
    size_t levels;  // nesting the text around adds
    std::function<bool(const std::string& text, const test::AppSandbox& sandbox)> accepted;
};

std::vector<Reader> readers() {
    return {
        {"server reply (JSON types)", "", "", 0,
         [](const std::string& text, const test::AppSandbox&) {
             return bool(http::readJsonReply(replyOf(text, "application/json")));
         }},
        {"app record reply", R"({"Table":[{"SignKey":"k1","x":)", "}]}", 3,
         [](const std::string& text, const test::AppSandbox&) {
             const AppRecordReply record = readAppRecordReply(replyOf(text, "text/html"));
             return record.reply.ok && record.signKey == "k1";
         }},
        {"launch advertisement reply", R"({"Table":[{"iconurl":"u","x":)", "}]}", 3,
         [](const std::string& text, const test::AppSandbox&) {
             const LaunchImageReply reply = readLaunchImageReply(replyOf(text, "text/html"));
             return reply.record && reply.record->iconurl() == "u";
         }},
        {"location upload reply", R"({"ok":)", "}", 1,
         [](const std::string& text, const test::AppSandbox&) {
             return bool(http::readJsonReply(replyOf(text, "text/html"), uploadReplyTypes()));
         }},
        {"WeChat reply", R"({"openid":"o","x":)", "}", 1,
         [](const std::string& text, const test::AppSandbox&) {
             const auto reply = readWeChatReply(text);
             return reply && weChatReplyText(*reply, "openid") == "o";
         }},
        {"first push service payload", R"({"Data":[{"NoticeTitle":"t","x":)", "}]}", 3,
         [](const std::string& text, const test::AppSandbox&) {
             return readFirstPushMessage(text).kind == FirstPushMessage::Kind::Message;
         }},
        {"push record list file", R"([{"k":)", "}]", 2,
         [](const std::string& text, const test::AppSandbox& sandbox) {
             const auto file = sandbox.write("records.plist", text);
             return GeTuiTool::loadFromFileUnarchiver(file).size() == 1;
         }},
        {"user defaults file", R"({"kept":"v","x":)", "}", 1,
         [](const std::string& text, const test::AppSandbox& sandbox) {
             const auto file = sandbox.write("own-defaults.json", text);
             UserDefaults defaults(file);
             const bool read = defaults.stringForKey("kept") == "v";
             // A refused file is kept aside, never overwritten by the next save.
             if (!read) {
                 EXPECT_TRUE(std::filesystem::exists(file.string() + ".bad"));
             }
             std::filesystem::remove(file.string() + ".bad");
             return read;
         }},
        {"contact id map file", R"({"next":5,"ids":[],"x":)", "}", 1,
         [](const std::string& text, const test::AppSandbox& sandbox) {
             ContactIdMap map(sandbox.write("contact-ids.json", text));
             return map.numberFor("book", "uid") == 5;  // numbering afresh starts at 1
         }},
        {"Info.json", R"({"CFBundleDisplayName":"Shop","x":)", "}", 1,
         [](const std::string& text, const test::AppSandbox& sandbox) {
             sandbox.writeBundleFile("Info.json", text);
             return BundleInfo::read(sandbox.bundle()).displayName == "Shop";
         }},
        {"strings table", R"({"hello":"Hi","x":)", "}", 1,
         [](const std::string& text, const test::AppSandbox& sandbox) {
             sandbox.writeBundleFile("strings/en.json", text);
             return LocalizedStrings(sandbox.bundle() / "strings", {}).has("hello");
         }},
        {"page image list", R"({"root":[{"title":"t","url":"u","x":)", "}]}", 3,
         [](const std::string& text, const test::AppSandbox&) {
             const JWImgBrowserBase base = readImagePreviewList(text, "u");
             return base.root() && base.root()->size() == 1;
         }},
        {"legacy page image list (percent-encoded)", R"({"root":[{"title":"t","url":"u","x":)", "}]}", 3,
         [](const std::string& text, const test::AppSandbox&) {
             const JWImgBrowserBase base = readImagePreviewList(percentEncoded(text), "u");
             return base.root() && base.root()->size() == 1;
         }},
    };
}

}  // namespace

TEST(NestingDepth, EveryOutsideJsonReaderRefusesDeepNestingAndReadsUpToTheBound) {
    test::AppSandbox sandbox;
    struct Depth {
        const char* name;
        size_t depth;
        Shape shape;
    };
    const Depth depths[] = {
        {"150,000-deep list", kDeep, Shape::List},
        {"150,000-deep object", kDeep, Shape::Object},
        {"list at the bound", kOutsideJsonDepthLimit, Shape::List},
        {"object at the bound", kOutsideJsonDepthLimit, Shape::Object},
        {"list one past the bound", kOutsideJsonDepthLimit + 1, Shape::List},
        {"object one past the bound", kOutsideJsonDepthLimit + 1, Shape::Object},
    };
    for (const Reader& reader : readers()) {
        for (const Depth& d : depths) {
            SCOPED_TRACE(std::string(reader.name) + ", " + d.name);
            const std::string text = reader.before + test::nestedJson(d.depth - reader.levels, d.shape) + reader.after;
            ASSERT_EQ(jsonNestingDepth(text, SIZE_MAX), d.depth);
            test::LogCapture log;
            const bool deeper = d.depth > kOutsideJsonDepthLimit;
            EXPECT_EQ(reader.accepted(text, sandbox), !deeper);
            EXPECT_EQ(log.contains(kDepthLine), deeper);
        }
    }
}

TEST(NestingDepth, TheReaderRefusesBeforeParsingAndLogsWhatItRefused) {
    test::LogCapture log;
    EXPECT_FALSE(parseOutsideJson(test::nestedJson(kDeep, Shape::List), "test reply"));
    ASSERT_EQ(log.count(kDepthLine), 1u);
    EXPECT_TRUE(log.contains("test reply: JSON nested deeper than 256 levels"));

    // Invalid JSON answers nothing, quietly: its readers log it in their words.
    log.clear();
    EXPECT_FALSE(parseOutsideJson("{\"a\":", "test reply"));
    EXPECT_FALSE(parseOutsideJson("", "test reply"));
    EXPECT_EQ(log.count(kDepthLine), 0u);

    // A value at the bound is whole, and every recursive walk of it is safe.
    const auto atBound = parseOutsideJson(test::nestedJson(kOutsideJsonDepthLimit, Shape::Object), "test reply");
    ASSERT_TRUE(atBound);
    const json copy = *atBound;
    EXPECT_EQ(copy, *atBound);
    EXPECT_EQ(copy.dump(), test::nestedJson(kOutsideJsonDepthLimit, Shape::Object));
}

TEST(NestingDepth, DepthIsCountedOutsideStringsOnly) {
    const struct {
        const char* text;
        size_t depth;
    } cases[] = {
        {"", 0},
        {"1", 0},
        {"[]", 1},
        {"[[],[[]]]", 3},
        {R"({"a":[{"b":{}}]})", 4},
        {R"(["[[[[", "{{{{"])", 1},
        {R"(["\"[[[", "\\", [2]])", 2},  // an escaped quote does not end the string
        {R"("\\"[[)", 2},                   // an escaped backslash does
        {"]]]][[", 2},                       // never below zero
        {"[[[", 3},                          // unclosed still counts
    };
    for (const auto& c : cases) EXPECT_EQ(jsonNestingDepth(c.text, SIZE_MAX), c.depth) << c.text;
    // Counting stops once past the bound asked for.
    EXPECT_EQ(jsonNestingDepth(test::nestedJson(kDeep, Shape::List), 10), 11u);
}

TEST(NestingDepth, LogExcerptsAreBoundedValidAndWordForWordWhenShort) {
    // Short texts stay as they are; invalid bytes become U+FFFD.
    EXPECT_EQ(logExcerpt("reply ok"), "reply ok");
    EXPECT_EQ(logExcerpt(std::string_view("a\xFF" "b", 3)), "a\xEF\xBF\xBD" "b");
    // A long text is cut on a character boundary, its length given.
    std::string long_text;
    for (int i = 0; i < 2000; ++i) long_text += "图";  // three bytes each
    const std::string cut = logExcerpt(long_text);
    EXPECT_LE(cut.size(), kLogExcerptLimit + 32);
    EXPECT_TRUE(g_utf8_validate(cut.data(), static_cast<gssize>(cut.size()), nullptr));
    EXPECT_TRUE(cut.starts_with("图图图"));
    EXPECT_TRUE(cut.ends_with("…(6000 bytes)")) << cut.substr(cut.size() - 30);
    // A page's 300 KB bracket list is one short line.
    const std::string page = test::nestedJson(kDeep, Shape::List) + "$$x";
    EXPECT_LE(logExcerpt(page).size(), kLogExcerptLimit + 32);

    // JSON values are written as the library writes them, up to the limit.
    const json small = json::parse(R"({"a":[1,2.5,"x\"y",null,true,{"b":-3}],"c":"图"})");
    EXPECT_EQ(logExcerpt(small), small.dump());
    // Text that is not UTF-8 is replaced instead of throwing (the QQ login's
    // user information once ended the process here).
    const json badText = {{"nickname", std::string("n\xC3", 2)}, {std::string("k\xFF", 2), 1}};
    EXPECT_THROW((void)badText.dump(), json::type_error);
    EXPECT_EQ(logExcerpt(badText), "{\"k\xEF\xBF\xBD\":1,\"nickname\":\"n\xEF\xBF\xBD\"}");
    // A large value is cut without being written out whole.
    json big = json::array();
    for (int i = 0; i < 100000; ++i) big.push_back({{"lat", "30.123456"}, {"lon", "120.654321"}});
    const std::string bigLine = logExcerpt(big);
    EXPECT_LE(bigLine.size(), kLogExcerptLimit + 8);
    EXPECT_TRUE(bigLine.ends_with("…"));
    EXPECT_EQ(bigLine.substr(0, 40), big.dump().substr(0, 40));
    // A value at the depth bound is written whole.
    const auto atBound = parseOutsideJson(test::nestedJson(kOutsideJsonDepthLimit, Shape::List), "test");
    ASSERT_TRUE(atBound);
    EXPECT_EQ(logExcerpt(*atBound), test::nestedJson(kOutsideJsonDepthLimit, Shape::List));
}

// A NUL is valid UTF-8: the hand-written JSON strings (answers to pages, log
// lines) write it as \u0000 as the library does, also beside bytes that are
// not UTF-8, instead of replacing it.
TEST(JsonTextNul, ANulIsWrittenAsAnEscapeNotReplaced) {
    const std::string withNul("a\0b", 3);
    std::string out;
    appendJsonString(out, withNul);
    EXPECT_EQ(out, json(withNul).dump());
    out.clear();
    appendJsonString(out, std::string("\xFF\0x", 3));
    EXPECT_EQ(out, "\"\xEF\xBF\xBD\\u0000x\"");
    const json keyed = {{std::string("Ish\0hh", 6), "1"}};
    EXPECT_EQ(logExcerpt(keyed), keyed.dump());
}
