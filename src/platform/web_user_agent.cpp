/*
 * Finds the user agent that web views report. WebKit's default text is asked once from a throwaway
 * settings object and cached. When there is no display, a fixed fallback text is used instead. A
 * non-empty registered "UserAgent" default takes precedence, both for reporting and when applied
 * to new web view settings.
 */
#include "platform/web_user_agent.h"

#include "platform/user_defaults.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace velmora {

namespace {
constexpr const char* kUserAgentKey = "UserAgent";
// What WebKitGTK reports on Linux, for processes without a display.
constexpr const char* kFallbackAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/60.5 Safari/605.1.15";
}  // namespace

std::string systemWebUserAgent() {
    // Only WebKit's own answer is cached. The fallback is never stored here, so a later call made
    // once a display exists still asks WebKit.
    static std::string fromWebKit;
    if (!fromWebKit.empty()) return fromWebKit;
    if (!gdk_display_get_default()) {
        static bool told = false;
        // Logged only on the first call without a display; later calls return the fallback
        // silently.
        if (!told) g_message("web user agent: no display to ask WebKit; using the standard WebKit text");
        told = true;
        return kFallbackAgent;
    }
    WebKitSettings* settings = webkit_settings_new();
    const char* agent = webkit_settings_get_user_agent(settings);
    // A null or empty answer from WebKit is replaced by the fallback, so the cache is never left
    // empty after this point.
    fromWebKit = (agent && *agent) ? agent : kFallbackAgent;
    // The settings object is only needed to read its default, so it is released at once.
    g_object_unref(settings);
    return fromWebKit;
}

std::string currentWebUserAgent() {
    // A registered but empty text counts as unset.
    if (auto registered = UserDefaults::standard().stringForKey(kUserAgentKey); registered && !registered->empty()) {
        return *registered;
    }
    return systemWebUserAgent();
}

void applyRegisteredUserAgent(WebKitSettings* settings) {
    if (!settings) return;
    // When nothing is registered, the settings keep whatever user agent they already had.
    if (auto registered = UserDefaults::standard().stringForKey("UserAgent"); registered && !registered->empty()) {
        webkit_settings_set_user_agent(settings, registered->c_str());
    }
}

}  // namespace velmora
