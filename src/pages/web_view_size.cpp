#include "pages/web_view_size.h"

#include "platform/gobject_ptr.h"

#include <charconv>
#include <memory>
#include <string>

namespace velmora {

int scriptAnswerInteger(std::string_view text) {
    while (!text.empty() && g_ascii_isspace(text.front())) text.remove_prefix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() ? value : 0;
}

namespace {

// Evaluates `script` in `view` and answers its text ("" on failure).
void evaluateText(WebKitWebView* view, const char* script, std::function<void(const std::string&)> done) {
    auto* pending = new std::function<void(const std::string&)>(std::move(done));
    webkit_web_view_evaluate_javascript(
        view, script, -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void(const std::string&)>> done(
                static_cast<std::function<void(const std::string&)>*>(data));
            GError* error = nullptr;
            std::string text;
            if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error)) {
                if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
                    std::unique_ptr<char, GFreeDeleter> s(jsc_value_to_string(value));
                    if (s) text = s.get();
                }
                g_object_unref(value);
            }
            g_clear_error(&error);
            (*done)(text);
        },
        pending);
}

void askPair(WebKitWebView* view, WebEngine engine, const char* first, const char* second, WebViewPairAnswer done) {
    if (engine == WebEngine::Modern || !view) {
        // Still later, as every answer.
        auto* later = new WebViewPairAnswer(std::move(done));
        g_idle_add_full(
            G_PRIORITY_DEFAULT_IDLE,
            [](gpointer data) -> gboolean {
                (*static_cast<WebViewPairAnswer*>(data))(0, 0);
                return G_SOURCE_REMOVE;
            },
            later, [](gpointer data) { delete static_cast<WebViewPairAnswer*>(data); });
        return;
    }
    GObjectPtr<WebKitWebView> keep = GObjectPtr<WebKitWebView>::ref(view);
    evaluateText(view, first, [keep, second, done = std::move(done)](const std::string& a) mutable {
        const int firstValue = scriptAnswerInteger(a);
        evaluateText(keep.get(), second, [firstValue, done = std::move(done)](const std::string& b) {
            done(firstValue, scriptAnswerInteger(b));
        });
    });
}

}  // namespace

void windowSize(WebKitWebView* view, WebEngine engine, WebViewPairAnswer done) {
    askPair(view, engine, "window.innerWidth", "window.innerHeight", std::move(done));
}

void scrollOffset(WebKitWebView* view, WebEngine engine, WebViewPairAnswer done) {
    askPair(view, engine, "window.pageXOffset", "window.pageYOffset", std::move(done));
}

}  // namespace velmora
