#pragma once
// The desktop entry that makes the app the handler of its URL schemes (the
// identity itself is in app/app_schemes.h).
#include "app/app_schemes.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The window class (X11 WM_CLASS, Wayland app id) of the windows of the app
// with `applicationId`, as its desktop entry names it in StartupWMClass.
inline std::string windowClassFor(const std::string& applicationId) { return applicationId; }

// The window's title: the bundle's display name, else its name, else "Velmora".
std::string windowTitleFor(const std::filesystem::path& bundle);

// One argument of a desktop entry's Exec line, quoted and escaped so that it
// reads back as exactly `argument` (also "%" and backslashes).
std::string desktopExecArgument(std::string_view argument);

struct DesktopEntry {
    std::string name;
    std::filesystem::path binary;  // absolute
    std::filesystem::path bundle;  // absolute
    std::filesystem::path icon;
    std::vector<std::string> schemes;
    std::string comment;  // left out when empty
    // The window class the app's windows carry (windowClassFor), so the
    // desktop groups the running windows under this entry.
    std::string startupWmClass;
};
std::string desktopEntryText(const DesktopEntry& entry);

// The desktop categories of every app's entry: a web app is a network one.
inline constexpr const char* kDesktopCategories = "Network;";

// Writes $XDG_DATA_HOME/applications/<application id>.desktop for the
// bundle and makes it the default handler of each of the app's schemes.
// The entry's path, or nothing with `error` set.
std::optional<std::filesystem::path> installDesktopEntry(const std::filesystem::path& binary,
                                                         const std::filesystem::path& bundle, std::string& error);

}  // namespace velmora
