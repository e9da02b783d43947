#pragma once
// Hands a map or a route over to a map app: the Baidu, Gaode and Google map
// apps through their URL schemes, when the desktop has a default handler for
// the scheme, and the system map through its web address in the default web
// browser. It also tells the page which of the three scheme apps are there.
// Nothing is ever reported back for a hand-off: a missing app simply does
// nothing.
#include "plugin/map_routes.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class MapNavigationManager {
public:
    // The one process-wide instance.
    static MapNavigationManager& sharedObject();

    // The name under which the app presents itself to the map apps.
    const std::string appName = "Brenvale";

    // Which scheme apps the last query found ("bMap", "aMap", "gMap").
    struct InstalledMapApps {
        bool bMap = false, aMap = false, gMap = false;
    };
    InstalledMapApps naviInfo;

    // Asks afresh and answers the pretty-printed JSON with the words "ture"
    // and "false".
    std::string returnNavigationInfo();

    void openBaiduMap();
    void openGaodeMap();
    void openGoogleMap();
    // Routes. The fields are the page's, cut at commas: start latitude, start
    // longitude, destination latitude, destination longitude; for Gaode start
    // latitude, start longitude, start name, destination latitude, destination
    // longitude and, last, the destination name. Too few fields: nothing.
    void baiduMap(const std::vector<std::string>& fields);
    void iosMap(const std::vector<std::string>& fields);
    void gaodeDaohang(const std::vector<std::string>& fields);

private:
    MapNavigationManager();
};

// The "can be opened" test: the desktop has a default handler for `scheme`.
bool canOpenMapScheme(std::string_view scheme);

}  // namespace velmora
