/*
 * Opens map addresses through the desktop's default URI-scheme handlers and reports which of the
 * three map schemes have a handler. Each scheme hand-off checks for a handler first and, without
 * one, only writes a debug line; the web route goes straight to the system opener. Route builders
 * answer nothing when the page sends too few fields, and then nothing is opened.
 */
#include "plugin/map_navigation_manager.h"

#include "platform/http_client.h"
#include "platform/system_opener.h"
#include "plugin/feature_answers.h"

#include <gio/gio.h>


namespace velmora {
namespace {

constexpr std::string_view kBaiduScheme = "baidumap";
constexpr std::string_view kGaodeScheme = "iosamap";
constexpr std::string_view kGoogleScheme = "comgooglemaps";

// Checking first means a missing app costs only a debug line, rather than the system opener being
// handed an address that no application takes.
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
    // GIO returns a new reference to the default handler, or null. Only whether a handler exists
    // matters here, so the reference is released at once.
    GAppInfo* handler = g_app_info_get_default_for_uri_scheme(std::string(scheme).c_str());
    if (!handler) return false;
    g_object_unref(handler);
    return true;
}

MapNavigationManager& MapNavigationManager::sharedObject() {
    // Created on the first call and kept for the whole process.
    static MapNavigationManager* instance = new MapNavigationManager();
    return *instance;
}

MapNavigationManager::MapNavigationManager() {
    g_debug("map hand-off: location permission \"at all times\" has no desktop counterpart; nothing requested");
}

std::string MapNavigationManager::returnNavigationInfo() {
    // Each call asks all three schemes again and overwrites naviInfo, so an app installed since
    // the last call shows up.
    naviInfo = InstalledMapApps{canOpenMapScheme(kBaiduScheme), canOpenMapScheme(kGaodeScheme),
                                canOpenMapScheme(kGoogleScheme)};
    return mapAppsAnswer(naviInfo.bMap, naviInfo.aMap, naviInfo.gMap);
}

void MapNavigationManager::openBaiduMap() { openIfInstalled(kBaiduScheme, "baidumap://map"); }

void MapNavigationManager::openGaodeMap() {
    openIfInstalled(kGaodeScheme, "iosamap://rootmap?sourceApplication=" + appName);
}

void MapNavigationManager::openGoogleMap() { openIfInstalled(kGoogleScheme, "comgooglemaps://"); }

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
