/*
 * Works out the app's application id and the URL schemes it answers from the bundle's info and its
 * strings.xml. AppIdentity::forBundle takes the bundle identifier when it is a valid application
 * id, otherwise one built from the appsid by applicationIdFromAppsid. It then collects the
 * schemes: the identifier's own first, then the bundle's listed ones, each checked by
 * isValidUrlScheme, lowered and kept once. handlesUrl matches against that list, and
 * runningApplicationId reads the identity only when no default GApplication has an id.
 */
#include "app/app_schemes.h"

#include "config/strings_xml.h"
#include "platform/app_folders.h"
#include "platform/bundle_info.h"
#include "platform/text_values.h"

#include <gio/gio.h>

#include <algorithm>

namespace velmora {

namespace {

// The identifier as a scheme: lower case, every character a scheme cannot
// hold made "-", and "app-" before one that does not start with a letter.
// Empty for an empty identifier.
std::string schemeFromIdentifier(std::string_view identifier) {
    std::string scheme;
    for (unsigned char c : identifier) {
        const bool allowed = g_ascii_isalnum(c) || c == '+' || c == '-' || c == '.';
        // Example: "My_App2" becomes "my-app2".
        scheme += allowed ? static_cast<char>(g_ascii_tolower(c)) : '-';
    }
    // A leading digit or sign needs the prefix: "2go" becomes "app-2go", and an identifier of just
    // "_" gives "-", then "app--".
    if (!scheme.empty() && !g_ascii_isalpha(scheme.front())) scheme.insert(0, "app-");
    return scheme;
}

}  // namespace

std::optional<std::string> bundleAppsid(const std::filesystem::path& bundle) {
    std::string bytes;
    if (!readWholeFile(bundle / "strings.xml", bytes)) return std::nullopt;
    auto table = StringsXML::parseStringsTable(bytes, (bundle / "strings.xml").string());
    auto it = table.find("appsid");
    if (it == table.end()) return std::nullopt;
    return it->second;
}

std::string applicationIdFromAppsid(const std::optional<std::string>& appsid) {
    if (!appsid || appsid->empty()) return "org.velmora.Shell";
    std::string id = "org.velmora.App";
    // No separator is added: appsid "ab_1" gives "org.velmora.Appab-1".
    for (unsigned char c : *appsid) id += g_ascii_isalnum(c) ? static_cast<char>(c) : '-';
    if (!g_application_id_is_valid(id.c_str())) return "org.velmora.Shell";  // too long, for one
    return id;
}

bool isValidUrlScheme(std::string_view scheme) {
    if (scheme.empty() || !g_ascii_isalpha(scheme.front())) return false;
    return std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
        return g_ascii_isalnum(c) || c == '+' || c == '-' || c == '.';
    });
}

AppIdentity AppIdentity::forBundle(const std::filesystem::path& bundle) {
    AppIdentity identity;
    BundleInfo info = BundleInfo::read(bundle);
    const std::string& identifier = info.bundleIdentifier;
    if (!identifier.empty() && g_application_id_is_valid(identifier.c_str())) {
        identity.applicationId = identifier;
    } else {
        if (!identifier.empty()) {
            g_warning("the bundle identifier %s is not a valid application id; using one made from the app id",
                      identifier.c_str());
        }
        identity.applicationId = applicationIdFromAppsid(bundleAppsid(bundle));
    }
    // The identifier's own scheme is always one the app handles: the payment
    // app is handed it to return to.
    std::vector<std::string> candidates;
    // Without an identifier the scheme comes from the chosen id, e.g. "org.velmora.Shell" gives
    // "org.velmora.shell".
    candidates.push_back(schemeFromIdentifier(identifier.empty() ? identity.applicationId : identifier));
    candidates.insert(candidates.end(), info.urlSchemes.begin(), info.urlSchemes.end());
    for (const std::string& candidate : candidates) {
        if (!isValidUrlScheme(candidate)) {
            g_warning("\"%s\" is not a valid URL scheme; the app does not handle it", candidate.c_str());
            continue;
        }
        std::string scheme = textLowerAscii(candidate);
        // Schemes that differ only in case collapse, and the first one keeps its place, so the
        // identifier's scheme stays at index 0 when it is valid.
        if (std::find(identity.schemes.begin(), identity.schemes.end(), scheme) == identity.schemes.end()) {
            identity.schemes.push_back(std::move(scheme));
        }
    }
    return identity;
}

bool AppIdentity::handlesUrl(std::string_view url) const {
    std::size_t colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    // Only the text before the first colon counts: "MyApp:open" checks "myapp", and an empty part
    // before ":" fails validation.
    std::string scheme = textLowerAscii(url.substr(0, colon));
    return isValidUrlScheme(scheme) && std::find(schemes.begin(), schemes.end(), scheme) != schemes.end();
}

AppIdentity AppIdentity::current() { return forBundle(appFolders().bundle); }

std::string runningApplicationId() {
    if (GApplication* app = g_application_get_default()) {
        // An empty id is treated like none, falling back to the bundle's identity.
        if (const char* id = g_application_get_application_id(app); id && *id) return id;
    }
    return AppIdentity::current().applicationId;
}

}  // namespace velmora
