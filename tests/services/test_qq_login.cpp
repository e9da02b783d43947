// The QQ login of HwTools with the recording QQ SDK playing QQ and the result
// post going to a loopback server.
#include "services/hw_tools.h"

#include "app/notification_center.h"
#include "app/user_notices.h"
#include "platform/json_text.h"
#include "platform/sdk/sdks.h"
#include "platform/user_defaults.h"

#include "support/loopback_server.h"
#include "support/main_loop.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace std::chrono_literals;
using test::CannedReply;
using test::LoopbackServer;

namespace {

// Each test gets its own sandbox whose bundle strings.xml holds the QQ app id, a loopback server
// that answers /qq, recording SDKs, and two capture lists. Members are destroyed in reverse order,
// so the observer token goes before the vectors that its callback writes into.
class QQLogin : public ::testing::Test {
protected:
    void SetUp() override {
        // The QQAPPID value is what the login passes to the SDK as its app id; the success test
        // checks for it as 10101.
        sandbox.writeBundleFile("strings.xml", "<resources><string name=\"QQAPPID\">10101</string></resources>");
        UserNotices& n = userNotices();
        // Both notice hooks are replaced so every error or success message lands in shown with a
        // kind prefix. TearDown puts the logging defaults back because userNotices() is shared
        // across tests.
        n.showError = [this](const std::string& t) { shown.push_back("error:" + t); };
        n.showSuccess = [this](const std::string& t) { shown.push_back("success:" + t); };
        // This is the default answer to the result post. AFailedPostIsOnlyLogged replaces it with
        // a 500 before starting.
        server.reply("/qq", CannedReply::text("ok"));
        // Records the url of every kToTwoview notification, or an empty string when it carries
        // none. That notification is how the page learns where to go after a successful login.
        observer = NotificationCenter::defaultCenter().addObserver(notifications::kToTwoview, [this](const Notification& n) {
            toTwoview.push_back(n.userInfo.value("url", ""));
        });
    }
    // userNotices() and the http session outlive the fixture, so both are reset here. Without
    // this, one test's hooks and open connections would carry into the next.
    void TearDown() override {
        userNotices() = UserNotices::loggingDefaults();
        http::resetSession();
    }

    // Sets qqweburl first, because the result post and the url in the notification are built from
    // that address. Then it starts the login and returns the recording OAuth object it just made,
    // the last one, so the test can play QQ's answers on it.
    sdk::RecordingQqOAuth& start(const std::string& address) {
        UserDefaults::standard().setString("qqweburl", address);
        HwTools::shareTools().initQQloading();
        return *sdks.qq.last();
    }

    test::AppSandbox sandbox;
    LoopbackServer server;
    sdk::RecordingSdks sdks;
    std::vector<std::string> shown;
    std::vector<std::string> toTwoview;
    NotificationCenter::Token observer;
};

// This is the canned get_user_info answer. The non-ASCII gender and the numeric ret check that the
// JSON reaches the form post unchanged.
const nlohmann::json kInfo = {{"nickname", "Han Meimei"}, {"gender", "女"}, {"ret", 0}};

}  // namespace

TEST_F(QQLogin, SuccessPostsTheFieldsAndTellsThePageWhereToGo) {
    // Runs once without and once with a query string, to check how openid is appended: after '?'
    // when the address has none, after '&' when it already has one.
    for (const std::string& suffix : {std::string("/qq"), std::string("/qq?from=app")}) {
        SCOPED_TRACE(suffix);
        // The server's requests and toTwoview are shared across both passes. Each is cleared here,
        // or the second pass would see the first pass's post and url.
        server.clearRequests();
        toTwoview.clear();
        sdk::RecordingQqOAuth& oauth = start(server.url(suffix));
        EXPECT_EQ(oauth.appId, "10101");
        // Authorize asks for both user-info permissions and passes false as its last argument.
        EXPECT_EQ(sdks.log.texts().back(), "qq.authorize(get_user_info, get_simple_userinfo, false)");
        // A login answer stores the token and open id on the shared HwTools, then asks the SDK for
        // user information.
        oauth.login("TOKEN1", "OPEN#1");
        EXPECT_EQ(HwTools::shareTools().accesstoken, "TOKEN1");
        EXPECT_EQ(HwTools::shareTools().openid, "OPEN#1");
        EXPECT_EQ(sdks.log.names().back(), "qq.getUserInfo");
        oauth.userInfo(kInfo);
        // The post and the notification come on later turns of the main loop, so the loop is spun
        // until the notification arrives.
        ASSERT_TRUE(test::runUntil([&] { return !toTwoview.empty(); }));

        // OPEN#1 is percent-encoded as OPEN%231. For example, /qq becomes /qq?openid=OPEN%231, and
        // /qq?from=app becomes /qq?from=app&openid=OPEN%231.
        const std::string expected = server.url(suffix) + (suffix.find('?') == std::string::npos ? "?" : "&") +
                                     "openid=OPEN%231";
        EXPECT_EQ(toTwoview, std::vector<std::string>{expected});
        auto post = server.lastRequest();
        EXPECT_EQ(post.method, "POST");
        EXPECT_EQ(server.url(post.target()), expected);
        // The multipart parts arrive in the order openid, token, userinfo. userinfo is the compact
        // JSON text of the SDK's answer.
        EXPECT_EQ(post.partNames, (std::vector<std::string>{"openid", "token", "userinfo"}));
        EXPECT_EQ(post.form.at("token"), "TOKEN1");
        EXPECT_EQ(post.form.at("openid"), "OPEN#1");
        EXPECT_EQ(post.form.at("userinfo"), *compactPrettyJson(kInfo));
        EXPECT_NE(post.form.at("userinfo").find("Han Meimei"), std::string::npos);
    }
    // Neither pass shows a notice.
    EXPECT_TRUE(shown.empty());
}

// Each failure answer shows its own error in the order the calls were made: the cancel flag true,
// then false, then no network, then a login with an empty token.
TEST_F(QQLogin, FailedLoginsShowTheirMessages) {
    sdk::RecordingQqOAuth& oauth = start(server.url("/qq"));
    oauth.notLogin(true);
    oauth.notLogin(false);
    oauth.noNetwork();
    oauth.login("", "OPEN");
    EXPECT_EQ(shown, (std::vector<std::string>{"error:用户取消登录", "error:登录失败", "error:无网络连接，请设置网络",
                                               "error:登录不成功 没有获取accesstoken"}));
    // An empty access token stops the flow before getUserInfo is asked for.
    EXPECT_FALSE(sdks.log.contains("qq.getUserInfo")) << "no user information without a token";
}

TEST_F(QQLogin, StaleCredentialsNeverReachTheSite) {
    // A first login succeeds; its user information has not come yet.
    sdk::RecordingQqOAuth& first = start(server.url("/qq"));
    first.login("OLD-TOKEN", "OLD-OPEN");
    // A second login starts and fails: the old token and open id are gone.
    auto keepFirst = sdks.qq.made.front();
    sdk::RecordingQqOAuth& second = start(server.url("/qq"));
    // Starting a login clears the token and open id left by the previous login.
    EXPECT_EQ(HwTools::shareTools().accesstoken, "");
    EXPECT_EQ(HwTools::shareTools().openid, "");
    second.notLogin(false);
    // The first login's late answer and the failed login's stray answer post nothing.
    keepFirst->userInfo(kInfo);
    second.userInfo(kInfo);
    // Fence: a post either answer had made would reach the server before the fence's.
    ASSERT_TRUE(test::httpFence(server));
    // Every request except the fence's counts, so zero means no result post was made.
    EXPECT_EQ(server.requestCount() - server.requestsTo(test::kHttpFencePath).size(), 0u);
    EXPECT_TRUE(toTwoview.empty());
    // Only the second login's failure is shown; the late answers add nothing.
    EXPECT_EQ(shown, std::vector<std::string>{"error:登录失败"});
}

// A missing answer and a non-object answer each stop the post. The third answer is valid, so only
// the removed address stops it.
TEST_F(QQLogin, NoAddressOrNoUserInformationPostsNothing) {
    sdk::RecordingQqOAuth& oauth = start(server.url("/qq"));
    oauth.login("T", "O");
    oauth.userInfo(std::nullopt);
    oauth.userInfo(nlohmann::json("not an object"));
    // The address is checked when the user information arrives, not only when the login starts.
    UserDefaults::standard().removeObject("qqweburl");
    oauth.userInfo(kInfo);
    // Fence: a post any answer had made would reach the server before the fence's.
    ASSERT_TRUE(test::httpFence(server));
    EXPECT_EQ(server.requestCount() - server.requestsTo(test::kHttpFencePath).size(), 0u);
    EXPECT_TRUE(toTwoview.empty());
}

// A 500 answer to the result post shows no notice and sends no kToTwoview notification.
TEST_F(QQLogin, AFailedPostIsOnlyLogged) {
    server.reply("/qq", CannedReply::text("no", 500));
    sdk::RecordingQqOAuth& oauth = start(server.url("/qq"));
    oauth.login("T", "O");
    oauth.userInfo(kInfo);
    // Waiting for the post itself to reach the server places the fence after it.
    ASSERT_TRUE(server.waitForRequests(1));
    // Fence: the failed post's answer has been handled by the time the
    // fence's, asked for after it, is in.
    ASSERT_TRUE(test::httpFence(server));
    EXPECT_TRUE(toTwoview.empty());
    EXPECT_TRUE(shown.empty());
}

// With the default SDKs installed there is no QQ SDK to answer. The login still ends as failed,
// but the error is shown on a later main-loop turn rather than inside initQQloading.
TEST_F(QQLogin, WithoutQqTheLoginEndsAsFailedLater) {
    sdk::installDefaultSdks();
    HwTools::shareTools().initQQloading();
    EXPECT_TRUE(shown.empty()) << "not inside the call";
    ASSERT_TRUE(test::runUntil([&] { return !shown.empty(); }));
    EXPECT_EQ(shown, std::vector<std::string>{"error:登录失败"});
}
