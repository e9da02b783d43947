#include "shell/app_identity.h"

#include "config/strings_xml.h"
#include "platform/app_folders.h"
#include "platform/bundle_info.h"

#include <gio/gio.h>

#include <algorithm>

namespace velmora {

namespace {

std::string lowerCase(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return g_ascii_tolower(c); });
    return out;
}

// A value of a desktop entry's string or locale string key.
std::string entryValue(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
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
    std::vector<std::string> candidates;
    candidates.push_back(identifier.empty() ? identity.applicationId : identifier);
    candidates.insert(candidates.end(), info.urlSchemes.begin(), info.urlSchemes.end());
    for (const std::string& candidate : candidates) {
        if (!isValidUrlScheme(candidate)) {
            g_warning("\"%s\" is not a valid URL scheme; the app does not handle it", candidate.c_str());
            continue;
        }
        std::string scheme = lowerCase(candidate);
        if (std::find(identity.schemes.begin(), identity.schemes.end(), scheme) == identity.schemes.end()) {
            identity.schemes.push_back(std::move(scheme));
        }
    }
    return identity;
}

bool AppIdentity::handlesUrl(std::string_view url) const {
    std::size_t colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    std::string scheme = lowerCase(url.substr(0, colon));
    return isValidUrlScheme(scheme) && std::find(schemes.begin(), schemes.end(), scheme) != schemes.end();
}

std::string desktopExecArgument(std::string_view argument) {
    // Quoted argument: a backslash before ", `, $ and \; then "%" doubled as a
    // field code escape; then the string value's own escape of backslashes.
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
        if (c == '%') quoted += '%';
    }
    quoted += '"';
    return entryValue(quoted);
}

std::string desktopEntryText(const DesktopEntry& entry) {
    std::string text = "[Desktop Entry]\nType=Application\n";
    text += "Name=" + entryValue(entry.name) + "\n";
    text += "Exec=" + desktopExecArgument(entry.binary.string()) + " " + desktopExecArgument(entry.bundle.string()) +
            " %u\n";
    text += "Icon=" + entryValue(entry.icon.string()) + "\n";
    text += "Terminal=false\n";
    if (!entry.schemes.empty()) {
        text += "MimeType=";
        for (const std::string& scheme : entry.schemes) text += "x-scheme-handler/" + scheme + ";";
        text += "\n";
    }
    return text;
}

std::optional<std::filesystem::path> installDesktopEntry(const std::filesystem::path& binary,
                                                         const std::filesystem::path& bundle, std::string& error) {
    AppIdentity identity = AppIdentity::forBundle(bundle);
    BundleInfo info = BundleInfo::read(bundle);
    DesktopEntry entry{info.displayName.empty() ? identity.applicationId : info.displayName, binary, bundle,
                       bundle / "AppIcon.png", identity.schemes};
    const std::string fileName = identity.applicationId + ".desktop";
    const std::filesystem::path folder = std::filesystem::path(g_get_user_data_dir()) / "applications";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        error = "cannot make " + folder.string() + ": " + ec.message();
        return std::nullopt;
    }
    const std::filesystem::path path = folder / fileName;
    if (!writeFileAtomically(path, desktopEntryText(entry))) {
        error = "cannot write " + path.string();
        return std::nullopt;
    }
    // The entry as the desktop reads it from its applications folders.
    GAppInfo* app = nullptr;
    GList* all = g_app_info_get_all();
    for (GList* l = all; l; l = l->next) {
        const char* id = g_app_info_get_id(G_APP_INFO(l->data));
        if (!app && id && fileName == id) app = G_APP_INFO(g_object_ref(l->data));
    }
    g_list_free_full(all, g_object_unref);
    if (!app) {
        error = "the desktop does not read " + path.string();
        return std::nullopt;
    }
    for (const std::string& scheme : identity.schemes) {
        const std::string type = "x-scheme-handler/" + scheme;
        GError* e = nullptr;
        if (!g_app_info_set_as_default_for_type(app, type.c_str(), &e)) {
            error = "cannot make it the handler of " + type + ": " + (e ? e->message : "unknown error");
            g_clear_error(&e);
            g_object_unref(app);
            return std::nullopt;
        }
    }
    g_object_unref(app);
    return path;
}

}  // namespace velmora
