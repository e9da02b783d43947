#pragma once
// HwTools: the app's process-wide helper object. Here: the app-record query,
// the web user agent, the device registration and the push binding to the
// Velmora services, the header set of those requests, and the small shared
// helpers (colour text, solid image, user-default access, JSON text), and
// the QQ login.
#include "platform/gobject_ptr.h"
#include "platform/http_client.h"
#include "platform/sdk/qq_sdk.h"

#include <gdk/gdk.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

class StringsXmlBase;

class HwTools : public sdk::QqOAuthDelegate {
public:
    // The one instance, made on first use and kept until the process ends.
    static HwTools& shareTools();

    // Queries the app record of the configured `appsid` and keeps the first
    // record's sign key under the user default "singkey" (a reply without
    // records removes it; a failed query leaves it as it was). Asynchronous;
    // the handle tells when the reply has been handled.
    http::RequestHandle checkTimeOut();

    // Builds the web user agent, registers it as the in-memory user default
    // "UserAgent", then stores the configured `appsid` under "myappsid".
    void initOther();

    // Registers the device token (hexadecimal text) with the Velmora service.
    // The outcome is only logged.
    http::RequestHandle installStatistics(const std::string& token);

    // The Velmora push binding of a push client id to this app: a form POST of
    // appid (the configured `appsid`, read afresh), clientid, themename and
    // username, with the Velmora header set. `onDone` gets the reply read as
    // JSON (or why not); logging and bookkeeping are the caller's.
    using JsonCallback = std::function<void(const http::JsonReply&)>;
    static http::RequestHandle sendPushBinding(const std::string& clientId, const std::string& userName,
                                               JsonCallback onDone);
    static constexpr std::string_view kPushBindingThemeName = "brenvale";

    // The header set of the Velmora requests: Authorization (basic
    // credential), Content-Type (form encoding; left out when
    // `withContentType` is false), Charset "UTF-8" and User-Agent (the web
    // user agent of this moment).
    static http::Headers velmoraHeaders(bool withContentType = true);

    // Addresses of the Velmora requests.
    static std::string appRecordUrl(std::string_view appsid);
    static std::string deviceRegistrationUrl();
    static std::string pushBindingUrl();

    // The web user agent built from WebKit's text `systemAgent`, the app
    // version and the configuration's `UserAgentType` / `UserAgentContent`.
    static std::string webUserAgentFor(std::string_view systemAgent, std::string_view version,
                                       const StringsXmlBase& config);

    // The caches folder: its size in megabytes and its clearing, both off the
    // main loop and answered on it (through the installed cache service), and
    // the measuring helpers they use.
    void getCacheSizeCompletion(std::function<void(float megabytes)> completion);
    void clearCache(std::function<void()> completion);
    static float folderSizeAtPath(const std::string& folder);
    static std::int64_t fileSizeAtPath(const std::string& path);

    // The colour text rule: an opaque colour, black for malformed text.
    static GdkRGBA hexStringToColor(std::string_view text);
    static GdkRGBA hexStringToColor(const std::optional<std::string>& text);
    static GdkRGBA hexStringToColor(const std::string& text) { return hexStringToColor(std::string_view(text)); }
    static GdkRGBA hexStringToColor(const char* text) {
        return hexStringToColor(text ? std::string_view(text) : std::string_view());
    }
    // A 1×1 image filled with the colour.
    static GObjectPtr<GdkTexture> createImageWithColor(const GdkRGBA& color);

    // Stores the value under the key in the standard user defaults and saves
    // at once; a null value (or an absent text) removes the key.
    static void UserDefaultsObj(const nlohmann::json& value, const std::string& key);
    static void UserDefaultsObj(const std::optional<std::string>& value, const std::string& key);
    static void UserDefaultsObj(const std::string& value, const std::string& key) {
        UserDefaultsObj(nlohmann::json(value), key);
    }
    static void UserDefaultsObj(const char* value, const std::string& key) {
        UserDefaultsObj(value ? nlohmann::json(value) : nlohmann::json(), key);
    }
    // The stored value of the key, or nothing.
    static std::optional<nlohmann::json> UserDefaultsObjectForKey(const std::string& key);

    // Pretty-printed JSON text of an object or array without its layout
    // spaces (line breaks and the spaces inside keys and values stay).
    // Nothing (and "Got an error: …" in the log) when it cannot be written:
    // not an object or array, or text that is not UTF-8.
    std::optional<std::string> DataTOjsonString(const nlohmann::json& object) const;

    // ---- QQ login -------------------------------------------------------------
    // Starts a QQ login: forgets the token and open id of any earlier login,
    // makes a new OAuth object with the configured `QQAPPID` (replacing the
    // old one, whose late calls are then ignored) and asks it to authorise
    // inside the app. The outcome comes through the delegate calls below; a
    // login with user information posts token, open id and user information
    // to the address under the user default "qqweburl" (with the open id
    // appended) and, on success, posts "toTwoview" with that address.
    void initQQloading();
    // The token and open id of the current login (empty until it succeeds).
    std::string accesstoken;
    std::string openid;
    // The OAuth object of the login in progress (null before the first).
    sdk::QqOAuth* qqOAuth() const { return qqOAuth_.get(); }

    // sdk::QqOAuthDelegate
    void tencentDidLogin(sdk::QqOAuth& oauth) override;
    void tencentDidNotLogin(sdk::QqOAuth& oauth, bool cancelled) override;
    void tencentDidNotNetWork(sdk::QqOAuth& oauth) override;
    void getUserInfoResponse(sdk::QqOAuth& oauth, const std::optional<nlohmann::json>& userInfo) override;

private:
    HwTools() = default;
    bool isCurrentQqLogin(const sdk::QqOAuth& oauth, const char* call) const;

    std::shared_ptr<sdk::QqOAuth> qqOAuth_;
    http::ScopedRequest qqPost_;
};

}  // namespace velmora
