#include "services/hw_tools.h"

#include "config/strings_xml.h"
#include "platform/kept_file.h"
#include "platform/user_defaults.h"
#include "platform/velmora_hosts.h"
#include "platform/web_user_agent.h"

#include "support/loopback_server.h"
#include "support/main_loop.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace velmora;
using namespace std::chrono_literals;
using test::CannedReply;
using test::LoopbackServer;

namespace {

constexpr const char* kAppRecordPath = "/Default.aspx";
constexpr const char* kRegistrationPath = "/rest/portek/1.0/AddDeviceInfo.aspx";
constexpr const char* kBindingPath = "/rest/portek/1.0/EditGetuiUserRelationsInfo.aspx";

std::string stringsXml(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<resources>" + body + "</resources>";
}

nlohmann::json savedDefaults(const test::AppSandbox& sandbox) {
    // What is stored is saved off the main loop: the file once it is written.
    flushKeptFiles();
    std::ifstream in(sandbox.path() / "defaults.json");
    if (!in) return nlohmann::json::object();
    return nlohmann::json::parse(in, nullptr, false);
}

// The app's world with its Velmora services on a loopback server.
class HwToolsNetwork : public ::testing::Test {
protected:
    void SetUp() override {
        g_setenv("VELMORA_APP_RECORD_BASE", server.baseUrl().c_str(), TRUE);
        g_setenv("VELMORA_REGISTRATION_BASE", server.baseUrl().c_str(), TRUE);
        writeConfig("<string name=\"appsid\">100</string>");
    }
    void TearDown() override {
        http::resetSession();
        http::setDefaultTimeout(http::kDefaultTimeout);
        g_unsetenv("VELMORA_APP_RECORD_BASE");
        g_unsetenv("VELMORA_REGISTRATION_BASE");
    }
    void writeConfig(const std::string& body) { sandbox.writeBundleFile("strings.xml", stringsXml(body)); }

    // Runs the app-record query to its end.
    void queryAppRecord() {
        http::RequestHandle handle = HwTools::shareTools().checkTimeOut();
        ASSERT_TRUE(test::runUntil([&] { return !handle.isPending(); }, 15s));
    }

    test::AppSandbox sandbox;
    LoopbackServer server;
};

}  // namespace

// ---------------------------------------------------------------------------
// App record

TEST_F(HwToolsNetwork, AppRecordQueryAsksForTheConfiguredAppWithoutVelmoraHeaders) {
    server.reply(kAppRecordPath, CannedReply::html(R"({"Table":[{"SignKey":"k1"}]})"));
    queryAppRecord();
    ASSERT_EQ(server.requestCount(), 1u);
    auto got = server.lastRequest();
    EXPECT_EQ(got.method, "GET");
    EXPECT_EQ(got.target(), "/Default.aspx?type=app&id=100");
    EXPECT_FALSE(got.hasHeader("Authorization"));
    EXPECT_FALSE(got.hasHeader("Charset"));
    EXPECT_EQ(HwTools::UserDefaultsObjectForKey("singkey"), nlohmann::json("k1"));
    EXPECT_EQ(savedDefaults(sandbox)["singkey"], "k1");
}

TEST_F(HwToolsNetwork, AppRecordRepliesDecideWhetherTheSignKeyIsStoredKeptOrRemoved) {
    enum Outcome { Stored, Kept, Removed };
    struct Case {
        const char* name;
        CannedReply reply;
        Outcome outcome;
    };
    const std::string oneRecord = R"({"Table":[{"SignKey":"k1","id":"5"}],"Table1":[{"pagecount":1}]})";
    Case cases[] = {
        {"one record as text/html", CannedReply::html(oneRecord), Stored},
        {"one record object, not a list", CannedReply::html(R"({"Table":{"SignKey":"k1"}})"), Stored},
        {"records mixed with texts", CannedReply::html(R"({"Table":["x",{"SignKey":"k1"},{"SignKey":"k2"}]})"), Stored},
        {"text/html with charset", CannedReply::with(oneRecord, "text/html; charset=utf-8"), Stored},
        {"the same reply as application/json", CannedReply::json(oneRecord), Kept},
        {"the same reply as text/plain", CannedReply::text(oneRecord), Kept},
        {"an empty Table", CannedReply::html(R"({"Table":[],"Table1":[]})"), Removed},
        {"no Table at all", CannedReply::html(R"({"Other":1})"), Removed},
        {"a first record without SignKey", CannedReply::html(R"({"Table":[{"id":1},{"SignKey":"k2"}]})"), Removed},
        {"a null SignKey", CannedReply::html(R"({"Table":[{"SignKey":null}]})"), Removed},
        {"Table of the wrong kind", CannedReply::html(R"({"Table":"k1"})"), Removed},
        {"a JSON list instead of an object", CannedReply::html(R"([{"SignKey":"k1"}])"), Removed},
        {"an HTML error page", CannedReply::html("<html><body>Runtime Error</body></html>"), Kept},
        {"truncated JSON", CannedReply::html(R"({"Table":[{"SignKey":"k1")"), Kept},
        {"a bare JSON text", CannedReply::html(R"("k1")"), Kept},
        {"an empty body", CannedReply::html(""), Kept},
        {"status 500 with a record", CannedReply::html(oneRecord, 500), Kept},
        {"status 404", CannedReply::html("<html>not found</html>", 404), Kept},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HwTools::UserDefaultsObj("old", "singkey");
        server.reply(kAppRecordPath, c.reply);
        queryAppRecord();
        auto stored = HwTools::UserDefaultsObjectForKey("singkey");
        switch (c.outcome) {
            case Stored: EXPECT_EQ(stored, nlohmann::json("k1")); break;
            case Kept: EXPECT_EQ(stored, nlohmann::json("old")); break;
            case Removed:
                EXPECT_FALSE(stored.has_value());
                EXPECT_FALSE(savedDefaults(sandbox).contains("singkey"));
                break;
        }
    }
}

TEST_F(HwToolsNetwork, AppRecordTransportFailuresKeepTheSignKey) {
    HwTools::UserDefaultsObj("old", "singkey");

    g_setenv("VELMORA_APP_RECORD_BASE", LoopbackServer::closedPortBaseUrl().c_str(), TRUE);
    queryAppRecord();
    EXPECT_EQ(HwTools::UserDefaultsObjectForKey("singkey"), nlohmann::json("old"));

    g_setenv("VELMORA_APP_RECORD_BASE", server.baseUrl().c_str(), TRUE);
    server.reply(kAppRecordPath, CannedReply::html(R"({"Table":[{"SignKey":"k1"}]})").delayedBy(3s));
    http::setDefaultTimeout(200ms);
    queryAppRecord();
    EXPECT_EQ(HwTools::UserDefaultsObjectForKey("singkey"), nlohmann::json("old"));
}

TEST_F(HwToolsNetwork, AppRecordIsNotQueriedWithoutAnAppId) {
    writeConfig("<string name=\"UserAgentType\">1</string>");
    HwTools::UserDefaultsObj("old", "singkey");
    http::RequestHandle handle = HwTools::shareTools().checkTimeOut();
    EXPECT_FALSE(handle.isPending());
    // Fence: a query made would reach the server before the fence's.
    ASSERT_TRUE(test::httpFence(server));
    EXPECT_EQ(server.requestCount() - server.requestsTo(test::kHttpFencePath).size(), 0u);
    EXPECT_EQ(HwTools::UserDefaultsObjectForKey("singkey"), nlohmann::json("old"));
}

TEST_F(HwToolsNetwork, AppRecordAddressEscapesTheAppId) {
    EXPECT_EQ(HwTools::appRecordUrl("100"), server.baseUrl() + "/Default.aspx?type=app&id=100");
    EXPECT_EQ(HwTools::appRecordUrl("1&type=x"), server.baseUrl() + "/Default.aspx?type=app&id=1%26type%3Dx");
    g_unsetenv("VELMORA_APP_RECORD_BASE");
    EXPECT_EQ(HwTools::appRecordUrl("7"), std::string(hosts::kDefaultAppRecordBase) + "/Default.aspx?type=app&id=7");
}

// ---------------------------------------------------------------------------
// Device registration and push binding

TEST_F(HwToolsNetwork, DeviceRegistrationPostsTheFormWithTheVelmoraHeaders) {
    UserDefaults::standard().registerDefaults({{"UserAgent", "Agent/5 1.0 CK 2.0"}});
    server.reply(kRegistrationPath, CannedReply::json(R"({"result":"ok"})"));
    http::RequestHandle handle = HwTools::shareTools().installStatistics("ab12");
    ASSERT_TRUE(test::runUntil([&] { return !handle.isPending(); }));

    ASSERT_EQ(server.requestCount(), 1u);
    auto got = server.lastRequest();
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.target(), kRegistrationPath);
    EXPECT_EQ(got.body, "appid=100&deviceid=ab12&isappstore=1");
    EXPECT_EQ(got.header("Authorization"), "basic " + std::string(hosts::kVelmoraBasicCredential));
    EXPECT_EQ(got.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(got.header("Charset"), "UTF-8");
    EXPECT_EQ(got.header("User-Agent"), "Agent/5 1.0 CK 2.0");
}

TEST_F(HwToolsNetwork, DeviceRegistrationOutcomesStoreNothing) {
    HwTools::UserDefaultsObj("old", "singkey");
    const nlohmann::json before = savedDefaults(sandbox);
    const CannedReply replies[] = {
        CannedReply::json(R"({"result":"ok"})"), CannedReply::html("<html>error</html>", 500),
        CannedReply::json("not json"), CannedReply::json("[]").delayedBy(3s)};
    http::setDefaultTimeout(200ms);
    for (const auto& reply : replies) {
        server.reply(kRegistrationPath, reply);
        http::RequestHandle handle = HwTools::shareTools().installStatistics("ab12");
        ASSERT_TRUE(test::runUntil([&] { return !handle.isPending(); }));
    }
    g_setenv("VELMORA_REGISTRATION_BASE", LoopbackServer::closedPortBaseUrl().c_str(), TRUE);
    http::RequestHandle handle = HwTools::shareTools().installStatistics("ab12");
    ASSERT_TRUE(test::runUntil([&] { return !handle.isPending(); }));
    EXPECT_EQ(server.requestCount(), 4u);  // sent every time, never retried
    EXPECT_EQ(savedDefaults(sandbox), before);
}

TEST_F(HwToolsNetwork, DeviceRegistrationWithoutAnAppIdSendsNothing) {
    writeConfig("");
    http::RequestHandle handle = HwTools::shareTools().installStatistics("ab12");
    ASSERT_TRUE(test::runUntil([&] { return !handle.isPending(); }));
    // Fence: a registration made would reach the server before the fence's.
    ASSERT_TRUE(test::httpFence(server));
    EXPECT_EQ(server.requestCount() - server.requestsTo(test::kHttpFencePath).size(), 0u);
}

TEST_F(HwToolsNetwork, PushBindingPostsTheFourFieldsAndReadsTheReplyAsJson) {
    UserDefaults::standard().registerDefaults({{"UserAgent", "Agent/5"}});
    server.reply(kBindingPath, CannedReply::json(R"({"code":0})"));
    std::optional<http::JsonReply> result;
    HwTools::sendPushBinding("cid12345", "张 三", [&](const http::JsonReply& r) { result = r; });
    ASSERT_TRUE(test::runUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(result->ok);
    EXPECT_EQ(result->value["code"], 0);

    auto got = server.lastRequest();
    EXPECT_EQ(got.target(), kBindingPath);
    EXPECT_EQ(got.body, "appid=100&clientid=cid12345&themename=brenvale&username=%E5%BC%A0%20%E4%B8%89");
    EXPECT_EQ(got.form.at("username"), "张 三");
    EXPECT_EQ(got.header("Authorization"), "basic " + std::string(hosts::kVelmoraBasicCredential));
    EXPECT_EQ(got.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(got.header("Charset"), "UTF-8");
    EXPECT_EQ(got.header("User-Agent"), "Agent/5");

    // An empty user name is still sent as a field.
    result.reset();
    HwTools::sendPushBinding("cid12345", "", [&](const http::JsonReply& r) { result = r; });
    ASSERT_TRUE(test::runUntil([&] { return result.has_value(); }));
    EXPECT_EQ(server.lastRequest().body, "appid=100&clientid=cid12345&themename=brenvale&username=");
}

TEST_F(HwToolsNetwork, PushBindingFailuresReachTheCaller) {
    struct Case {
        const char* name;
        CannedReply reply;
    } cases[] = {
        {"server error", CannedReply::json(R"({"code":1})", 500)},
        {"HTML error page", CannedReply::html("<html>Runtime Error</html>")},
        {"not JSON", CannedReply::json("OK")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.reply(kBindingPath, c.reply);
        std::optional<http::JsonReply> result;
        HwTools::sendPushBinding("cid12345", "u", [&](const http::JsonReply& r) { result = r; });
        ASSERT_TRUE(test::runUntil([&] { return result.has_value(); }));
        EXPECT_FALSE(result->ok);
        EXPECT_FALSE(result->failure.empty());
    }

    g_setenv("VELMORA_REGISTRATION_BASE", LoopbackServer::closedPortBaseUrl().c_str(), TRUE);
    std::optional<http::JsonReply> refused;
    HwTools::sendPushBinding("cid12345", "u", [&](const http::JsonReply& r) { refused = r; });
    ASSERT_TRUE(test::runUntil([&] { return refused.has_value(); }));
    EXPECT_FALSE(refused->ok);

    writeConfig("");  // no app id: nothing goes out, the caller hears a failure later
    std::optional<http::JsonReply> noApp;
    std::size_t before = server.requestCount();
    HwTools::sendPushBinding("cid12345", "u", [&](const http::JsonReply& r) { noApp = r; });
    EXPECT_FALSE(noApp.has_value());
    ASSERT_TRUE(test::runUntil([&] { return noApp.has_value(); }));
    EXPECT_FALSE(noApp->ok);
    EXPECT_EQ(server.requestCount(), before);
}

TEST(HwToolsHeaders, TheHeaderSetWithAndWithoutContentType) {
    test::AppSandbox sandbox;
    UserDefaults::standard().registerDefaults({{"UserAgent", "UA x"}});
    http::Headers all = HwTools::velmoraHeaders();
    EXPECT_EQ(all, (http::Headers{{"Authorization", "basic dmVsbW9yYTpzaGVsbDEy"},
                                  {"Content-Type", "application/x-www-form-urlencoded"},
                                  {"Charset", "UTF-8"},
                                  {"User-Agent", "UA x"}}));
    EXPECT_EQ(hosts::kVelmoraBasicCredential.size(), 20u);
    http::Headers noType = HwTools::velmoraHeaders(false);
    EXPECT_EQ(noType.size(), 3u);
    for (const auto& h : noType) EXPECT_NE(h.first, "Content-Type");
}

// ---------------------------------------------------------------------------
// Web user agent

TEST(HwToolsUserAgent, SuffixFollowsTheConfiguredType) {
    struct Case {
        std::optional<std::string> type;
        std::optional<std::string> content;
        std::string expected;
    } cases[] = {
        {"1", std::nullopt, "U/1 1.2 CK 2.0MicroMessenger"},
        {"1", "Foo/1", "U/1 1.2 CK 2.0MicroMessenger"},
        {"2", "Foo/1", "U/1 1.2 CK 2.0Foo/1"},
        {"2", std::nullopt, "U/1 1.2 CK 2.0"},  // absent content appends nothing, never "(null)"
        {"2", "", "U/1 1.2 CK 2.0"},
        {"0", "Foo/1", "U/1 1.2 CK 2.0"},
        {"3", "Foo/1", "U/1 1.2 CK 2.0"},
        {"abc", "Foo/1", "U/1 1.2 CK 2.0"},
        {std::nullopt, "Foo/1", "U/1 1.2 CK 2.0"},
        {"1.9", std::nullopt, "U/1 1.2 CK 2.0MicroMessenger"},
        {"2x", "Foo/1", "U/1 1.2 CK 2.0Foo/1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type.value_or("(absent)"));
        StringsXmlBase config;
        config.set_UserAgentType(c.type);
        config.set_UserAgentContent(c.content);
        EXPECT_EQ(HwTools::webUserAgentFor("U/1", "1.2", config), c.expected);
    }
}

TEST(HwToolsUserAgent, InitOtherRegistersTheAgentAndStoresTheAppId) {
    test::AppSandbox sandbox;
    sandbox.writeBundleFile("strings.xml", stringsXml("<string name=\"appsid\">100</string>"
                                                      "<string name=\"UserAgentType\">2</string>"
                                                      "<string name=\"UserAgentContent\">Foo/1</string>"));
    sandbox.writeBundleFile("Info.json", R"({"CFBundleShortVersionString": "3.4.5"})");
    HwTools::UserDefaultsObj("old", "myappsid");
    HwTools::shareTools().initOther();

    // The bundle's version, the one the About screen shows.
    std::string expected = systemWebUserAgent() + " 3.4.5 CK 2.0Foo/1";
    EXPECT_EQ(UserDefaults::standard().stringForKey("UserAgent"), expected);
    EXPECT_EQ(currentWebUserAgent(), expected);
    // The Velmora requests carry it too.
    const http::Headers headers = HwTools::velmoraHeaders();
    auto agent = std::find_if(headers.begin(), headers.end(), [](const auto& h) { return h.first == "User-Agent"; });
    ASSERT_NE(agent, headers.end());
    EXPECT_EQ(agent->second, expected);
    EXPECT_EQ(HwTools::UserDefaultsObjectForKey("myappsid"), nlohmann::json("100"));

    nlohmann::json saved = savedDefaults(sandbox);
    EXPECT_EQ(saved["myappsid"], "100");
    EXPECT_FALSE(saved.contains("UserAgent"));  // registered, never saved
}

// ---------------------------------------------------------------------------
// Small helpers

TEST(HwToolsHelpers, ColourTexts) {
    auto rgb255 = [](const GdkRGBA& c) {
        return std::array<int, 4>{int(std::lround(c.red * 255)), int(std::lround(c.green * 255)),
                                  int(std::lround(c.blue * 255)), int(std::lround(c.alpha * 255))};
    };
    using A = std::array<int, 4>;
    const A orange{255, 136, 0, 255};
    const A black{0, 0, 0, 255};
    struct Case {
        const char* text;
        A expected;
    } cases[] = {
        {" #ff8800\n", orange}, {"0xFF8800", orange}, {"0X#FF8800", orange}, {"FF8800", orange},
        {"#0XFF8800", black},   {"FFF", black},       {"#FFF", black},       {"#FF88000", black},
        {"#ff880", black},      {"", black},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(rgb255(HwTools::hexStringToColor(c.text)), c.expected);
    }
    EXPECT_EQ(rgb255(HwTools::hexStringToColor(std::optional<std::string>())), black);
}

TEST(HwToolsHelpers, SolidImageIsOnePixelOfTheColour) {
    GObjectPtr<GdkTexture> image = HwTools::createImageWithColor(HwTools::hexStringToColor("#FF8800"));
    ASSERT_TRUE(image);
    EXPECT_EQ(gdk_texture_get_width(image.get()), 1);
    EXPECT_EQ(gdk_texture_get_height(image.get()), 1);
    guint32 pixel = 0;  // downloads as premultiplied ARGB in native order
    gdk_texture_download(image.get(), reinterpret_cast<guchar*>(&pixel), 4);
    EXPECT_EQ(pixel, 0xFFFF8800u);
}

TEST(HwToolsHelpers, UserDefaultHelpersStoreAndRemoveAtOnce) {
    test::AppSandbox sandbox;
    HwTools::UserDefaultsObj("v", "k");
    HwTools::UserDefaultsObj(nlohmann::json{{"a", 1}}, "obj");
    EXPECT_EQ(HwTools::UserDefaultsObjectForKey("k"), nlohmann::json("v"));
    EXPECT_EQ(savedDefaults(sandbox)["obj"]["a"], 1);

    HwTools::UserDefaultsObj(nlohmann::json(), "k");  // storing nothing removes
    HwTools::UserDefaultsObj(std::optional<std::string>(), "obj");
    EXPECT_FALSE(HwTools::UserDefaultsObjectForKey("k").has_value());
    EXPECT_FALSE(HwTools::UserDefaultsObjectForKey("obj").has_value());
    EXPECT_FALSE(savedDefaults(sandbox).contains("k"));
    EXPECT_FALSE(HwTools::UserDefaultsObjectForKey("never").has_value());
}

TEST(HwToolsHelpers, JsonTextDropsLayoutSpacesButKeepsTextAndLineBreaks) {
    auto& tools = HwTools::shareTools();
    // Spaces inside keys and string values reach the site as they are.
    EXPECT_EQ(tools.DataTOjsonString({{"nickname", "Li Lei"}}), "{\n\"nickname\":\"Li Lei\"\n}");
    EXPECT_EQ(tools.DataTOjsonString({{"a key", "x : y"}}), "{\n\"a key\":\"x : y\"\n}");
    // A quote escaped inside a value does not end the value early.
    EXPECT_EQ(tools.DataTOjsonString({{"q", "say \"hi there\""}}), "{\n\"q\":\"say \\\"hi there\\\"\"\n}");
    // Texts without spaces in values come out as before: layout gone, line breaks kept.
    auto nested = tools.DataTOjsonString({{"a", {1, "xy"}}, {"b", {{"c", true}}}});
    ASSERT_TRUE(nested);
    EXPECT_EQ(*nested, "{\n\"a\":[\n1,\n\"xy\"\n],\n\"b\":{\n\"c\":true\n}\n}");
    EXPECT_EQ(tools.DataTOjsonString(nlohmann::json::array({"中 文"})), "[\n\"中 文\"\n]");

    EXPECT_FALSE(tools.DataTOjsonString(nlohmann::json{{"bad", std::string("\xFF\xFE", 2)}}));  // not UTF-8
    EXPECT_FALSE(tools.DataTOjsonString("just text"));
    EXPECT_FALSE(tools.DataTOjsonString(nlohmann::json()));
}
