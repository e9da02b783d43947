#pragma once
// Handing an address to another application.
//
// One rule for the links a page leads to, on both engines (handOffLink):
// mail, phone and text-message links and the application schemes the app
// knows go straight to the desktop's handler; a link of any other scheme that
// a desktop application handles goes there only after the user agrees to
// "Open this link in <application>?" (one question at a time: requests made
// while it is open are dropped, with a log line); "file:", the engine's own
// schemes and schemes no application handles are never handed over (logged).
// "about:blank" is nobody's link.
//
// The secondary pages hand WeChat, QQ chat, store and short links over instead
// of showing them (handOffAddress): an address of another application goes by
// the rule above; an http or https address loads in a hidden web view (never
// added to a window), whose navigations to other applications' links follow
// the rule in turn. A page has at most one hidden view at a time: a newer
// address replaces the older one's load. The hidden view lives until it has
// handed an address over or its load has failed, at most kHandOffSeconds.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

class ChoiceAlert;

inline constexpr unsigned kHandOffSeconds = 30;

// What handOffLink did with an address.
enum class LinkHandOff {
    NotALink,  // the blank page: nothing to do, nothing logged
    Opened,    // handed to the desktop's handler
    Asking,    // the user is asked first
    Dropped,   // another question is open
    Refused,   // never handed over, or no application takes it (logged)
};
LinkHandOff handOffLink(const std::string& address);

// The open "Open this link in …?" question, if any (tests).
std::shared_ptr<ChoiceAlert> openHandOffQuestion();

// Whether the app loads this address for a page: web pages and the blank page
// only. Local files, data, blob and script addresses never load for a page.
bool isPageLoadableAddress(std::string_view address);
// Neither loaded for a page nor another application's link: local files,
// data, blob, script and other "about:" addresses, and addresses without a
// scheme. Nothing opens for them.
bool isNeverLoadedForPage(std::string_view address);

// False (with a log line) when the address goes nowhere: absent, empty, or
// refused by the rule. `page` names the page it is for: each page has at most
// one hidden web view.
bool handOffAddress(const std::optional<std::string>& address, const void* page);

// Hidden web views still loading (tests).
int handOffLoadsInFlight();

}  // namespace velmora
