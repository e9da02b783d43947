/*
 * Exercises the HTTP client against a loopback server driven through the main loop. Each test
 * registers canned replies on the server, sends a request with a callback, and pumps the loop
 * until the callback fires or a cap expires. It then checks both the Response the caller got and
 * the request the server recorded. Answer captures one callback's result and counts calls, and the
 * fixture resets the shared session after each test so pending requests cannot leak into the next.
 * Tests that change the process-wide default time-out restore it themselves.
 */
#include "platform/http_client.h"
#include "platform/reachability.h"

#include "support/loopback_server.h"
#include "support/main_loop.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace velmora;
using namespace std::chrono_literals;
using test::CannedReply;
using test::LoopbackServer;
using test::runUntil;

namespace {

// Collects the one answer of a request.
struct Answer {
    // Stays empty until the callback runs, and wait() polls exactly this.
    std::optional<http::Response> response;
    // Counts invocations so a test can prove a callback came exactly once, or never for a
    // cancelled request.
    int calls = 0;
    // The returned lambda captures this, so the Answer must outlive the request or the request
    // must be cancelled first; the tests here wait or cancel before the Answer goes out of scope.
    http::ResponseCallback callback() {
        return [this](const http::Response& r) {
            response = r;
            ++calls;
        };
    }
    // Runs the main loop until a response is stored or the timeout passes, and returns false on
    // timeout so callers can ASSERT on it before dereferencing response.
    bool wait(std::chrono::milliseconds timeout = test::kGenerousCap) {
        return runUntil([&] { return response.has_value(); }, timeout);
    }
};

// Gives each test its own loopback server, so canned replies and recorded requests never carry
// over, and resets the session afterwards.
class HttpClient : public ::testing::Test {
protected:
    // Resetting cancels whatever a failed test left in flight, so no late callback reaches an
    // Answer that has already been destroyed.
    void TearDown() override { http::resetSession(); }
    // The fence for "no callback": a request sent now whose reply the server
    // holds longer than `held`. The server's held replies fall due in order,
    // so once its answer is in, any reply held `held` from earlier would have
    // arrived too.
    void fenceAfterHeldReplies(std::chrono::milliseconds held) {
        // Holding the fence 100ms longer than the other replies puts its answer after theirs; with
        // held=200ms the fence is answered at about 300ms.
        server.reply("/fence", CannedReply::text("fence").delayedBy(held + 100ms));
        Answer fence;
        http::get(server.url("/fence"), fence.callback());
        // A failing ASSERT returns only from this helper, and the calling test still runs its own
        // checks afterwards.
        ASSERT_TRUE(fence.wait());
        EXPECT_EQ(fence.response->body, "fence");
    }
    LoopbackServer server;
};

}  // namespace

TEST_F(HttpClient, GetSendsPathQueryAndHeadersAndReadsTheReply) {
    CannedReply reply = CannedReply::with(R"({"a":1})", "Text/HTML; charset=utf-8", 201);
    reply.headers = {{"X-Reply", "yes"}};
    server.reply("/Default.aspx", reply);

    Answer answer;
    http::Options options;
    options.headers = {{"User-Agent", "Agent/1 CK 2.0"}, {"X-Extra", "x y"}};
    http::get(server.url("/Default.aspx?type=app&id=100"), options, answer.callback());
    ASSERT_TRUE(answer.wait());

    const http::Response& r = *answer.response;
    EXPECT_TRUE(r.isSuccess());
    EXPECT_EQ(r.status, 201u);
    // The reply's "Text/HTML; charset=utf-8" arrives as "text/html": the client lowercases the
    // type and drops its parameters.
    EXPECT_EQ(r.contentType, "text/html");
    EXPECT_EQ(r.body, R"({"a":1})");
    // The header is looked up as "x-reply" though it was sent as "X-Reply", so header lookup
    // ignores case.
    EXPECT_EQ(r.header("x-reply"), "yes");
    // An empty error marks a reply that arrived, even when its status is not 200.
    EXPECT_TRUE(r.error.empty());

    auto got = server.lastRequest();
    EXPECT_EQ(got.method, "GET");
    EXPECT_EQ(got.path, "/Default.aspx");
    // rawQuery keeps the order and spelling the caller wrote; query is the parsed map of the same
    // text.
    EXPECT_EQ(got.rawQuery, "type=app&id=100");
    EXPECT_EQ(got.query.at("id"), "100");
    // The caller's user agent goes out as given, not replaced by the session's.
    EXPECT_EQ(got.header("User-Agent"), "Agent/1 CK 2.0");
    EXPECT_EQ(got.header("X-Extra"), "x y");
    // A GET carries no body.
    EXPECT_TRUE(got.body.empty());
}

// Even URLs that fail before any network work must answer on a later loop turn, so a caller can
// finish its own setup after get() returns without racing the callback.
TEST_F(HttpClient, CallbacksArriveOnALaterLoopTurnEvenForImmediateFailures) {
    server.reply("/ok", CannedReply::text("fine"));
    for (std::string url : {server.url("/ok"), std::string("not a url"), std::string("ftp://127.0.0.1/x"),
                            std::string("http://")}) {
        SCOPED_TRACE(url);
        Answer answer;
        http::get(url, answer.callback());
        // If calls is not zero here, the callback already ran inside get().
        EXPECT_EQ(answer.calls, 0) << "answered inside the call";
        ASSERT_TRUE(answer.wait());
        // A failure still produces exactly one callback per request.
        EXPECT_EQ(answer.calls, 1);
    }
}

TEST_F(HttpClient, UnusableAddressesFailWithATransportError) {
    for (std::string url : {std::string("not a url"), std::string("ftp://127.0.0.1/x"), std::string("")}) {
        SCOPED_TRACE(url);
        Answer answer;
        http::get(url, answer.callback());
        ASSERT_TRUE(answer.wait());
        EXPECT_FALSE(answer.response->isSuccess());
        EXPECT_FALSE(answer.response->error.empty());
        // Status 0 means no HTTP reply came at all, and error holds the reason.
        EXPECT_EQ(answer.response->status, 0u);
    }
}

// The fields are given out of order: the body sorts them by name and percent-escapes every
// reserved byte, including each byte of multi-byte UTF-8.
TEST_F(HttpClient, FormPostEncodesFieldsInAscendingNameOrderAsUtf8) {
    server.reply("/rest/portek/1.0/AddDeviceInfo.aspx", CannedReply::json("{}"));
    Answer answer;
    http::Fields fields = {{"isappstore", "1"}, {"deviceid", "ab12"}, {"appid", "100"}, {"name", "张三 & co=1+2/?"}};
    http::Options options;
    options.headers = {{"Authorization", "basic abc"}, {"Charset", "UTF-8"}};
    http::postForm(server.url("/rest/portek/1.0/AddDeviceInfo.aspx"), fields, options, answer.callback());
    ASSERT_TRUE(answer.wait());
    EXPECT_TRUE(answer.response->isSuccess());

    auto got = server.lastRequest();
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.body,
              "appid=100&deviceid=ab12&isappstore=1&name=%E5%BC%A0%E4%B8%89%20%26%20co%3D1%2B2%2F%3F");
    EXPECT_EQ(got.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(got.header("Authorization"), "basic abc");
    EXPECT_EQ(got.header("Charset"), "UTF-8");
    EXPECT_EQ(got.form.at("name"), "张三 & co=1+2/?");
    EXPECT_EQ(got.form.at("deviceid"), "ab12");
}

TEST_F(HttpClient, EncodeFormEscapesEverythingButUnreservedCharacters) {
    struct Case {
        http::Fields fields;
        std::string encoded;
    } cases[] = {
        {{}, ""},
        {{{"b", "2"}, {"a", "1"}}, "a=1&b=2"},
        {{{"k", "A-z_0.9~"}}, "k=A-z_0.9~"},
        {{{"k", " "}}, "k=%20"},
        {{{"gps", R"([{"time":"1","lon":"2"}])"}}, "gps=%5B%7B%22time%22%3A%221%22%2C%22lon%22%3A%222%22%7D%5D"},
        {{{"a b", ""}}, "a%20b="},
        {{{"B", "x"}, {"a", "y"}}, "B=x&a=y"},  // byte order: upper case first
    };
    // Empty fields give an empty string. Alphanumerics and "-", "_", ".", "~" pass through
    // unchanged. Space becomes %20, not +. A name is escaped like a value. Sorting is by byte, so
    // "B" (0x42) comes before "a" (0x61).
    for (const auto& c : cases) EXPECT_EQ(http::encodeForm(c.fields), c.encoded);
}

// Checks that the multipart body survives binary content and a conflicting caller Content-Type.
// Parts must arrive as text fields in name order, then files.
TEST_F(HttpClient, MultipartPostCarriesTextFieldsThenTheFilePart) {
    server.reply("/upload", CannedReply::text("uploaded"));
    // The explicit length keeps the embedded zero byte. The CR LF and "--" bytes inside the file
    // content check that the part framing does not collide with the data.
    std::string jpeg("\xFF\xD8\x00\x01binary\r\n--tail", 17);
    Answer answer;
    http::Options options;
    options.headers = {{"Content-Type", "text/plain"}, {"X-Token", "t"}};  // a Content-Type must not break the body
    http::postMultipart(server.url("/upload"), {{"uid", "7"}, {"kind", "头像"}},
                        {{"file", "qex.jpg", "application/octet-stream", jpeg}}, options, answer.callback());
    ASSERT_TRUE(answer.wait());
    EXPECT_TRUE(answer.response->isSuccess());
    EXPECT_EQ(answer.response->body, "uploaded");

    auto got = server.lastRequest();
    // The caller's text/plain did not reach the server: the client sets the multipart type itself.
    EXPECT_EQ(got.contentType, "multipart/form-data");
    EXPECT_EQ(got.header("X-Token"), "t");
    EXPECT_EQ(got.form.at("uid"), "7");
    EXPECT_EQ(got.form.at("kind"), "头像");
    ASSERT_EQ(got.files.count("file"), 1u);
    EXPECT_EQ(got.files.at("file").fileName, "qex.jpg");
    EXPECT_EQ(got.files.at("file").contentType, "application/octet-stream");
    EXPECT_EQ(got.files.at("file").bytes, jpeg);
    // kind comes before uid because text fields are sorted by name, and the file part comes last.
    EXPECT_EQ(got.partNames, (std::vector<std::string>{"kind", "uid", "file"}));
}

TEST_F(HttpClient, MultipartPostWithoutFilePartsSendsOnlyTheFields) {
    server.reply("/login", CannedReply::text("ok"));
    Answer answer;
    http::postMultipart(server.url("/login?openid=o1"), {{"token", "t"}, {"openid", "o1"}, {"sign", "S"}}, {}, {},
                        answer.callback());
    ASSERT_TRUE(answer.wait());
    auto got = server.lastRequest();
    // Without files, only the field parts go out, sorted openid, sign, token; the URL's own query
    // is sent alongside unchanged.
    EXPECT_EQ(got.partNames, (std::vector<std::string>{"openid", "sign", "token"}));
    EXPECT_TRUE(got.files.empty());
    EXPECT_EQ(got.query.at("openid"), "o1");
}

// An HTTP error status still counts as a reply: error stays empty and the body is kept, but
// isSuccess() is false.
TEST_F(HttpClient, ErrorStatusIsAReplyButNotASuccess) {
    server.reply("/boom", CannedReply::html("<html><body>Server Error</body></html>", 500));
    Answer answer;
    http::get(server.url("/boom"), answer.callback());
    ASSERT_TRUE(answer.wait());
    EXPECT_FALSE(answer.response->isSuccess());
    EXPECT_EQ(answer.response->status, 500u);
    EXPECT_TRUE(answer.response->error.empty());
    EXPECT_EQ(answer.response->body, "<html><body>Server Error</body></html>");
}

// A refused connection gives status 0 and an error text but is not flagged as a time-out, so
// callers can tell the two apart.
TEST_F(HttpClient, ClosedPortFailsWithATransportError) {
    Answer answer;
    http::get(LoopbackServer::closedPortBaseUrl() + "/x", answer.callback());
    ASSERT_TRUE(answer.wait());
    EXPECT_FALSE(answer.response->isSuccess());
    EXPECT_EQ(answer.response->status, 0u);
    EXPECT_FALSE(answer.response->error.empty());
    EXPECT_FALSE(answer.response->timedOut);
}

TEST_F(HttpClient, ARequestRunsIntoItsTimeOut) {
    // The reply never comes: only the request's own time-out can answer
    // (the default one is far beyond the wait's cap).
    server.reply("/slow", test::faultyReply(test::ServerFault::TimeOut, CannedReply::text("late")));
    Answer answer;
    http::Options options;
    // 200ms is far under the wait's cap, so a pass shows the request's own timer fired.
    options.timeout = 200ms;
    http::get(server.url("/slow"), options, answer.callback());
    ASSERT_TRUE(answer.wait());
    EXPECT_TRUE(answer.response->timedOut);
    EXPECT_FALSE(answer.response->isSuccess());
    EXPECT_EQ(answer.response->status, 0u);
    EXPECT_FALSE(answer.response->error.empty());
    // The time-out yields a single callback.
    EXPECT_EQ(answer.calls, 1);
}

TEST_F(HttpClient, RequestsWithoutATimeOutOfTheirOwnUseTheDefault) {
    server.reply("/slow", test::faultyReply(test::ServerFault::TimeOut, CannedReply::text("late")));
    // The default must still equal the constant here, which shows no earlier test left it changed.
    EXPECT_EQ(http::defaultTimeout(), http::kDefaultTimeout);
    http::setDefaultTimeout(150ms);
    Answer answer;
    http::get(server.url("/slow"), answer.callback());
    bool answered = answer.wait();
    // This is restored before the ASSERT, because a failing ASSERT would return and leave 150ms in
    // force for later tests.
    http::setDefaultTimeout(http::kDefaultTimeout);
    ASSERT_TRUE(answered);
    EXPECT_TRUE(answer.response->timedOut);
}

TEST_F(HttpClient, ADelayedReplyWithinTheTimeOutArrives) {
    // A 300ms delay under a 5s limit: the reply must arrive intact.
    server.reply("/throttled", CannedReply::json("[1]").delayedBy(300ms));
    Answer answer;
    http::Options options;
    options.timeout = 5s;
    http::get(server.url("/throttled"), options, answer.callback());
    ASSERT_TRUE(answer.wait());
    EXPECT_TRUE(answer.response->isSuccess());
    EXPECT_EQ(answer.response->body, "[1]");
}

TEST_F(HttpClient, ASlowChunkedBodyArrivesWhole) {
    std::string body;
    for (int i = 0; i < 50; ++i) body += "line " + std::to_string(i) + "\n";
    // The 390-byte body goes out in chunks of up to 37 bytes, 5ms apart, which is 11 chunks that
    // the client must join.
    server.reply("/chunks", CannedReply::text(body).chunked(37, 5ms));
    Answer answer;
    http::get(server.url("/chunks"), answer.callback());
    ASSERT_TRUE(answer.wait());
    EXPECT_TRUE(answer.response->isSuccess());
    EXPECT_EQ(answer.response->body, body);
    // The transfer header stays visible to callers even though the body arrives joined.
    EXPECT_EQ(answer.response->header("Transfer-Encoding"), "chunked");
}

// The test cancels after the server has the request, then fences past the 200ms hold. This proves
// the reply was dropped, not merely still on its way.
TEST_F(HttpClient, ACancelledRequestNeverCallsBack) {
    server.reply("/slow", CannedReply::text("late").delayedBy(200ms));
    Answer answer;
    http::RequestHandle handle = http::get(server.url("/slow"), answer.callback());
    EXPECT_TRUE(handle.isPending());
    // Waiting until the server has seen the request makes the cancel hit a request that is
    // actually in flight.
    ASSERT_TRUE(server.waitForRequests(1));
    handle.cancel();
    EXPECT_FALSE(handle.isPending());
    fenceAfterHeldReplies(200ms);
    EXPECT_EQ(answer.calls, 0);
    handle.cancel();  // harmless afterwards
}

// Destroying a ScopedRequest cancels its request, so a callback holding a raw owner pointer never
// runs after the owner is gone.
TEST_F(HttpClient, AnOwnerThatDiesIsNeverReached) {
    server.reply("/slow", CannedReply::text("late").delayedBy(200ms));
    struct Owner {
        explicit Owner(int* calls) : calls(calls) {}
        int* calls;
        http::ScopedRequest request;
    };
    int calls = 0;
    auto owner = std::make_unique<Owner>(&calls);
    Owner* raw = owner.get();
    // The callback dereferences raw, so it must not run once the owner has been freed.
    owner->request = http::get(server.url("/slow"), [raw](const http::Response&) { ++*raw->calls; });
    ASSERT_TRUE(server.waitForRequests(1));
    // This destroys the ScopedRequest together with its owner while the server still holds the
    // reply.
    owner.reset();
    fenceAfterHeldReplies(200ms);
    EXPECT_EQ(calls, 0);

    // A ScopedRequest given a new request cancels the old one.
    Answer first, second;
    http::ScopedRequest scoped = http::get(server.url("/slow"), first.callback());
    scoped = http::get(server.url("/slow"), second.callback());
    // Both requests are held 200ms, so after second answers, the fence still has to cover any late
    // reply to first.
    ASSERT_TRUE(second.wait());
    fenceAfterHeldReplies(200ms);
    EXPECT_EQ(first.calls, 0);
    EXPECT_EQ(second.calls, 1);
}

// An exception thrown from a callback must not escape into the main loop; the loop must keep
// running and reach the check below.
TEST_F(HttpClient, AThrowingCallbackIsContained) {
    server.reply("/ok", CannedReply::text("fine"));
    bool called = false;
    http::get(server.url("/ok"), [&](const http::Response&) {
        called = true;
        throw std::runtime_error("handler bug");
    });
    ASSERT_TRUE(runUntil([&] { return called; }));
}

TEST_F(HttpClient, ResetSessionCancelsEverythingInFlight) {
    server.reply("/slow", CannedReply::text("late").delayedBy(200ms));
    Answer answer;
    http::get(server.url("/slow"), answer.callback());
    ASSERT_TRUE(server.waitForRequests(1));
    http::resetSession();
    fenceAfterHeldReplies(200ms);
    EXPECT_EQ(answer.calls, 0);

    // After a reset the session still works, and a new request succeeds.
    server.reply("/ok", CannedReply::text("fine"));
    Answer after;
    http::get(server.url("/ok"), after.callback());
    ASSERT_TRUE(after.wait());
    EXPECT_TRUE(after.response->isSuccess());
}

// Sends a hand-built Request through send(): the body and its content type go out as given. The
// same Request is then reused with other URLs and time-outs.
TEST_F(HttpClient, PostedRequestsCarryTheirBodyAndHeaders) {
    server.reply("/pay/unifiedorder", CannedReply::with("<xml><return_code>SUCCESS</return_code></xml>", "text/xml"));
    http::Request request;
    request.method = "POST";
    request.url = server.url("/pay/unifiedorder");
    request.body = "<xml><a>1</a></xml>";
    request.bodyContentType = "text/xml";
    request.headers = {{"charset", "UTF-8"}};
    request.timeout = 5s;
    Answer posted;
    http::send(request, posted.callback());
    ASSERT_TRUE(posted.wait());
    EXPECT_TRUE(posted.response->isSuccess());
    EXPECT_EQ(posted.response->body, "<xml><return_code>SUCCESS</return_code></xml>");
    auto got = server.lastRequest();
    EXPECT_EQ(got.body, "<xml><a>1</a></xml>");
    // bodyContentType becomes the Content-Type header on the wire.
    EXPECT_EQ(got.header("Content-Type"), "text/xml");
    EXPECT_EQ(got.header("charset"), "UTF-8");

    // A reply that never comes: only the request's own time-out returns.
    server.reply("/slow", test::faultyReply(test::ServerFault::TimeOut, CannedReply::text("late")));
    request.url = server.url("/slow");
    request.timeout = 200ms;
    Answer slow;
    http::send(request, slow.callback());
    ASSERT_TRUE(slow.wait());
    EXPECT_TRUE(slow.response->timedOut);
    EXPECT_FALSE(slow.response->isSuccess());

    // Reused once more against a closed port: the request is refused well within its 5s limit.
    request.url = LoopbackServer::closedPortBaseUrl() + "/x";
    request.timeout = 5s;
    Answer refused;
    http::send(request, refused.callback());
    ASSERT_TRUE(refused.wait());
    EXPECT_FALSE(refused.response->isSuccess());
    EXPECT_FALSE(refused.response->error.empty());
}

// readJsonReply accepts a reply only with no transport error, a 2xx status, an accepted content
// type, and a body that parses as a JSON object or array. Bare strings, numbers and empty bodies
// are rejected.
TEST(HttpJsonReply, AcceptsOnlySuccessfulJsonOfAnAcceptedType) {
    auto response = [](unsigned status, std::string type, std::string body, std::string error = "") {
        http::Response r;
        r.status = status;
        r.contentType = std::move(type);
        r.body = std::move(body);
        r.error = std::move(error);
        return r;
    };
    struct Case {
        const char* name;
        http::Response response;
        bool okWithDefaults;
        // An explicit list of accepted types replaces the defaults rather than adding to them, so
        // the JSON-typed cases fail with text/html only.
        bool okWithHtmlOnly;
    } cases[] = {
        {"json object", response(200, "application/json", R"({"a":1})"), true, false},
        {"json list", response(200, "text/json", "[1,2]"), true, false},
        {"javascript", response(299, "text/javascript", "{}"), true, false},
        {"html", response(200, "text/html", R"({"Table":[]})"), false, true},
        {"no type", response(200, "", "{}"), false, false},
        {"status 500", response(500, "application/json", "{}"), false, false},
        {"status 302", response(302, "text/html", "{}"), false, false},
        {"not json", response(200, "text/html", "<html>error</html>"), false, false},
        {"truncated", response(200, "text/html", R"({"Table":[)"), false, false},
        {"bare string", response(200, "text/html", R"("text")"), false, false},
        {"bare number", response(200, "application/json", "5"), false, false},
        {"empty", response(200, "application/json", ""), false, false},
        {"transport", response(0, "", "", "Connection refused"), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto withDefaults = http::readJsonReply(c.response);
        EXPECT_EQ(withDefaults.ok, c.okWithDefaults);
        // The failure text is set exactly when ok is false.
        EXPECT_EQ(withDefaults.failure.empty(), c.okWithDefaults);
        auto htmlOnly = http::readJsonReply(c.response, {"text/html"});
        EXPECT_EQ(htmlOnly.ok, c.okWithHtmlOnly);
    }
    auto ok = http::readJsonReply(response(200, "application/json", R"({"a":[1,"x"]})"));
    // value holds the parsed document; here a[1] is the string "x".
    EXPECT_EQ(ok.value["a"][1], "x");
}

// Emitting the monitor's signal directly runs the observers synchronously, so heard can be checked
// right after each emit.
TEST(ReachabilityTest, ObserversHearChangesUntilRemoved) {
    GNetworkMonitor* monitor = g_network_monitor_get_default();
    Reachability reachability(monitor);
    // The initial state mirrors the monitor's own answer.
    EXPECT_EQ(reachability.isNetworkAvailable(), g_network_monitor_get_network_available(monitor) != FALSE);

    std::vector<bool> heard;
    unsigned id = reachability.addObserver([&](bool available) { heard.push_back(available); });
    g_signal_emit_by_name(monitor, "network-changed", FALSE);
    g_signal_emit_by_name(monitor, "network-changed", TRUE);
    EXPECT_EQ(heard, (std::vector<bool>{false, true}));

    reachability.removeObserver(id);
    g_signal_emit_by_name(monitor, "network-changed", FALSE);
    // After removeObserver the third emit is not heard, and size stays 2.
    EXPECT_EQ(heard.size(), 2u);
}

// The client itself against every server fault: what a caller gets to see.
// A reply counts as whole only when all of it arrived; a held reply ends at
// the time-out; an endless one at the size limit.
TEST(NetworkFaultsClient, EachFaultReachesTheCallerAsWhatItIs) {
    // Uses its own server because a plain TEST has no fixture.
    LoopbackServer server;
    // 800ms lets the TimeOut and SlowTrickle faults end quickly; the value is restored at the end.
    http::setDefaultTimeout(800ms);
    const CannedReply good = CannedReply::json(R"({"a":"0123456789"})");
    for (test::ServerFault fault : test::allServerFaults()) {
        SCOPED_TRACE(test::faultName(fault));
        server.reply("/r", test::faultyReply(fault, good));
        const http::Response r = test::fetch(server.baseUrlFor(fault) + "/r");
        switch (fault) {
            case test::ServerFault::Status500:
            case test::ServerFault::Status404:
                EXPECT_TRUE(r.error.empty());
                EXPECT_EQ(r.status, fault == test::ServerFault::Status500 ? 500u : 404u);
                EXPECT_FALSE(r.isSuccess());
                break;
            case test::ServerFault::WrongContentType:
            case test::ServerFault::Garbage:
            case test::ServerFault::EmptyBody:
                EXPECT_TRUE(r.isSuccess()) << r.describe();
                // The result converts to false here, as it does for any reply that is not ok.
                EXPECT_FALSE(http::readJsonReply(r)) << "never taken for a JSON reply";
                break;
            case test::ServerFault::TimeOut:
            // A trickle that never completes ends at the time-out just like a silent server, with
            // no status.
            case test::ServerFault::SlowTrickle:
                EXPECT_TRUE(r.timedOut) << r.describe();
                EXPECT_EQ(r.status, 0u);
                break;
            case test::ServerFault::VeryLargeBody:
                EXPECT_TRUE(r.tooLarge) << r.describe();
                // An over-limit reply hands over no partial body.
                EXPECT_TRUE(r.body.empty());
                break;
            case test::ServerFault::ClosedPort:
            case test::ServerFault::CutOff:
                // A closed port and a cut-off body look alike to callers: error set, status 0,
                // body empty.
                EXPECT_FALSE(r.error.empty()) << "a cut-off body is no reply: " << r.describe();
                EXPECT_EQ(r.status, 0u);
                EXPECT_TRUE(r.body.empty());
                break;
        }
    }
    // Restores the default and cancels leftovers, since a plain TEST has no TearDown to do it.
    http::setDefaultTimeout(http::kDefaultTimeout);
    http::resetSession();
}

// A declared length over the limit fails before the body is read; a body at
// the limit is whole. A request's own limit replaces the default.
TEST(NetworkFaultsClient, ReplySizeLimits) {
    LoopbackServer server;
    // One byte over the default limit.
    server.reply("/big", CannedReply::text(std::string(http::kDefaultMaxReplyBytes + 1, 'x')));
    // A body exactly at the limit is accepted, so the limit is inclusive.
    server.reply("/edge", CannedReply::text(std::string(http::kDefaultMaxReplyBytes, 'x')));
    EXPECT_TRUE(test::fetch(server.url("/big")).tooLarge);
    EXPECT_EQ(test::fetch(server.url("/edge")).body.size(), http::kDefaultMaxReplyBytes);

    std::optional<http::Response> got;
    http::Options options;
    // A per-request 10-byte limit replaces the default, so the same edge reply is refused and the
    // error names the limit.
    options.maxReplyBytes = 10;
    http::get(server.url("/edge"), options, [&](const http::Response& r) { got = r; });
    ASSERT_TRUE(runUntil([&] { return got.has_value(); }));
    EXPECT_TRUE(got->tooLarge);
    EXPECT_NE(got->error.find("larger than 10 bytes"), std::string::npos) << got->error;

    // A body without end stops at the default limit.
    server.reply("/endless", test::faultyReply(test::ServerFault::VeryLargeBody, CannedReply::text("x")));
    http::Request request;
    request.url = server.url("/endless");
    // 60s makes the endless body stop at the size limit, not at the time-out.
    request.timeout = 60s;
    Answer endless;
    http::send(request, endless.callback());
    ASSERT_TRUE(endless.wait(60s));
    EXPECT_TRUE(endless.response->tooLarge);
    http::resetSession();
}
