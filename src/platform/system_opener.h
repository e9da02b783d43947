#pragma once
// Handing an address to the desktop: the default application for its scheme
// (the web browser for http and https) opens it, through GIO. Tests put a
// recorder in its place so that nothing is launched.
#include <functional>
#include <optional>
#include <string>

namespace velmora {

// Opens `address` with the desktop's default application; false (and a log
// line) when none takes it.
using SystemOpener = std::function<bool(const std::string& address)>;

// The process's opener; by default the desktop's handler for the address's
// scheme, and nothing (with a log line) when the scheme has none.
SystemOpener& systemOpener();
// Puts the GIO opener and the GIO handler look-up back.
void resetSystemOpener();
// Calls the process's opener. A "file:" address is never handed over (another
// program must not be pointed at local files by a page): false and a log line.
bool openWithSystem(const std::string& address);

// The display name of the desktop application that opens addresses of
// `scheme` (lower case, no colon), or nothing when none does. Replaceable like
// the opener, so that tests decide which schemes have a handler.
using SchemeHandlerLookup = std::function<std::optional<std::string>(const std::string& scheme)>;
SchemeHandlerLookup& schemeHandlerLookup();
// Asks the process's look-up; "file" never has a handler here.
std::optional<std::string> schemeHandlerName(const std::string& scheme);

}  // namespace velmora
