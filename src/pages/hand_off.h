#pragma once
// Handing an address to another application, as the secondary pages do with
// WeChat, QQ chat, store and short links instead of showing them: an address
// whose scheme the desktop hands over (weixin, mqqwpa, itms…, mailto, tel)
// goes to the system at once; an http or https address loads in a hidden web
// view of its own (never added to a window), whose navigations to such
// schemes go to the system in turn. The hidden view lives until it has
// handed an address over or its load has failed, at most kHandOffSeconds.
#include <optional>
#include <string>

namespace velmora {

inline constexpr unsigned kHandOffSeconds = 30;

// False (with a log line) when the address goes nowhere: absent, empty, or
// of a scheme that is not handed over.
bool handOffAddress(const std::optional<std::string>& address);

// Hidden web views still loading (tests).
int handOffLoadsInFlight();

}  // namespace velmora
