#pragma once
// A real HTTP server on 127.0.0.1 inside the test process (libsoup
// SoupServer on a port the system picks). It serves canned replies per path
// and files from folders, and records every request it receives.
//
// The server runs on a thread of its own with its own main context, so it
// answers whatever the test's main loop is doing, including synchronous
// requests made on the main thread. Every method may be called from any
// thread; recorded requests are returned as copies.
//
//   LoopbackServer server;
//   server.reply("/api", CannedReply::json(R"({"ok":1})"));
//   http::get(server.url("/api?x=1"), ...);
//   ASSERT_TRUE(server.waitForRequests(1));
//   EXPECT_EQ(server.lastRequest().query.at("x"), "1");
#include "platform/http_client.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::test {

struct CannedReply {
    unsigned status = 200;
    std::string contentType = "text/plain";  // "" sends no Content-Type
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // extra reply header fields
    // Wait this long before answering at all (to throttle a reply or run a
    // client into its time-out).
    std::chrono::milliseconds delay{0};
    // When not 0: send the body with chunked encoding, chunkSize bytes at a
    // time, one chunk every chunkInterval (a slow body).
    std::size_t chunkSize = 0;
    std::chrono::milliseconds chunkInterval{0};
    // When not 0 (with chunkSize): after this many body bytes the server
    // closes the connection, so the reply is cut off mid-body.
    std::size_t cutAfter = 0;
    // With chunkSize: after the body, keep sending spaces, chunkSize at a
    // time, until the client goes away (a reply that never ends).
    bool endless = false;

    static CannedReply text(std::string body, unsigned status = 200) {
        return with(std::move(body), "text/plain", status);
    }
    static CannedReply html(std::string body, unsigned status = 200) {
        return with(std::move(body), "text/html", status);
    }
    static CannedReply json(std::string body, unsigned status = 200) {
        return with(std::move(body), "application/json", status);
    }
    static CannedReply with(std::string body, std::string contentType, unsigned status = 200) {
        CannedReply r;
        r.status = status;
        r.contentType = std::move(contentType);
        r.body = std::move(body);
        return r;
    }
    CannedReply& delayedBy(std::chrono::milliseconds d) {
        delay = d;
        return *this;
    }
    CannedReply& cutOffAfter(std::size_t bytes) {
        cutAfter = bytes;
        return *this;
    }
    CannedReply& chunked(std::size_t size, std::chrono::milliseconds interval) {
        chunkSize = size;
        chunkInterval = interval;
        return *this;
    }
};

// The ways a server fails a request, for tables over every request the app
// makes. Each spoils a request's good reply in one way.
enum class ServerFault {
    ClosedPort,        // nothing listens (see LoopbackServer::baseUrlFor)
    TimeOut,           // the request is taken, the reply never comes
    Status500,         // the good body under 500
    Status404,         // "not found" under 404
    WrongContentType,  // the good body as application/octet-stream
    Garbage,           // binary noise under the good content type
    EmptyBody,         // 200, the good content type, no body
    CutOff,            // chunked, then the connection closes mid-body
    VeryLargeBody,     // the good body followed by spaces without end
    SlowTrickle,       // one byte at a time, slowly, without end
};

// Every fault, in the order above.
const std::vector<ServerFault>& allServerFaults();
const char* faultName(ServerFault fault);
// Whether the server keeps the client waiting (nothing or a trickle) until
// the client gives up.
bool faultHoldsReply(ServerFault fault);
// The reply that acts out `fault` for a request whose good reply is `good`
// (ClosedPort: `good`, never served).
CannedReply faultyReply(ServerFault fault, const CannedReply& good);

struct FormFile {
    std::string fileName;
    std::string contentType;
    std::string bytes;
};

struct RecordedRequest {
    std::string method;                          // "GET", "POST"
    std::string path;                            // as sent, e.g. "/rest/a.aspx"
    std::string rawQuery;                        // as sent, without "?"; "" when none
    std::map<std::string, std::string> query;    // decoded query fields
    std::vector<std::pair<std::string, std::string>> headers;  // in the order received
    std::string contentType;                     // media type of the body, without parameters
    std::string body;                            // raw request body
    std::map<std::string, std::string> form;     // decoded URL-encoded or multipart text fields
    std::map<std::string, FormFile> files;       // multipart file parts by field name
    std::vector<std::string> partNames;          // multipart part names in body order

    // First header field of that name (case-insensitive); "" when absent.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
    // Path plus "?" and the raw query when there is one.
    std::string target() const { return rawQuery.empty() ? path : path + "?" + rawQuery; }
};

class LoopbackServer {
public:
    using Responder = std::function<CannedReply(const RecordedRequest&)>;

    // Starts listening on 127.0.0.1 at a free port. Throws when it cannot.
    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    unsigned port() const;
    // "http://127.0.0.1:PORT"
    std::string baseUrl() const;
    // baseUrl() + pathAndQuery ("/" added when missing).
    std::string url(std::string_view pathAndQuery) const;

    // The reply for requests to exactly this path (any query, any method);
    // replaces an earlier one.
    void reply(const std::string& path, CannedReply reply);
    // A reply computed per request. Runs on the server's thread.
    void replyWith(const std::string& path, Responder responder);
    // Serves files below `folder` for paths under `urlPrefix` ("/" serves the
    // whole folder; a folder path serves its index.html). Canned replies win.
    void serveFolder(const std::string& urlPrefix, const std::filesystem::path& folder);
    // The reply for paths nothing else answers; by default 404 "not found".
    void setFallback(CannedReply reply);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requestsTo(const std::string& path) const;
    std::size_t requestCount() const;
    // The last request received; throws when there is none.
    RecordedRequest lastRequest() const;
    void clearRequests();

    // Runs the default main context until at least `count` requests have been
    // received (in total since the start or the last clearRequests()).
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // The base URL of a port on 127.0.0.1 where nothing listens; the port
    // stays reserved for this process, so no other server takes it.
    static std::string closedPortBaseUrl();
    // closedPortBaseUrl() for ServerFault::ClosedPort, else baseUrl().
    std::string baseUrlFor(ServerFault fault) const;
    // Connections of this server's port whose server end is still open:
    // established ones, and ones the client closed and the server has not
    // (TCP CLOSE-WAIT).
    std::size_t openConnections() const;
    std::size_t closeWaitConnections() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// A GET through the app's HTTP client, run on the main loop to its answer
// (an error "no answer" when none comes).
http::Response fetch(const std::string& url);

// The fence for "no request": a request through the app's HTTP client to
// `server` (path "/velmora-test-fence"), made now and answered. Requests the
// app made before it were handed to the client first, and have reached the
// server once its answer is in. With `heldFor`, the server holds its answer
// that long: replies it held as long or shorter for earlier requests have
// gone out by then. False (and a test failure) when no answer comes.
inline constexpr const char* kHttpFencePath = "/velmora-test-fence";
bool httpFence(LoopbackServer& server, std::chrono::milliseconds heldFor = std::chrono::milliseconds(0));

}  // namespace velmora::test
