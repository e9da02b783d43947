/*
 * Finds the page's window size or scroll offset by evaluating two script expressions one after the
 * other in a legacy-engine web view and reading each answer as an integer. With the modern engine,
 * or without a view, it answers (0, 0) from an idle callback instead, so every answer arrives on a
 * later main-loop turn.
 */
#include "pages/web_view_size.h"

#include "pages/page_web_view.h"
#include "platform/gobject_ptr.h"

#include <charconv>
#include <memory>
#include <string>

namespace velmora {

// Skips leading ASCII white space and one '+' before from_chars, which accepts neither. It then
// reads the leading integer: "  +42px" gives 42, while empty, non-numeric or out-of-range text
// gives 0.
int scriptAnswerInteger(std::string_view text) {
    while (!text.empty() && g_ascii_isspace(text.front())) text.remove_prefix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() ? value : 0;
}

namespace {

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
    // A reference keeps the view alive for the second evaluation, which is asked only after the
    // first answer arrives. Both success flags are ignored, so the answer text alone decides each
    // number.
    GObjectPtr<WebKitWebView> keep = GObjectPtr<WebKitWebView>::ref(view);
    evaluateScriptText(view, first, nullptr, [keep, second, done = std::move(done)](bool, const std::string& a) mutable {
        const int firstValue = scriptAnswerInteger(a);
        evaluateScriptText(keep.get(), second, nullptr, [firstValue, done = std::move(done)](bool, const std::string& b) {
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
