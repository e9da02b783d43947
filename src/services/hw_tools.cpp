/*
 * Holds the process-wide helper object's requests to the Velmora services and its small shared
 * helpers. Each request method reads the configuration afresh, builds its address with the hosts
 * helpers and sends with the common Velmora header set. When there is no `appsid`, a request
 * method either sends nothing or answers later with an error reply. The app-record reply writes
 * "singkey" and the record's addresses, and `initOther` registers the built web user agent and
 * stores the app id. Cache work is forwarded to the cache service and cache-file helpers, and
 * user-default access goes through the standard `UserDefaults`.
 */
#include "services/hw_tools.h"

#include "config/site_origins.h"

#include "platform/log_excerpt.h"
#include "services/cache_files.h"
#include "services/cache_service.h"
#include "services/service_replies.h"

#include "config/strings_xml.h"
#include "platform/bundle_info.h"
#include "platform/json_text.h"
#include "platform/text_values.h"
#include "platform/user_defaults.h"
#include "platform/velmora_hosts.h"
#include "platform/web_user_agent.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// User-default keys written here; the texts are the stored key names and are kept exactly as they
// stand.
constexpr const char* kSignKeyDefault = "singkey";
constexpr const char* kAppIdDefault = "myappsid";
constexpr const char* kUserAgentDefault = "UserAgent";

// With no allowed characters and UTF-8 not allowed, every reserved character and each non-ASCII
// byte is percent-encoded: "a b&c" becomes "a%20b%26c". A null result from GLib gives an empty
// string.
std::string escapeQueryValue(std::string_view text) {
    char* escaped = g_uri_escape_string(std::string(text).c_str(), nullptr, FALSE);
    std::string out = escaped ? escaped : "";
    g_free(escaped);
    return out;
}

}  // namespace

// The instance is never deleted, so it outlives every static destructor. A function-local static
// is initialised once, even when several threads call this together.
HwTools& HwTools::shareTools() {
    static HwTools* instance = new HwTools();
    return *instance;
}

// ---------------------------------------------------------------------------
// Addresses and headers

std::string HwTools::appRecordUrl(std::string_view appsid) {
    // The app id is escaped so that an "&" or "=" in it cannot add query parameters to the record
    // query.
    return hosts::joinUrl(hosts::appRecordBase(), "Default.aspx?type=app&id=" + escapeQueryValue(appsid));
}

std::string HwTools::deviceRegistrationUrl() {
    return hosts::joinUrl(hosts::registrationBase(), "/rest/portek/1.0/AddDeviceInfo.aspx");
}

std::string HwTools::pushBindingUrl() {
    return hosts::joinUrl(hosts::registrationBase(), "/rest/portek/1.0/EditGetuiUserRelationsInfo.aspx");
}

// Headers go out in a fixed order: Authorization, the optional Content-Type, Charset, then
// User-Agent. The agent text is fetched at each call, so a later change to it reaches later
// requests.
http::Headers HwTools::velmoraHeaders(bool withContentType) {
    http::Headers headers;
    headers.emplace_back("Authorization", "basic " + std::string(hosts::kVelmoraBasicCredential));
    if (withContentType) headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    headers.emplace_back("Charset", "UTF-8");
    headers.emplace_back("User-Agent", currentWebUserAgent());
    return headers;
}

// ---------------------------------------------------------------------------
// App record

http::RequestHandle HwTools::checkTimeOut() {
    // Taken at each call, so a configuration change is seen by the next query.
    StringsXmlBase config = StringsXML::getStringXmlBase();
    if (!config.appsid()) {
        // Without an app id there is no record to ask for; "singkey" stays.
        g_warning("app record: no appsid configured; not queried");
        // A default handle comes back and no request is sent.
        return {};
    }
    return http::get(appRecordUrl(*config.appsid()), [](const http::Response& response) {
        const AppRecordReply record = readAppRecordReply(response);
        if (!record.reply) {
            g_message("app record query failed: %s", logExcerpt(record.reply.failure).c_str());
            return;  // "singkey" keeps the value of an earlier launch
        }
        // Only an excerpt of the reply is logged, so a large record does not flood the log.
        g_message("==%s", logExcerpt(record.reply.value).c_str());
        UserDefaultsObj(record.signKey, kSignKeyDefault);
        // The record's addresses are the site's as much as the bundle's.
        rememberAppRecordAddresses(record.addresses);
    });
}

// ---------------------------------------------------------------------------
// Web user agent

std::string HwTools::webUserAgentFor(std::string_view systemAgent, std::string_view version,
                                     const StringsXmlBase& config) {
    // For example, systemAgent "A/1" and version "2.3" give "A/1 2.3 CK 2.0". Type 1 then makes it
    // "A/1 2.3 CK 2.0MicroMessenger", with no space added before the suffix.
    std::string agent(systemAgent);
    agent += ' ';
    agent += version;
    agent += " CK 2.0";
    // Any value other than 1 or 2 leaves the agent as built above.
    switch (textIntValue(config.UserAgentType())) {
        case 1:
            agent += "MicroMessenger";
            break;
        case 2:
            // An absent text appends nothing.
            if (config.UserAgentContent()) agent += *config.UserAgentContent();
            break;
        default:
            break;
    }
    return agent;
}

// The agent must be built before it is registered, because `velmoraHeaders` sends the current web
// user agent with each Velmora request.
void HwTools::initOther() {
    StringsXmlBase config = StringsXML::getStringXmlBase();
    std::string agent = webUserAgentFor(systemWebUserAgent(), appShortVersion(), config);
    UserDefaults::standard().registerDefaults({{kUserAgentDefault, agent}});
    // Uses the optional overload: when no `appsid` is configured, "myappsid" is removed instead of
    // being stored.
    UserDefaultsObj(config.appsid(), kAppIdDefault);
}

// ---------------------------------------------------------------------------
// Device registration and push binding

http::RequestHandle HwTools::installStatistics(const std::string& token) {
    http::Options options;
    options.headers = velmoraHeaders();
    StringsXmlBase config = StringsXML::getStringXmlBase();
    // Shared by the real request and the missing-appsid path, so both outcomes end up in the same
    // log line.
    auto logOutcome = [](const http::Response& response) {
        http::JsonReply reply = http::readJsonReply(response);
        g_message("JSON: %s", (reply ? logExcerpt(reply.value) : logExcerpt(reply.failure)).c_str());
    };
    if (!config.appsid()) {
        http::Response none;
        none.error = "no appsid configured; device not registered";
        // Hands a made-up error reply to the same logger on a later turn, so the caller still gets
        // a handle whose reply is handled.
        return http::answerLater(std::move(none), logOutcome);
    }
    // "isappstore" is always sent as "1"; the token is sent exactly as the caller passed it.
    http::Fields fields = {{"appid", *config.appsid()}, {"deviceid", token}, {"isappstore", "1"}};
    return http::postForm(deviceRegistrationUrl(), fields, options, logOutcome);
}

http::RequestHandle HwTools::sendPushBinding(const std::string& clientId, const std::string& userName,
                                             JsonCallback onDone) {
    http::Options options;
    options.headers = velmoraHeaders();
    StringsXmlBase config = StringsXML::getStringXmlBase();
    // The callback is moved into the answer, and an empty `onDone` is allowed: the reply is then
    // read and dropped.
    auto answer = [onDone = std::move(onDone)](const http::Response& response) {
        if (onDone) onDone(http::readJsonReply(response));
    };
    if (!config.appsid()) {
        http::Response none;
        // The error text reaches `onDone` through `readJsonReply`, just as a network failure
        // would.
        none.error = "no appsid configured; push client not bound";
        return http::answerLater(std::move(none), std::move(answer));
    }
    http::Fields fields = {{"appid", *config.appsid()},
                           {"clientid", clientId},
                           {"themename", std::string(kPushBindingThemeName)},
                           {"username", userName}};
    return http::postForm(pushBindingUrl(), fields, options, std::move(answer));
}

// ---------------------------------------------------------------------------
// Colours and images

GdkRGBA HwTools::hexStringToColor(std::string_view text) {
    // The colour text rule of `colourFromText` decides the channels; alpha is always fully opaque.
    Rgb rgb = colourFromText(text);
    return GdkRGBA{static_cast<float>(rgb.red), static_cast<float>(rgb.green), static_cast<float>(rgb.blue), 1.0f};
}

GdkRGBA HwTools::hexStringToColor(const std::optional<std::string>& text) {
    // An absent text becomes an empty view and goes through the same rule as malformed text.
    return hexStringToColor(text ? std::string_view(*text) : std::string_view());
}

GObjectPtr<GdkTexture> HwTools::createImageWithColor(const GdkRGBA& color) {
    // Each channel is clamped to 0..1, scaled to 255 and rounded half away from zero: 0.5 gives
    // 127.5, which becomes 128, and 1.2 clamps to 255.
    auto channel = [](float v) {
        return static_cast<guchar>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
    };
    const guchar pixel[4] = {channel(color.red), channel(color.green), channel(color.blue), channel(color.alpha)};
    // `g_bytes_new` copies the four bytes, so the stack array does not need to outlive the
    // texture.
    GBytes* bytes = g_bytes_new(pixel, sizeof pixel);
    // A single row of one RGBA pixel, so the stride is the 4 bytes of `pixel`. The texture takes
    // its own reference to `bytes`, which is why ours is dropped right after.
    GdkTexture* texture = gdk_memory_texture_new(1, 1, GDK_MEMORY_R8G8B8A8, bytes, sizeof pixel);
    g_bytes_unref(bytes);
    return GObjectPtr<GdkTexture>(texture);
}

// ---------------------------------------------------------------------------
// User defaults

void HwTools::UserDefaultsObj(const nlohmann::json& value, const std::string& key) {
    UserDefaults::standard().setObject(key, value);  // null removes
}

// Unlike the JSON overload, which stores whatever it is given, an absent text is turned into an
// explicit removal here.
void HwTools::UserDefaultsObj(const std::optional<std::string>& value, const std::string& key) {
    if (value) {
        UserDefaults::standard().setObject(key, *value);
    } else {
        UserDefaults::standard().removeObject(key);
    }
}

std::optional<nlohmann::json> HwTools::UserDefaultsObjectForKey(const std::string& key) {
    return UserDefaults::standard().objectForKey(key);
}

// ---------------------------------------------------------------------------
// JSON text

std::optional<std::string> HwTools::DataTOjsonString(const nlohmann::json& object) const {
    std::string error;
    // `compactPrettyJson` fills `error` only on failure; the text comes back unchanged to the
    // caller.
    std::optional<std::string> text = compactPrettyJson(object, &error);
    if (!text) g_warning("Got an error: %s", error.c_str());
    return text;
}

// Both cache calls forward to the installed `CacheService`, which owns the threading and the
// callback.
void HwTools::getCacheSizeCompletion(std::function<void(float)> completion) {
    CacheService::shared().getCacheSizeCompletion(std::move(completion));
}

void HwTools::clearCache(std::function<void()> completion) { CacheService::shared().clearCache(std::move(completion)); }

// Qualified with the namespace so it calls the free function and not this static member, which
// would recurse.
float HwTools::folderSizeAtPath(const std::string& folder) { return velmora::folderSizeAtPath(folder); }

std::int64_t HwTools::fileSizeAtPath(const std::string& path) { return velmora::fileSizeAtPath(path); }

}  // namespace velmora
