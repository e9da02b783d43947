// The demo's site server as a site owner first runs it: the real program
// serving a folder on 127.0.0.1, asked over HTTP. Browsers refuse module
// scripts, fonts and SVG icons sent as plain bytes, and single-page sites
// link to folders; both must work.
#include "support/loopback_server.h"
#include "support/temp_folder.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <csignal>

using namespace velmora;
using test::fetch;

namespace {

class DemoServer : public ::testing::Test {
protected:
    void SetUp() override {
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
        tmp.write("secret.txt", "outside the site");

        GError* error = nullptr;
        const std::string root = (tmp.path() / "site").string();
        server = g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error, VELMORA_DEMO_SERVER, root.c_str(), "0",
                                  nullptr);
        ASSERT_NE(server, nullptr) << (error ? error->message : "");
        // Its first line names the address it listens on.
        GDataInputStream* lines = g_data_input_stream_new(g_subprocess_get_stdout_pipe(server));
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
        g_subprocess_send_signal(server, SIGTERM);
        g_subprocess_wait(server, nullptr, nullptr);
        g_object_unref(server);
    }

    test::TempFolder tmp;
    GSubprocess* server = nullptr;
    std::string base;
};

}  // namespace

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
        SCOPED_TRACE(c.path);
        const http::Response r = fetch(base + c.path);
        ASSERT_TRUE(r.error.empty()) << r.error;
        EXPECT_EQ(r.status, c.status);
        if (c.status != 200) continue;
        EXPECT_EQ(r.contentType, c.type);
        EXPECT_EQ(r.body, c.body);
    }
}

TEST_F(DemoServer, NothingOutsideTheSiteFolder) {
    for (const char* path : {"/%2e%2e/secret.txt", "/docs/%2E%2E/%2E%2E/secret.txt", "/..%2fsecret.txt"}) {
        const http::Response r = fetch(base + path);
        EXPECT_NE(r.status, 200u) << path;
        EXPECT_EQ(r.body.find("outside the site"), std::string::npos) << path;
    }
}
