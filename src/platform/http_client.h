#pragma once
// The app's HTTP client: libsoup 3 on the GLib main loop, one session for the
// whole process.
//
// Every asynchronous call answers through its callback on the main loop, on a
// later loop turn, never from inside the call that started it; a transport
// failure (refused connection, time-out, unparsable address) answers through
// the same callback with Response::error set. A request can be cancelled
// through its RequestHandle; a cancelled request never calls back, so an owner
// that dies cancels (or holds a ScopedRequest) and is never reached afterwards.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

typedef struct _SoupSession SoupSession;

namespace velmora::http {

// Header fields in the order they are set; names compare without case.
using Headers = std::vector<std::pair<std::string, std::string>>;
// Form fields. A map, so that a form is always encoded in ascending order of
// the field names.
using Fields = std::map<std::string, std::string>;

// Time-out of requests that set none; setDefaultTimeout changes it for the
// process (tests shorten it).
inline constexpr std::chrono::milliseconds kDefaultTimeout{60000};
std::chrono::milliseconds defaultTimeout();
void setDefaultTimeout(std::chrono::milliseconds timeout);

// Largest reply body a request reads before it gives up (the reply then
// fails as too large, and nothing more is read). Service answers (JSON, XML,
// the result text of a post) are small; images are bounded more loosely.
inline constexpr std::size_t kDefaultMaxReplyBytes = std::size_t{1} << 20;  // 1 MiB
inline constexpr std::size_t kImageMaxReplyBytes = std::size_t{32} << 20;   // 32 MiB

struct Response {
    unsigned status = 0;      // HTTP status; 0 when no reply arrived
    std::string contentType;  // media type without parameters, lower case ("text/html")
    Headers headers;          // reply header fields as received
    std::string body;         // reply bytes
    std::string error;        // transport failure text; empty when a whole reply arrived
    bool timedOut = false;    // the failure was this request's time-out
    bool tooLarge = false;    // the failure was a body over the request's size limit

    // A whole reply arrived with a status from 200 to 299.
    bool isSuccess() const { return error.empty() && status >= 200 && status <= 299; }
    // Value of a reply header field (first of that name, case-insensitive); "" when absent.
    std::string header(std::string_view name) const;
    // One line for the log: the failure text, or the status, type and body.
    std::string describe() const;
};

using ResponseCallback = std::function<void(const Response&)>;

// A piece of a request body sent from memory or straight from a file.
struct BodyPiece {
    std::string bytes;           // used when `file` is empty
    std::filesystem::path file;  // read from disk while sending
};

// One request, ready to send.
struct Request {
    std::string method = "GET";
    std::string url;
    Headers headers;               // replace the session's and the body's fields of the same name
    std::string body;              // request body; sent when bodyContentType is set
    std::string bodyContentType;   // e.g. "application/x-www-form-urlencoded"
    // When not empty, the body is these pieces in order, streamed with a
    // known length (files are read while sending, never held whole) in place
    // of `body`.
    std::vector<BodyPiece> streamedBody;
    // Whole request, connection to last byte; defaultTimeout() when not set.
    std::optional<std::chrono::milliseconds> timeout;
    // Reply body limit; kDefaultMaxReplyBytes when not set.
    std::optional<std::size_t> maxReplyBytes;
};

// Header fields and time-out for the convenience calls below.
struct Options {
    Headers headers;
    std::optional<std::chrono::milliseconds> timeout;  // defaultTimeout() when not set
    std::optional<std::size_t> maxReplyBytes;          // kDefaultMaxReplyBytes when not set
};

// One file part of a multipart form.
struct FilePart {
    std::string fieldName;    // form field name, e.g. "file"
    std::string fileName;     // e.g. "qex.jpg"
    std::string contentType;  // e.g. "application/octet-stream"
    std::string bytes;
    // When set, the part's content is this file, streamed from disk while
    // the request is sent (memory use does not grow with the file).
    std::filesystem::path file;
};

namespace detail {
struct PendingRequest;
}

// Refers to a request in flight. Cheap to copy; does not keep the request
// alive. cancel() is safe at any time, also after the request finished.
class RequestHandle {
public:
    RequestHandle() = default;
    // Stops the request; its callback will not be called.
    void cancel();
    // The request is in flight and its callback has not run yet.
    bool isPending() const;

private:
    friend RequestHandle send(Request request, ResponseCallback onDone);
    friend RequestHandle answerLater(Response response, ResponseCallback onDone);
    explicit RequestHandle(std::weak_ptr<detail::PendingRequest> state) : state_(std::move(state)) {}
    std::weak_ptr<detail::PendingRequest> state_;
};

// Owns a request for an object that may die first: cancels it on destruction
// and when another request is assigned.
class ScopedRequest {
public:
    ScopedRequest() = default;
    ScopedRequest(RequestHandle handle) : handle_(std::move(handle)) {}  // NOLINT: implicit on purpose
    ScopedRequest(const ScopedRequest&) = delete;
    ScopedRequest& operator=(const ScopedRequest&) = delete;
    ScopedRequest(ScopedRequest&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    ScopedRequest& operator=(ScopedRequest&& other) noexcept;
    ScopedRequest& operator=(RequestHandle handle);
    ~ScopedRequest() { handle_.cancel(); }

    void cancel() { handle_.cancel(); }
    bool isPending() const { return handle_.isPending(); }
    const RequestHandle& handle() const { return handle_; }

private:
    RequestHandle handle_;
};

// Sends a request asynchronously; `onDone` runs on the main loop, later.
RequestHandle send(Request request, ResponseCallback onDone);

// Answers `onDone` with `response` on a later loop turn without sending
// anything: for callers that find out before sending that a request cannot go
// out, so that they still answer the way every request does. Cancellable.
RequestHandle answerLater(Response response, ResponseCallback onDone);

// GET `url`.
RequestHandle get(const std::string& url, const Options& options, ResponseCallback onDone);
inline RequestHandle get(const std::string& url, ResponseCallback onDone) {
    return get(url, Options{}, std::move(onDone));
}

// POST an URL-encoded form (UTF-8, fields in ascending name order) with
// Content-Type "application/x-www-form-urlencoded" unless the options set one.
RequestHandle postForm(const std::string& url, const Fields& fields, const Options& options,
                       ResponseCallback onDone);
inline RequestHandle postForm(const std::string& url, const Fields& fields, ResponseCallback onDone) {
    return postForm(url, fields, Options{}, std::move(onDone));
}

// POST a multipart/form-data body: the text fields (ascending name order),
// then the file parts in the given order. A Content-Type in the options is
// ignored (the body's boundary must stand).
RequestHandle postMultipart(const std::string& url, const Fields& fields, const std::vector<FilePart>& files,
                            const Options& options, ResponseCallback onDone);

// Request builders behind the calls above.
Request formRequest(const std::string& url, const Fields& fields, const Options& options = {});
Request multipartRequest(const std::string& url, const Fields& fields, const std::vector<FilePart>& files,
                         const Options& options = {});

// "a=1&b=x%20y": fields in ascending name order; every byte but the
// unreserved ones (A-Z a-z 0-9 - . _ ~) percent-escaped, space as %20.
std::string encodeForm(const Fields& fields);
std::string percentEncode(std::string_view text);

// Reading a reply as JSON. A reply is accepted when a whole reply arrived,
// its status is 200 to 299, its content type is one of `acceptedContentTypes`
// and its body is a JSON object or array (a bare JSON string or number is not
// accepted, nor an empty body).
struct JsonReply {
    bool ok = false;
    nlohmann::json value;  // the reply when ok
    std::string failure;   // why it was refused, for the log
    explicit operator bool() const { return ok; }
};

// The usual JSON reply types: application/json, text/json, text/javascript.
const std::vector<std::string>& defaultJsonContentTypes();
JsonReply readJsonReply(const Response& response, const std::vector<std::string>& acceptedContentTypes);
inline JsonReply readJsonReply(const Response& response) {
    return readJsonReply(response, defaultJsonContentTypes());
}

// The process's session of asynchronous requests, made on first use.
SoupSession* session();
// Cancels every request in flight (none of them calls back) and drops the
// sessions; the next request makes a new one. For tests.
void resetSession();

}  // namespace velmora::http
