/*
 * Opens addresses with the desktop's default application through GIO, and looks up handler names.
 * The opener and the look-up are replaceable process-wide std::function statics. openWithSystem
 * and schemeHandlerName refuse "file" before asking the replaceable function, and fall back to the
 * GIO version when that function is empty.
 */
#include "platform/system_opener.h"

#include "platform/log_excerpt.h"

#include <gio/gio.h>

namespace velmora {

namespace {

bool launchDefault(const std::string& address) {
    char* scheme = g_uri_parse_scheme(address.c_str());
    // Text with no scheme, such as a bare word, finds no handler and is not launched.
    GAppInfo* handler = scheme ? g_app_info_get_default_for_uri_scheme(scheme) : nullptr;
    if (!handler) {
        g_message("no application handles \"%s\" addresses: %s not opened", scheme ? scheme : "(no scheme)",
                  logExcerpt(address).c_str());
        g_free(scheme);
        return false;
    }
    g_free(scheme);
    // The handler is only checked for existence. GIO picks the application again when it launches.
    g_object_unref(handler);
    GError* error = nullptr;
    const bool launched = g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error);
    if (!launched) g_message("no application opens %s: %s", logExcerpt(address).c_str(), error ? error->message : "unknown");
    g_clear_error(&error);
    return launched;
}

std::optional<std::string> defaultHandlerName(const std::string& scheme) {
    if (scheme.empty()) return std::nullopt;
    GAppInfo* handler = g_app_info_get_default_for_uri_scheme(scheme.c_str());
    if (!handler) return std::nullopt;
    const char* name = g_app_info_get_display_name(handler);
    // A handler with no or an empty display name is reported under the scheme itself, so "mailto"
    // is reported as "mailto".
    std::string text = name && *name ? name : scheme;
    g_object_unref(handler);
    return text;
}

}  // namespace

SchemeHandlerLookup& schemeHandlerLookup() {
    static SchemeHandlerLookup lookup = defaultHandlerName;
    return lookup;
}

std::optional<std::string> schemeHandlerName(const std::string& scheme) {
    // The comparison ignores case, so "FILE" also has no handler.
    if (g_ascii_strcasecmp(scheme.c_str(), "file") == 0) return std::nullopt;
    const SchemeHandlerLookup& lookup = schemeHandlerLookup();
    return lookup ? lookup(scheme) : defaultHandlerName(scheme);
}

SystemOpener& systemOpener() {
    static SystemOpener opener = launchDefault;
    return opener;
}

// Puts the GIO opener and the GIO look-up back in place of whatever tests installed.
void resetSystemOpener() {
    systemOpener() = launchDefault;
    schemeHandlerLookup() = defaultHandlerName;
}

bool openWithSystem(const std::string& address) {
    char* scheme = g_uri_parse_scheme(address.c_str());
    // An address with no scheme is not treated as a file and still goes to the opener.
    const bool isFile = scheme && g_ascii_strcasecmp(scheme, "file") == 0;
    g_free(scheme);
    if (isFile) {
        g_message("not handing a local file to another application: %s", logExcerpt(address).c_str());
        return false;
    }
    const SystemOpener& opener = systemOpener();
    // An opener emptied by assignment does not break opening: the GIO launcher is used instead.
    return opener ? opener(address) : launchDefault(address);
}

}  // namespace velmora
