// Every request of the app's services against a server that fails in each of
// the ways the loopback server can act out: no crash, each request's own
// failure path (its log line, nothing stored, nothing lost), and a main loop
// that keeps turning while the server holds its reply.
#include "app/app_delegate.h"
#include "app/notification_center.h"
#include "app/user_notices.h"
#include "platform/app_folders.h"
#include "platform/http_client.h"
#include "platform/sdk/sdks.h"
#include "platform/user_defaults.h"
#include "services/ge_tui_tool.h"
#include "services/hw_tools.h"
#include "services/launch_image_refresh.h"
#include "services/pay_requsest_handler.h"
#include "support/main_loop.h"
#include "support/network_faults.h"
#include "support/temp_folder.h"
#include "support/test_images.h"

#include <gtest/gtest.h>


using namespace velmora;
using namespace std::chrono_literals;
using test::CannedReply;
using test::FaultRow;
using test::LogCapture;
using test::ServerFault;

namespace {

// Returns the whole contents of a file as a string, so the launch-image checks can compare the
// stored image byte for byte with the one written before the run.
std::string fileBytes(const std::filesystem::path& file) {
    std::string bytes;
    readWholeFile(file, bytes);
    return bytes;
}

// Fixture for every fault test here. It holds a sandboxed bundle, a loopback server and recording
// SDKs, plus two vectors: one for what the user would have been shown and one for the urls carried
// by toTwoview notifications.
class NetworkFaultsServices : public ::testing::Test {
protected:
    // The strings file is written before the shared delegate is reset and recreated, so each test
    // starts with a fresh delegate made after the bundle is in place.
    void SetUp() override {
        sandbox.writeBundleFile("strings.xml",
                                "<resources><string name=\"appsid\">100</string>"
                                "<string name=\"WX_APP_ID\">wxAPP</string><string name=\"WX_SECRET\">SEC</string>"
                                "<string name=\"QQAPPID\">10101</string></resources>");
        AppDelegate::resetShared();
        AppDelegate::shared();
        UserNotices& n = userNotices();
        // Each notice hook appends a tagged entry ("error:", "success:", "text:" or "hide") to
        // shown. Tests can then check both what was shown and whether every overlay text was
        // hidden again.
        n.showError = [this](const std::string& t) { shown.push_back("error:" + t); };
        n.showSuccess = [this](const std::string& t) { shown.push_back("success:" + t); };
        n.showWindowText = [this](const std::string& t) { shown.push_back("text:" + t); };
        n.hideWindowText = [this] { shown.push_back("hide"); };
        // Records the "url" value of each kToTwoview notification, or an empty string when the
        // notification has none, so a posted page still counts as one entry.
        observer = NotificationCenter::defaultCenter().addObserver(
            notifications::kToTwoview, [this](const Notification& n) { toTwoview.push_back(n.userInfo.value("url", "")); });
    }
    // Resets the singletons, puts back the logging-only notices, drops the http session and unsets
    // every base override the rows set, so a later test does not reach this test's server.
    void TearDown() override {
        GeTuiTool::resetShared();
        AppDelegate::resetShared();
        userNotices() = UserNotices::loggingDefaults();
        http::resetSession();
        for (const char* v : {"VELMORA_APP_RECORD_BASE", "VELMORA_REGISTRATION_BASE", "VELMORA_WECHAT_API_BASE",
                              "VELMORA_WECHAT_PAY_BASE"}) {
            g_unsetenv(v);
        }
    }
    // Handed to runFaultTable in each test to clear the two records that the row checks read.
    void reset() {
        shown.clear();
        toTwoview.clear();
    }
    // Matches only the exact tagged entry the error hook makes for the login failure message; any
    // other error text does not count.
    bool saidLoginFailed() const {
        return std::find(shown.begin(), shown.end(), "error:登录失败！") != shown.end();
    }

    test::AppSandbox sandbox;
    test::LoopbackServer server;
    sdk::RecordingSdks sdks;
    std::vector<std::string> shown;
    std::vector<std::string> toTwoview;
    NotificationCenter::Token observer;
};

}  // namespace

// The app record, the device registration and the push binding: the Velmora
// services.
TEST_F(NetworkFaultsServices, VelmoraServiceRequests) {
    // Kept outside the rows and captured by reference, so each done predicate polls the request
    // that its start lambda just created.
    http::RequestHandle handle;
    std::vector<FaultRow> rows;

    // Fields as used here: name, path, good reply, faults that still succeed, setup, start with
    // the faulty base, done predicate, failure check, success check. Setup stores "old" so the
    // failure check can see that the key is kept.
    rows.push_back({"app record", "/Default.aspx", CannedReply::html(R"({"Table":[{"SignKey":"k1"}]})"), {},
                    [] { UserDefaults::standard().setString("singkey", "old"); },
                    [&](const std::string& base) {
                        g_setenv("VELMORA_APP_RECORD_BASE", base.c_str(), TRUE);
                        handle = HwTools::shareTools().checkTimeOut();
                    },
                    [&](const LogCapture&) { return !handle.isPending(); },
                    [&](const LogCapture& log, ServerFault) {
                        // Every failing fault must log the query failure and leave the key from
                        // setup untouched.
                        EXPECT_TRUE(log.contains("app record query failed: "));
                        EXPECT_EQ(UserDefaults::standard().stringForKey("singkey"), "old") << "singkey kept";
                    },
                    {}});

    // No setup is needed. A fault must still log some "JSON: " line, but never one carrying the
    // good reply's text.
    rows.push_back({"device registration", "/rest/portek/1.0/AddDeviceInfo.aspx", CannedReply::json(R"({"ok":1})"),
                    {}, {},
                    [&](const std::string& base) {
                        g_setenv("VELMORA_REGISTRATION_BASE", base.c_str(), TRUE);
                        handle = HwTools::shareTools().installStatistics("ab12");
                    },
                    [&](const LogCapture&) { return !handle.isPending(); },
                    [&](const LogCapture& log, ServerFault) {
                        EXPECT_TRUE(log.contains("JSON: "));
                        EXPECT_FALSE(log.contains("JSON: {\"ok\":1}"));
                    },
                    {}});

    // Setup rebuilds the push tool, gives it a client id and clears SubmitClient. Each run
    // therefore starts unsent, and a failure shows as SubmitClient staying false.
    rows.push_back({"push binding", "/rest/portek/1.0/EditGetuiUserRelationsInfo.aspx",
                    CannedReply::json(R"({"ok":1})"), {},
                    [] {
                        GeTuiTool::resetShared();
                        UserDefaults::standard().setString("MYCLIENTID", "client-12345");
                        UserDefaults::standard().removeObject("SubmitClient");
                    },
                    [&](const std::string& base) {
                        g_setenv("VELMORA_REGISTRATION_BASE", base.c_str(), TRUE);
                        GeTuiTool::shareTool().PushMsgConfig("u");
                    },
                    [&](const LogCapture& log) {
                        // The start lambda keeps no request handle, so the run counts as done once
                        // either outcome line is logged.
                        return log.contains("JSON--error: ") || log.contains("JSON--success: ");
                    },
                    [&](const LogCapture& log, ServerFault) {
                        EXPECT_TRUE(log.contains("JSON--error: "));
                        EXPECT_FALSE(UserDefaults::standard().boolForKey("SubmitClient")) << "sent again next time";
                    },
                    {}});

    // Runs the rows against the server's faults.
    test::runFaultTable(server, rows, [&] { reset(); });
}

// The launch advertisement: its query and its image. What the last good
// refresh stored (image, link, display time) stays.
TEST_F(NetworkFaultsServices, LaunchAdvertisement) {
    // A 10×10 image stands as the earlier refresh's result, while the server offers a 30×20 one.
    // The stored bytes therefore change only if the new image is written.
    const std::string oldImage = test::pngOf(10, 10, 0x336699ff);
    // A failing ASSERT here returns from this lambda, not from the test.
    const auto storeOld = [&] {
        ASSERT_TRUE(writeFileAtomically(launchImageFile("100"), oldImage));
        UserDefaults::standard().setString("remark", "9");
        UserDefaults::standard().setString("100iconlink", "http://shop.example/old");
    };
    const auto oldImageKept = [&] {
        EXPECT_EQ(fileBytes(launchImageFile("100")), oldImage) << "the stored image stays";
        EXPECT_EQ(UserDefaults::standard().stringForKey("100iconlink"), "http://shop.example/old");
    };
    // Rewrites strings.xml so that serveripaddress is the given base followed by "/ad.aspx?",
    // which points the advertisement query at that server.
    const auto configure = [&](const std::string& queryBase) {
        sandbox.writeBundleFile("strings.xml", "<r><string name=\"appsid\">100</string><string name=\"serveripaddress\">" +
                                                   queryBase + "/ad.aspx?</string></r>");
    };
    bool done = false;
    // done is cleared before each refresh, so the predicate waits for this run's completion
    // callback and not for a leftover true from an earlier one.
    const auto refresh = [&] {
        done = false;
        loadLaunchImageFromServer([&] { done = true; });
    };
    std::vector<FaultRow> rows;

    rows.push_back({"advertisement query", "/ad.aspx",
                    CannedReply::html(R"({"Table":[{"iconurl":")" + server.url("/img.png") +
                                      R"(","remark":"4","iconlink":"http://shop.example/new"}]})"),
                    {}, storeOld,
                    [&](const std::string& base) {
                        // The image is always served well by the same server, so in this row only
                        // the query meets the fault.
                        server.reply("/img.png", CannedReply::with(test::pngOf(30, 20, 0xcc3322ff), "image/png"));
                        configure(base);
                        refresh();
                    },
                    [&](const LogCapture&) { return done; },
                    [&](const LogCapture& log, ServerFault) {
                        EXPECT_TRUE(log.contains("launch advertisement query failed: "));
                        oldImageKept();
                        EXPECT_EQ(UserDefaults::standard().stringForKey("remark"), "9");
                    },
                    {}});

    // An image served under another type still decodes: it is stored.
    rows.push_back({"advertisement image", "/img.png", CannedReply::with(test::pngOf(30, 20, 0xcc3322ff), "image/png"),
                    {ServerFault::WrongContentType}, storeOld,
                    [&](const std::string& base) {
                        // The query always comes from the healthy server with iconurl set to the
                        // faulty base, so only the image fetch meets the fault.
                        server.reply("/ad.aspx", CannedReply::html(R"({"Table":[{"iconurl":")" + base +
                                                                   R"(/img.png","remark":"4","iconlink":"http://shop.example/new"}]})"));
                        configure(server.baseUrl());
                        refresh();
                    },
                    [&](const LogCapture&) { return done; },
                    [&](const LogCapture& log, ServerFault) {
                        // Either line is accepted: some faults stop the image from loading, others
                        // deliver bytes that do not decode.
                        EXPECT_TRUE(log.contains("launch advertisement image not loaded: ") ||
                                    log.contains("launch advertisement: the image does not decode"));
                        oldImageKept();
                    },
                    [&](const LogCapture&, ServerFault) {
                        // Success means the stored bytes changed and the new link was saved.
                        EXPECT_NE(fileBytes(launchImageFile("100")), oldImage);
                        EXPECT_EQ(UserDefaults::standard().stringForKey("100iconlink"), "http://shop.example/new");
                    }});

    test::runFaultTable(server, rows, [&] { reset(); });
}

// WeChat Pay's unified order. The reply's own fields decide, as they are
// signed: a signed SUCCESS reply counts whatever the status or declared type.
TEST_F(NetworkFaultsServices, Prepay) {
    // Builds the server's reply from three SUCCESS fields signed with the same app id, merchant
    // and key that the handler under test uses.
    OrderedTexts replyFields;
    replyFields.set("return_code", "SUCCESS");
    replyFields.set("result_code", "SUCCESS");
    replyFields.set("prepay_id", "wx201");
    auto signer = payRequsestHandler::make();
    signer->init("wxAPP", "MCH1");
    signer->setKey("K");
    // The sign is computed over the three fields before it is added itself, so it is not part of
    // its own input.
    replyFields.set("sign", signer->createMd5Sign(replyFields));
    std::string xml = "<xml>";
    // Each field is written as a CDATA element in the order OrderedTexts keeps.
    for (const auto& [k, v] : replyFields.entries()) xml += "<" + k + "><![CDATA[" + v + "]]></" + k + ">";
    xml += "</xml>";

    std::shared_ptr<payRequsestHandler> handler;
    bool done = false;
    std::optional<OrderedTexts> paid;
    std::vector<FaultRow> rows;
    // A 500 status or a wrong declared type still succeeds, because the signed body decides the
    // outcome.
    rows.push_back({"prepay", "/pay/unifiedorder", CannedReply::with(xml, "text/xml"),
                    {ServerFault::Status500, ServerFault::WrongContentType},
                    {},
                    [&](const std::string& base) {
                        g_setenv("VELMORA_WECHAT_PAY_BASE", base.c_str(), TRUE);
                        handler = payRequsestHandler::make();
                        handler->init("wxAPP", "MCH1");
                        handler->setKey("K");
                        done = false;
                        paid.reset();
                        handler->sendPay_demo("商品", "29", "O-1", "http://n.example/notify", "a",
                                              [&](const std::optional<OrderedTexts>& fields) {
                                                  done = true;
                                                  paid = fields;
                                              });
                    },
                    [&](const LogCapture&) { return done; },
                    [&](const LogCapture&, ServerFault) {
                        EXPECT_FALSE(paid.has_value());
                        // A failing run must give no fields, error code 2 and both messages in the
                        // handler's debug text.
                        EXPECT_EQ(handler->getLasterrCode(), 2);
                        const std::string debug = handler->getDebugifo();
                        EXPECT_NE(debug.find("接口返回错误！！！"), std::string::npos) << debug;
                        EXPECT_NE(debug.find("获取prepayid失败！"), std::string::npos) << debug;
                    },
                    [&](const LogCapture&, ServerFault) { EXPECT_TRUE(paid.has_value()); }});
    test::runFaultTable(server, rows, [&] { reset(); });
}

// Each step of a WeChat login, the others answering well: the login ends
// with "登录失败！" and posts nothing, and never goes on to "toTwoview".
TEST_F(NetworkFaultsServices, WeChatLoginSteps) {
    const nlohmann::json access = {{"access_token", "TOK"}, {"refresh_token", "REF"}, {"openid", "early"}};
    const std::map<std::string, CannedReply> good = {
        {"/sns/oauth2/access_token", CannedReply::text(access.dump())},
        {"/sns/oauth2/refresh_token", CannedReply::text(R"({"openid":"OPEN1","access_token":"NEW"})")},
        {"/sns/auth", CannedReply::json(R"({"errcode":0,"errmsg":"ok"})")},
        {"/sns/userinfo", CannedReply::json(R"({"openid":"OPEN1","nickname":"Li Lei"})")},
        {"/done", CannedReply::text("thanks")},
    };
    // A login run ends either when a page reaches toTwoview or when the failure notice is shown.
    const auto ended = [&](const LogCapture&) { return !toTwoview.empty() || saidLoginFailed(); };
    const auto failed = [&](const LogCapture& log, ServerFault) {
        EXPECT_TRUE(saidLoginFailed());
        EXPECT_TRUE(log.contains("wechat login failed: "));
        EXPECT_TRUE(toTwoview.empty());
        // Equal counts of "hide" and "text:" entries mean every overlay text that was shown was
        // hidden again.
        EXPECT_EQ(std::count(shown.begin(), shown.end(), "hide"),
                  std::count_if(shown.begin(), shown.end(), [](const std::string& s) { return s.starts_with("text:"); }))
            << "no overlay left standing";
    };
    // Makes one row per login step. The faulted path's good reply becomes the row's reply, and
    // every other path is served its good reply from the healthy server during setup.
    const auto step = [&](const char* name, const std::string& path, const std::string& mode,
                          std::set<ServerFault> succeeds) {
        return FaultRow{name, path, good.at(path), std::move(succeeds),
                        [&, path, mode] {
                            for (const auto& [p, reply] : good) {
                                if (p != path) server.reply(p, reply);
                            }
                            // returnDataType selects the result-post mode for the row ("0" or
                            // "1"). singkey gets a fixed value before each run.
                            UserDefaults::standard().setString("returnDataType", mode);
                            UserDefaults::standard().setString("singkey", "SK");
                        },
                        [&, path](const std::string& base) {
                            // Only the faulty step goes to `base`: the result post through
                            // its address, the API steps through the API host.
                            const bool post = path == "/done";
                            // For the result post, the API host stays healthy and only accessUrl
                            // points at the faulty base; for API steps, it is the other way round.
                            g_setenv("VELMORA_WECHAT_API_BASE", (post ? server.baseUrl() : base).c_str(), TRUE);
                            UserDefaults::standard().setString("accessUrl", (post ? base : server.baseUrl()) + "/done");
                            // Plays the WeChat SDK handing back code "CODE", which starts the
                            // login chain; the row fails if the response is not delivered.
                            ASSERT_TRUE(sdks.weChat.deliverAuthResponse(0, "CODE"));
                        },
                        ended, failed, {}};
    };
    // The API replies are read as JSON whatever their declared type; the
    // result post's reply is not read at all.
    const std::set<ServerFault> anyType = {ServerFault::WrongContentType};
    // API steps still succeed under a wrong content type. The result post rows succeed under
    // whole-reply faults, since that reply is not read.
    std::vector<FaultRow> rows = {
        step("access token", "/sns/oauth2/access_token", "1", anyType),
        step("refresh", "/sns/oauth2/refresh_token", "1", anyType),
        step("token check", "/sns/auth", "1", anyType),
        step("user information", "/sns/userinfo", "1", anyType),
        step("result post, mode 0", "/done", "0", test::wholeReplyFaults()),
        step("result post, mode 1", "/done", "1", test::wholeReplyFaults()),
    };
    // Every row shares one success check, set after construction: no failure notice and exactly
    // one toTwoview post.
    for (FaultRow& row : rows) {
        row.succeeded = [&](const LogCapture&, ServerFault) {
            EXPECT_FALSE(saidLoginFailed());
            EXPECT_EQ(toTwoview.size(), 1u);
        };
    }
    test::runFaultTable(server, rows, [&] { reset(); });
}

// The QQ login's post of the user information: a failure is only logged and
// the page does not move.
TEST_F(NetworkFaultsServices, QqLoginPost) {
    std::vector<FaultRow> rows;
    // qqweburl points the post at the faulty base before the QQ tool is set up; a simulated login
    // and user-info reply then trigger the post.
    rows.push_back({"qq login post", "/qq", CannedReply::text("ok"), test::wholeReplyFaults(), {},
                    [&](const std::string& base) {
                        UserDefaults::standard().setString("qqweburl", base + "/qq");
                        HwTools::shareTools().initQQloading();
                        sdk::RecordingQqOAuth& oauth = *sdks.qq.last();
                        oauth.login("TOKEN1", "OPEN1");
                        oauth.userInfo(nlohmann::json{{"nickname", "Han"}, {"ret", 0}});
                    },
                    [&](const LogCapture& log) { return log.contains("pic----fai---") || !toTwoview.empty(); },
                    [&](const LogCapture& log, ServerFault) {
                        EXPECT_TRUE(log.contains("pic----fai---"));
                        EXPECT_TRUE(toTwoview.empty());
                        // A failed post only logs: nothing is shown to the user.
                        EXPECT_TRUE(shown.empty()) << "only logged";
                    },
                    [&](const LogCapture&, ServerFault) { EXPECT_EQ(toTwoview.size(), 1u); }});
    test::runFaultTable(server, rows, [&] { reset(); });
}
