#include "pages/page_web_view.h"

#include "app/app_delegate.h"
#include "bridge/bridge_commands.h"
#include "pages/page_downloads.h"
#include "platform/web_extension_folder.h"
#include "platform/web_user_agent.h"
#include "platform/worker_thread.h"
#include "web_extension/extension_contract.h"

#include <gmodule.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace velmora {

// The script runs in the page's own scope: a function of its own keeps its
// variables (objs, mydata, i, j, lastIndDot) from becoming, or overwriting,
// the page's globals. The taps still post to "buttonClicked".
const char* const kImageClickScript =
    "(function(){"
    "var objs = document.getElementsByTagName(\"img\"); var mydata=\"{\\\"root\\\":[\";"
    "for(var j=0;j<objs.length;j++){if(objs[j].parentElement.tagName=='A'||objs[j].attributes['iszqimg']==undefined||"
    "objs[j].attributes['iszqimg'].nodeValue.toLowerCase()!='true') continue; "
    "mydata+=\"{\\\"title\\\":\\\"\"+objs[j].title+\"\\\",\\\"url\\\":\\\"\"+objs[j].src+\"\\\"},\";}"
    "var lastIndDot = mydata.lastIndexOf(',');if((lastIndDot+1)== mydata.length) mydata = mydata.substring(0,lastIndDot);"
    "mydata+=\"]}\";for(var i=0;i<objs.length;i++)  { if(objs[i].parentElement.tagName!='A'&&"
    "(objs[i].attributes['iszqimg']!=undefined&&objs[i].attributes['iszqimg'].nodeValue.toLowerCase()=='true')){ "
    "objs[i].onclick=function(){window.webkit.messageHandlers.buttonClicked.postMessage(mydata+'$$'+this.src);} }}"
    "})();";

namespace {

// Opens the module once, on a worker, so that a module that cannot load is
// reported now rather than by each web process. Opening it maps and links
// WebKit's web-process library: milliseconds the first page's load, which
// starts right after, does not wait for.
void reportUnloadableExtension(std::string file) {
    computeOnWorker<std::string>(
        "web process extension check",
        [file] {
            GModule* module = g_module_open(file.c_str(), GModuleFlags(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL));
            if (!module) {
                const char* why = g_module_error();
                return std::string("cannot be loaded (") + (why ? why : "no reason given") + ")";
            }
            gpointer entry = nullptr;
            const bool found =
                g_module_symbol(module, "webkit_web_process_extension_initialize_with_user_data", &entry) && entry;
            g_module_close(module);
            return found ? std::string() : std::string("has no entry point");
        },
        [file](std::optional<std::string> problem) {
            if (!problem) problem = "could not be checked";
            if (!problem->empty()) {
                g_critical("web process extension %s %s: pages get no bridge", file.c_str(), problem->c_str());
            }
        });
}

}  // namespace

bool prepareWebProcessExtension(WebProcessPool& pool) {
    WebKitWebContext* context = pool.context.get();
    if (!context) return false;
    static const char* const kPrepared = "velmora-web-extension";
    if (gpointer known = g_object_get_data(G_OBJECT(context), kPrepared)) return GPOINTER_TO_INT(known) == 2;
    std::optional<std::filesystem::path> folder = findWebExtensionFolder();
    if (!folder) {
        std::string looked;
        for (const std::filesystem::path& candidate : webExtensionCandidateFolders()) {
            looked += (looked.empty() ? "" : ", ") + candidate.string();
        }
        g_critical("web process extension %s not found (looked in %s): pages get no bridge", kWebExtensionFileName,
                   looked.c_str());
        g_object_set_data(G_OBJECT(context), kPrepared, GINT_TO_POINTER(1));
        return false;
    }
    g_object_set_data(G_OBJECT(context), kPrepared, GINT_TO_POINTER(2));
    reportUnloadableExtension((*folder / kWebExtensionFileName).string());
    webkit_web_context_set_web_process_extensions_directory(context, folder->c_str());
    GVariantBuilder names;
    g_variant_builder_init(&names, G_VARIANT_TYPE(extension_contract::kHandlerNamesType));
    for (std::string_view name : scriptMessageHandlerNames()) {
        g_variant_builder_add(&names, "s", std::string(name).c_str());
    }
    webkit_web_context_set_web_process_extensions_initialization_user_data(context, g_variant_builder_end(&names));
    return true;
}

namespace {

// With debug logging on, what the page writes to its console and its script
// errors reach the app's log with their source and line, so that a site's
// owner can find a broken page. The page's console is wrapped in its own
// world (where the page calls it); the calls travel as DOM events (error
// events, whose fields cross between script worlds) to our private world,
// which alone can post to our handler, and which also hears the window's
// error events. Nothing of this exists with debug logging off.
constexpr const char* kConsoleHandler = "velmoraConsole";

void onConsoleMessage(WebKitUserContentManager*, JSCValue* value, gpointer) {
    // [level, text, source, line], each bounded before it is logged.
    auto item = [&](int i) -> std::string {
        JSCValue* v = jsc_value_object_get_property_at_index(value, static_cast<guint>(i));
        char* text = v && !jsc_value_is_undefined(v) ? jsc_value_to_string(v) : nullptr;
        std::string out = text ? text : "";
        g_free(text);
        if (v) g_object_unref(v);
        if (out.size() > 2000) out = out.substr(0, 2000) + "…";
        return out;
    };
    if (!jsc_value_is_array(value)) return;
    const std::string level = item(0), text = item(1), source = item(2), line = item(3);
    g_debug("page console %s: %s (%s:%s)", level.substr(0, 16).c_str(), text.c_str(),
            source.empty() ? "?" : source.c_str(), line.empty() ? "0" : line.c_str());
}

void addConsoleLogging(WebKitUserContentManager* content) {
    webkit_user_content_manager_register_script_message_handler(content, kConsoleHandler, kPrivateScriptWorld);
    g_signal_connect(content, "script-message-received::velmoraConsole", G_CALLBACK(onConsoleMessage), nullptr);
    WebKitUserScript* wrap = webkit_user_script_new(
        "(function() {"
        " function where() { var l = String((new Error()).stack || '').split('\\n')[2] || '';"
        "  var m = l.match(/([^@]*):(\\d+):\\d+$/); return m ? [m[1], m[2]] : ['', '0']; }"
        " ['log', 'info', 'warn', 'error', 'debug'].forEach(function(k) {"
        "  var original = console[k];"
        "  console[k] = function() {"
        "   try { var w = where();"
        "    var text = Array.prototype.map.call(arguments, function(a) {"
        "     try { return typeof a === 'string' ? a : JSON.stringify(a); } catch (e) { return String(a); } }).join(' ');"
        "    document.dispatchEvent(new ErrorEvent('velmora-console', {message: text, filename: w[0],"
        "     lineno: Number(w[1]) || 0, colno: ['log', 'info', 'warn', 'error', 'debug'].indexOf(k)}));"
        "   } catch (e) {}"
        "   return original.apply(console, arguments); }; }); })();",
        WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, wrap);
    webkit_user_script_unref(wrap);
    WebKitUserScript* relay = webkit_user_script_new_for_world(
        "(function() { function post(m) { window.webkit.messageHandlers.velmoraConsole.postMessage(m); }"
        " var levels = ['log', 'info', 'warn', 'error', 'debug'];"
        " document.addEventListener('velmora-console', function(e) {"
        "  post([levels[e.colno] || 'log', String(e.message), String(e.filename), String(e.lineno)]); }, true);"
        " window.addEventListener('error', function(e) {"
        // A script, image or style sheet that fails to load: its element
        // (the event has no message then) names the failing address.
        "  var t = e.target;"
        "  if (t && t !== window && t.tagName) {"
        "   var address = t.currentSrc || t.src || t.href || '';"
        "   post(['error', 'cannot load ' + String(t.tagName).toLowerCase() + ' ' + String(address || '(no address)'),"
        "    location.href, '0']); return; }"
        "  post(['error', String(e.message), String(e.filename || location.href), String(e.lineno || 0)]); }, true);"
        " window.addEventListener('unhandledrejection', function(e) {"
        "  post(['error', 'unhandled rejection: ' + String(e.reason), location.href, '0']); }); })();",
        WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kPrivateScriptWorld, nullptr,
        nullptr);
    webkit_user_content_manager_add_script(content, relay);
    webkit_user_script_unref(relay);
}

}  // namespace

bool webInspectorWanted() {
    const char* value = g_getenv(kWebInspectorVariable);
    return value && *value && std::string_view(value) != "0";
}

namespace {

// The columns `text` takes on its longest line (a wide character, such as
// a Chinese one, takes two).
int textColumns(const char* text) {
    int columns = 0, line = 0;
    for (const char* p = text; *p; p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        line = c == '\n' ? 0 : line + (g_unichar_iswide(c) ? 2 : 1);
        columns = std::max(columns, line);
    }
    return columns;
}

GtkWidget* shownTooltipWindow(GtkWidget* root) {
    for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) {
        if (GTK_IS_NATIVE(c) && std::string_view(G_OBJECT_TYPE_NAME(c)) == "GtkTooltipWindow") return c;
    }
    return nullptr;
}

// Gives `label` the width of its text; true when that changed it.
bool widenLabel(GtkLabel* label) {
    const char* text = gtk_label_get_text(label);
    const int wanted = text && g_utf8_validate(text, -1, nullptr) ? std::min(textColumns(text), 40) : -1;
    if (gtk_label_get_width_chars(label) == wanted) return false;
    gtk_label_set_width_chars(label, wanted);
    return true;
}

// Widens the tooltip's labels now, and from now on whenever their text
// changes: the engine fills the label in its own query handler, after ours,
// and GTK sizes the tooltip right after that, so the width has to be there
// by the time the text is.
void widenTooltipLabels(GtkWidget* widget, bool& changed) {
    if (GTK_IS_LABEL(widget)) {
        static const char* const kWatched = "velmora-tooltip-width-watched";
        if (!g_object_get_data(G_OBJECT(widget), kWatched)) {
            g_object_set_data(G_OBJECT(widget), kWatched, GINT_TO_POINTER(1));
            g_signal_connect(widget, "notify::label", G_CALLBACK(+[](GtkLabel* label, GParamSpec*, gpointer) {
                                 if (widenLabel(label)) gtk_widget_queue_resize(GTK_WIDGET(label));
                             }),
                             nullptr);
        }
        changed = widenLabel(GTK_LABEL(widget)) || changed;
    }
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
        widenTooltipLabels(c, changed);
    }
}

// Widens the labels of the tooltip shown under `root`, if there is one.
void widenShownTooltip(GtkWidget* root) {
    if (GtkWidget* tooltip = shownTooltipWindow(root)) {
        bool changed = false;
        widenTooltipLabels(tooltip, changed);
        if (changed) gtk_widget_queue_resize(tooltip);
    }
}

// The page's tooltips (an element's title) are filled in by the engine, on
// GTK's own tooltip label, which takes its narrowest width for a short text
// without spaces: a Chinese image title showed one character per line. The
// label is given the width of its text (up to about forty columns, then it
// wraps) as soon as its text is set. GTK parents its tooltip window to the
// window before it asks for the tooltip, so it is found here; the idle pass
// catches a tooltip window made later than that.
gboolean pageTooltip(GtkWidget* widget, int, int, gboolean, GtkTooltip*, gpointer) {
    GtkRoot* root = gtk_widget_get_root(widget);
    if (!root) return FALSE;
    widenShownTooltip(GTK_WIDGET(root));
    g_idle_add_full(
        G_PRIORITY_HIGH_IDLE,
        [](gpointer data) -> gboolean {
            widenShownTooltip(GTK_WIDGET(data));
            return G_SOURCE_REMOVE;
        },
        g_object_ref(root), g_object_unref);
    return FALSE;
}

}  // namespace

WebKitWebView* makePageWebView(WebEngine engine, WebProcessPool& pool) {
    prepareWebProcessExtension(pool);
    WebKitSettings* settings = webkit_settings_new();
    applyRegisteredUserAgent(settings);
    // Owners debugging their pages turn WebKit's developer tools on (the
    // context menu's "Inspect Element", Ctrl+Shift+I); users never see them.
    if (webInspectorWanted()) webkit_settings_set_enable_developer_extras(settings, TRUE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    // window.open() opens something only from a user action (a tap, a key):
    // a page script cannot open pages by itself.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The page's scroll offset, which WebKitGTK does not expose: reported from
    // a script world of our own, out of the page's reach.
    webkit_user_content_manager_register_script_message_handler(content, kScrollReportHandler, kPrivateScriptWorld);
    // Each report is [window offset, offset of the inner element scrolled
    // last, whether the window itself scrolled]: a page that scrolls an inner
    // element is not at its top while that element is scrolled down.
    WebKitUserScript* scroll = webkit_user_script_new_for_world(
        "(function() { var inner = null;"
        " function report(windowScrolled) {"
        "  window.webkit.messageHandlers." VELMORA_SCROLL_HANDLER ".postMessage("
        "   [window.scrollY, inner ? inner.scrollTop : 0, windowScrolled]); }"
        " document.addEventListener('scroll', function(e) {"
        "  var t = e.target;"
        "  if (t === document || t === document.documentElement || t === document.body) { report(true); return; }"
        "  if (t && typeof t.scrollTop === 'number') { inner = t; report(false); }"
        " }, {capture: true, passive: true}); })();",
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kPrivateScriptWorld, nullptr,
        nullptr);
    webkit_user_content_manager_add_script(content, scroll);
    webkit_user_script_unref(scroll);
    if (!g_log_writer_default_would_drop(G_LOG_LEVEL_DEBUG, G_LOG_DOMAIN)) addConsoleLogging(content);
    if (engine == WebEngine::Modern) {
        // The bridge's handlers come from the web-process extension, which
        // stamps each call with its frame; this handler only marks the page
        // as one that gets them.
        webkit_user_content_manager_register_script_message_handler(content, extension_contract::kMarkerHandler,
                                                                    nullptr);
        WebKitUserScript* script =
            webkit_user_script_new(kImageClickScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    }

    // WebKitGTK leaves four small blocks of its own in a reference cycle for
    // every web view it builds (a bare web view does the same), which the leak
    // checker cannot tell from a leak of ours by their stacks: it passes over
    // what the construction allocates. That our web views go is counted by
    // bench_page_churn.
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();
#endif
    handleDownloads(pool.session.get());
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", pool.context.get(), "network-session",
                                              pool.session.get(), "user-content-manager", content, "settings",
                                              settings, nullptr));
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    g_object_unref(content);
    g_object_unref(settings);
    gtk_widget_set_hexpand(GTK_WIDGET(view), TRUE);
    gtk_widget_set_vexpand(GTK_WIDGET(view), TRUE);
    g_signal_connect(view, "query-tooltip", G_CALLBACK(pageTooltip), nullptr);
    return view;
}

namespace {

// The script's result, or nullptr with the failure logged as "----<error>".
JSCValue* finishScript(GObject* source, GAsyncResult* result) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) g_message("----%s", error ? error->message : "script failed");
    g_clear_error(&error);
    return value;
}

}  // namespace

void evaluateScriptText(WebKitWebView* view, std::string_view script, const char* world, ScriptTextAnswer done) {
    if (!view) return;
    if (!done) {
        // Nobody reads the result (every bridge reply): only a failure is
        // worth the work, to be logged.
        webkit_web_view_evaluate_javascript(
            view, script.data(), static_cast<gssize>(script.size()), world, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer) {
                if (JSCValue* value = finishScript(source, result)) g_object_unref(value);
            },
            nullptr);
        return;
    }
    webkit_web_view_evaluate_javascript(
        view, script.data(), static_cast<gssize>(script.size()), world, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<ScriptTextAnswer> answer(static_cast<ScriptTextAnswer*>(data));
            JSCValue* value = finishScript(source, result);
            std::string text;
            if (value && !jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
                char* s = jsc_value_to_string(value);
                text = s ? s : "";
                g_free(s);
            }
            const bool ok = value != nullptr;
            if (value) g_object_unref(value);
            (*answer)(ok, text);
        },
        new ScriptTextAnswer(std::move(done)));
}

std::uint32_t pageRandom32() {
    static std::mt19937 engine{std::random_device{}()};
    return static_cast<std::uint32_t>(engine());
}

}  // namespace velmora
