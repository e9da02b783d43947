#pragma once
// The fixed service addresses of the app. The three Velmora services (app
// record, device registration / push binding, page script library) default to
// reserved ".example" names and can be pointed elsewhere through environment
// variables, so that tests and the demo talk to a server on 127.0.0.1:
//   VELMORA_APP_RECORD_BASE     e.g. http://127.0.0.1:8080
//   VELMORA_REGISTRATION_BASE   e.g. http://127.0.0.1:8081
//   VELMORA_SCRIPT_BASE         e.g. http://127.0.0.1:8082
//   VELMORA_WECHAT_API_BASE     e.g. http://127.0.0.1:8083
//   VELMORA_WECHAT_PAY_BASE     e.g. http://127.0.0.1:8084
//   VELMORA_MAP_WEB_BASE        e.g. http://127.0.0.1:8085
// A base is scheme, host and optional port, without a trailing path.
#include <string>
#include <string_view>

namespace velmora::hosts {

// Defaults of the overridable bases.
inline constexpr std::string_view kDefaultAppRecordBase = "http://app.velmora.example";
inline constexpr std::string_view kDefaultRegistrationBase = "http://push.velmora.example:8081";
inline constexpr std::string_view kDefaultScriptBase = "http://script.velmora.example";
inline constexpr std::string_view kDefaultWeChatApiBase = "https://api.wechat.example";
inline constexpr std::string_view kDefaultWeChatPayBase = "https://pay.wechat.example";
// A public map web service that takes a route as saddr, daddr and dirflg.
inline constexpr std::string_view kDefaultMapWebBase = "https://maps.google.com";

// The app-record service (plain HTTP, port 80, paths at the root).
std::string appRecordBase();
// Device registration and push binding (plain HTTP, port 8081).
std::string registrationBase();
// The host of the page script library injected into pages.
std::string scriptBase();
// WeChat's open API (access token, refresh, auth check, user information).
std::string weChatApiBase();
// WeChat Pay's API (the unified order).
std::string weChatPayBase();
// The map web service the system map's route address opens in the browser.
std::string mapWebBase();

// base + path, with exactly one "/" between them. `pathAndQuery` may start
// with "/" or not.
std::string joinUrl(std::string_view base, std::string_view pathAndQuery);

// The Basic credential of the Velmora services: Base64 of "user:password",
// 20 characters. Sent as "basic " followed by this text.
inline constexpr std::string_view kVelmoraBasicCredential = "dmVsbW9yYTpzaGVsbDEy";

// Other outside hosts the app needs an address for. Reserved names: these
// services have no address of ours. (The hosts the page policies recognise in
// page addresses, customer chat, secure keyboard marker and the like, live in
// pages/page_hosts.h.)
// The payment provider's mobile site, named in every Alipay order (show_url).
inline constexpr std::string_view kAlipayShowUrl = "https://m.alipay-site.example";

}  // namespace velmora::hosts
