/*
 * Reads the bundle's Info.json into a BundleInfo and derives the app's version from it. A missing
 * file, text that is not a JSON object, or a value of the wrong type only leaves fields empty.
 * current and appShortVersion read the file afresh at each call.
 */
#include "platform/bundle_info.h"

#include "platform/app_folders.h"
#include "platform/outside_json.h"

#include <glib.h>
#include <nlohmann/json.hpp>

namespace velmora {

BundleInfo BundleInfo::read(const std::filesystem::path& bundle) {
    BundleInfo info;
    const auto file = bundle / "Info.json";
    std::error_code ec;
    // A missing file is silent; an error while checking is treated as missing too, through the
    // error_code.
    if (!std::filesystem::exists(file, ec)) return info;
    std::string bytes;
    if (!readWholeFile(file, bytes)) {
        g_warning("cannot read %s", file.c_str());
        return info;
    }
    const std::optional<nlohmann::json> read = parseOutsideJson(bytes, file.string());
    if (!read || !read->is_object()) {
        g_warning("%s is not a JSON object", file.c_str());
        return info;
    }
    const nlohmann::json& json = *read;
    // A key that is absent or not a string yields "", so each field is either the string or empty.
    auto text = [&](const char* key) {
        auto it = json.find(key);
        return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    info.displayName = text("CFBundleDisplayName");
    info.name = text("CFBundleName");
    info.comment = text("comment");
    info.shortVersion = text("CFBundleShortVersionString");
    info.bundleIdentifier = text("CFBundleIdentifier");
    // "bundleIdentifier" is read only when "CFBundleIdentifier" is absent or not a string.
    if (info.bundleIdentifier.empty()) info.bundleIdentifier = text("bundleIdentifier");
    // A "urlSchemes" that is missing or not an array adds no schemes.
    if (auto it = json.find("urlSchemes"); it != json.end() && it->is_array()) {
        for (const auto& scheme : *it) {
            if (scheme.is_string()) info.urlSchemes.push_back(scheme.get<std::string>());
            else g_warning("%s: an entry of \"urlSchemes\" is not a text", file.c_str());
        }
    }
    return info;
}

BundleInfo BundleInfo::current() { return read(appFolders().bundle); }

// An empty short version falls back to kBuildVersion; "1.2.0" is returned as it stands.
std::string BundleInfo::version() const { return shortVersion.empty() ? std::string(kBuildVersion) : shortVersion; }

std::string appShortVersion() { return BundleInfo::current().version(); }

}  // namespace velmora
