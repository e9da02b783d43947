#include "pages/page_web_view.h"

#include "app/app_delegate.h"
#include "pages/bridge_commands.h"
#include "platform/web_user_agent.h"

#include <string>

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

WebKitWebView* makePageWebView(WebEngine engine, WebProcessPool& pool) {
    WebKitSettings* settings = webkit_settings_new();
    applyRegisteredUserAgent(settings);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);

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
    if (engine == WebEngine::Modern) {
        for (std::string_view name : scriptMessageHandlerNames()) {
            webkit_user_content_manager_register_script_message_handler(content, std::string(name).c_str(), nullptr);
        }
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

}  // namespace velmora
