#pragma once
// The web user agent: WebKit's own text and the one requests and web views
// use now. (Web views take the registered "UserAgent" default through
// applyRegisteredUserAgent of pages/page_web_view.h.)
#include <webkit/webkit.h>

#include <string>

namespace velmora {

// The user agent WebKit gives a web view made with fresh settings. Needs a
// display (GTK initialised); without one, a fixed WebKit-like text of ours.
std::string systemWebUserAgent();

// The user agent a web view made now reports: the registered "UserAgent"
// default when there is one, else the system's.
std::string currentWebUserAgent();

// Applies the registered "UserAgent" default (when set) to web view settings,
// so every web view made after start-up reports the app's user agent.
void applyRegisteredUserAgent(WebKitSettings* settings);

}  // namespace velmora
