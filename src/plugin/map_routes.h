#pragma once
// The route addresses handed to the map apps, made from a page's fields: pure
// text work, apart from the hand-off itself.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The route addresses the three route hand-offs open, from the page's fields
// (the Baidu and system map routes: start latitude, start longitude,
// destination latitude, destination longitude; the Gaode route: start
// latitude, start longitude, start name, destination latitude, destination
// longitude and, last, the destination name); nothing when there are too few.
// Coordinates are printed numbers, place names query values, whatever the
// page sent.
std::optional<std::string> baiduRouteAddress(const std::vector<std::string>& fields, std::string_view appName);
std::optional<std::string> systemMapRouteAddress(const std::vector<std::string>& fields);
std::optional<std::string> gaodeRouteAddress(const std::vector<std::string>& fields, std::string_view appName);

}  // namespace velmora
