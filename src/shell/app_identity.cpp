/*
 * Builds a freedesktop desktop entry for an app bundle and installs it as the handler of the app's
 * URL schemes. desktopEntryText assembles the keys, escaping values through entryValue and Exec
 * arguments through desktopExecArgument. installDesktopEntry writes the text atomically under the
 * user data folder's applications directory. It then looks the entry up again through GIO's app
 * list and makes it the default for each scheme. windowTitleFor falls back to "Velmora" when the
 * bundle gives no name.
 */
#include "shell/app_identity.h"

#include "platform/app_folders.h"
#include "platform/bundle_info.h"

#include <gio/gio.h>

#include <algorithm>

namespace velmora {

namespace {

// A value of a desktop entry's string or locale string key.
std::string entryValue(std::string_view text) {
    // Keeps each value on its one key line: a newline becomes the two characters backslash and n,
    // and a lone backslash becomes two.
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

std::string windowTitleFor(const std::filesystem::path& bundle) {
    const std::string shown = BundleInfo::read(bundle).shownName();
    return shown.empty() ? std::string("Velmora") : shown;
}

std::string desktopExecArgument(std::string_view argument) {
    // Quoted argument: a backslash before ", `, $ and \; then "%" doubled as a
    // field code escape; then the string value's own escape of backslashes.
    std::string quoted = "\"";
    // Worked case: 50% a"b becomes "50%% a\"b" here, and entryValue then doubles that backslash,
    // giving "50%% a\\"b".
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
        if (c == '%') quoted += '%';
    }
    quoted += '"';
    // Quote escaping must come first, because a reader undoes the string escapes before it splits
    // the Exec line into arguments.
    return entryValue(quoted);
}

std::string desktopEntryText(const DesktopEntry& entry) {
    std::string text = "[Desktop Entry]\nType=Application\n";
    text += "Name=" + entryValue(entry.name) + "\n";
    if (!entry.comment.empty()) text += "Comment=" + entryValue(entry.comment) + "\n";
    // The trailing %u is where the desktop inserts one opened URL, after the binary and bundle
    // arguments.
    text += "Exec=" + desktopExecArgument(entry.binary.string()) + " " + desktopExecArgument(entry.bundle.string()) +
            " %u\n";
    text += "Icon=" + entryValue(entry.icon.string()) + "\n";
    text += "Terminal=false\n";
    text += std::string("Categories=") + kDesktopCategories + "\n";
    if (!entry.startupWmClass.empty()) text += "StartupWMClass=" + entryValue(entry.startupWmClass) + "\n";
    if (!entry.schemes.empty()) {
        text += "MimeType=";
        // Each scheme is added unescaped as x-scheme-handler/<scheme>, and every item ends with
        // ';'.
        for (const std::string& scheme : entry.schemes) text += "x-scheme-handler/" + scheme + ";";
        text += "\n";
    }
    return text;
}

std::optional<std::filesystem::path> installDesktopEntry(const std::filesystem::path& binary,
                                                         const std::filesystem::path& bundle, std::string& error) {
    AppIdentity identity = AppIdentity::forBundle(bundle);
    BundleInfo info = BundleInfo::read(bundle);
    const std::string shown = info.shownName();
    // When the bundle has no shown name, the application id is the Name, and the icon is always
    // AppIcon.png inside the bundle.
    DesktopEntry entry{shown.empty() ? identity.applicationId : shown, binary, bundle, bundle / "AppIcon.png",
                       identity.schemes, info.comment, windowClassFor(identity.applicationId)};
    const std::string fileName = identity.applicationId + ".desktop";
    const std::filesystem::path folder = std::filesystem::path(g_get_user_data_dir()) / "applications";
    std::error_code ec;
    // A folder that already exists sets no error, so only a real failure ends the install.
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
    // This checks that the desktop's app index actually lists the new file, matching its id
    // against the file name; only the first match keeps a reference.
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
        // Stops at the first failing scheme, and schemes set before it stay set; every exit unrefs
        // app.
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
