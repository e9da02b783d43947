/*
 * Formats the services' JSON answers as pure functions: the model lookup, the battery text, and
 * the device, location-permission and map-app maps. Each map is an ordered_json, so keys keep
 * insertion order, and each is dumped with two-space indentation.
 */
#include "plugin/feature_answers.h"

#include <nlohmann/json.hpp>

#include <charconv>

namespace velmora {

// Scans the fixed table linearly and returns the first exact match. For example, a uname machine
// field of "x86_64" matches a table entry and yields "Simulator", while an unlisted identifier
// such as "aarch64" comes back unchanged.
std::string deviceModelName(std::string_view machineIdentifier) {
    static const std::pair<std::string_view, std::string_view> kModels[] = {
        {"iPhone1,1", "iPhone 1G"},        {"iPhone1,2", "iPhone 3G"},       {"iPhone2,1", "iPhone 3GS"},
        {"iPhone3,1", "iPhone 4"},         {"iPhone3,2", "Verizon iPhone 4"}, {"iPhone4,1", "iPhone 4S"},
        {"iPhone5,1", "iPhone 5"},         {"iPhone5,2", "iPhone 5"},        {"iPhone5,3", "iPhone 5C"},
        {"iPhone5,4", "iPhone 5C"},        {"iPhone6,1", "iPhone 5S"},       {"iPhone6,2", "iPhone 5S"},
        {"iPhone7,1", "iPhone 6 Plus"},    {"iPhone7,2", "iPhone 6"},        {"iPhone8,1", "iPhone 6s"},
        {"iPhone8,2", "iPhone 6s Plus"},   {"iPod1,1", "iPod Touch 1G"},     {"iPod2,1", "iPod Touch 2G"},
        {"iPod3,1", "iPod Touch 3G"},      {"iPod4,1", "iPod Touch 4G"},     {"iPod5,1", "iPod Touch 5G"},
        {"iPad1,1", "iPad"},               {"iPad2,1", "iPad 2 (WiFi)"},     {"iPad2,2", "iPad 2 (GSM)"},
        {"iPad2,3", "iPad 2 (CDMA)"},      {"iPad2,4", "iPad 2 (32nm)"},     {"iPad2,5", "iPad mini (WiFi)"},
        {"iPad2,6", "iPad mini (GSM)"},    {"iPad2,7", "iPad mini (CDMA)"},  {"iPad3,1", "iPad 3(WiFi)"},
        {"iPad3,2", "iPad 3(CDMA)"},       {"iPad3,3", "iPad 3(4G)"},        {"iPad3,4", "iPad 4 (WiFi)"},
        {"iPad3,5", "iPad 4 (4G)"},        {"iPad3,6", "iPad 4 (CDMA)"},     {"iPad4,1", "iPad Air"},
        {"iPad4,2", "iPad Air"},           {"iPad4,3", "iPad Air"},          {"iPad5,3", "iPad Air 2"},
        {"iPad5,4", "iPad Air 2"},         {"i386", "Simulator"},            {"x86_64", "Simulator"},
        {"iPad4,4", "iPad mini 2"},        {"iPad4,5", "iPad mini 2"},       {"iPad4,6", "iPad mini 2"},
        {"iPad4,7", "iPad mini 3"},        {"iPad4,8", "iPad mini 3"},       {"iPad4,9", "iPad mini 3"},
    };
    for (const auto& [identifier, model] : kModels) {
        if (identifier == machineIdentifier) return std::string(model);
    }
    return std::string(machineIdentifier);
}

std::string batteryText(int state, float level) {
    static const char* const kWords[] = {"UnKnow", "Unplugged", "Charging", "Full"};
    // States outside 0–3 fall back to the first word.
    const char* word = state >= 0 && state <= 3 ? kWords[state] : kWords[0];
    // The charge is taken in single precision, as the platform reports it,
    // then printed with no decimals ("%.f" rounds half to even).
    const float percent = level * 100.0f;
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<double>(percent), std::chars_format::fixed, 0);
    std::string out = word;
    out.push_back(',');
    // If to_chars fails, the number is left out and only the word and comma remain.
    out.append(buf, ec == std::errc() ? end : buf);
    return out;
}

std::string deviceInfoAnswer(const DeviceFacts& facts) {
    nlohmann::ordered_json map = nlohmann::ordered_json::object();
    map["name"] = facts.name;
    map["type"] = facts.model;
    map["version"] = facts.systemVersion;
    map["device"] = deviceModelName(facts.machineIdentifier);
    // uuid and battery both depend on the vendor identifier, so without it a known battery reading
    // is still left out.
    if (facts.vendorIdentifier) {
        map["uuid"] = *facts.vendorIdentifier;
        map["battery"] = batteryText(facts.batteryState, facts.batteryLevel);
    }
    // Invalid UTF-8 in any text, such as a host name, is replaced instead of making dump throw.
    return map.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string locationPermissionAnswer(bool servicesEnabled, int authorizationState) {
    // Only states 0, 3 and 4 count, and only with services enabled; for example, (true, 2) and
    // (false, 3) both give "false".
    const bool allowed =
        servicesEnabled && (authorizationState == 0 || authorizationState == 3 || authorizationState == 4);
    // The value is the string "true" or "false", not a JSON boolean.
    nlohmann::ordered_json map = {{"gps", allowed ? "true" : "false"}};
    return map.dump(2);
}

std::string mapAppsAnswer(bool baiduInstalled, bool gaodeInstalled, bool googleInstalled) {
    auto word = [](bool installed) { return installed ? "ture" : "false"; };
    nlohmann::ordered_json map = nlohmann::ordered_json::object();
    map["bMap"] = word(baiduInstalled);
    map["aMap"] = word(gaodeInstalled);
    map["gMap"] = word(googleInstalled);
    return map.dump(2);
}

}  // namespace velmora
