/*
 * Runs an HTTP server on an IPv4 loopback port in its own thread and main context, and records
 * every request with its decoded query, headers, form fields and uploaded files. Each request is
 * answered from a path route (a fixed CannedReply or a Responder), else from a file under a served
 * folder, else with the fallback reply. Test threads set routes and read the records through
 * Impl's mutex. Pending replies live only on the server thread and are delayed, chunked, streamed
 * without end or cut off. The file also maps each ServerFault to a reply showing it, counts the
 * server's connections from /proc/net/tcp, and provides fetch and httpFence helpers.
 */
#include "support/loopback_server.h"

#include "support/main_loop.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <cerrno>
#include <sys/socket.h>

namespace velmora::test {
namespace fs = std::filesystem;

namespace {

// Different lengths never match, so a prefix is not equal to the whole name.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// '+' becomes a space before percent-decoding, as form encoding writes spaces; if the decode
// fails, this plus-replaced text is kept.
std::string decodeComponent(std::string_view encoded) {
    std::string plus(encoded);
    std::replace(plus.begin(), plus.end(), '+', ' ');
    char* decoded = g_uri_unescape_string(plus.c_str(), nullptr);
    std::string out = decoded ? decoded : plus;  // malformed escapes stay as sent
    g_free(decoded);
    return out;
}

// "a=1&b=x%20y&c" → {a: "1", b: "x y", c: ""}; of repeated names the last wins.
std::map<std::string, std::string> decodeForm(std::string_view encoded) {
    // Empty pieces, from "&&" or a trailing '&', are skipped.
    std::map<std::string, std::string> out;
    while (!encoded.empty()) {
        std::size_t end = encoded.find('&');
        std::string_view pair = encoded.substr(0, end);
        encoded = end == std::string_view::npos ? std::string_view() : encoded.substr(end + 1);
        if (pair.empty()) continue;
        std::size_t eq = pair.find('=');
        std::string name = decodeComponent(pair.substr(0, eq));
        out[name] = eq == std::string_view::npos ? std::string() : decodeComponent(pair.substr(eq + 1));
    }
    return out;
}

// Null or empty bytes give an empty string; otherwise every byte is copied, embedded NULs
// included.
std::string bytesText(GBytes* bytes) {
    if (!bytes) return {};
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    return data && size ? std::string(data, size) : std::string();
}

// Each part that has a Content-Disposition adds its name, in order, to partNames. A part with a
// filename goes to files and any other part goes to form. A later part with the same name
// overwrites an earlier one in those maps. Parts without a disposition are skipped, and a body
// that cannot be parsed leaves r untouched.
void decodeMultipart(SoupMessageHeaders* headers, GBytes* body, RecordedRequest& r) {
    SoupMultipart* multipart = soup_multipart_new_from_message(headers, body);
    if (!multipart) return;
    for (int i = 0; i < soup_multipart_get_length(multipart); ++i) {
        SoupMessageHeaders* partHeaders = nullptr;
        GBytes* partBody = nullptr;
        if (!soup_multipart_get_part(multipart, i, &partHeaders, &partBody)) continue;
        char* disposition = nullptr;
        GHashTable* params = nullptr;
        if (!soup_message_headers_get_content_disposition(partHeaders, &disposition, &params)) continue;
        const char* name = static_cast<const char*>(g_hash_table_lookup(params, "name"));
        const char* fileName = static_cast<const char*>(g_hash_table_lookup(params, "filename"));
        std::string partName = name ? name : "";
        r.partNames.push_back(partName);
        if (fileName) {
            const char* type = soup_message_headers_get_content_type(partHeaders, nullptr);
            r.files[partName] = FormFile{fileName, type ? type : "", bytesText(partBody)};
        } else {
            r.form[partName] = bytesText(partBody);
        }
        g_free(disposition);
        g_hash_table_unref(params);
    }
    soup_multipart_free(multipart);
}

// Takes a snapshot of one request: path and raw query from the URI, headers in arrival order with
// duplicates kept, and the flattened body. The Content-Type is stored lower-cased and without its
// parameters, and it picks the form decoder.
RecordedRequest record(SoupServerMessage* msg) {
    RecordedRequest r;
    r.method = soup_server_message_get_method(msg);
    GUri* uri = soup_server_message_get_uri(msg);
    r.path = g_uri_get_path(uri);
    // A URI without a query leaves rawQuery empty, so query is empty too.
    if (const char* q = g_uri_get_query(uri)) r.rawQuery = q;
    r.query = decodeForm(r.rawQuery);

    SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer out) {
            static_cast<RecordedRequest*>(out)->headers.emplace_back(name, value);
        },
        &r);

    SoupMessageBody* body = soup_server_message_get_request_body(msg);
    // Flattening joins every received chunk into one GBytes. It is kept until the multipart
    // decoder has read it, then released below.
    GBytes* bytes = soup_message_body_flatten(body);
    r.body = bytesText(bytes);
    if (const char* type = soup_message_headers_get_content_type(headers, nullptr)) {
        r.contentType = type;
        for (char& c : r.contentType) c = g_ascii_tolower(c);
    }
    if (r.contentType == "application/x-www-form-urlencoded") {
        r.form = decodeForm(r.body);
    } else if (r.contentType == "multipart/form-data") {
        decodeMultipart(headers, bytes, r);
    }
    g_bytes_unref(bytes);
    return r;
}

// The extension is lower-cased before lookup, so "INDEX.HTML" is served as HTML. An unknown or
// missing extension gets application/octet-stream.
std::string mimeTypeFor(const fs::path& file) {
    static const std::map<std::string, std::string> types = {
        {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
        {".js", "application/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
        {".json", "application/json; charset=utf-8"}, {".txt", "text/plain; charset=utf-8"},
        {".xml", "text/xml; charset=utf-8"}, {".png", "image/png"}, {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"}, {".gif", "image/gif"}, {".svg", "image/svg+xml"},
        {".mp3", "audio/mpeg"}, {".mp4", "video/mp4"}};
    std::string ext = file.extension().string();
    for (char& c : ext) c = g_ascii_tolower(c);
    auto it = types.find(ext);
    return it != types.end() ? it->second : "application/octet-stream";
}

// Sets a reply's status and header fields. Every reply closes its
// connection: the server does not watch idle kept-alive connections, so one
// the client closed between requests would stay in CLOSE-WAIT for the
// server's life (long benches run out of sockets).
SoupMessageHeaders* startReply(SoupServerMessage* msg, const CannedReply& reply) {
    // Order matters. Connection: close is set first, so a canned header named Connection replaces
    // it. contentType is applied last, so it overrides any Content-Type in reply.headers.
    soup_server_message_set_status(msg, reply.status, nullptr);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
    soup_message_headers_replace(headers, "Connection", "close");
    for (const auto& [name, value] : reply.headers) soup_message_headers_replace(headers, name.c_str(), value.c_str());
    if (!reply.contentType.empty()) soup_message_headers_replace(headers, "Content-Type", reply.contentType.c_str());
    return headers;
}

// A chunk of spaces of `size` bytes, shared between chunks of that size.
GBytes* endlessFiller(std::size_t size) {
    // Buffers are cached per size and never freed, so repeated endless chunks share one GBytes.
    // The mutex guards the map because this static is shared by every server.
    static std::mutex mutex;
    static std::map<std::size_t, GBytes*> made;
    std::lock_guard lock(mutex);
    GBytes*& bytes = made[size];
    if (!bytes) bytes = g_bytes_new(std::string(size, ' ').data(), size);
    return bytes;
}

}  // namespace

// Returns the first header of that name (matched without regard to case), or an empty string when
// there is none; hasHeader tells absent from empty.
std::string RecordedRequest::header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
        if (equalsIgnoringCase(n, name)) return v;
    }
    return {};
}

bool RecordedRequest::hasHeader(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return equalsIgnoringCase(h.first, name); });
}

// ---------------------------------------------------------------------------

struct LoopbackServer::Impl {
    // A route with a responder ignores its reply, because handle checks the responder first.
    struct Route {
        CannedReply reply;
        Responder responder;
    };
    // prefix always starts and ends with '/', since serveFolder normalises it; root is the folder
    // on disk.
    struct Folder {
        std::string prefix;
        fs::path root;
    };
    // A reply held back (delay) or being sent piece by piece (chunks).
    struct Pending {
        // respond allocates a Pending, and only finish deletes it, removing it from pending at the
        // same time. Every path that ends a held reply must reach finish.
        Impl* impl = nullptr;
        SoupServerMessage* msg = nullptr;  // one reference held
        CannedReply reply;
        // Number of bytes of reply.body already sent as chunks.
        std::size_t offset = 0;
        GSource* timer = nullptr;
        GSource* hangUpWatch = nullptr;  // notices the client closing while the reply is held
        // finish disconnects this handler, so the signal cannot write into a deleted Pending.
        gulong finishedHandler = 0;
        bool started = false;   // status and headers set
        bool finished = false;  // the message is done (sent or client gone)
    };

    // Server thread only.
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    SoupServer* server = nullptr;
    // Held replies that are not finished yet; run walks them at shutdown.
    std::set<Pending*> pending;

    std::thread thread;
    unsigned port = 0;

    mutable std::mutex mutex;  // guards everything below
    std::map<std::string, Route> routes;
    std::vector<Folder> folders;
    // Answer used when neither a route nor a folder file matches.
    CannedReply fallback = CannedReply::text("not found", 404);
    // Every request in arrival order, including those answered from files or the fallback.
    std::vector<RecordedRequest> recorded;

    void run(std::promise<unsigned>& started);
    void handle(SoupServerMessage* msg);
    bool serveFile(const std::string& path, CannedReply& out);
    void respond(SoupServerMessage* msg, const CannedReply& reply);
    void schedule(Pending* p, std::chrono::milliseconds after);
    void step(Pending* p);
    void finish(Pending* p);
    void watchForHangUp(Pending* p);
    void dropConnection(Pending* p);
    void endForGoneClient(Pending* p);
};

void LoopbackServer::Impl::run(std::promise<unsigned>& started) {
    context = g_main_context_new();
    g_main_context_push_thread_default(context);
    server = soup_server_new("server-header", "velmora-loopback", nullptr);
    soup_server_add_handler(
        server, nullptr,
        [](SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer self) {
            static_cast<Impl*>(self)->handle(msg);
        },
        this, nullptr);

    GError* error = nullptr;
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
    bool listening = soup_server_listen(server, address, static_cast<SoupServerListenOptions>(0), &error);
    g_object_unref(address);
    g_object_unref(loopback);
    if (listening) {
        GSList* uris = soup_server_get_uris(server);
        // The first URI of the listener carries the port the system chose.
        if (uris) port = static_cast<unsigned>(g_uri_get_port(static_cast<GUri*>(uris->data)));
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    }
    // On failure, everything made so far is released, and the error message reaches the waiting
    // constructor as an exception.
    if (!listening || port == 0) {
        std::string message = error ? error->message : "no port";
        g_clear_error(&error);
        g_object_unref(server);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
        started.set_exception(std::make_exception_ptr(std::runtime_error("loopback server: " + message)));
        return;
    }

    // The loop exists only after a successful listen; the destructor queues its quit into this
    // loop.
    loop = g_main_loop_new(context, FALSE);
    started.set_value(port);
    g_main_loop_run(loop);

    // Stop the held-back replies before their messages go away.
    for (Pending* p : std::set<Pending*>(pending)) {
        // Walks a copy of pending, because finish erases from the set. Each timer is stopped first
        // so that it cannot fire into a deleted Pending.
        if (p->timer) {
            g_source_destroy(p->timer);
            g_source_unref(p->timer);
            p->timer = nullptr;
        }
        finish(p);
    }
    // The context is drained after disconnecting and again after releasing the server. Sources
    // queued by each step therefore run before the context is popped and released.
    soup_server_disconnect(server);
    while (g_main_context_pending(context)) g_main_context_iteration(context, FALSE);
    g_object_unref(server);
    while (g_main_context_pending(context)) g_main_context_iteration(context, FALSE);
    g_main_loop_unref(loop);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
}

// Percent-decodes the path, then tries folders in the order they were added. The first folder wins
// if its prefix matches and the rest of the path names a regular file, or a directory holding
// index.html. A ".." part skips that folder. Example: prefix "/static/" and path
// "/static/a%20b.js" read root/"a b.js" as JavaScript.
bool LoopbackServer::Impl::serveFile(const std::string& path, CannedReply& out) {
    char* decoded = g_uri_unescape_string(path.c_str(), nullptr);
    if (!decoded) return false;
    std::string plain = decoded;
    g_free(decoded);
    for (const Folder& folder : folders) {
        if (plain.compare(0, folder.prefix.size(), folder.prefix) != 0) continue;
        // relative_path drops the leading '/', so joining it to root cannot replace root with an
        // absolute path.
        fs::path relative = fs::path(plain.substr(folder.prefix.size())).relative_path();
        bool escapes = std::any_of(relative.begin(), relative.end(), [](const fs::path& part) { return part == ".."; });
        if (escapes) continue;
        fs::path file = folder.root / relative;
        // With the error_code overloads, a missing file or a permission error gives a plain false
        // instead of an exception.
        std::error_code ec;
        if (fs::is_directory(file, ec)) file /= "index.html";
        if (!fs::is_regular_file(file, ec)) continue;
        std::ifstream in(file, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        out = CannedReply::with(bytes.str(), mimeTypeFor(file));
        return true;
    }
    return false;
}

// The request is recorded and the answer chosen under the mutex, but a responder is called only
// after the lock is released. So a responder may call the server's locking methods without
// deadlocking on the non-recursive mutex. A responder that throws produces a 500 reply carrying
// its message.
void LoopbackServer::Impl::handle(SoupServerMessage* msg) {
    RecordedRequest request = record(msg);
    CannedReply reply;
    Responder responder;
    {
        std::lock_guard lock(mutex);
        // Recorded before the reply is chosen, so a request counts even when its reply is held
        // back or its responder throws.
        recorded.push_back(request);
        if (auto it = routes.find(request.path); it != routes.end()) {
            if (it->second.responder) {
                responder = it->second.responder;
            } else {
                reply = it->second.reply;
            }
        } else if (!serveFile(request.path, reply)) {
            reply = fallback;
        }
    }
    if (responder) {
        try {
            reply = responder(request);
        } catch (const std::exception& e) {
            reply = CannedReply::text(std::string("responder failed: ") + e.what(), 500);
        }
    }
    respond(msg, reply);
}

void LoopbackServer::Impl::respond(SoupServerMessage* msg, const CannedReply& reply) {
    // A reply with no delay and no chunking is filled in at once and goes out when the soup
    // handler returns.
    if (reply.delay.count() <= 0 && reply.chunkSize == 0) {
        startReply(msg, reply);
        soup_message_body_append(soup_server_message_get_response_body(msg), SOUP_MEMORY_COPY, reply.body.data(),
                                 reply.body.size());
        return;
    }
    // Any other reply is carried by a Pending that holds its own reference to the message. Its
    // finished handler marks when soup is done with the message, for example because the client
    // disconnected.
    auto* p = new Pending;
    p->impl = this;
    p->msg = SOUP_SERVER_MESSAGE(g_object_ref(msg));
    p->reply = reply;
    // The unary + turns the captureless lambda into a plain function pointer for G_CALLBACK.
    p->finishedHandler = g_signal_connect(msg, "finished", G_CALLBACK(+[](SoupServerMessage*, gpointer data) {
                                              static_cast<Pending*>(data)->finished = true;
                                          }),
                                          p);
    pending.insert(p);
    // Pausing stops soup from sending the still-empty response when the handler returns; step or
    // endForGoneClient unpauses it.
    soup_server_message_pause(msg);
    watchForHangUp(p);
    schedule(p, reply.delay);
}

// A held reply neither reads nor writes its socket, so nothing notices a
// client that closed the connection: the socket would sit in CLOSE-WAIT
// until the reply was due. Watch it and close our end at once.
void LoopbackServer::Impl::watchForHangUp(Pending* p) {
    // With no socket nothing is watched, and the reply simply waits for its timer.
    GSocket* socket = soup_server_message_get_socket(p->msg);
    if (!socket) return;
    p->hangUpWatch = g_socket_create_source(socket, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), nullptr);
    g_source_set_callback(
        p->hangUpWatch, G_SOURCE_FUNC(+[](GSocket* sock, GIOCondition, gpointer data) -> gboolean {
            auto* pend = static_cast<Pending*>(data);
            char byte = 0;
            // MSG_PEEK leaves any byte in the socket for soup to read later, and MSG_DONTWAIT
            // stops the check from blocking. A spurious wake-up (EAGAIN, EWOULDBLOCK or EINTR)
            // keeps the watch.
            const ssize_t n = recv(g_socket_get_fd(sock), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return G_SOURCE_CONTINUE;
            // Bytes from the client (it may send more): stop watching, the
            // reply goes on. End of stream or an error: the client is gone.
            g_source_unref(pend->hangUpWatch);
            // Cleared right after the unref so that finish does not destroy or unref the watch
            // again; returning G_SOURCE_REMOVE lets GLib drop the attached source.
            pend->hangUpWatch = nullptr;
            if (n == 0 || n < 0) pend->impl->endForGoneClient(pend);
            return G_SOURCE_REMOVE;
        }),
        p, nullptr);
    g_source_attach(p->hangUpWatch, context);
}

// Sends what is left of the reply at once (the client will not read it):
// the reply then ends, and with it the connection, which no reply keeps.
void LoopbackServer::Impl::endForGoneClient(Pending* p) {
    // The timer is cancelled so that step cannot run on this Pending after finish deletes it.
    if (p->timer) {
        g_source_destroy(p->timer);
        g_source_unref(p->timer);
        p->timer = nullptr;
    }
    if (p->finished) {  // the server noticed first
        finish(p);
        return;
    }
    // If nothing has been sent yet, the headers go out first. Completing the body then lets soup
    // end the reply, and the reply's Connection: close ends the connection.
    if (!p->started) {
        p->started = true;
        startReply(p->msg, p->reply);
    }
    soup_message_body_complete(soup_server_message_get_response_body(p->msg));
    soup_server_message_unpause(p->msg);
    finish(p);
}

// Cuts the reply off abruptly. It stops the timer, shuts down both directions of the socket, then
// takes the connection from soup and closes it. The client sees the stream end without a proper
// body end.
void LoopbackServer::Impl::dropConnection(Pending* p) {
    if (p->timer) {
        g_source_destroy(p->timer);
        g_source_unref(p->timer);
        p->timer = nullptr;
    }
    // Shut the socket first: closing the stream politely would end a chunked
    // body with its last chunk, and the reply would not be cut off at all.
    if (GSocket* socket = soup_server_message_get_socket(p->msg)) g_socket_shutdown(socket, TRUE, TRUE, nullptr);
    if (GIOStream* stream = soup_server_message_steal_connection(p->msg)) {
        g_io_stream_close(stream, nullptr, nullptr);
        g_object_unref(stream);
    }
    finish(p);
}

void LoopbackServer::Impl::schedule(Pending* p, std::chrono::milliseconds after) {
    // A negative delay is clamped to zero, so the step still runs from the loop, never inline. The
    // callback clears p->timer before stepping, because step may put a new timer into that field
    // or delete p.
    p->timer = g_timeout_source_new(static_cast<guint>(std::max<long long>(0, after.count())));
    g_source_set_callback(
        p->timer,
        [](gpointer data) -> gboolean {
            auto* pend = static_cast<Pending*>(data);
            g_source_unref(pend->timer);
            pend->timer = nullptr;
            pend->impl->step(pend);
            return G_SOURCE_REMOVE;
        },
        p, nullptr);
    g_source_attach(p->timer, context);
}

// One step of a held reply. The first call sends the status and headers, then either the whole
// body (a delay-only reply) or switches to chunked output. Each later call sends the next
// chunkSize bytes, or a filler chunk once an endless body has run out. It then reschedules after
// chunkInterval until the body is complete. Example: a 10-byte body with chunkSize 4 sends 4, 4
// and then 2 bytes, completing on the third step.
void LoopbackServer::Impl::step(Pending* p) {
    if (p->finished) {  // the client went away
        finish(p);
        return;
    }
    SoupServerMessage* msg = p->msg;
    const CannedReply& reply = p->reply;
    SoupMessageBody* body = soup_server_message_get_response_body(msg);
    if (!p->started) {
        p->started = true;
        SoupMessageHeaders* headers = startReply(msg, reply);
        if (reply.chunkSize == 0) {
            soup_message_body_append(body, SOUP_MEMORY_COPY, reply.body.data(), reply.body.size());
            soup_server_message_unpause(msg);
            finish(p);
            return;
        }
        soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
        // Sent chunks are not kept: an endless reply must not fill the server.
        soup_message_body_set_accumulate(body, FALSE);
    }
    // A cutAfter of 0 means no cut. The check runs before sending, so only whole chunks have gone
    // out. Example: an 8-byte body, chunkSize 2 and cutAfter 4 send two chunks, and the third step
    // cuts.
    if (reply.cutAfter > 0 && p->offset >= reply.cutAfter) {
        // What was sent has gone out by now. Start one more chunk and drop
        // the connection inside it: the body ends mid-chunk, as when a
        // server dies while sending.
        if (GSocket* socket = soup_server_message_get_socket(msg)) {
            const std::string rest = reply.body.substr(p->offset);
            char header[32];
            // The chunk header announces one byte more than rest holds, so even an empty rest
            // leaves the declared chunk incomplete when the connection drops. Example: 3 bytes
            // left give "4\r\n" followed by those 3 bytes.
            const int n = g_snprintf(header, sizeof header, "%zx\r\n", rest.size() + 1);
            const std::string partial = std::string(header, static_cast<std::size_t>(n)) + rest;
            g_socket_send(socket, partial.data(), partial.size(), nullptr, nullptr);
        }
        dropConnection(p);
        return;
    }
    // Once the body is used up, n is 0, and an endless reply sends filler chunks of chunkSize
    // bytes instead.
    std::size_t n = std::min(reply.chunkSize, reply.body.size() - p->offset);
    if (n > 0) {
        soup_message_body_append(body, SOUP_MEMORY_COPY, reply.body.data() + p->offset, n);
        p->offset += n;
    } else if (reply.endless) {
        soup_message_body_append_bytes(body, endlessFiller(reply.chunkSize));
    }
    // An endless reply is never last. It ends only through a cut, a departed client or server
    // shutdown.
    bool last = p->offset >= reply.body.size() && !reply.endless;
    if (last) soup_message_body_complete(body);
    soup_server_message_unpause(msg);
    if (last) {
        finish(p);
    } else {
        schedule(p, reply.chunkInterval);
    }
}

// Removes p from pending, destroys any hang-up watch, disconnects the finished handler, and drops
// the message reference taken in respond before deleting p. Callers stop the timer first, because
// finish leaves it alone.
void LoopbackServer::Impl::finish(Pending* p) {
    pending.erase(p);
    if (p->hangUpWatch) {
        g_source_destroy(p->hangUpWatch);
        g_source_unref(p->hangUpWatch);
        p->hangUpWatch = nullptr;
    }
    if (p->finishedHandler) g_signal_handler_disconnect(p->msg, p->finishedHandler);
    g_object_unref(p->msg);
    delete p;
}

// ---------------------------------------------------------------------------

LoopbackServer::LoopbackServer() : impl_(std::make_unique<Impl>()) {
    // Blocks until the server thread reports its port. If starting fails, the thread is joined and
    // its exception rethrown here, so the thread never outlives a failed construction. Capturing
    // started by reference works because run stops touching it once it has set a value or an
    // exception.
    std::promise<unsigned> started;
    std::future<unsigned> port = started.get_future();
    impl_->thread = std::thread([this, &started] { impl_->run(started); });
    try {
        impl_->port = port.get();
    } catch (...) {
        impl_->thread.join();
        throw;
    }
}

LoopbackServer::~LoopbackServer() {
    // Quit from inside the server's loop (a quit sent before the loop runs
    // would be lost), holding the context so that it outlives the quit
    // source, which the server thread may run and drop at any moment.
    GMainContext* context = g_main_context_ref(impl_->context);
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        impl_->loop, nullptr);
    g_source_attach(quit, context);
    g_source_unref(quit);
    // Joining waits until run has finished its shutdown, including releasing the held replies.
    impl_->thread.join();
    g_main_context_unref(context);
}

unsigned LoopbackServer::port() const { return impl_->port; }

std::string LoopbackServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

// The '/' is added when missing: url("a?b=1") and url("/a?b=1") both give baseUrl + "/a?b=1", and
// an empty argument gives baseUrl + "/".
std::string LoopbackServer::url(std::string_view pathAndQuery) const {
    std::string u = baseUrl();
    if (pathAndQuery.empty() || pathAndQuery.front() != '/') u += '/';
    u += pathAndQuery;
    return u;
}

// Routes match the exact path, without its query. Setting the same path again replaces the earlier
// route, responder included.
void LoopbackServer::reply(const std::string& path, CannedReply reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes[path] = Impl::Route{std::move(reply), nullptr};
}

void LoopbackServer::replyWith(const std::string& path, Responder responder) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes[path] = Impl::Route{CannedReply{}, std::move(responder)};
}

void LoopbackServer::serveFolder(const std::string& urlPrefix, const fs::path& folder) {
    std::lock_guard lock(impl_->mutex);
    // The prefix is normalised to start and end with '/'. "static" becomes "/static/", and an
    // empty prefix becomes "/", which matches every path.
    std::string prefix = urlPrefix.empty() || urlPrefix.front() != '/' ? "/" + urlPrefix : urlPrefix;
    if (prefix.back() != '/') prefix += '/';
    impl_->folders.push_back(Impl::Folder{prefix, folder});
}

void LoopbackServer::setFallback(CannedReply reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->fallback = std::move(reply);
}

// Returns a copy, so the caller can read it while the server thread keeps recording.
std::vector<RecordedRequest> LoopbackServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->recorded;
}

std::vector<RecordedRequest> LoopbackServer::requestsTo(const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    std::vector<RecordedRequest> out;
    for (const auto& r : impl_->recorded) {
        if (r.path == path) out.push_back(r);
    }
    return out;
}

std::size_t LoopbackServer::requestCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->recorded.size();
}

// Throws when no request has been recorded yet.
RecordedRequest LoopbackServer::lastRequest() const {
    std::lock_guard lock(impl_->mutex);
    if (impl_->recorded.empty()) throw std::runtime_error("loopback server: no request received");
    return impl_->recorded.back();
}

void LoopbackServer::clearRequests() {
    std::lock_guard lock(impl_->mutex);
    impl_->recorded.clear();
}

// Waits through runUntil until requestCount reaches count or timeout passes. Requests recorded
// before the call count too, so call clearRequests first when only new ones matter.
bool LoopbackServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    return runUntil([&] { return requestCount() >= count; }, timeout);
}

std::string LoopbackServer::closedPortBaseUrl() {
    // Bind a port and never listen on it: a connection there is refused at
    // once. The socket stays bound until the test process exits, so no other
    // test's server (tests run side by side) can be handed the same port and
    // answer where nothing should.
    static std::mutex heldLock;
    // Allocated and never freed, so the held sockets stay bound until the process exits, whatever
    // the order of static destruction.
    static std::vector<GSocket*>* const held = new std::vector<GSocket*>();
    GError* error = nullptr;
    GSocket* socket = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &error);
    if (!socket) {
        g_clear_error(&error);
        throw std::runtime_error("loopback server: cannot make a socket");
    }
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* any = g_inet_socket_address_new(loopback, 0);
    unsigned port = 0;
    // Port 0 lets the system choose. If binding or reading the address fails, port stays 0 and the
    // code below throws.
    if (g_socket_bind(socket, any, FALSE, &error)) {
        if (GSocketAddress* bound = g_socket_get_local_address(socket, nullptr)) {
            port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
            g_object_unref(bound);
        }
    }
    g_clear_error(&error);
    g_object_unref(any);
    g_object_unref(loopback);
    if (port == 0) {
        g_object_unref(socket);
        throw std::runtime_error("loopback server: cannot find a closed port");
    }
    std::lock_guard lock(heldLock);
    held->push_back(socket);
    return "http://127.0.0.1:" + std::to_string(port);
}

std::string LoopbackServer::baseUrlFor(ServerFault fault) const {
    // Every fault except ClosedPort uses this server; faultyReply gives the reply its shape.
    return fault == ServerFault::ClosedPort ? closedPortBaseUrl() : baseUrl();
}

namespace {

// The TCP states (as /proc/net/tcp writes them) of the sockets whose local
// port is `port`.
std::vector<std::string> socketStates(unsigned port) {
    // Each line: "sl local_address rem_address st ...", addresses as
    // HEX_IP:HEX_PORT.
    std::vector<std::string> states;
    // The first line is the column heading and is skipped. The local port is parsed as hex, so
    // port 8080 appears as 1F90.
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        const std::size_t colon = local.find(':');
        if (colon == std::string::npos) continue;
        if (std::stoul(local.substr(colon + 1), nullptr, 16) == port) states.push_back(state);
    }
    return states;
}

constexpr const char* kEstablished = "01";
constexpr const char* kCloseWait = "08";

}  // namespace

// Counts sockets on the server's port whose state is kEstablished or kCloseWait; the listening
// socket is in neither state, so it is not counted.
std::size_t LoopbackServer::openConnections() const {
    auto states = socketStates(impl_->port);
    return static_cast<std::size_t>(std::count_if(states.begin(), states.end(), [](const std::string& s) {
        return s == kEstablished || s == kCloseWait;
    }));
}

std::size_t LoopbackServer::closeWaitConnections() const {
    auto states = socketStates(impl_->port);
    return static_cast<std::size_t>(std::count(states.begin(), states.end(), std::string(kCloseWait)));
}

// Every ServerFault in a fixed order, for tests that loop over them all.
const std::vector<ServerFault>& allServerFaults() {
    static const std::vector<ServerFault> faults = {
        ServerFault::ClosedPort, ServerFault::TimeOut,   ServerFault::Status500,     ServerFault::Status404,
        ServerFault::WrongContentType, ServerFault::Garbage, ServerFault::EmptyBody, ServerFault::CutOff,
        ServerFault::VeryLargeBody, ServerFault::SlowTrickle};
    return faults;
}

const char* faultName(ServerFault fault) {
    switch (fault) {
        case ServerFault::ClosedPort: return "closed port";
        case ServerFault::TimeOut: return "time-out";
        case ServerFault::Status500: return "500";
        case ServerFault::Status404: return "404";
        case ServerFault::WrongContentType: return "wrong content type";
        case ServerFault::Garbage: return "garbage";
        case ServerFault::EmptyBody: return "empty body";
        case ServerFault::CutOff: return "cut off mid-body";
        case ServerFault::VeryLargeBody: return "very large body";
        case ServerFault::SlowTrickle: return "slow trickle";
    }
    return "?";
}

// True for TimeOut, whose reply is held back, and SlowTrickle, which trickles without end.
// VeryLargeBody is endless too but streams quickly, so it gives false.
bool faultHoldsReply(ServerFault fault) {
    return fault == ServerFault::TimeOut || fault == ServerFault::SlowTrickle;
}

// Starts from the good reply and changes one aspect of it. ClosedPort leaves it unchanged, because
// that fault comes from baseUrlFor. TimeOut holds it for an hour, Garbage swaps in 700 fixed
// pseudo-random bytes, and the streaming faults switch to chunked output.
CannedReply faultyReply(ServerFault fault, const CannedReply& good) {
    CannedReply r = good;
    switch (fault) {
        case ServerFault::ClosedPort:
            break;
        case ServerFault::TimeOut:
            r.delay = std::chrono::hours(1);
            break;
        case ServerFault::Status500:
            r.status = 500;
            break;
        case ServerFault::Status404:
            // r is rebuilt, and only the good reply's content type is carried over.
            r = CannedReply::with("not found", good.contentType, 404);
            break;
        case ServerFault::WrongContentType:
            r.contentType = "application/octet-stream";
            break;
        case ServerFault::Garbage: {
            std::string noise;
            guint32 x = 2463534242u;  // xorshift: the same noise every run
            for (int i = 0; i < 700; ++i) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                noise += static_cast<char>(x & 0xff);
            }
            r.body = noise;
            break;
        }
        case ServerFault::EmptyBody:
            r.body.clear();
            break;
        case ServerFault::CutOff: {
            // At least two bytes, so that one goes out before the cut.
            if (r.body.size() < 2) r.body += "  ";
            // The chunk size is a quarter of the body, at least 1, and the cut point is half the
            // body. A 10-byte body gives chunks of 2 and a cut point of 5.
            r.chunked(std::max<std::size_t>(1, r.body.size() / 4), std::chrono::milliseconds(1));
            r.cutOffAfter(r.body.size() / 2);
            break;
        }
        case ServerFault::VeryLargeBody:
            r.chunked(64 * 1024, std::chrono::milliseconds(1));
            r.endless = true;
            break;
        case ServerFault::SlowTrickle:
            // One byte every 50 ms: body bytes while they last, then one-byte filler.
            r.chunked(1, std::chrono::milliseconds(50));
            r.endless = true;
            break;
    }
    return r;
}

// Issues one GET and waits through runUntil for its callback. If no answer comes in time, it
// returns a Response whose error is "no answer".
http::Response fetch(const std::string& url) {
    std::optional<http::Response> got;
    http::get(url, [&](const http::Response& r) { got = r; });
    if (!runUntil([&] { return got.has_value(); })) {
        http::Response none;
        none.error = "no answer";
        return none;
    }
    return *got;
}

// Routes kHttpFencePath to a reply held for heldFor, fetches it and then runs drainPending. An
// answer whose body is not "fence" is reported to gtest as a failure and returned as false.
bool httpFence(LoopbackServer& server, std::chrono::milliseconds heldFor) {
    server.reply(kHttpFencePath, CannedReply::text("fence").delayedBy(heldFor));
    const http::Response r = fetch(server.url(kHttpFencePath));
    drainPending();
    if (r.body == "fence") return true;
    ADD_FAILURE() << "the HTTP fence got no answer: " << r.error;
    return false;
}

}  // namespace velmora::test
