/*
 * Gives each service's base address from its environment variable, or from the built-in default
 * when the variable is unset or empty. Trailing slashes are cut so that joinUrl can put exactly
 * one between base and path.
 */
#include "platform/velmora_hosts.h"

#include <glib.h>

namespace velmora::hosts {

namespace {
std::string baseFromEnvironment(const char* variable, std::string_view fallback) {
    const char* value = g_getenv(variable);
    std::string base = (value && *value) ? std::string(value) : std::string(fallback);
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}
}  // namespace

std::string appRecordBase() { return baseFromEnvironment("VELMORA_APP_RECORD_BASE", kDefaultAppRecordBase); }
std::string registrationBase() {
    return baseFromEnvironment("VELMORA_REGISTRATION_BASE", kDefaultRegistrationBase);
}
std::string scriptBase() { return baseFromEnvironment("VELMORA_SCRIPT_BASE", kDefaultScriptBase); }
std::string weChatApiBase() { return baseFromEnvironment("VELMORA_WECHAT_API_BASE", kDefaultWeChatApiBase); }
std::string weChatPayBase() { return baseFromEnvironment("VELMORA_WECHAT_PAY_BASE", kDefaultWeChatPayBase); }
std::string mapWebBase() { return baseFromEnvironment("VELMORA_MAP_WEB_BASE", kDefaultMapWebBase); }

std::string joinUrl(std::string_view base, std::string_view pathAndQuery) {
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    while (!pathAndQuery.empty() && pathAndQuery.front() == '/') pathAndQuery.remove_prefix(1);
    std::string url(base);
    url += '/';
    url += pathAndQuery;
    return url;
}

}  // namespace velmora::hosts
