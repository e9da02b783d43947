/*
 * Builds and tears down the test window for page tests and drives a WebKit view from test code.
 * openWorld resets the shared app state and puts a fresh window and overlay on it; showPage mounts
 * a navigation container around a new page; closeWorld undoes both. The script helpers block
 * through runUntil until WebKit answers or the cap passes.
 */
#include "support/page_world.h"

#include "shell/screen_wiring.h"
#include "support/main_loop.h"
#include "support/widget_render.h"

#include <nlohmann/json.hpp>

namespace velmora::test {

bool PageWorld::openWorld(int width, int height) {
    if (!ensureGtk()) return false;
    // Cleared first so state from an earlier world is not carried into this one.
    AppDelegate::resetShared();
    window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_default_size(window, width, height);
    GtkWidget* overlay = gtk_overlay_new();
    gtk_window_set_child(window, overlay);
    AppDelegate::shared().window = window;
    AppDelegate::shared().windowOverlay = GTK_OVERLAY(overlay);
    // As the app starts: notices over the window, side screens opening pages.
    installScreenWiring();
    return true;
}

void PageWorld::closeWorld() {
    // Other windows go first, then the container before the window that shows it, and the shared
    // state last.
    for (GtkWindow* w : otherWindows(window)) gtk_window_destroy(w);
    nav.reset();
    if (window) gtk_window_destroy(window);
    window = nullptr;
    AppDelegate::resetShared();
    // What the destroyed widgets queued runs now, while the test still owns its world.
    drainPending();
}

std::shared_ptr<HwOnePageViewController> PageWorld::showPage(const std::string& address) {
    auto page = std::make_shared<HwOnePageViewController>();
    page->setCurrentUrlStr(address);
    nav = std::make_shared<CustomNavigationController>(page);
    // The overlay holds one child, so a second showPage replaces the earlier page's view.
    gtk_overlay_set_child(AppDelegate::shared().windowOverlay, nav->view());
    gtk_window_present(window);
    nav->appear(false);
    return page;
}

bool PageWorld::waitLoaded(HwOnePageViewController& page, const std::string& address) {
    return runUntil([&] {
        WebKitWebView* v = page.activeWebView();
        const char* uri = v ? webkit_web_view_get_uri(v) : nullptr;
        // The address must equal the view's URI exactly; a load that ends on any other URI keeps
        // this waiting until the cap, and it returns false.
        return v && !webkit_web_view_is_loading(v) && uri && address == uri;
    });
}

GtkWidget* findButtonWithLabel(GtkWidget* root, const std::string& label) {
    // Depth-first with the root before its children, so the first match in tree order wins.
    if (GTK_IS_BUTTON(root)) {
        const char* text = gtk_button_get_label(GTK_BUTTON(root));
        if (text && label == text) return root;
    }
    for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) {
        if (GtkWidget* found = findButtonWithLabel(c, label)) return found;
    }
    return nullptr;
}

const char* const kBridgeTestPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>
<script>
window.replies = [];
window.got = function(v) { window.replies.push(String(v)); };
window.app = { reply: function(v) { window.replies.push('app:' + String(v)); } };
function callModern(name, body) { window.webkit.messageHandlers[name].postMessage(body); }
function callLegacy(name, args) { location.href = 'zqbridge:%23%23//' + name + '/?' + args; }
</script>ready</body></html>)";

void callCommand(WebKitWebView* view, WebEngine engine, const std::string& name, const std::string& body) {
    // Dumping the body as JSON gives a quoted, escaped JavaScript string literal: say "hi" becomes
    // "say \"hi\"". The name is pasted in as is.
    const std::string text = nlohmann::json(body).dump();
    if (engine == WebEngine::Modern) runJs(view, "callModern('" + name + "', " + text + ");");
    else runJs(view, "callLegacy('" + name + "', " + text + ");");
}

std::vector<std::string> collectedReplies(WebKitWebView* view) {
    // Parsed without exceptions: anything but an array yields an empty list, and non-string
    // entries come back as their JSON text.
    auto parsed = nlohmann::json::parse(runJs(view, "JSON.stringify(window.replies)"), nullptr, false);
    std::vector<std::string> out;
    if (parsed.is_array())
        for (const auto& r : parsed) out.push_back(r.is_string() ? r.get<std::string>() : r.dump());
    return out;
}

std::string runJs(WebKitWebView* view, const std::string& script) {
    struct Result {
        bool done = false;
        std::string text;
    };
    auto result = std::make_shared<Result>();
    // The callback owns this heap copy of the shared pointer, so the Result stays alive even when
    // runUntil gives up before WebKit answers.
    auto* keep = new std::shared_ptr<Result>(result);
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
            std::unique_ptr<std::shared_ptr<Result>> r(static_cast<std::shared_ptr<Result>*>(data));
            // On a script error the value is null and the text stays empty.
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, nullptr);
            if (value) {
                char* s = jsc_value_to_string(value);
                (*r)->text = s ? s : "";
                g_free(s);
                g_object_unref(value);
            }
            (*r)->done = true;
        },
        keep);
    runUntil([&] { return result->done; });
    return result->text;
}

void pageFence(WebKitWebView* view) {
    // The trivial script forces a round trip through the page; drainPending then runs the
    // callbacks that queued up meanwhile.
    runJs(view, "0");
    drainPending();
}

bool waitPagePainted(WebKitWebView* view) {
    bool done = false;
    // Two nested animation-frame callbacks: the promise resolves once a second frame has begun
    // after this call.
    webkit_web_view_call_async_javascript_function(
        view,
        "return new Promise(function(done) {"
        " requestAnimationFrame(function() { requestAnimationFrame(function() { done(true); }); }); });",
        -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer flag) {
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            if (value) g_object_unref(value);
            *static_cast<bool*>(flag) = true;
        },
        &done);
    if (!waitUntil([&] { return done; }, "the page's painted frame")) return false;
    if (GtkWidget* top = GTK_WIDGET(gtk_widget_get_root(GTK_WIDGET(view)))) waitFrames(top, 3);
    return true;
}

bool settlePage(WebKitWebView* view) {
    pageFence(view);
    // A load started by something the fence let through is waited for until it ends.
    return waitUntil([&] { return !webkit_web_view_is_loading(view); }, "the page's load to end");
}

std::vector<GtkWindow*> otherWindows(GtkWindow* except) {
    std::vector<GtkWindow*> out;
    GListModel* list = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
        // The item comes back with a reference of its own, which is released after the check; only
        // visible windows are kept.
        auto* w = GTK_WINDOW(g_list_model_get_item(list, i));
        if (w != except && gtk_widget_get_visible(GTK_WIDGET(w))) out.push_back(w);
        g_object_unref(w);
    }
    return out;
}

}  // namespace velmora::test
