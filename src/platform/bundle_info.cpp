#include "platform/bundle_info.h"

#include "platform/app_folders.h"

#include <glib.h>
#include <nlohmann/json.hpp>

namespace velmora {

BundleInfo BundleInfo::read(const std::filesystem::path& bundle) {
    BundleInfo info;
    const auto file = bundle / "Info.json";
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return info;
    std::string bytes;
    if (!readWholeFile(file, bytes)) {
        g_warning("cannot read %s", file.c_str());
        return info;
    }
    const auto json = nlohmann::json::parse(bytes, nullptr, false);
    if (!json.is_object()) {
        g_warning("%s is not a JSON object", file.c_str());
        return info;
    }
    auto text = [&](const char* key) {
        auto it = json.find(key);
        return it != json.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    info.displayName = text("CFBundleDisplayName");
    info.shortVersion = text("CFBundleShortVersionString");
    info.bundleIdentifier = text("CFBundleIdentifier");
    return info;
}

BundleInfo BundleInfo::current() { return read(appFolders().bundle); }

}  // namespace velmora
