#pragma once
// Who the app is to the desktop: its application id (one running copy per
// id) and the URL schemes other apps open it with. The scheme the payment app
// returns to is one of these, from the same rule.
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
    // an id built from the configured `appsid`) and its "urlSchemes". The
    // identifier's scheme is the identifier with every character a scheme
    // cannot hold made "-"; further schemes that are not valid are skipped
    // with a warning.
    static AppIdentity forBundle(const std::filesystem::path& bundle);
    // The identity of the app's bundle (appFolders().bundle).
    static AppIdentity current();

    // Whether the URL's scheme is one of the app's.
    bool handlesUrl(std::string_view url) const;
    // The scheme other apps return to (the payment app, for one): the first.
    std::string returnScheme() const { return schemes.empty() ? std::string() : schemes.front(); }
};

// The application id of the app that runs: the registered application's own
// id when there is one, else the bundle's.
std::string runningApplicationId();

// The `appsid` of the bundle's own "strings.xml" (before the app has stored
// anything: the start-up's first decisions are made with it).
std::optional<std::string> bundleAppsid(const std::filesystem::path& bundle);

// "org.velmora.App<appsid>" with every character of the id that is not a
// letter or a digit made "-"; "org.velmora.Shell" without an id.
std::string applicationIdFromAppsid(const std::optional<std::string>& appsid);

// RFC 3986: a letter, then letters, digits, "+", "-" or ".".
bool isValidUrlScheme(std::string_view scheme);

}  // namespace velmora
