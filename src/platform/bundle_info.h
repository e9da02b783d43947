#pragma once
// The application's own information, as the bundle carries it: the name the
// user sees and the short version. Kept in BUNDLE/Info.json:
//     { "CFBundleDisplayName": "Velmora Demo", "CFBundleShortVersionString": "1.2.0" }
// Read afresh at every call (the file is tiny), so tests may swap bundles.
#include <filesystem>
#include <string>

namespace velmora {

struct BundleInfo {
    std::string displayName;   // CFBundleDisplayName
    std::string shortVersion;  // CFBundleShortVersionString
    std::string bundleIdentifier;  // CFBundleIdentifier

    // The information of the bundle at `bundle`. A missing or unreadable
    // file, or a value that is not a text, leaves that value empty (with a
    // warning for a file that exists but cannot be read).
    static BundleInfo read(const std::filesystem::path& bundle);
    // The information of the app's bundle (appFolders().bundle).
    static BundleInfo current();
};

}  // namespace velmora
