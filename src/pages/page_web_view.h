#pragma once
// Building a page's web view, and small helpers for connecting widget signals
// to a page without keeping it alive.
#include "bridge/web_engine.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace velmora {

struct WebProcessPool;

// The script world of the app's own scripts, and its scroll report handler.
#define VELMORA_SCROLL_HANDLER "velmoraScroll"
inline constexpr const char* kPrivateScriptWorld = "velmora";
inline constexpr const char* kScrollReportHandler = VELMORA_SCROLL_HANDLER;

// The script that makes taps on images marked iszqimg="true" (not inside a
// link) post the image list and the tapped image to "buttonClicked". It
// leaves no names of its own in the page.
extern const char* const kImageClickScript;

// Points the pool's web context at the app's web-process extension, once per
// context; false, with a critical log line, when the extension is missing. A
// module that is there but does not load is reported by a critical log line
// once a worker has tried it. Without it no page has a bridge: the modern engine's
// handlers come from the extension alone, and the legacy engine's calls run
// only on the extension's word that no frame of another origin is there.
bool prepareWebProcessExtension(WebProcessPool& pool);

// A web view sharing the pool's context and network session, with the
// registered "UserAgent", media allowed to play without a gesture, windows
// opened by scripts only from a user action and, on the modern engine, the
// bridge marker handler and the image-click script. Returns a floating
// reference, as gtk widget
// constructors do.
WebKitWebView* makePageWebView(WebEngine engine, WebProcessPool& pool);

// The environment variable that turns WebKit's developer tools (the web
// inspector) on in every page made afterwards: any value but empty or "0".
inline constexpr const char* kWebInspectorVariable = "VELMORA_WEB_INSPECTOR";
bool webInspectorWanted();

// Evaluates `script` in `view` (in the named script world, or the page's own
// with nullptr) and answers later with whether it ran and its result as text
// ("" for undefined and null). A failure is logged as "----<error>". With no
// `done`, the script runs and only a failure is logged.
using ScriptTextAnswer = std::function<void(bool ok, const std::string& text)>;
void evaluateScriptText(WebKitWebView* view, std::string_view script, const char* world, ScriptTextAnswer done);

// Connects a no-argument signal of `instance` to `action`, called with the
// page only while it exists.
template <typename Page>
void connectToPage(gpointer instance, const char* signal, std::weak_ptr<Page> page,
                   std::function<void(Page&)> action) {
    struct Binding {
        std::weak_ptr<Page> page;
        std::function<void(Page&)> action;
    };
    g_signal_connect_data(
        instance, signal, G_CALLBACK(+[](gpointer, gpointer data) {
            auto* b = static_cast<Binding*>(data);
            if (auto p = b->page.lock()) b->action(*p);
        }),
        new Binding{std::move(page), std::move(action)},
        [](gpointer data, GClosure*) { delete static_cast<Binding*>(data); }, GConnectFlags(0));
}

// The page's random numbers (script nonces, the policies' random choices):
// one engine, seeded once per process.
std::uint32_t pageRandom32();

}  // namespace velmora
