// The demo's site server as a site owner first runs it: the real program
// serving a folder on 127.0.0.1, asked over HTTP. Browsers refuse module
// scripts, fonts and SVG icons sent as plain bytes, and single-page sites
// link to folders; both must work.
#include "platform/http_client.h"
#include "services/hw_tools.h"
#include "services/launch_image_refresh.h"
#include "services/service_replies.h"
#include "support/loopback_server.h"
#include "support/main_loop.h"
#include "support/temp_folder.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <csignal>
#include <optional>

using namespace velmora;
using test::fetch;

namespace {

// Fixture for the demo server tests. SetUp writes a small site, starts the server program on it,
// and keeps the address it prints in base. TearDown stops that process. Each test then requests
// base plus a path.
class DemoServer : public ::testing::Test {
protected:
    void SetUp() override {
        // Each file matches a case checked below. Among them are an uppercase extension, a folder
        // with an index, a folder without one, and a folder and file name that contain spaces.
        tmp.write("site/index.html", "<p>home</p>");
        tmp.write("site/icons/logo.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>");
        tmp.write("site/app.mjs", "export default 1;");
        tmp.write("site/vendor/lib.js", "var lib = 1;");
        tmp.write("site/fonts/a.woff2", "wOF2");
        tmp.write("site/fonts/b.WOFF", "wOFF");
        tmp.write("site/app.wasm", "asm");
        tmp.write("site/manifest.webmanifest", "{}");
        tmp.write("site/data.bin", "bytes");
        tmp.write("site/docs/index.html", "<p>docs</p>");
        tmp.write("site/empty/readme.txt", "no index here");
        tmp.write("site/my icons/a b.png", "png");
        // Written beside site/, not inside it. NothingOutsideTheSiteFolder uses it to prove that
        // escaped ".." paths never reach a file above the root.
        tmp.write("secret.txt", "outside the site");

        GError* error = nullptr;
        const std::string root = (tmp.path() / "site").string();
        // The server gets the site root and the port "0". The port actually used is read back from
        // its output, not fixed here. Only stdout is piped, and the trailing nullptr ends the
        // variadic argument list.
        server = g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error, VELMORA_DEMO_SERVER, root.c_str(), "0",
                                  nullptr);
        // A failed ASSERT in SetUp ends SetUp early. TearDown still runs and returns at once while
        // server is null.
        ASSERT_NE(server, nullptr) << (error ? error->message : "");
        // Its first line names the address it listens on.
        GDataInputStream* lines = g_data_input_stream_new(g_subprocess_get_stdout_pipe(server));
        // Blocks until the server prints its first line. The result is null if the process ends
        // before printing one.
        char* line = g_data_input_stream_read_line(lines, nullptr, nullptr, nullptr);
        g_object_unref(lines);
        ASSERT_NE(line, nullptr);
        const std::string text = line;
        g_free(line);
        const auto at = text.find("http://127.0.0.1:");
        ASSERT_NE(at, std::string::npos) << text;
        base = text.substr(at);
        if (!base.empty() && base.back() == '/') base.pop_back();
    }
    void TearDown() override {
        if (!server) return;
        // SIGTERM, then a wait. The process is reaped here, before the member tmp and its site
        // folder are destroyed after TearDown.
        g_subprocess_send_signal(server, SIGTERM);
        g_subprocess_wait(server, nullptr, nullptr);
        g_object_unref(server);
    }

    test::TempFolder tmp;
    GSubprocess* server = nullptr;
    std::string base;
};

}  // namespace

// Each case gives a path, the expected status, and, for a 200 answer, the exact content type and
// body. Query strings must not change which file is served. "/docs" must give the same answer as
// "/docs/". An escape decoding to a lone byte above 0x7F must give 404.
TEST_F(DemoServer, ServesTheUsualTypesAndAFoldersIndex) {
    struct Case {
        std::string path;
        unsigned status;
        std::string type;
        std::string body;
    } cases[] = {
        {"/", 200, "text/html", "<p>home</p>"},
        {"/icons/logo.svg", 200, "image/svg+xml", "<svg xmlns='http://www.w3.org/2000/svg'/>"},
        {"/app.mjs", 200, "text/javascript", "export default 1;"},
        {"/vendor/lib.js?v=3", 200, "text/javascript", "var lib = 1;"},
        {"/fonts/a.woff2", 200, "font/woff2", "wOF2"},
        {"/fonts/b.WOFF", 200, "font/woff", "wOFF"},  // the extension's case does not matter
        {"/app.wasm", 200, "application/wasm", "asm"},
        {"/manifest.webmanifest", 200, "application/manifest+json", "{}"},
        {"/data.bin", 200, "application/octet-stream", "bytes"},
        {"/my%20icons/a%20b.png", 200, "image/png", "png"},  // escaped names
        {"/docs/", 200, "text/html", "<p>docs</p>"},
        {"/docs", 200, "text/html", "<p>docs</p>"},  // sent on to the folder's own address
        {"/docs?tab=2", 200, "text/html", "<p>docs</p>"},
        {"/empty/", 404, "", ""},  // a folder without an index
        {"/missing.svg", 404, "", ""},
        {"/a%FFb", 404, "", ""},
    };
    for (const auto& c : cases) {
        // Every failure inside this iteration is labelled with the case's path.
        SCOPED_TRACE(c.path);
        const http::Response r = fetch(base + c.path);
        // ASSERT rather than EXPECT: a transport error means the server is unreachable, and every
        // later case would fail the same way.
        ASSERT_TRUE(r.error.empty()) << r.error;
        EXPECT_EQ(r.status, c.status);
        // For non-200 answers only the status is compared. Their type and body are left unchecked.
        if (c.status != 200) continue;
        EXPECT_EQ(r.contentType, c.type);
        EXPECT_EQ(r.body, c.body);
    }
}

TEST_F(DemoServer, NothingOutsideTheSiteFolder) {
    // Three ways of escaping "..": lowercase escapes at the root, uppercase escapes climbing twice
    // from docs, and a literal ".." followed by an escaped slash. Whatever the status, the body
    // must not contain the outside file's text.
    for (const char* path : {"/%2e%2e/secret.txt", "/docs/%2E%2E/%2E%2E/secret.txt", "/..%2fsecret.txt"}) {
        const http::Response r = fetch(base + path);
        EXPECT_NE(r.status, 200u) << path;
        EXPECT_EQ(r.body.find("outside the site"), std::string::npos) << path;
    }
}

// The two environment variables make the app's own URL builders (HwTools) point at the demo
// server. The URLs tested are therefore the ones the app would really request.
TEST_F(DemoServer, AnswersEveryServiceAsTheAppReadsIt) {
    // The demo server is the guide's reference for hosting the services:
    // each of its answers must be one the app's own readers take, asked at
    // the addresses the app builds.
    g_setenv("VELMORA_APP_RECORD_BASE", base.c_str(), TRUE);
    g_setenv("VELMORA_REGISTRATION_BASE", base.c_str(), TRUE);
    // Sends a form POST with the app's headers, then spins the main loop until the callback has
    // stored the answer. The request handle stays in a local for the whole wait. If no answer
    // arrives, a default Response is returned, and the reply readers then report it as a failure.
    auto post = [](const std::string& url, const http::Fields& fields) {
        std::optional<http::Response> answer;
        http::Options options;
        options.headers = HwTools::velmoraHeaders();
        http::RequestHandle request =
            http::postForm(url, fields, options, [&](const http::Response& r) { answer = r; });
        test::runUntil([&] { return answer.has_value(); });
        return answer.value_or(http::Response{});
    };

    // App id "1001" is used in every request of this test.
    const AppRecordReply record = readAppRecordReply(fetch(HwTools::appRecordUrl("1001")));
    EXPECT_TRUE(record.reply) << record.reply.failure;

    // The query prefix passed in ends in "?" for launchImageQueryUrl to append to. The icon URL
    // checked next must be built from the server's own base address.
    const LaunchImageReply ad = readLaunchImageReply(fetch(launchImageQueryUrl(base + "/api/Default.aspx?", "1001")));
    ASSERT_TRUE(ad.reply) << ad.reply.failure;
    ASSERT_TRUE(ad.record.has_value());
    EXPECT_EQ(ad.record->iconurl().value_or(""), base + "/ad.png");
    EXPECT_EQ(ad.record->remark().value_or(""), "5");

    // The registration and push-binding addresses take the same form fields. Each reply must pass
    // the app's generic JSON reply reader.
    for (const std::string& url : {HwTools::deviceRegistrationUrl(), HwTools::pushBindingUrl()}) {
        http::JsonReply reply = http::readJsonReply(post(url, {{"appid", "1001"}, {"clientid", "c1"}}));
        EXPECT_TRUE(reply) << url << ": " << reply.failure;
    }
    // The upload answer is read with uploadReplyTypes(), the reply types the app accepts for that
    // upload.
    http::JsonReply upload = http::readJsonReply(post(base + "/gps", {{"gps", "[]"}}), uploadReplyTypes());
    EXPECT_TRUE(upload) << upload.failure;

    // Login results take the POST and serve the page at the same address;
    // payment return pages show what the app appended.
    for (const char* path : {"/login/wechat?openid=o-1", "/login/qq?openid=o-1"}) {
        const http::Response posted = post(base + path, {{"token", "t"}, {"openid", "o-1"}});
        EXPECT_GE(posted.status, 200u) << path;
        EXPECT_LT(posted.status, 300u) << path;
        const http::Response page = fetch(base + path);
        EXPECT_EQ(page.status, 200u) << path;
        EXPECT_NE(page.body.find("openid=o-1"), std::string::npos) << path;
    }
    struct Return {
        const char* path;
        const char* shown;
    };
    // The first return path's query holds a script tag, which must appear escaped as text. In the
    // second, the "&" between parameters must appear as "&amp;".
    for (const Return& r : {Return{"/pay/alipay?<script>x</script>", "&lt;script&gt;x&lt;/script&gt;"},
                            Return{"/pay/wechat?outtradeno=O1&attach=m7", "outtradeno=O1&amp;attach=m7"}}) {
        const http::Response page = fetch(base + r.path);
        EXPECT_EQ(page.status, 200u) << r.path;
        EXPECT_EQ(page.contentType, "text/html") << r.path;
        EXPECT_NE(page.body.find(r.shown), std::string::npos) << r.path << ": " << page.body;
        EXPECT_EQ(page.body.find("<script"), std::string::npos) << r.path << ": the query is shown as text";
    }
    // Restores the environment so that later tests build their URLs from the defaults.
    g_unsetenv("VELMORA_APP_RECORD_BASE");
    g_unsetenv("VELMORA_REGISTRATION_BASE");
}
