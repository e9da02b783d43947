#include "plugin/map_navigation_manager.h"

#include "platform/http_client.h"
#include "platform/system_opener.h"
#include "platform/text_values.h"
#include "platform/velmora_hosts.h"
#include "plugin/feature_answers.h"

#include <gio/gio.h>

#include <charconv>

namespace velmora {
namespace {

constexpr std::string_view kBaiduScheme = "baidumap";
constexpr std::string_view kGaodeScheme = "iosamap";
constexpr std::string_view kGoogleScheme = "comgooglemaps";

// A coordinate field as the map apps are given it: the text's leading number
// taken in single precision (0 when there is none), printed with six
// decimals whatever the locale. Single precision keeps about seven digits:
// 116.403963 becomes 116.403961.
std::string coordinate(const std::string& field) {
    const auto value = static_cast<float>(textDoubleValue(std::string_view(field)));
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<double>(value), std::chars_format::fixed, 6);
    return ec == std::errc() ? std::string(buf, end) : std::string("0.000000");
}

// A place name as a query value: UTF-8, every byte but the unreserved ones
// escaped, so "&", "=", "#" or "?" in a name cannot end the value or the
// address. Spaces and non-ASCII letters come out as %20 and %XX, as any URL
// escaping gives them. The rest of these addresses is fixed text and printed
// numbers, which need no escaping.
std::string placeName(const std::string& field) { return http::percentEncode(field); }

void openIfInstalled(std::string_view scheme, const std::string& address) {
    if (!canOpenMapScheme(scheme)) {
        g_debug("map hand-off: no application for %.*s; %s not opened", static_cast<int>(scheme.size()),
                scheme.data(), address.c_str());
        return;
    }
    openWithSystem(address);
}

}  // namespace

bool canOpenMapScheme(std::string_view scheme) {
    GAppInfo* handler = g_app_info_get_default_for_uri_scheme(std::string(scheme).c_str());
    if (!handler) return false;
    g_object_unref(handler);
    return true;
}

MapNavigationManager& MapNavigationManager::sharedObject() {
    static MapNavigationManager* instance = new MapNavigationManager();
    return *instance;
}

MapNavigationManager::MapNavigationManager() {
    g_debug("map hand-off: location permission \"at all times\" has no desktop counterpart; nothing requested");
}

std::string MapNavigationManager::returnNavigationInfo() {
    naviInfo = InstalledMapApps{canOpenMapScheme(kBaiduScheme), canOpenMapScheme(kGaodeScheme),
                                canOpenMapScheme(kGoogleScheme)};
    return mapAppsAnswer(naviInfo.bMap, naviInfo.aMap, naviInfo.gMap);
}

void MapNavigationManager::openBaiduMap() { openIfInstalled(kBaiduScheme, "baidumap://map"); }

void MapNavigationManager::openGaodeMap() {
    openIfInstalled(kGaodeScheme, "iosamap://rootmap?sourceApplication=" + appName);
}

void MapNavigationManager::openGoogleMap() { openIfInstalled(kGoogleScheme, "comgooglemaps://"); }

std::optional<std::string> baiduRouteAddress(const std::vector<std::string>& f, std::string_view appName) {
    if (f.size() < 4) return std::nullopt;
    return "baidumap://map/direction?origin=" + coordinate(f[0]) + "," + coordinate(f[1]) + "&destination=" +
           coordinate(f[2]) + "," + coordinate(f[3]) + "&mode=driving&src=" + std::string(appName);
}

std::optional<std::string> systemMapRouteAddress(const std::vector<std::string>& f) {
    if (f.size() < 4) return std::nullopt;
    return "http://" + std::string(hosts::kSystemMapHost) + "/?saddr=" + coordinate(f[0]) + "," + coordinate(f[1]) +
           "&daddr=" + coordinate(f[2]) + "," + coordinate(f[3]) + "&dirflg=w";
}

std::optional<std::string> gaodeRouteAddress(const std::vector<std::string>& f, std::string_view appName) {
    if (f.size() < 5) return std::nullopt;
    return "iosamap://path?sourceApplication=" + std::string(appName) + "&sid=BGVIS1&slat=" + coordinate(f[0]) +
           "&slon=" + coordinate(f[1]) + "&sname=" + placeName(f[2]) + "&did=BGVIS2&dlat=" + coordinate(f[3]) +
           "&dlon=" + coordinate(f[4]) + "&dname=" + placeName(f.back()) + "&dev=0&m=0&t=0";
}

void MapNavigationManager::baiduMap(const std::vector<std::string>& f) {
    if (auto address = baiduRouteAddress(f, appName)) openIfInstalled(kBaiduScheme, *address);
}

void MapNavigationManager::iosMap(const std::vector<std::string>& f) {
    // The system map is a web address: the default browser takes it, and the
    // system opener logs when there is none.
    if (auto address = systemMapRouteAddress(f)) openWithSystem(*address);
}

void MapNavigationManager::gaodeDaohang(const std::vector<std::string>& f) {
    if (auto address = gaodeRouteAddress(f, appName)) openIfInstalled(kGaodeScheme, *address);
}

}  // namespace velmora
