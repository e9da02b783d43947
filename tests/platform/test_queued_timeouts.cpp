// A request's time-out holds while the request waits for a connection.
// libsoup keeps two connections per host: with two replies held by the
// server, a third request to the same host waits in the session's queue, and
// its cancellable does not end it until a connection frees. Its time-out must
// still end it, as a time-out, before the held replies come.
#include "platform/http_client.h"

#include "support/main_loop.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace velmora;
using namespace std::chrono_literals;
using test::runUntil;

namespace {

// A server on 127.0.0.1, on the test's own main context, that holds every
// request to "/held" (paused, no reply) until the test releases them, and
// answers any other path at once with its path.
class HoldingServer {
public:
    HoldingServer() {
        server_ = soup_server_new(nullptr, nullptr);
        soup_server_add_handler(server_, nullptr, &HoldingServer::handle, this, nullptr);
        GError* error = nullptr;
        if (!soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
            failure = error ? error->message : "cannot listen";
            g_clear_error(&error);
            return;
        }
        GSList* uris = soup_server_get_uris(server_);
        if (uris) port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    }
    ~HoldingServer() {
        release();
        soup_server_disconnect(server_);
        g_object_unref(server_);
    }
    HoldingServer(const HoldingServer&) = delete;
    HoldingServer& operator=(const HoldingServer&) = delete;

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::size_t heldCount() const { return held_.size(); }
    // Paths of every request received, in order.
    const std::vector<std::string>& received() const { return received_; }

    // Answers every held request with 200 "released".
    void release() {
        for (SoupServerMessage* message : held_) {
            soup_server_message_set_status(message, 200, nullptr);
            soup_server_message_set_response(message, "text/plain", SOUP_MEMORY_COPY, "released", 8);
            soup_server_message_unpause(message);
            g_object_unref(message);
        }
        held_.clear();
    }

    std::string failure;

private:
    static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
        auto* self = static_cast<HoldingServer*>(data);
        self->received_.emplace_back(path);
        if (g_strcmp0(path, "/held") == 0) {
            self->held_.push_back(SOUP_SERVER_MESSAGE(g_object_ref(message)));
            soup_server_message_pause(message);
            return;
        }
        soup_server_message_set_status(message, 200, nullptr);
        soup_server_message_set_response(message, "text/plain", SOUP_MEMORY_COPY, path, std::strlen(path));
    }

    SoupServer* server_ = nullptr;
    unsigned port_ = 0;
    std::vector<SoupServerMessage*> held_;
    std::vector<std::string> received_;
};

class QueuedTimeouts : public ::testing::Test {
protected:
    void SetUp() override {
        http::resetSession();
        ASSERT_TRUE(server.failure.empty()) << server.failure;
    }
    void TearDown() override {
        server.release();
        http::resetSession();
    }

    // Sends a request whose answer is recorded in `events` as "<name>: <outcome>".
    http::RequestHandle sendNamed(const std::string& name, http::Request request) {
        return http::send(std::move(request), [this, name](const http::Response& r) {
            responses.emplace_back(name, r);
            events.push_back(name + ": " + (r.timedOut ? "timed out" : r.isSuccess() ? r.body : "failed " + r.error));
        });
    }
    // Holds both of the host's connections with requests the server does not answer.
    void holdBothConnections() {
        for (const char* name : {"held 1", "held 2"}) {
            http::Request held;
            held.url = server.url("/held");
            held.timeout = 50s;  // past every wait of these tests (and inside the session's own 60 s)
            sendNamed(name, std::move(held));
        }
        ASSERT_TRUE(runUntil([&] { return server.heldCount() == 2; }, 20s)) << "the server never held two requests";
    }
    std::size_t eventsNamed(const std::string& prefix) const {
        std::size_t n = 0;
        for (const std::string& e : events) n += e.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    HoldingServer server;
    std::vector<std::string> events;
    std::vector<std::pair<std::string, http::Response>> responses;
};

}  // namespace

TEST_F(QueuedTimeouts, AQueuedRequestTimesOutBeforeTheHeldRepliesAreReleased) {
    holdBothConnections();

    // Each way the app asks the site's host: a plain GET, a form POST and a
    // multipart upload, each with a 1 s time-out, all queued behind the two.
    http::Options oneSecond;
    oneSecond.timeout = 1s;
    http::Request get;
    get.url = server.url("/queued-get");
    get.timeout = 1s;
    sendNamed("get", std::move(get));
    sendNamed("form", http::formRequest(server.url("/queued-form"), {{"total_fee", "1"}}, oneSecond));
    sendNamed("upload", http::multipartRequest(server.url("/queued-upload"), {{"a", "b"}},
                                               {{"file", "x.jpg", "image/jpeg", "bytes", {}}}, oneSecond));

    // Generous cap: only a hung request fails here. The held requests are
    // released only after the three failures, so any of them answering
    // "timed out" proves that its time-out did not wait for a connection.
    ASSERT_TRUE(runUntil([&] { return events.size() >= 3; }, 30s)) << "the queued requests never answered";
    EXPECT_EQ(server.heldCount(), 2u);
    EXPECT_EQ(eventsNamed("held"), 0u) << "a held request answered before its release";
    for (const char* name : {"get", "form", "upload"}) {
        EXPECT_EQ(eventsNamed(std::string(name) + ": timed out"), 1u) << name;
    }
    for (const auto& [name, response] : responses) {
        // The failure is the one a time-out gives today.
        EXPECT_TRUE(response.timedOut) << name;
        EXPECT_EQ(response.error, "The request timed out.") << name;
        EXPECT_EQ(response.status, 0u) << name;
        EXPECT_TRUE(response.body.empty()) << name;
    }

    // Once the connections free, the held requests answer, and the timed-out
    // ones never reach the server nor answer again. The fence request goes
    // out after them on the same connections.
    server.release();
    ASSERT_TRUE(runUntil([&] { return eventsNamed("held") == 2; }, 20s));
    http::Request fence;
    fence.url = server.url("/fence");
    sendNamed("fence", std::move(fence));
    ASSERT_TRUE(runUntil([&] { return eventsNamed("fence") == 1; }, 20s));
    EXPECT_EQ(events.size(), 6u) << testing::PrintToString(events);
    EXPECT_EQ(events.back(), "fence: /fence");
    for (const std::string& path : server.received()) {
        EXPECT_EQ(path.rfind("/queued", 0), std::string::npos) << path << " went out after its time-out";
    }
}

TEST_F(QueuedTimeouts, AQueuedRequestThatGetsAConnectionInTimeIsAnswered) {
    holdBothConnections();
    http::Request queued;
    queued.url = server.url("/queued");
    queued.timeout = 50s;
    sendNamed("queued", std::move(queued));
    // Another host (another port) has connections of its own: once its
    // answer is back, the queued request would have reached the server had
    // it not been waiting for a connection.
    HoldingServer otherHost;
    ASSERT_TRUE(otherHost.failure.empty()) << otherHost.failure;
    http::Request fence;
    fence.url = otherHost.url("/fence");
    sendNamed("fence", std::move(fence));
    ASSERT_TRUE(runUntil([&] { return eventsNamed("fence") == 1; }, 20s));
    EXPECT_EQ(server.received(), (std::vector<std::string>{"/held", "/held"}));
    EXPECT_EQ(eventsNamed("queued"), 0u);

    server.release();
    ASSERT_TRUE(runUntil([&] { return events.size() == 4; }, 20s)) << testing::PrintToString(events);
    EXPECT_EQ(eventsNamed("queued: /queued"), 1u) << testing::PrintToString(events);
    EXPECT_EQ(eventsNamed("held 1: released") + eventsNamed("held 2: released"), 2u);
}

TEST_F(QueuedTimeouts, ACancelledQueuedRequestNeverAnswers) {
    holdBothConnections();
    http::Request queued;
    queued.url = server.url("/queued");
    queued.timeout = 1s;
    http::RequestHandle handle = sendNamed("queued", std::move(queued));
    handle.cancel();
    EXPECT_FALSE(handle.isPending());
    // A request with the same time-out sent after it is the fence: once it
    // has timed out, the cancelled one would have too.
    http::Request fence;
    fence.url = server.url("/fence-queued");
    fence.timeout = 1s;
    sendNamed("fence", std::move(fence));
    ASSERT_TRUE(runUntil([&] { return eventsNamed("fence") == 1; }, 30s));
    EXPECT_EQ(events, std::vector<std::string>{"fence: timed out"});
}
