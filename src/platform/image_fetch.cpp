/*
 * Turns an image address into a stream or into whole bytes: http and https go through the shared
 * HTTP client as one size-bounded request, data: addresses are decoded in memory, and any other
 * address fails. Answers come once, on a later main-loop turn, and not after the caller's
 * GCancellable is cancelled. fetchImageBytes splices non-http streams from openImageStream into
 * memory, and the PNG chunk walk lets decodeImageBytes refuse a cut-off PNG before GDK reads it.
 */
#include "platform/image_fetch.h"

#include "platform/app_folders.h"
#include "platform/gobject_ptr.h"
#include "platform/http_client.h"
#include "platform/text_values.h"

#include <libsoup/soup.h>

#include <cstdint>
#include <memory>

namespace velmora {

namespace {

bool hasScheme(const std::string& address, std::string_view scheme) {
    return textStartsWithIgnoringAsciiCase(address, scheme) && address.size() > scheme.size() &&
           address[scheme.size()] == ':';
}

struct Opening {
    ImageStreamAnswer done;
    GObjectPtr<GCancellable> cancellable;
    GObjectPtr<GInputStream> stream;  // data: addresses
    std::string failure;

    // Silent once the cancellable is cancelled; an empty `done` is never called.
    void answer(GInputStream* s, const std::string& why) {
        if (cancellable && g_cancellable_is_cancelled(cancellable.get())) return;
        if (done) done(s, why);
    }
};

// The idle source owns the Opening, and its destroy notify deletes it after the one run, so even
// an immediate failure reaches `done` on a later loop turn.
void answerLater(std::unique_ptr<Opening> opening) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* o = static_cast<Opening*>(data);
            o->answer(o->stream.get(), o->failure);
            return G_SOURCE_REMOVE;
        },
        opening.release(), [](gpointer data) { delete static_cast<Opening*>(data); });
}

// The whole body of an http(s) image through the app's HTTP client: bounded
// in time and in size like every request, so a stalled, trickling or endless
// server can neither hold an image open nor fill memory. Answers once, later;
// not at all after `cancellable` is cancelled (which stops the request).
void fetchOverHttp(const std::string& address, GCancellable* cancellable, ImageBytesAnswer done) {
    struct Link {
        GObjectPtr<GCancellable> cancellable;
        gulong handler = 0;
        ~Link() {
            // A cancelled one keeps the handler (it may be running now) until
            // the cancellable itself goes.
            if (handler && !g_cancellable_is_cancelled(cancellable.get())) {
                g_cancellable_disconnect(cancellable.get(), handler);
            }
        }
    };
    // Held by the response callback's closure, so it lives until the request drops that callback,
    // and its destructor runs only then.
    auto link = std::make_shared<Link>();
    link->cancellable = GObjectPtr<GCancellable>::ref(cancellable);
    http::Request request;
    request.url = address;
    request.maxReplyBytes = http::kImageMaxReplyBytes;
    http::RequestHandle handle =
        http::send(std::move(request), [done = std::move(done), link](const http::Response& response) {
            auto keep = link;  // lets go of the caller's cancellable once answered
            if (keep->cancellable && g_cancellable_is_cancelled(keep->cancellable.get())) return;
            if (!response.isSuccess()) {
                // A whole reply with a status outside 200 to 299 carries no error text, so it is
                // reported as, for example, "HTTP 404".
                done(std::nullopt, response.error.empty() ? "HTTP " + std::to_string(response.status) : response.error);
                return;
            }
            done(response.body, "");
        });
    // Connecting after send works because send never answers from inside itself. The handler owns
    // a heap copy of the handle, freed on disconnect; a cancellable that is already cancelled runs
    // the handler at once, so the request never answers.
    if (cancellable) {
        link->handler = g_cancellable_connect(cancellable, G_CALLBACK(+[](GCancellable*, gpointer data) {
                                                  static_cast<http::RequestHandle*>(data)->cancel();
                                              }),
                                              new http::RequestHandle(handle),
                                              [](gpointer data) { delete static_cast<http::RequestHandle*>(data); });
    }
}

}  // namespace

void openImageStream(const std::string& address, GCancellable* cancellable, ImageStreamAnswer done) {
    auto opening = std::make_unique<Opening>();
    opening->done = std::move(done);
    opening->cancellable = GObjectPtr<GCancellable>::ref(cancellable);
    if (hasScheme(address, "http") || hasScheme(address, "https")) {
        // The decoder gets the body once it is whole.
        std::shared_ptr<Opening> held(opening.release());
        fetchOverHttp(address, cancellable, [held](std::optional<std::string> bytes, const std::string& failure) {
            if (!bytes) {
                held->answer(nullptr, failure);
                return;
            }
            // The bytes are copied into a GBytes that the memory stream references; the local
            // stream reference ends with this lambda, so `done` only borrows the stream.
            GBytes* data = g_bytes_new(bytes->data(), bytes->size());
            GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(data));
            g_bytes_unref(data);
            held->answer(stream.get(), "");
        });
        return;
    }
    if (hasScheme(address, "data")) {
        if (GBytes* decoded = soup_uri_decode_data_uri(address.c_str(), nullptr)) {
            opening->stream.reset(g_memory_input_stream_new_from_bytes(decoded));
            g_bytes_unref(decoded);
        }
    }
    if (!opening->stream) {
        // Reached for other schemes and for data: addresses that fail to decode; only the first 80
        // characters of the address are quoted.
        opening->failure = "not an http, https or data: address (or not decodable): \"" + address.substr(0, 80) + "\"";
    }
    answerLater(std::move(opening));
}

}  // namespace velmora

namespace velmora {

void fetchImageBytes(const std::string& address, GCancellable* cancellable, ImageBytesAnswer done) {
    struct Reading {
        ImageBytesAnswer done;
        GObjectPtr<GCancellable> cancellable;
        GObjectPtr<GOutputStream> sink{g_memory_output_stream_new_resizable()};
    };
    if (hasScheme(address, "http") || hasScheme(address, "https")) {
        fetchOverHttp(address, cancellable, std::move(done));
        return;
    }
    auto reading = std::make_shared<Reading>();
    reading->done = std::move(done);
    reading->cancellable = GObjectPtr<GCancellable>::ref(cancellable);
    openImageStream(address, cancellable, [reading](GInputStream* stream, const std::string& failure) {
        if (!stream) {
            reading->done(std::nullopt, failure);
            return;
        }
        // The splice callback is a C function, so a heap copy of the shared_ptr carries Reading
        // through `data`; adopting it in a unique_ptr frees it on every path.
        auto* held = new std::shared_ptr<Reading>(reading);
        g_output_stream_splice_async(
            reading->sink.get(), stream, G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET, G_PRIORITY_DEFAULT,
            reading->cancellable.get(),
            [](GObject* sink, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::shared_ptr<Reading>> r(static_cast<std::shared_ptr<Reading>*>(data));
                GError* error = nullptr;
                const gssize n = g_output_stream_splice_finish(G_OUTPUT_STREAM(sink), result, &error);
                if (n < 0) {
                    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
                    std::string why = error ? error->message : "read failed";
                    g_clear_error(&error);
                    // A cancelled splice answers nothing, as promised; any other error passes on
                    // its message.
                    if (!cancelled) (*r)->done(std::nullopt, why);
                    return;
                }
                auto* memory = G_MEMORY_OUTPUT_STREAM(sink);
                const char* data_ = static_cast<const char*>(g_memory_output_stream_get_data(memory));
                (*r)->done(std::string(data_ ? data_ : "", g_memory_output_stream_get_data_size(memory)), "");
            },
            held);
    });
}

std::optional<std::filesystem::path> saveUnderNewName(const std::filesystem::path& folder, const std::string& stem,
                                                      const std::string& extension, const std::string& bytes) {
    // Names look like "photo-3.png" for stem "photo", extension "png" and n 3; choosing n and
    // writing the file are left to writeNewFileUnderFreeName, which also gets 99999.
    return writeNewFileUnderFreeName(
        folder, [&](int n) { return stem + "-" + std::to_string(n) + "." + extension; }, 99999, bytes);
}

// Each test checks the length first, so short input is never read past its end; WebP needs RIFF at
// offset 0 and WEBP at 8, and AVIF needs an ftyp brand at 4.
std::optional<std::string> imageExtensionOf(std::string_view bytes) {
    const auto startsWith = [&](std::size_t at, std::string_view signature) {
        return bytes.size() >= at + signature.size() && bytes.substr(at, signature.size()) == signature;
    };
    if (hasPngSignature(bytes)) return "png";
    if (startsWith(0, std::string_view("\xff\xd8\xff", 3))) return "jpg";
    if (startsWith(0, "GIF87a") || startsWith(0, "GIF89a")) return "gif";
    if (startsWith(0, "RIFF") && startsWith(8, "WEBP")) return "webp";
    if (startsWith(0, "BM")) return "bmp";
    if (startsWith(0, std::string_view("II*\0", 4)) || startsWith(0, std::string_view("MM\0*", 4))) return "tiff";
    if (startsWith(0, std::string_view("\0\0\1\0", 4))) return "ico";
    if (startsWith(4, "ftypavif") || startsWith(4, "ftypavis")) return "avif";
    // SVG is text: an optional byte order mark, white space, an XML
    // declaration or comments, and an <svg> element near the start.
    std::string_view text = bytes.substr(0, 4096);
    if (text.starts_with("\xef\xbb\xbf")) text.remove_prefix(3);
    while (!text.empty() && g_ascii_isspace(text.front())) text.remove_prefix(1);
    if (text.starts_with("<") && text.find("<svg") != std::string_view::npos) return "svg";
    return std::nullopt;
}

namespace {
constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);
}  // namespace

bool hasPngSignature(std::string_view bytes) { return bytes.starts_with(kPngSignature); }

// Walks the chunks from just after the 8-byte signature: a 13-byte chunk there ends at 8 + 12 + 13
// = 33. A chunk running past the data, or fewer than 12 bytes left with no IEND seen, means cut
// off; an IEND that fits means whole.
bool isCutOffPng(std::string_view bytes) {
    if (!hasPngSignature(bytes)) return false;
    // Chunks: a 4-byte big-endian length, a 4-byte type, the data, a 4-byte CRC.
    std::size_t at = kPngSignature.size();
    while (bytes.size() - at >= 12) {
        const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
        const std::uint64_t length = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
        const std::uint64_t end = at + 12 + length;
        if (end > bytes.size()) return true;
        if (bytes.substr(at + 4, 4) == "IEND") return false;
        at = static_cast<std::size_t>(end);
    }
    return true;
}

GdkTexture* decodeImageBytes(std::string_view bytes, std::string* failure) {
    if (isCutOffPng(bytes)) {
        if (failure) *failure = "the PNG image is cut off";
        return nullptr;
    }
    // The texture, when made, is new and owned by the caller; `failure` is filled only on a null
    // result, with "unknown" when GDK gives no error.
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    GError* error = nullptr;
    GdkTexture* texture = gdk_texture_new_from_bytes(data, &error);
    g_bytes_unref(data);
    if (!texture && failure) *failure = error ? error->message : "unknown";
    g_clear_error(&error);
    return texture;
}

}  // namespace velmora
