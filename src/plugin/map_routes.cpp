#include "plugin/map_routes.h"

#include "platform/http_client.h"
#include "platform/text_values.h"
#include "platform/velmora_hosts.h"

#include <charconv>

namespace velmora {
namespace {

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

}  // namespace

std::optional<std::string> baiduRouteAddress(const std::vector<std::string>& f, std::string_view appName) {
    if (f.size() < 4) return std::nullopt;
    return "baidumap://map/direction?origin=" + coordinate(f[0]) + "," + coordinate(f[1]) + "&destination=" +
           coordinate(f[2]) + "," + coordinate(f[3]) + "&mode=driving&src=" + std::string(appName);
}

std::optional<std::string> systemMapRouteAddress(const std::vector<std::string>& f) {
    if (f.size() < 4) return std::nullopt;
    return hosts::joinUrl(hosts::mapWebBase(), "?saddr=" + coordinate(f[0]) + "," + coordinate(f[1]) + "&daddr=" +
                                                   coordinate(f[2]) + "," + coordinate(f[3]) + "&dirflg=w");
}

std::optional<std::string> gaodeRouteAddress(const std::vector<std::string>& f, std::string_view appName) {
    if (f.size() < 5) return std::nullopt;
    return "iosamap://path?sourceApplication=" + std::string(appName) + "&sid=BGVIS1&slat=" + coordinate(f[0]) +
           "&slon=" + coordinate(f[1]) + "&sname=" + placeName(f[2]) + "&did=BGVIS2&dlat=" + coordinate(f[3]) +
           "&dlon=" + coordinate(f[4]) + "&dname=" + placeName(f.back()) + "&dev=0&m=0&t=0";
}

}  // namespace velmora
