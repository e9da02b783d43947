// WeChat's responses reaching the application delegate: payment outcomes, and
// the completion of a login against WeChat's open API on a loopback server,
// with the recording WeChat SDK delivering the responses.
#include "app/app_delegate.h"
#include "app/notification_center.h"
#include "app/user_notices.h"
#include "platform/digests.h"
#include "platform/http_client.h"
#include "platform/json_text.h"
#include "platform/sdk/sdks.h"
#include "platform/user_defaults.h"
#include "platform/vendor_timeouts.h"

#include "support/loopback_server.h"
#include "support/main_loop.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace std::chrono_literals;
using test::CannedReply;
using test::LoopbackServer;

namespace {

// What the user was shown, in order ("success:…", "error:…", "alert:…", "text:…", "hide").
struct RecordedNotices {
    // Entries are appended in call order with a prefix for the kind of notice, so a test can
    // compare the whole vector at once.
    std::vector<std::string> shown;
    // Replaces the global notice callbacks with recorders that capture this object. TearDown puts
    // back UserNotices::loggingDefaults, so no recorder is left pointing at a finished fixture.
    void install() {
        UserNotices& n = userNotices();
        n.showSuccess = [this](const std::string& t) { shown.push_back("success:" + t); };
        n.showError = [this](const std::string& t) { shown.push_back("error:" + t); };
        // Title, message and button are joined with '/', giving "alert:T/M/B".
        n.alert = [this](const std::string& t, const std::string& m, const std::string& b) {
            shown.push_back("alert:" + t + "/" + m + "/" + b);
        };
        n.showWindowText = [this](const std::string& t) { shown.push_back("text:" + t); };
        n.hideWindowText = [this] { shown.push_back("hide"); };
    }
};

// The "openid" here, "early", differs from the "OPEN1" in the refresh reply. The posts expect
// "OPEN1", which shows the openid is taken from the refresh answer.
const nlohmann::json kAccessReply = {{"access_token", "TOK"}, {"refresh_token", "REF"}, {"expires_in", 7200},
                                     {"openid", "early"}, {"scope", "snsapi_userinfo"}};
// Served by /sns/userinfo. Mode 1 posts its compacted form as the "token" field.
const nlohmann::json kUserInfo = {{"openid", "OPEN1"}, {"nickname", "Li Lei"}, {"city", "Bei Jing"}, {"sex", 1}};

class WeChatLogin : public ::testing::Test {
protected:
    // SetUp is also called once per row in the failure test, so it re-registers the replies and
    // observers each time. The API base is pointed at the loopback server before the delegate is
    // built.
    void SetUp() override {
        g_setenv("VELMORA_WECHAT_API_BASE", server.baseUrl().c_str(), TRUE);
        configure(true);
        AppDelegate::resetShared();
        AppDelegate::shared();
        notices.install();
        // The token endpoints answer as plain text rather than JSON, so the login has to parse the
        // body whatever its content type.
        server.reply("/sns/oauth2/access_token", CannedReply::text(kAccessReply.dump()));
        server.reply("/sns/oauth2/refresh_token", CannedReply::text(R"({"openid":"OPEN1","access_token":"NEW"})"));
        server.reply("/sns/auth", CannedReply::json(R"({"errcode":0,"errmsg":"ok"})"));
        server.reply("/sns/userinfo", CannedReply::json(kUserInfo.dump()));
        server.reply("/done", CannedReply::text("thanks"));
        // "SK" is appended, with no separator, to the text that is signed, as in
        // "openid=OPEN1&token=TOKSK".
        UserDefaults::standard().setString("singkey", "SK");
        // Collects the "url" entry of each kToTwoview notification, or "" when it is missing. The
        // tokens are kept so that rows can drop these observations.
        observer = NotificationCenter::defaultCenter().addObserver(notifications::kToTwoview, [this](const Notification& n) {
            toTwoview.push_back(n.userInfo.value("url", ""));
        });
        // Counts kWeixindenglu posts. The payment table expects exactly one, for response code 0.
        payObserver = NotificationCenter::defaultCenter().addObserver(notifications::kWeixindenglu,
                                                                       [this](const Notification&) { ++paid; });
    }
    // Puts back each global that SetUp or a row changed: the delegate, the notice callbacks, the
    // vendor time-out, the HTTP session and the API base variable.
    void TearDown() override {
        AppDelegate::resetShared();
        userNotices() = UserNotices::loggingDefaults();
        vendorTimeoutOverride().reset();
        http::resetSession();
        g_unsetenv("VELMORA_WECHAT_API_BASE");
    }

    // Writing empty resources leaves the app with neither WX_APP_ID nor WX_SECRET. The
    // missing-configuration test relies on this.
    void configure(bool withWeChat) {
        sandbox.writeBundleFile("strings.xml", withWeChat ? "<resources><string name=\"WX_APP_ID\">wxAPP</string>"
                                                            "<string name=\"WX_SECRET\">SEC</string></resources>"
                                                          : "<resources/>");
    }
    // The mode picks how much is fetched and posted. The post goes to accessUrl, with openid added
    // to its query.
    void page(const std::string& mode, const std::string& accessUrl) {
        UserDefaults::standard().setString("returnDataType", mode);
        UserDefaults::standard().setString("accessUrl", accessUrl);
    }
    // Delivers a successful login response and waits until the exchange has ended.
    void login(const std::string& code = "CODE") {
        // Response code 0 is a successful login. The test for a failed response uses -4.
        ASSERT_TRUE(sdks.weChat.deliverAuthResponse(0, code));
        // 15 s covers the time-out row, whose reply is held for 2 s.
        ASSERT_TRUE(test::runUntil([&] { return exchangeEnded(); }, 15s));
    }
    // An exchange has ended once a navigation URL has been posted (success) or any error notice
    // has been shown (failure).
    bool exchangeEnded() const {
        return !toTwoview.empty() ||
               std::find_if(notices.shown.begin(), notices.shown.end(), [](const std::string& s) {
                   return s.starts_with("error:");
               }) != notices.shown.end();
    }
    // Each entry is the method and path, without the query, in the order the server received the
    // requests.
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& r : server.requests()) out.push_back(r.method + " " + r.path);
        return out;
    }

    // Holds the bundle and user-defaults files that configure and the tests write.
    test::AppSandbox sandbox;
    LoopbackServer server;
    sdk::RecordingSdks sdks;
    RecordedNotices notices;
    std::vector<std::string> toTwoview;
    int paid = 0;
    NotificationCenter::Token observer, payObserver;
};

// Payment responses reach the same delegate.
class WeChatPay : public WeChatLogin {};

}  // namespace

// -2 shows the cancel message. -1 and any other non-zero code, such as 5, show the failure
// message. Only 0 shows success and posts kWeixindenglu once.
TEST_F(WeChatPay, PaymentResponsesShowTheirMessages) {
    struct Row {
        int code;
        std::string shown;
        int posts;
    };
    for (const Row& row : {Row{-2, "error:支付取消！", 0}, Row{-1, "error:支付失败！", 0}, Row{5, "error:支付失败！", 0},
                           Row{0, "success:支付成功！", 1}}) {
        // The same fixture serves every row, so the records are cleared before each delivery.
        notices.shown.clear();
        paid = 0;
        ASSERT_TRUE(sdks.weChat.deliverPayResponse(row.code));
        EXPECT_EQ(notices.shown, std::vector<std::string>{row.shown}) << row.code;
        EXPECT_EQ(paid, row.posts) << row.code;
    }
}

// Both send calls return false. drainPending runs anything queued, so a late notice or payment
// post would show up in the checks that follow.
TEST_F(WeChatPay, WithoutWeChatNothingIsSentAndNothingAnswers) {
    sdk::UnavailableWeChatSdk weChat;
    EXPECT_FALSE(weChat.sendPayRequest({"wxAPP", "MCH1", "wx1", "N", 1, "Sign=WXPay", "S"}));
    EXPECT_FALSE(weChat.sendAuthRequest({"snsapi_userinfo", "123"}));
    test::drainPending();  // anything the refusals queued runs now
    EXPECT_TRUE(notices.shown.empty());
    EXPECT_EQ(paid, 0);
}

TEST_F(WeChatLogin, ModeZeroPostsTokenOpenIdAndSign) {
    // The code holds '&', '=' and '#'. The access-token query must still show it as one "code"
    // value, so it is encoded.
    page("0", server.url("/done"));
    login("a&b=c#d");
    // Mode 0 skips /sns/auth and /sns/userinfo: one access-token GET, one refresh GET, then the
    // POST.
    EXPECT_EQ(paths(), (std::vector<std::string>{"GET /sns/oauth2/access_token", "GET /sns/oauth2/refresh_token",
                                                 "POST /done"}));
    auto access = server.requestsTo("/sns/oauth2/access_token").at(0);
    EXPECT_EQ(access.query, (std::map<std::string, std::string>{{"appid", "wxAPP"}, {"secret", "SEC"},
                                                                {"code", "a&b=c#d"},
                                                                {"grant_type", "authorization_code"}}))
        << "the code travels as one query value";
    // The refresh request carries no secret, only appid, grant_type and the refresh token from the
    // first answer.
    auto refresh = server.requestsTo("/sns/oauth2/refresh_token").at(0);
    EXPECT_EQ(refresh.query, (std::map<std::string, std::string>{{"appid", "wxAPP"}, {"grant_type", "refresh_token"},
                                                                 {"refresh_token", "REF"}}));
    auto post = server.requestsTo("/done").at(0);
    // openid is appended to accessUrl's query. The form's sign is the upper-case hex MD5 of
    // "openid=OPEN1&token=TOK" with "SK" appended.
    EXPECT_EQ(post.rawQuery, "openid=OPEN1");
    EXPECT_EQ(post.form, (std::map<std::string, std::string>{
                             {"token", "TOK"}, {"openid", "OPEN1"}, {"sign", md5UpperHex("openid=OPEN1&token=TOKSK")}}));
    // The page is sent to the same accessUrl with openid added, not to the post's reply.
    EXPECT_EQ(toTwoview, std::vector<std::string>{server.url("/done?openid=OPEN1")});
    // The loading text is shown when the exchange starts and hidden when it ends.
    EXPECT_EQ(notices.shown, (std::vector<std::string>{"text:加载中...", "hide"}));
}

TEST_F(WeChatLogin, ModeOnePostsFiveFieldsAndKeepsSpacesInValues) {
    // The accessUrl already has a query, so openid is appended after '&', giving
    // "from=app&openid=OPEN1".
    page("1", server.url("/done?from=app"));
    login();
    EXPECT_EQ(paths(), (std::vector<std::string>{"GET /sns/oauth2/access_token", "GET /sns/oauth2/refresh_token",
                                                 "GET /sns/auth", "GET /sns/userinfo", "POST /done"}));
    EXPECT_EQ(server.requestsTo("/sns/userinfo").at(0).query,
              (std::map<std::string, std::string>{{"access_token", "TOK"}, {"openid", "OPEN1"}}));
    auto post = server.requestsTo("/done").at(0);
    EXPECT_EQ(post.rawQuery, "from=app&openid=OPEN1");
    // "resault" is the compacted access-token answer and "token" the compacted user information,
    // both built from the same JSON the server sent.
    const std::string resault = *compactPrettyJson(kAccessReply);
    const std::string token = *compactPrettyJson(kUserInfo);
    // The space inside the nickname value must survive the compaction.
    EXPECT_NE(token.find("\"nickname\":\"Li Lei\""), std::string::npos);
    // Built as "openid=…&resault=…&token=…" with "SK" appended. It is posted as "notice", and
    // "sign" is its MD5 in upper-case hex.
    const std::string notice = "openid=OPEN1&resault=" + resault + "&token=" + token + "SK";
    EXPECT_EQ(post.form, (std::map<std::string, std::string>{{"resault", resault}, {"token", token},
                                                             {"openid", "OPEN1"}, {"notice", notice},
                                                             {"sign", md5UpperHex(notice)}}));
    EXPECT_EQ(toTwoview, std::vector<std::string>{server.url("/done?from=app&openid=OPEN1")});
}

// Mode "2" still fetches the user information but posts nothing. A non-zero errcode from /sns/auth
// stops the exchange before /sns/userinfo. Neither case shows a notice or navigates.
TEST_F(WeChatLogin, OtherModesAndAFailedTokenCheckPostNothingAndSayNothing) {
    page("2", server.url("/done"));
    ASSERT_TRUE(sdks.weChat.deliverAuthResponse(0, "CODE"));
    ASSERT_TRUE(test::runUntil([&] { return server.requestsTo("/sns/userinfo").size() == 1; }));
    // Fence: a post the user information's answer had made would reach the
    // server before the fence's answer.
    ASSERT_TRUE(test::httpFence(server));
    EXPECT_TRUE(server.requestsTo("/done").empty());

    // Only the request log is cleared. The replies set up earlier stay in place.
    server.clearRequests();
    page("1", server.url("/done"));
    // Any reply to /sns/auth with a non-zero errcode counts as a failed token check here.
    server.reply("/sns/auth", CannedReply::json(R"({"errcode":40003,"errmsg":"invalid openid"})"));
    ASSERT_TRUE(sdks.weChat.deliverAuthResponse(0, "CODE"));
    ASSERT_TRUE(test::runUntil([&] { return server.requestsTo("/sns/auth").size() == 1; }));
    // Fence: a request the check's answer had made would reach the server
    // before the fence's answer.
    ASSERT_TRUE(test::httpFence(server));
    EXPECT_TRUE(server.requestsTo("/sns/userinfo").empty());
    EXPECT_TRUE(server.requestsTo("/done").empty());
    EXPECT_TRUE(notices.shown.empty());
    EXPECT_TRUE(toTwoview.empty());
}

// Each row breaks one step of an otherwise successful mode-0 exchange, and every row must end with
// no navigation and the login-failed error as the last notice. The loop runs SetUp and TearDown
// itself, so each row starts from the fixture's state.
TEST_F(WeChatLogin, EachFailureEndsWithoutAPostAndSaysLoginFailed) {
    struct Row {
        const char* what;
        std::function<void()> arrange;
    };
    const std::vector<Row> rows = {
        {"access token not JSON", [&] { server.reply("/sns/oauth2/access_token", CannedReply::text("<html>")); }},
        {"access token is a JSON list", [&] { server.reply("/sns/oauth2/access_token", CannedReply::text("[1]")); }},
        {"no refresh_token", [&] {
             // This access answer has a token but no refresh_token.
             server.reply("/sns/oauth2/access_token", CannedReply::text(R"({"access_token":"TOK"})"));
         }},
        {"no openid", [&] { server.reply("/sns/oauth2/refresh_token", CannedReply::text(R"({"scope":"x"})")); }},
        {"status 500", [&] { server.reply("/sns/oauth2/refresh_token", CannedReply::text("{}", 500)); }},
        {"closed port", [&] {
             // The base is changed after SetUp and the request still fails. So the base is read no
             // earlier than the exchange itself.
             g_setenv("VELMORA_WECHAT_API_BASE", LoopbackServer::closedPortBaseUrl().c_str(), TRUE);
         }},
        {"time-out", [&] {
             // Replies slower than 300 ms fail. The 2 s delay therefore ends the exchange long
             // before login's 15 s wait runs out.
             vendorTimeoutOverride() = 300ms;
             server.reply("/sns/oauth2/access_token", CannedReply::text(kAccessReply.dump()).delayedBy(2s));
         }},
        {"no accessUrl", [&] { UserDefaults::standard().removeObject("accessUrl"); }},
        {"post refused", [&] { server.reply("/done", CannedReply::text("no", 500)); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SetUp();
        page("0", server.url("/done"));
        row.arrange();
        login();
        EXPECT_TRUE(toTwoview.empty());
        ASSERT_FALSE(notices.shown.empty());
        EXPECT_EQ(notices.shown.back(), "error:登录失败！");
        // In the "post refused" row the post does reach the server and gets a 500, so the /done
        // check is skipped for it.
        if (std::string(row.what) != "post refused") {
            EXPECT_TRUE(server.requestsTo("/done").empty());
        }
        TearDown();
        // The tokens are reset so that the next row's SetUp observers are the only ones recording.
        observer.reset();
        payObserver.reset();
        notices.shown.clear();
        toTwoview.clear();
        server.clearRequests();
    }
}

TEST_F(WeChatLogin, AMissingConfigurationAlertsAndSendsNothing) {
    // Rewrites strings.xml after SetUp, so the next response finds no app id or secret.
    configure(false);
    page("0", server.url("/done"));
    ASSERT_TRUE(sdks.weChat.deliverAuthResponse(0, "CODE"));
    // The alert is already recorded when deliverAuthResponse returns, with no wait in between.
    EXPECT_EQ(notices.shown, std::vector<std::string>{"alert:提示/缺少APPID或者APP秘钥。/确定"});
    // A failed response is ignored altogether.
    ASSERT_TRUE(sdks.weChat.deliverAuthResponse(-4, ""));
    // Fence: a request either response had made would reach the server before the fence's.
    ASSERT_TRUE(test::httpFence(server));
    // requestCount includes the fence's own request, so that request is subtracted before
    // comparing with 0.
    EXPECT_EQ(server.requestCount() - server.requestsTo(test::kHttpFencePath).size(), 0u);
}

TEST_F(WeChatLogin, ASecondResponseReplacesTheFirstAndTheWindowStaysResponsive) {
    page("0", server.url("/done"));
    // The access token echoes the request's code ("TOK-FIRST" or "TOK-SECOND"), so the post shows
    // which exchange made it.
    server.replyWith("/sns/oauth2/access_token", [](const test::RecordedRequest& r) {
        nlohmann::json reply = kAccessReply;
        reply["access_token"] = "TOK-" + r.query.at("code");
        CannedReply canned = CannedReply::text(reply.dump());
        // Both replies take a while; the first one longer than the whole second exchange.
        canned.delayedBy(r.query.at("code") == "FIRST" ? 800ms : 200ms);
        return canned;
    });
    bool timerFired = false;
    // This 50 ms timer fires only if the main loop keeps running while the requests are pending.
    g_timeout_add(50, [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
    }, &timerFired);
    ASSERT_TRUE(sdks.weChat.deliverAuthResponse(0, "FIRST"));
    // Waiting until the first request has reached the server makes the two exchanges overlap.
    ASSERT_TRUE(server.waitForRequests(1));
    ASSERT_TRUE(sdks.weChat.deliverAuthResponse(0, "SECOND"));
    ASSERT_TRUE(test::runUntil([&] { return !toTwoview.empty(); }));
    EXPECT_TRUE(timerFired);
    // Fence: an answer the server holds longer than the first exchange's,
    // asked for after it: the first exchange's answer has come and been
    // handled by the time the fence's is in.
    ASSERT_TRUE(test::httpFence(server, 900ms));
    // Only one post may exist, and it must carry "TOK-SECOND". The first exchange's answer arrives
    // after the second exchange has finished, and it neither posts, navigates nor shows an error.
    auto posts = server.requestsTo("/done");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].form.at("token"), "TOK-SECOND");
    EXPECT_EQ(toTwoview.size(), 1u);
    EXPECT_TRUE(std::none_of(notices.shown.begin(), notices.shown.end(),
                             [](const std::string& s) { return s.starts_with("error:"); }));
}
