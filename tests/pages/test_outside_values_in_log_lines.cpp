// Log lines of outside values on the main loop: the QQ login's line of user
// information that is not UTF-8 (once a JSON exception that ended the
// process), and the location upload's line while the upload server is down
// with many samples held (once the whole list serialized a second time, for
// the log, at every tick).
#include "pages/location/location_tracking.h"
#include "platform/log_excerpt.h"
#include "platform/sdk/sdks.h"
#include "platform/user_defaults.h"
#include "services/hw_tools.h"

#include "support/log_capture.h"
#include "support/loopback_server.h"
#include "support/main_loop.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace std::chrono_literals;
using test::CannedReply;

TEST(MainLoopNeverWaits, QqUserInformationThatIsNotUtf8IsLoggedWithTheBytesReplaced) {
    test::AppSandbox sandbox;
    test::LoopbackServer server;
    sdk::RecordingSdks sdks;
    sandbox.writeBundleFile("strings.xml", "<resources><string name=\"QQAPPID\">10101</string></resources>");
    server.reply("/qq", CannedReply::text("ok"));
    UserDefaults::standard().setString("qqweburl", server.url("/qq"));
    HwTools::shareTools().initQQloading();
    sdk::RecordingQqOAuth& oauth = *sdks.qq.last();
    oauth.login("TOKEN1", "OPEN1");

    test::LogCapture log;
    const nlohmann::json info = {{"nickname", std::string("Han\xC3", 4)}, {"ret", 0}};
    ASSERT_THROW((void)info.dump(), nlohmann::json::type_error) << "the value the login once wrote whole";
    EXPECT_NO_THROW(oauth.userInfo(info));
    EXPECT_TRUE(log.contains("---{\"nickname\":\"Han\xEF\xBF\xBD\",\"ret\":0}----"));
    // Text that is not UTF-8 cannot be posted as JSON: the login says so and
    // posts nothing, as before.
    EXPECT_TRUE(log.contains("the user information cannot be written as text; nothing is posted"));

    // A long nickname is logged cut; the post carries it whole. It is also
    // the fence for the refused one: had that been posted, it would have
    // reached the server first, and two requests would have arrived.
    log.clear();
    const std::string longName(100000, 'n');
    const nlohmann::json longInfo = {{"nickname", longName}};
    oauth.userInfo(longInfo);
    ASSERT_TRUE(test::runUntil([&] { return server.requestCount() >= 1u; }));
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_NE(server.lastRequest().form.at("userinfo").find(longName), std::string::npos);
    for (const std::string& line : log.lines()) EXPECT_LE(line.size(), kLogExcerptLimit + 64);
    http::resetSession();
}

TEST(MainLoopNeverWaits, LocationUploadLogsABoundedLineAndSendsTheWholeList) {
    test::AppSandbox sandbox;
    test::LoopbackServer server;
    server.reply("/gps", CannedReply::json("{}", 503));
    std::vector<LocationSample> samples;
    for (int i = 0; i < 20000; ++i) {
        samples.push_back({"2024-01-01 10:00:00", "121." + std::to_string(i), "31.1", i % 2 ? "u\xFF" : "u\"1"});
    }
    auto location = std::make_shared<PageLocation>();
    location->config.set_gpsPostUrl(server.url("/gps"));
    location->locDataArray() = samples;

    test::LogCapture log;
    location->uploadForServer();
    ASSERT_TRUE(test::runUntil([&] { return !location->hasUploadInFlight(); }, 30s));
    ASSERT_EQ(server.requestCount(), 1u);
    // The body went whole, as the list's text.
    const std::string body = uploadBody(samples);
    EXPECT_EQ(server.lastRequest().form.at("gps"), body);
    // The log line: the form as it once was logged, {"gps":"…"}, cut short.
    const std::vector<std::string> lines = log.lines();
    const auto line = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("===={\"gps\":\"[\\n"); });
    ASSERT_NE(line, lines.end());
    EXPECT_LE(line->size(), kLogExcerptLimit + 64);
    for (const std::string& l : lines) EXPECT_LE(l.size(), kLogExcerptLimit + 64);
    // The server is down: the samples stay for the next tick.
    EXPECT_EQ(location->locDataArray().size(), samples.size());

    // A short list is logged whole, exactly as the form's JSON.
    log.clear();
    location->locDataArray() = {samples[0]};
    location->uploadForServer();
    ASSERT_TRUE(test::runUntil([&] { return !location->hasUploadInFlight(); }, 30s));
    const nlohmann::json form = {{"gps", uploadBody({samples[0]})}};
    EXPECT_TRUE(log.contains("====" + form.dump()));
    location.reset();
    PageLocation::closedPages().clear();
    http::resetSession();
}
