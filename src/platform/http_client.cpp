/*
 * Runs HTTP requests on one shared libsoup session and delivers each reply once, to a callback on
 * the main loop. send builds a SoupMessage, registers a PendingRequest, arms a timer and starts an
 * asynchronous send. onSent and then onBodyPiece read the body in 64 KiB pieces, up to the
 * request's limit. The state travels as a heap-held shared_ptr through each GIO callback, while
 * handles and the live list hold weak references. As a result, cancel, the timer and resetSession
 * can end a request, and every later callback sees done and only releases what it holds.
 */
#include "platform/http_client.h"

#include "platform/gobject_ptr.h"
#include "platform/pieces_input_stream.h"
#include "platform/text_values.h"

#include <libsoup/soup.h>

#include <algorithm>

namespace velmora::http {

namespace detail {

// The state of one asynchronous request. Owned by the operation in flight
// (and by an idle source for requests that fail before they start); handles
// only hold weak references.
struct PendingRequest {
    GObjectPtr<SoupMessage> message;
    // Made with the request; cancelling it ends the send or the body read in progress.
    GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
    ResponseCallback callback;
    // The GLib source id of the time-out timer, or 0 when none is armed; stopTimer relies on 0
    // meaning there is nothing to remove.
    guint timeoutSource = 0;
    // Set when the timer fires, and passed to responseFrom by the failure paths.
    bool timedOut = false;
    bool done = false;  // callback delivered or dropped
    // The reply body as it is read, piece by piece, up to `limit` bytes.
    GObjectPtr<GInputStream> bodyStream;
    std::string body;
    // Replaced by the request's maxReplyBytes in send.
    std::size_t limit = kDefaultMaxReplyBytes;
    // Kept only for the log line of a reply that is too large.
    std::string url;

    void stopTimer() {
        if (timeoutSource) g_source_remove(timeoutSource);
        timeoutSource = 0;
    }
    void cancel() {
        // done is set first, so pending callbacks and the timer see that the request has ended.
        // The callback is dropped, not called.
        if (done) return;
        done = true;
        callback = nullptr;
        stopTimer();
        g_cancellable_cancel(cancellable.get());
    }
    void deliver(const Response& response) {
        if (done) return;
        done = true;
        stopTimer();
        // The callback is moved out before it runs, so a handler that cancels this request or
        // starts others cannot re-enter this delivery.
        ResponseCallback cb = std::move(callback);
        callback = nullptr;
        if (!cb) return;
        // Exceptions are logged here rather than let out into GLib's C callbacks.
        try {
            cb(response);
        } catch (const std::exception& e) {
            g_warning("http: a reply handler failed: %s", e.what());
        } catch (...) {
            g_warning("http: a reply handler failed");
        }
    }
};

}  // namespace detail

using detail::PendingRequest;

namespace {

// Made lazily by session() and dropped by resetSession().
GObjectPtr<SoupSession>& sessionSlot() {
    static GObjectPtr<SoupSession> slot;
    return slot;
}

// Requests in flight, so that a session reset can cancel them all.
std::vector<std::weak_ptr<PendingRequest>>& liveRequests() {
    static std::vector<std::weak_ptr<PendingRequest>> list;
    return list;
}

// Prunes entries whose state is gone or finished, so the list does not grow with every request. It
// runs before each new registration and whenever a request ends.
void forgetFinished() {
    auto& list = liveRequests();
    list.erase(std::remove_if(list.begin(), list.end(), [](const auto& w) {
                   auto s = w.lock();
                   return !s || s->done;
               }),
               list.end());
}

constexpr const char* kTimedOutText = "The request timed out.";

// Builds the libsoup message of a request; nullptr (and `error`) when the
// address cannot be used.
GObjectPtr<SoupMessage> makeMessage(const Request& request, std::string& error) {
    GError* uriError = nullptr;
    // SOUP_HTTP_URI_FLAGS parse the address the way libsoup expects for HTTP.
    GUri* uri = g_uri_parse(request.url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), &uriError);
    if (!uri) {
        error = "bad address \"" + request.url + "\": " + (uriError ? uriError->message : "unparsable");
        g_clear_error(&uriError);
        return {};
    }
    const char* scheme = g_uri_get_scheme(uri);
    bool httpScheme = scheme && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0);
    bool hasHost = g_uri_get_host(uri) && *g_uri_get_host(uri);
    if (!httpScheme || !hasHost) {
        g_uri_unref(uri);
        error = "bad address \"" + request.url + "\": not an http(s) address";
        return {};
    }
    GObjectPtr<SoupMessage> message(soup_message_new_from_uri(request.method.c_str(), uri));
    g_uri_unref(uri);
    if (!message) {
        error = "bad request for \"" + request.url + "\"";
        return {};
    }
    // Streamed pieces take precedence over body when both are set. Their total length is needed up
    // front, and no message is made if a file's size cannot be found.
    if (!request.bodyContentType.empty() && !request.streamedBody.empty()) {
        std::optional<goffset> length = piecesLength(request.streamedBody);
        if (!length) {
            error = "a file of the request body to \"" + request.url + "\" cannot be read";
            return {};
        }
        GObjectPtr<GInputStream> stream(newPiecesInputStream(request.streamedBody));
        soup_message_set_request_body(message.get(), request.bodyContentType.c_str(), stream.get(), *length);
    } else if (!request.bodyContentType.empty()) {
        GBytes* bytes = g_bytes_new(request.body.data(), request.body.size());
        soup_message_set_request_body_from_bytes(message.get(), request.bodyContentType.c_str(), bytes);
        g_bytes_unref(bytes);
    }
    SoupMessageHeaders* headers = soup_message_get_request_headers(message.get());
    for (const auto& [name, value] : request.headers) {
        // Replace rather than append, so a name given twice keeps its last value.
        soup_message_headers_replace(headers, name.c_str(), value.c_str());
    }
    return message;
}

// Status, the lower-cased content type and all headers come from the message when there is one.
// Any error, a time-out included, forces status 0, so callers tell failure by the error text.
Response responseFrom(SoupMessage* message, std::string body, const GError* error, bool timedOut) {
    Response r;
    if (message) {
        r.status = soup_message_get_status(message);
        SoupMessageHeaders* headers = soup_message_get_response_headers(message);
        if (headers) {
            if (const char* type = soup_message_headers_get_content_type(headers, nullptr)) {
                r.contentType = textLowerAscii(type);
            }
            soup_message_headers_foreach(
                headers,
                [](const char* name, const char* value, gpointer out) {
                    static_cast<Headers*>(out)->emplace_back(name, value);
                },
                &r.headers);
        }
    }
    r.body = std::move(body);
    if (timedOut) {
        r.timedOut = true;
        r.error = kTimedOutText;
    } else if (error) {
        r.error = error->message ? error->message : "transfer failed";
    }
    if (!r.error.empty()) r.status = 0;
    return r;
}

std::string bytesText(GBytes* bytes) {
    if (!bytes) return {};
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    return data && size ? std::string(data, size) : std::string();
}

using Holder = std::unique_ptr<std::shared_ptr<PendingRequest>>;

// Each read asks for at most 64 KiB.
constexpr gsize kReadPiece = 64 * 1024;

std::string tooLargeText(std::size_t limit) {
    return "the reply is larger than " + std::to_string(limit) + " bytes";
}

// Ends a request whose reply would exceed its limit: nothing more is read,
// and the connection is dropped with the unread rest.
void deliverTooLarge(PendingRequest& state) {
    g_message("http: the reply from %s is larger than %zu bytes; not read further", state.url.c_str(), state.limit);
    Response response = responseFrom(state.message.get(), {}, nullptr, false);
    // Status is forced to 0 and the body emptied, though the headers from the message are kept.
    response.status = 0;
    response.body.clear();
    response.tooLarge = true;
    response.error = tooLargeText(state.limit);
    state.deliver(response);
    // Cancelling after delivery stops the transfer, and dropping the stream lets the unread rest
    // go with it.
    g_cancellable_cancel(state.cancellable.get());
    state.bodyStream.reset();
}

void onBodyPiece(GObject* source, GAsyncResult* result, gpointer data);

// The holder's pointer is handed to GIO as user data and taken back by onBodyPiece, which keeps
// the state alive across the read.
void readNextPiece(Holder holder) {
    PendingRequest& state = **holder;
    g_input_stream_read_bytes_async(state.bodyStream.get(), kReadPiece, G_PRIORITY_DEFAULT, state.cancellable.get(),
                                    onBodyPiece, holder.release());
}

void onBodyPiece(GObject* source, GAsyncResult* result, gpointer data) {
    // Re-adopting the pointer frees it when this callback returns, unless it is passed on to the
    // next read.
    Holder holder(static_cast<std::shared_ptr<PendingRequest>*>(data));
    PendingRequest& state = **holder;
    GError* error = nullptr;
    GBytes* piece = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
    // A cancelled or timed-out request still gets this callback, and it only releases what it
    // holds.
    if (state.done) {
        if (piece) g_bytes_unref(piece);
        g_clear_error(&error);
        state.bodyStream.reset();
        forgetFinished();
        return;
    }
    if (!piece) {
        // A cut-off body, a time-out or another read failure: no whole reply.
        state.stopTimer();
        state.deliver(responseFrom(state.message.get(), {}, error, state.timedOut));
        g_clear_error(&error);
        state.bodyStream.reset();
        forgetFinished();
        return;
    }
    const gsize size = g_bytes_get_size(piece);
    // A zero-length piece marks the end of the stream, and the gathered body becomes the reply.
    if (size == 0) {
        g_bytes_unref(piece);
        state.stopTimer();
        state.deliver(responseFrom(state.message.get(), std::move(state.body), nullptr, false));
        state.bodyStream.reset();
        forgetFinished();
        return;
    }
    // The check comes before appending. With a limit of 100 and 90 bytes held, a 20-byte piece
    // fails the whole reply, while exactly 100 bytes pass.
    if (state.body.size() + size > state.limit) {
        g_bytes_unref(piece);
        deliverTooLarge(state);
        forgetFinished();
        return;
    }
    state.body += bytesText(piece);
    g_bytes_unref(piece);
    readNextPiece(std::move(holder));
}

void onSent(GObject* source, GAsyncResult* result, gpointer data) {
    Holder holder(static_cast<std::shared_ptr<PendingRequest>*>(data));
    PendingRequest& state = **holder;
    GError* error = nullptr;
    // The stream is adopted even when the request has already ended, so it is released on every
    // path.
    GObjectPtr<GInputStream> stream(soup_session_send_finish(SOUP_SESSION(source), result, &error));
    if (state.done) {
        g_clear_error(&error);
        forgetFinished();
        return;
    }
    if (!stream) {
        state.stopTimer();
        state.deliver(responseFrom(state.message.get(), {}, error, state.timedOut));
        g_clear_error(&error);
        forgetFinished();
        return;
    }
    // A declared length over the limit fails before any of it is read.
    SoupMessageHeaders* headers = soup_message_get_response_headers(state.message.get());
    // Only a Content-Length reply can be checked this early; other replies are caught piece by
    // piece in onBodyPiece.
    if (headers && soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH &&
        soup_message_headers_get_content_length(headers) > static_cast<goffset>(state.limit)) {
        deliverTooLarge(state);
        forgetFinished();
        return;
    }
    state.bodyStream = std::move(stream);
    readNextPiece(std::move(holder));
}

// The request's time-out has passed: it answers now. The session ends the
// message through its cancellable only when it next runs it, and a message
// still queued for one of the host's connections does not run until one frees
// (libsoup keeps two per host), which may be long after.
gboolean onTimeout(gpointer data) {
    // The timer removes itself by returning G_SOURCE_REMOVE, so the id is cleared first and
    // stopTimer inside deliver does not remove it again.
    auto* state = static_cast<PendingRequest*>(data);
    state->timeoutSource = 0;
    state->timedOut = true;
    // The answer may end the request's operation (and the state with it):
    // the cancellable is held apart.
    GObjectPtr<GCancellable> cancellable = GObjectPtr<GCancellable>::ref(state->cancellable.get());
    state->deliver(responseFrom(state->message.get(), {}, nullptr, true));
    g_cancellable_cancel(cancellable.get());
    return G_SOURCE_REMOVE;
}

std::chrono::milliseconds& defaultTimeoutSlot() {
    static std::chrono::milliseconds value = kDefaultTimeout;
    return value;
}

// The per-request value wins over the default. Zero or a negative value becomes 1 ms, and values
// above G_MAXUINT are capped; for example, -5 ms gives a 1 ms timer.
guint timeoutMs(std::optional<std::chrono::milliseconds> timeout) {
    auto ms = timeout.value_or(defaultTimeoutSlot()).count();
    if (ms <= 0) return 1;
    return static_cast<guint>(std::min<long long>(ms, G_MAXUINT));
}

}  // namespace

// ---------------------------------------------------------------------------

void RequestHandle::cancel() {
    // A handle whose state is already gone does nothing.
    if (auto state = state_.lock()) state->cancel();
}

bool RequestHandle::isPending() const {
    auto state = state_.lock();
    // False once the state has been freed or is done.
    return state && !state->done;
}

ScopedRequest& ScopedRequest::operator=(ScopedRequest&& other) noexcept {
    if (this != &other) {
        // The request held before is cancelled, and the moved-from object is left with an empty
        // handle, so it no longer refers to the request.
        handle_.cancel();
        handle_ = std::exchange(other.handle_, {});
    }
    return *this;
}

ScopedRequest& ScopedRequest::operator=(RequestHandle handle) {
    // Assigning a new handle cancels the previous request first.
    handle_.cancel();
    handle_ = std::move(handle);
    return *this;
}

std::chrono::milliseconds defaultTimeout() { return defaultTimeoutSlot(); }
// Only requests sent after the change use the new default, since each timer is armed in send.
void setDefaultTimeout(std::chrono::milliseconds timeout) { defaultTimeoutSlot() = timeout; }

SoupSession* session() {
    auto& slot = sessionSlot();
    if (!slot) slot.reset(soup_session_new());
    return slot.get();
}

void resetSession() {
    // The list is taken and emptied before cancelling, and every live request is marked done with
    // its callback dropped. The session's connections are then aborted and the session freed, so
    // the next session() call makes a new one.
    auto list = std::move(liveRequests());
    liveRequests().clear();
    for (auto& weak : list) {
        if (auto state = weak.lock()) state->cancel();
    }
    auto& slot = sessionSlot();
    if (slot) soup_session_abort(slot.get());
    slot.reset();
}

// Delivers a ready response on a later main-loop turn, never during the call. The state is
// registered like a real request, so cancel and resetSession can drop it before it fires.
RequestHandle answerLater(Response response, ResponseCallback onDone) {
    forgetFinished();
    auto state = std::make_shared<PendingRequest>();
    state->callback = std::move(onDone);
    liveRequests().push_back(state);
    struct Later {
        std::shared_ptr<PendingRequest> state;
        Response response;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* later = static_cast<Later*>(data);
            later->state->deliver(later->response);
            return G_SOURCE_REMOVE;
        },
        new Later{state, std::move(response)}, [](gpointer data) { delete static_cast<Later*>(data); });
    return RequestHandle(state);
}

RequestHandle send(Request request, ResponseCallback onDone) {
    std::string error;
    GObjectPtr<SoupMessage> message = makeMessage(request, error);
    // An unusable address is still answered through the callback, on a later turn, with the error
    // text.
    if (!message) {
        g_warning("http: %s", error.c_str());
        Response failed;
        failed.error = error;
        return answerLater(std::move(failed), std::move(onDone));
    }

    forgetFinished();
    auto state = std::make_shared<PendingRequest>();
    state->callback = std::move(onDone);
    state->message = std::move(message);
    liveRequests().push_back(state);
    state->limit = request.maxReplyBytes.value_or(kDefaultMaxReplyBytes);
    state->url = request.url;
    // The timer gets the raw state pointer. It is removed whenever the request ends, while the
    // shared_ptr passed to onSent holds the state until its last callback.
    state->timeoutSource = g_timeout_add(timeoutMs(request.timeout), onTimeout, state.get());
    soup_session_send_async(session(), state->message.get(), G_PRIORITY_DEFAULT, state->cancellable.get(), onSent,
                            new std::shared_ptr<PendingRequest>(state));
    return RequestHandle(state);
}

RequestHandle get(const std::string& url, const Options& options, ResponseCallback onDone) {
    Request request;
    request.url = url;
    request.headers = options.headers;
    request.timeout = options.timeout;
    request.maxReplyBytes = options.maxReplyBytes;
    return send(std::move(request), std::move(onDone));
}

Request formRequest(const std::string& url, const Fields& fields, const Options& options) {
    Request request;
    request.method = "POST";
    request.url = url;
    request.headers = options.headers;
    request.timeout = options.timeout;
    request.maxReplyBytes = options.maxReplyBytes;
    // The fields are URL-encoded into the body, and the content type marks it as a form.
    request.body = encodeForm(fields);
    request.bodyContentType = "application/x-www-form-urlencoded";
    return request;
}

RequestHandle postForm(const std::string& url, const Fields& fields, const Options& options,
                       ResponseCallback onDone) {
    return send(formRequest(url, fields, options), std::move(onDone));
}

namespace {

// A name or file name inside a quoted Content-Disposition parameter, escaped
// the way browsers write form data: '"' as %22, CR as %0D, LF as %0A.
std::string quotedFormName(std::string_view name) {
    std::string out;
    for (char c : name) {
        // For example, a"b becomes a%22b.
        if (c == '"') out += "%22";
        else if (c == '\r') out += "%0D";
        else if (c == '\n') out += "%0A";
        else out += c;
    }
    return out;
}

// A multipart/form-data body whose file parts are read from disk while the
// request is sent: the text around each file is held, the files are not.
void streamedMultipart(const Fields& fields, const std::vector<FilePart>& files, Request& request) {
    // A random UUID in the boundary keeps it, in practice, from occurring inside field values or
    // file bytes.
    char* uuid = g_uuid_string_random();
    const std::string boundary = std::string("velmora-") + uuid;
    g_free(uuid);
    std::string text;
    for (const auto& [name, value] : fields) {
        text += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + quotedFormName(name) +
                "\"\r\n\r\n" + value + "\r\n";
    }
    for (const FilePart& file : files) {
        const std::string type = file.contentType.empty() ? "application/octet-stream" : file.contentType;
        text += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + quotedFormName(file.fieldName) +
                "\"; filename=\"" + quotedFormName(file.fileName) + "\"\r\nContent-Type: " + type + "\r\n\r\n";
        // Files given as bytes stay in the text. A file on disk ends the current text piece and
        // adds a piece naming the file, so text and file pieces alternate.
        if (file.file.empty()) {
            text += file.bytes;
        } else {
            request.streamedBody.push_back(BodyPiece{std::move(text), {}});
            text.clear();
            request.streamedBody.push_back(BodyPiece{{}, file.file});
        }
        text += "\r\n";
    }
    // The closing boundary carries two trailing dashes.
    text += "--" + boundary + "--\r\n";
    request.streamedBody.push_back(BodyPiece{std::move(text), {}});
    request.bodyContentType = "multipart/form-data; boundary=" + boundary;
}

}  // namespace

Request multipartRequest(const std::string& url, const Fields& fields, const std::vector<FilePart>& files,
                         const Options& options) {
    Request request;
    request.method = "POST";
    request.url = url;
    request.timeout = options.timeout;
    request.maxReplyBytes = options.maxReplyBytes;
    // Any caller's Content-Type header is dropped, since the multipart type with its boundary is
    // set as the body's content type.
    for (const auto& header : options.headers) {
        if (!textEqualsIgnoringAsciiCase(header.first, "Content-Type")) request.headers.push_back(header);
    }

    const bool streamsAFile =
        std::any_of(files.begin(), files.end(), [](const FilePart& f) { return !f.file.empty(); });
    // One file on disk makes the whole body streamed; otherwise libsoup builds it in memory.
    if (streamsAFile) {
        streamedMultipart(fields, files, request);
        return request;
    }

    // libsoup quotes names but leaves line breaks in them, which would end
    // the part's header line: they are escaped as in the streamed body.
    SoupMultipart* multipart = soup_multipart_new(SOUP_FORM_MIME_TYPE_MULTIPART);
    for (const auto& [name, value] : fields) {
        soup_multipart_append_form_string(multipart, quotedFormName(name).c_str(), value.c_str());
    }
    for (const FilePart& file : files) {
        // Only the in-memory bytes are used here, as no part names a file on disk.
        GBytes* bytes = g_bytes_new(file.bytes.data(), file.bytes.size());
        const char* type = file.contentType.empty() ? "application/octet-stream" : file.contentType.c_str();
        soup_multipart_append_form_file(multipart, quotedFormName(file.fieldName).c_str(),
                                        quotedFormName(file.fileName).c_str(), type, bytes);
        g_bytes_unref(bytes);
    }
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_MULTIPART);
    GBytes* body = nullptr;
    soup_multipart_to_message(multipart, headers, &body);
    // libsoup writes the Content-Type with its boundary into these headers, and it is copied as
    // the body's type.
    if (const char* type = soup_message_headers_get_one(headers, "Content-Type")) request.bodyContentType = type;
    if (body) {
        gsize size = 0;
        const char* data = static_cast<const char*>(g_bytes_get_data(body, &size));
        if (data && size) request.body.assign(data, size);
        g_bytes_unref(body);
    }
    soup_message_headers_unref(headers);
    soup_multipart_free(multipart);
    return request;
}

RequestHandle postMultipart(const std::string& url, const Fields& fields, const std::vector<FilePart>& files,
                            const Options& options, ResponseCallback onDone) {
    return send(multipartRequest(url, fields, files, options), std::move(onDone));
}

}  // namespace velmora::http
