#pragma once
// The web user agent: WebKit's own text, the one the app builds from it at
// start-up (registered as the in-memory user default "UserAgent"), and how
// web views and requests pick it up.
#include <string>
#include <string_view>

typedef struct _WebKitSettings WebKitSettings;

namespace velmora {

// The app's short version text, shown in the user agent.
inline constexpr std::string_view kAppShortVersion = "1.0";

// The user agent WebKit gives a web view made with fresh settings. Needs a
// display (GTK initialised); without one, a fixed WebKit-like text of ours.
std::string systemWebUserAgent();

// The user agent a web view made now reports: the registered "UserAgent"
// default when there is one, else the system's.
std::string currentWebUserAgent();

// Gives a web view's settings the registered "UserAgent" (WebKit's own stays
// when none is registered). Call before the first load of every web view.
void applyRegisteredUserAgent(WebKitSettings* settings);

}  // namespace velmora
