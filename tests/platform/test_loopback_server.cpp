// The loopback server every network test relies on: what it serves and what
// it records.
#include "platform/http_client.h"

#include "support/loopback_server.h"
#include "support/main_loop.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <optional>

using namespace velmora;
using namespace std::chrono_literals;
using test::CannedReply;
using test::LoopbackServer;
using test::fetch;

// Two servers in one process get different ports, so port() reports the port each one actually
// bound. url() joins with exactly one slash whether or not the path starts with one: "a/b?c=1" and
// "/a/b?c=1" give the same URL.
TEST(LoopbackServerTest, BaseUrlIsOnLoopbackWithARealPort) {
    LoopbackServer server;
    EXPECT_GT(server.port(), 0u);
    EXPECT_EQ(server.baseUrl(), "http://127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(server.url("a/b?c=1"), server.baseUrl() + "/a/b?c=1");
    EXPECT_EQ(server.url("/a"), server.baseUrl() + "/a");

    LoopbackServer second;
    EXPECT_NE(second.port(), server.port());
}

// Replies are matched on the path alone, so "?ignored=1" does not stop "/a" from matching. A
// second reply() for the same path takes the place of the first. A path with no reply gets 404
// until setFallback gives unknown paths a reply of their own.
TEST(LoopbackServerTest, ServesCannedRepliesAndAFallbackForUnknownPaths) {
    LoopbackServer server;
    server.reply("/a", CannedReply::html("<p>a</p>"));
    auto a = fetch(server.url("/a?ignored=1"));
    EXPECT_EQ(a.status, 200u);
    EXPECT_EQ(a.contentType, "text/html");
    EXPECT_EQ(a.body, "<p>a</p>");

    server.reply("/a", CannedReply::json(R"({"v":2})", 503));  // replaces
    auto again = fetch(server.url("/a"));
    EXPECT_EQ(again.status, 503u);
    EXPECT_EQ(again.body, R"({"v":2})");

    EXPECT_EQ(fetch(server.url("/missing")).status, 404u);
    server.setFallback(CannedReply::text("anything", 200));
    EXPECT_EQ(fetch(server.url("/missing")).body, "anything");
}

// The responder builds its reply from the recorded request, whose query and form values arrive
// decoded. "%E4%B8%AD+x" becomes "中 x", with the plus read as a space, and the form field keeps
// its space, giving "POST 中 x v w".
TEST(LoopbackServerTest, RespondersSeeTheRecordedRequest) {
    LoopbackServer server;
    server.replyWith("/echo", [](const test::RecordedRequest& r) {
        return CannedReply::text(r.method + " " + r.query.at("q") + " " + r.form.at("f"));
    });
    std::optional<http::Response> got;
    http::postForm(server.url("/echo?q=%E4%B8%AD+x"), {{"f", "v w"}}, [&](const http::Response& r) { got = r; });
    // postForm answers through a callback, so the test runs the main loop until the callback has
    // set got rather than reading it at once.
    ASSERT_TRUE(test::runUntil([&] { return got.has_value(); }));
    EXPECT_EQ(got->body, "POST 中 x v w");

    // A responder that throws turns into a 500 reply for the client, and the server goes on
    // answering.
    server.replyWith("/throws", [](const test::RecordedRequest&) -> CannedReply { throw std::runtime_error("x"); });
    EXPECT_EQ(fetch(server.url("/throws")).status, 500u);
}

// Every request is recorded in send order, including "/two", which had no reply and got a 404, so
// the count is 3.
TEST(LoopbackServerTest, RecordsEveryRequestInOrder) {
    LoopbackServer server;
    server.reply("/one", CannedReply::text("1"));
    fetch(server.url("/one?a=1&b=x%20y&c"));
    fetch(server.url("/two"));
    fetch(server.url("/one"));
    ASSERT_EQ(server.requestCount(), 3u);
    auto all = server.requests();
    EXPECT_EQ(all[0].target(), "/one?a=1&b=x%20y&c");
    // Query values are decoded ("x%20y" reads "x y") while target() keeps the raw text. A key with
    // no "=", like "c", is still present.
    EXPECT_EQ(all[0].query.at("b"), "x y");
    EXPECT_EQ(all[0].query.count("c"), 1u);
    EXPECT_EQ(all[1].path, "/two");
    EXPECT_EQ(all[2].rawQuery, "");
    EXPECT_TRUE(all[0].hasHeader("host"));
    // Header lookup ignores case: "host" and "HOST" find the same header, which carries the
    // loopback address and port.
    EXPECT_EQ(all[0].header("HOST"), "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(server.requestsTo("/one").size(), 2u);
    EXPECT_EQ(server.lastRequest().path, "/one");

    server.clearRequests();
    EXPECT_EQ(server.requestCount(), 0u);
    // With nothing recorded, lastRequest() throws std::runtime_error rather than returning an
    // empty request.
    EXPECT_THROW(server.lastRequest(), std::runtime_error);
}

// serveFolder maps URL paths under a prefix onto files in a folder. "/" serves index.html, and
// content types follow the file extension. The PNG sample holds zero bytes, so its size of 10
// shows the body is not cut at the first NUL.
TEST(LoopbackServerTest, ServesFilesFromAFolderButNothingOutsideIt) {
    test::TempFolder tmp;
    tmp.write("site/index.html", "<html>home</html>");
    tmp.write("site/pages/p.html", "<html>页面</html>");
    tmp.write("site/js/app.js", "var x = 1;");
    tmp.write("site/img/a.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10));
    tmp.write("secret.txt", "secret");

    LoopbackServer server;
    server.serveFolder("/", tmp.path() / "site");
    // A canned reply for a path takes precedence over a file at the same path.
    server.reply("/pages/p.html", CannedReply::text("canned wins"));

    auto home = fetch(server.url("/"));
    EXPECT_EQ(home.status, 200u);
    EXPECT_EQ(home.body, "<html>home</html>");
    EXPECT_EQ(home.contentType, "text/html");

    EXPECT_EQ(fetch(server.url("/pages/p.html")).body, "canned wins");
    auto js = fetch(server.url("/js/app.js"));
    EXPECT_EQ(js.contentType, "application/javascript");
    auto png = fetch(server.url("/img/a.png"));
    EXPECT_EQ(png.contentType, "image/png");
    EXPECT_EQ(png.body.size(), 10u);

    // Paths that climb out of the served folder get 404, whether written as ".." or
    // percent-encoded as "%2E%2E", so secret.txt beside the folder is never served.
    EXPECT_EQ(fetch(server.url("/../secret.txt")).status, 404u);
    EXPECT_EQ(fetch(server.url("/js/%2E%2E/%2E%2E/secret.txt")).status, 404u);
    EXPECT_EQ(fetch(server.url("/nothing.html")).status, 404u);

    // With a prefix, files are reachable only under it: "/static/pages/p.html" maps to
    // pages/p.html, while the bare path gets 404.
    LoopbackServer prefixed;
    prefixed.serveFolder("/static", tmp.path() / "site");
    EXPECT_EQ(fetch(prefixed.url("/static/pages/p.html")).body, "<html>页面</html>");
    EXPECT_EQ(fetch(prefixed.url("/pages/p.html")).status, 404u);
}

TEST(LoopbackServerTest, StopsCleanlyWithRepliesStillHeldBack) {
    auto server = std::make_unique<LoopbackServer>();
    // Held for an hour: the server's end must not wait for it (a hang here
    // is what the test's own time limit ends).
    server->reply("/held", CannedReply::text("late").delayedBy(std::chrono::hours(1)));
    server->reply("/drip", CannedReply::text(std::string(1000, 'x')).chunked(1, 50ms));
    http::get(server->url("/held"), [](const http::Response&) {});
    http::get(server->url("/drip"), [](const http::Response&) {});
    // Waiting until both requests are recorded makes sure the server is holding one reply and
    // trickling the other when it is destroyed.
    ASSERT_TRUE(server->waitForRequests(2));
    server.reset();
    // The client's requests were never answered, so its session is reset to keep them out of later
    // tests.
    http::resetSession();
}

TEST(LoopbackServerTest, AClientThatGivesUpDoesNotUpsetTheServer) {
    LoopbackServer server;
    server.reply("/held", CannedReply::text("late").delayedBy(300ms));
    std::optional<http::Response> got;
    http::Options options;
    options.timeout = 50ms;
    // The client gives up after 50 ms while the server still holds its reply for 300 ms, so the
    // callback gets a response marked timedOut.
    http::get(server.url("/held"), options, [&](const http::Response& r) { got = r; });
    ASSERT_TRUE(test::runUntil([&] { return got.has_value(); }));
    EXPECT_TRUE(got->timedOut);
    // Fence: a reply held as long, asked for after the client left, is
    // answered only once the first one has fallen due.
    server.reply("/ok", CannedReply::text("fine").delayedBy(300ms));
    EXPECT_EQ(fetch(server.url("/ok")).body, "fine");
    http::resetSession();
}

// A client that closes its connection, whatever the server was doing with it
// (idle between requests, holding a reply back, trickling a body), gets the
// server's end closed too: no socket is left in CLOSE-WAIT.
TEST(LoopbackServerTest, ClosesConnectionsTheClientClosed) {
    LoopbackServer server;
    server.reply("/ok", CannedReply::text("fine"));
    server.reply("/held", CannedReply::text("late").delayedBy(std::chrono::hours(1)));
    server.reply("/drip", CannedReply::text(std::string(1000, 'x')).chunked(1, 50ms));
    server.reply("/endless", test::faultyReply(test::ServerFault::SlowTrickle, CannedReply::text("x")));
    for (const char* path : {"/ok", "/held", "/drip", "/endless"}) {
        SCOPED_TRACE(path);
        server.clearRequests();
        http::RequestHandle request = http::get(server.url(path), [](const http::Response&) {});
        ASSERT_TRUE(server.waitForRequests(1));
        // "/ok" is answered at once, so the test waits for the request to finish, leaving the
        // connection idle. The other paths are still being answered, so it waits only until the
        // server counts the connection open.
        if (std::string(path) == "/ok") {
            ASSERT_TRUE(test::runUntil([&] { return !request.isPending(); }));
        } else {
            ASSERT_TRUE(test::runUntil([&] { return server.openConnections() >= 1; }));
        }
        http::resetSession();  // the client closes every connection it has
        // The wait is capped at 5 s, and a failure reports how many server sockets were left in
        // CLOSE-WAIT.
        EXPECT_TRUE(test::runUntil([&] { return server.openConnections() == 0; }, 5s))
            << server.closeWaitConnections() << " in CLOSE-WAIT";
    }
}
