#pragma once
// Handing an address to the desktop: the default application for its scheme
// (the web browser for http and https) opens it, through GIO. Tests put a
// recorder in its place so that nothing is launched.
#include <functional>
#include <string>

namespace velmora {

// Opens `address` with the desktop's default application; false (and a log
// line) when none takes it.
using SystemOpener = std::function<bool(const std::string& address)>;

// The process's opener; by default g_app_info_launch_default_for_uri.
SystemOpener& systemOpener();
// Puts the GIO opener back.
void resetSystemOpener();
// Calls the process's opener.
bool openWithSystem(const std::string& address);

}  // namespace velmora
