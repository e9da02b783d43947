#include "platform/image_fetch.h"

#include "platform/gobject_ptr.h"
#include "platform/http_client.h"

#include <libsoup/soup.h>

#include <cstring>
#include <memory>

namespace velmora {

namespace {

bool hasScheme(const std::string& address, const char* scheme) {
    const size_t n = std::strlen(scheme);
    return address.size() > n && g_ascii_strncasecmp(address.c_str(), scheme, n) == 0 && address[n] == ':';
}

struct Opening {
    ImageStreamAnswer done;
    GObjectPtr<GCancellable> cancellable;
    GObjectPtr<SoupMessage> message;
    GObjectPtr<GInputStream> stream;  // data: addresses
    std::string failure;

    void answer(GInputStream* s, const std::string& why) {
        if (cancellable && g_cancellable_is_cancelled(cancellable.get())) return;
        if (done) done(s, why);
    }
};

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

}  // namespace

void openImageStream(const std::string& address, GCancellable* cancellable, ImageStreamAnswer done) {
    auto opening = std::make_unique<Opening>();
    opening->done = std::move(done);
    opening->cancellable = GObjectPtr<GCancellable>::ref(cancellable);
    if (hasScheme(address, "http") || hasScheme(address, "https")) {
        GError* error = nullptr;
        GUri* uri = g_uri_parse(address.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), &error);
        if (uri) {
            opening->message.reset(soup_message_new_from_uri("GET", uri));
            g_uri_unref(uri);
        }
        if (!opening->message) {
            opening->failure = std::string("bad address: ") + (error ? error->message : address);
            g_clear_error(&error);
            answerLater(std::move(opening));
            return;
        }
        SoupMessage* message = opening->message.get();
        soup_session_send_async(
            http::session(), message, G_PRIORITY_DEFAULT, cancellable,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Opening> o(static_cast<Opening*>(data));
                GError* error = nullptr;
                GObjectPtr<GInputStream> body(soup_session_send_finish(SOUP_SESSION(source), result, &error));
                if (!body) {
                    o->answer(nullptr, error ? error->message : "no reply");
                    g_clear_error(&error);
                    return;
                }
                const guint status = soup_message_get_status(o->message.get());
                if (status < 200 || status > 299) {
                    o->answer(nullptr, "HTTP " + std::to_string(status));
                    return;
                }
                o->answer(body.get(), "");
            },
            opening.release());
        return;
    }
    if (hasScheme(address, "data")) {
        if (GBytes* decoded = soup_uri_decode_data_uri(address.c_str(), nullptr)) {
            opening->stream.reset(g_memory_input_stream_new_from_bytes(decoded));
            g_bytes_unref(decoded);
        }
    }
    if (!opening->stream) {
        opening->failure = "not an http, https or data: address (or not decodable): \"" + address.substr(0, 80) + "\"";
    }
    answerLater(std::move(opening));
}

}  // namespace velmora
