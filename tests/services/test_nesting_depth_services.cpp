// The Velmora services against replies nested 150,000 deep, at the depth
// bound and one past it, through the real services on a loopback server: the
// process stays alive, a deep reply counts as a failed one (the app record
// keeps the sign key of an earlier launch, the push binding is not marked as
// done) and each is logged in one short line.
#include "services/ge_tui_tool.h"
#include "services/hw_tools.h"

#include "platform/log_excerpt.h"
#include "platform/outside_json.h"
#include "platform/user_defaults.h"

#include "support/hostile_values.h"
#include "support/log_capture.h"
#include "support/loopback_server.h"
#include "support/main_loop.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace std::chrono_literals;
using test::CannedReply;
using test::LoopbackServer;

namespace {

constexpr const char* kAppRecordPath = "/Default.aspx";
constexpr const char* kRegistrationPath = "/rest/portek/1.0/AddDeviceInfo.aspx";
constexpr const char* kBindingPath = "/rest/portek/1.0/EditGetuiUserRelationsInfo.aspx";
constexpr size_t kDeep = 150000;

struct Depth {
    const char* name;
    size_t depth;  // of the whole reply
    bool lists;
};
const Depth kDepths[] = {
    {"150,000-deep list", kDeep, true},
    {"150,000-deep object", kDeep, false},
    {"list at the bound", kOutsideJsonDepthLimit, true},
    {"object at the bound", kOutsideJsonDepthLimit, false},
    {"list one past the bound", kOutsideJsonDepthLimit + 1, true},
    {"object one past the bound", kOutsideJsonDepthLimit + 1, false},
};
std::string nested(const Depth& d, size_t levelsAround) {
    return test::nestedJson(d.depth - levelsAround, d.lists ? test::NestingShape::List : test::NestingShape::Object);
}

bool linesAreShort(const test::LogCapture& log) {
    for (const std::string& line : log.lines()) {
        if (line.size() > 4 * kLogExcerptLimit) return false;
    }
    return true;
}

class NestingDepth : public ::testing::Test {
protected:
    void SetUp() override {
        g_setenv("VELMORA_APP_RECORD_BASE", server.baseUrl().c_str(), TRUE);
        g_setenv("VELMORA_REGISTRATION_BASE", server.baseUrl().c_str(), TRUE);
        sandbox.writeBundleFile("strings.xml",
                                "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<resources>"
                                "<string name=\"appsid\">100</string></resources>");
    }
    void TearDown() override {
        http::resetSession();
        g_unsetenv("VELMORA_APP_RECORD_BASE");
        g_unsetenv("VELMORA_REGISTRATION_BASE");
    }

    test::AppSandbox sandbox;
    LoopbackServer server;
};

}  // namespace

// The reply that once ended the app at every start: {"Table": + 150,000 "["
// … "]" + "}", 300 KB, under the reply limit.
TEST_F(NestingDepth, AppRecordReplyNestedDeepKeepsTheSignKeyOfTheLastLaunch) {
    for (const Depth& d : kDepths) {
        SCOPED_TRACE(d.name);
        // {"Table":[{"SignKey":"k1","x":…}]} when at the bound: read, the key stored.
        const std::string body = R"({"Table":[{"SignKey":"k1","x":)" + nested(d, 3) + "}]}";
        HwTools::UserDefaultsObj("old", "singkey");
        server.reply(kAppRecordPath, CannedReply::html(body));
        test::LogCapture log;
        http::RequestHandle handle = HwTools::shareTools().checkTimeOut();
        ASSERT_TRUE(test::runUntil([&] { return !handle.isPending(); }, 30s));
        const bool deeper = d.depth > kOutsideJsonDepthLimit;
        EXPECT_EQ(HwTools::UserDefaultsObjectForKey("singkey"), nlohmann::json(deeper ? "old" : "k1"));
        EXPECT_EQ(log.contains("nested deeper than"), deeper);
        EXPECT_EQ(log.contains("app record query failed: reply is not a JSON object or array"), deeper);
        EXPECT_TRUE(linesAreShort(log));
    }
    // The reply exactly as reported: a bare deep list under "Table".
    HwTools::UserDefaultsObj("old", "singkey");
    server.reply(kAppRecordPath, CannedReply::html("{\"Table\":" + test::nestedJson(kDeep, test::NestingShape::List) + "}"));
    http::RequestHandle handle = HwTools::shareTools().checkTimeOut();
    ASSERT_TRUE(test::runUntil([&] { return !handle.isPending(); }, 30s));
    EXPECT_EQ(HwTools::UserDefaultsObjectForKey("singkey"), nlohmann::json("old"));
}

TEST_F(NestingDepth, DeviceRegistrationReplyNestedDeepIsLoggedAsAFailureInOneShortLine) {
    for (const Depth& d : kDepths) {
        SCOPED_TRACE(d.name);
        server.reply(kRegistrationPath, CannedReply::json(nested(d, 0)));
        test::LogCapture log;
        http::RequestHandle handle = HwTools::shareTools().installStatistics("ab12");
        ASSERT_TRUE(test::runUntil([&] { return !handle.isPending(); }, 30s));
        const bool deeper = d.depth > kOutsideJsonDepthLimit;
        EXPECT_EQ(log.contains("JSON: reply is not a JSON object or array"), deeper);
        EXPECT_TRUE(linesAreShort(log));
    }
}

TEST_F(NestingDepth, PushBindingReplyNestedDeepIsAFailureAndNotMarkedDone) {
    for (const Depth& d : kDepths) {
        SCOPED_TRACE(d.name);
        server.reply(kBindingPath, CannedReply::json(R"({"code":0,"x":)" + nested(d, 1) + "}"));
        std::optional<http::JsonReply> result;
        test::LogCapture log;
        HwTools::sendPushBinding("cid12345", "u", [&](const http::JsonReply& r) { result = r; });
        ASSERT_TRUE(test::runUntil([&] { return result.has_value(); }, 30s));
        EXPECT_EQ(result->ok, d.depth <= kOutsideJsonDepthLimit);
        if (result->ok) {
            // What the binding logs of a reply it took: the value, bounded.
            EXPECT_LE(logExcerpt(result->value).size(), kLogExcerptLimit + 8);
        }
        EXPECT_TRUE(linesAreShort(log));
    }
}
