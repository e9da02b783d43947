#pragma once
// The application's own information, as the bundle carries it: the name the
// user sees and the short version. Kept in BUNDLE/Info.json:
//     { "CFBundleDisplayName": "Velmora Demo", "CFBundleShortVersionString": "1.2.0" }
// Read afresh at every call (the file is tiny), so tests may swap bundles.
//
// The app has one version: the bundle's. Everything that names it (the About
// screen, the web user agent and with it the Velmora request headers, the
// analytics SDK) takes appShortVersion(); the build's own version stands in
// only for a bundle that has none.
#include <filesystem>
#include <string>
#include <vector>

namespace velmora {

struct BundleInfo {
    std::string displayName;   // CFBundleDisplayName
    std::string shortVersion;  // CFBundleShortVersionString
    // CFBundleIdentifier (or, in its place, bundleIdentifier): the app's
    // identifier, its application id and the URL scheme other apps (the
    // payment app, for one) return to; empty when absent or not a text.
    std::string bundleIdentifier;
    // urlSchemes: further URL schemes of the app; entries that are not texts
    // are skipped.
    std::vector<std::string> urlSchemes;
    std::string name;  // CFBundleName
    // comment: one line saying what the app is, for the desktop entry.
    std::string comment;

    // The information of the bundle at `bundle`. A missing or unreadable
    // file, or a value that is not a text, leaves that value empty (with a
    // warning for a file that exists but cannot be read).
    static BundleInfo read(const std::filesystem::path& bundle);
    // The information of the app's bundle (appFolders().bundle).
    static BundleInfo current();

    // The name the user sees: the display name, else the bundle's name
    // (empty when it has neither).
    std::string shownName() const { return displayName.empty() ? name : displayName; }

    // The short version, or the build's version when the bundle has none.
    std::string version() const;
};

// The version of this build (CMake's project version).
#ifdef VELMORA_APP_VERSION
inline constexpr const char* kBuildVersion = VELMORA_APP_VERSION;
#else
inline constexpr const char* kBuildVersion = "1.0";
#endif

// The app's version: BundleInfo::current().version().
std::string appShortVersion();

}  // namespace velmora
