#include "platform/system_opener.h"

#include <gio/gio.h>

namespace velmora {

namespace {
bool launchDefault(const std::string& address) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) return true;
    g_message("no application opens %s: %s", address.c_str(), error ? error->message : "unknown");
    g_clear_error(&error);
    return false;
}
}  // namespace

SystemOpener& systemOpener() {
    static SystemOpener opener = launchDefault;
    return opener;
}

void resetSystemOpener() { systemOpener() = launchDefault; }

bool openWithSystem(const std::string& address) {
    const SystemOpener& opener = systemOpener();
    return opener ? opener(address) : launchDefault(address);
}

}  // namespace velmora
