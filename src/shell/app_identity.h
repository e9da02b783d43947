#pragma once
// Who the app is to the desktop: its application id (one running copy per
// id), the URL schemes other apps open it with, and the desktop entry that
// makes it the handler of those schemes.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct AppIdentity {
    std::string applicationId;
    // Lower case, valid, without repeats; the identifier's scheme first.
    std::vector<std::string> schemes;

    // From the bundle's identifier (when it is a valid application id; else
    // an id built from the configured `appsid`) and its "urlSchemes".
    // Invalid schemes are skipped with a warning.
    static AppIdentity forBundle(const std::filesystem::path& bundle);

    // Whether the URL's scheme is one of the app's.
    bool handlesUrl(std::string_view url) const;
};

// The `appsid` of the bundle's own "strings.xml" (before the app has stored
// anything: the start-up's first decisions are made with it).
std::optional<std::string> bundleAppsid(const std::filesystem::path& bundle);

// "org.velmora.App<appsid>" with every character of the id that is not a
// letter or a digit made "-"; "org.velmora.Shell" without an id.
std::string applicationIdFromAppsid(const std::optional<std::string>& appsid);

// RFC 3986: a letter, then letters, digits, "+", "-" or ".".
bool isValidUrlScheme(std::string_view scheme);

// One argument of a desktop entry's Exec line, quoted and escaped so that it
// reads back as exactly `argument` (also "%" and backslashes).
std::string desktopExecArgument(std::string_view argument);

struct DesktopEntry {
    std::string name;
    std::filesystem::path binary;  // absolute
    std::filesystem::path bundle;  // absolute
    std::filesystem::path icon;
    std::vector<std::string> schemes;
};
std::string desktopEntryText(const DesktopEntry& entry);

// Writes $XDG_DATA_HOME/applications/<application id>.desktop for the
// bundle and makes it the default handler of each of the app's schemes.
// The entry's path, or nothing with `error` set.
std::optional<std::filesystem::path> installDesktopEntry(const std::filesystem::path& binary,
                                                         const std::filesystem::path& bundle, std::string& error);

}  // namespace velmora
