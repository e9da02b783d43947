#pragma once
// The modern engine's navigation and response policies as plain functions:
// what the page does with each navigation it starts and each response it
// receives. The page controller feeds them from WebKitGTK's decide-policy
// signal and carries out the answer; nothing here touches GTK or WebKit.
#include "pages/link_parameters.h"
#include "pages/page_hosts.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmora {

enum class PolicyDecision { Allow, Cancel };

// Same members, same order as WebKitNavigationType, so the page controller
// can convert with a static_cast.
enum class NavigationType { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

// Where a navigation would load.
enum class NavigationTarget {
    MainFrame,  // the page's own main frame
    SubFrame,   // a frame inside the page, or a navigation we cannot tell is the main frame's
    NewWindow,  // no target frame: the link asks for a new window (target _blank, window.open)
};

// How a page opened as a new window is shown, chosen by the integer value of
// the first text of the application's animation pair.
enum class NewWindowMode {
    Push,             // 0: HwTwoPageViewController pushed animated, tab bar hidden
    Present,          // 1: HwThreeViewController in a new navigation container, presented modally
    PopupFromTop,     // 2: ThreeViewController in the popup presenter, animation type 4
    PopupFromBottom,  // 3: the same popup, animation type 1
};
// Nothing for any other value: no new page opens.
std::optional<NewWindowMode> newWindowModeFor(std::string_view animationFirstText);
// The popup presenter's animation type of a popup mode (4 or 1); 0 for the others.
int popupAnimationType(NewWindowMode mode);

// The hosts the policy recognises; an empty one switches its rule off.
struct PolicyHosts {
    std::string customerChat{page_hosts::kCustomerChatHost};
    std::string secureKeyboard{page_hosts::kSecureKeyboardHost};
    std::string qqBusinessChat{page_hosts::kQqBusinessChatHost};
    std::string urlShortener{page_hosts::kUrlShortenerHost};
    std::string weChatOpenPlatform{page_hosts::kWeChatOpenPlatformHost};
    std::string wapMall{page_hosts::kWapMallHost};
};

// One navigation as the engine reports it, with the application state and
// configuration the policy reads.
struct ModernNavigationRequest {
    std::string address;  // the request's address; empty when it has none
    NavigationTarget target = NavigationTarget::MainFrame;
    NavigationType type = NavigationType::Other;
    std::string animationFirstText = "0";        // first text of AppDelegate's `animation`
    std::optional<std::string> weChatAccessUrl;  // configured `WeChatAccessUrl`
    PolicyHosts hosts;
    // Random number source for the WeChat authorisation rewrite; empty: GLib's.
    std::function<std::uint32_t()> random32;
};

// The page controller members the policy reads and writes. The page keeps one
// of these for its life and hands it to every call.
struct ModernPolicyPageState {
    bool isOpenNewWindow = false;  // `_isOpenNewWindow`, set by OpenNewWindow; read only here
    bool isWkWebViewFailLoad = false;
    bool isWkWebViewBackForward = false;
    bool weixinJSDK = false;
    std::string weixinPayretrueUrl;
    // The address the policy last asked the page to load in place, until the
    // next navigation that targets a frame comes through. That navigation is
    // the load coming back; it must not ask for the same load again.
    std::optional<std::string> pendingInPlaceLoad;
};

// What the page does besides deciding. Each effect is carried out by the page
// controller, in list order.
namespace navigation_effect {
// Hand the address to the desktop's handler for its scheme (GIO). Only http,
// https (outside chat pages) and the schemes isSchemeHandedToSystem accepts
// ever appear here; never "file:".
struct OpenWithSystem { std::string address; bool operator==(const OpenWithSystem&) const = default; };
// Another application's link of a scheme not named above: the page hands it
// to the desktop only when an application handles the scheme and the user
// agrees (the hand-off rule of the pages). Never "file:", nor a scheme the
// engine loads itself, nor the bridge's.
struct AskToOpenWithSystem { std::string address; bool operator==(const AskToOpenWithSystem&) const = default; };
// Show the bank's secure keyboard for the request and add one more single-tap
// recogniser (`handleSingleTap:` hides the keyboard) to the page view.
struct ShowSecureKeyboard { std::string address; bool operator==(const ShowSecureKeyboard&) const = default; };
// Load the address in the page's own web view.
struct LoadInPlace { std::string address; bool operator==(const LoadInPlace&) const = default; };
// Open a new page for the address in the given mode.
struct OpenNewWindow {
    NewWindowMode mode;
    std::string address;
    bool operator==(const OpenNewWindow&) const = default;
};
// Load the address in a separate, zero-size web view added to the page view
// (the page itself does not navigate); phone links it leads to are dialled there.
struct LoadInHiddenView { std::string address; bool operator==(const LoadInHiddenView&) const = default; };
// Stop the page's web view loading.
struct StopLoading { bool operator==(const StopLoading&) const = default; };
// Open the store product sheet for the item, page as its delegate, animated.
struct OpenStoreSheet { std::string itemIdentifier; bool operator==(const OpenStoreSheet&) const = default; };
// Push, without animation and with the tab bar hidden, a HwTwoPageViewController
// for the parameter page (its five settings set in the order pop-up, title,
// head bar, more button, drag refresh).
struct OpenParameterPage { LinkParameters page; bool operator==(const OpenParameterPage&) const = default; };
// `sendAuthRequest:` with these two texts: return type "1" and the access address.
struct RequestWeChatLogin { std::vector<std::string> arguments; bool operator==(const RequestWeChatLogin&) const = default; };
// `sendPay_demo:` with these five texts: goods name, an unread field, price in
// yuan, order number, attach.
struct StartWeChatPay { std::vector<std::string> arguments; bool operator==(const StartWeChatPay&) const = default; };
}  // namespace navigation_effect

using NavigationEffect = std::variant<navigation_effect::OpenWithSystem, navigation_effect::AskToOpenWithSystem,
                                      navigation_effect::ShowSecureKeyboard,
                                      navigation_effect::LoadInPlace, navigation_effect::OpenNewWindow,
                                      navigation_effect::LoadInHiddenView, navigation_effect::StopLoading,
                                      navigation_effect::OpenStoreSheet, navigation_effect::OpenParameterPage,
                                      navigation_effect::RequestWeChatLogin, navigation_effect::StartWeChatPay>;

// A short readable form of an effect for logs and tests, e.g. "load:http://a/".
std::string describeNavigationEffect(const NavigationEffect& effect);

struct NavigationOutcome {
    PolicyDecision decision = PolicyDecision::Allow;
    std::vector<NavigationEffect> effects;
    // The page's new `shareUrlStr`, when the rules get that far.
    std::optional<std::string> shareUrlStr;
};

// The modern engine's navigation policy. Decides exactly once and lists the
// effects in the order the rules produce them; `state` is updated in place.
//
// For the page controller:
// - Give the decision first (webkit_policy_decision_use/ignore), then run the
//   effects in order: no effect needs the decision to wait for it.
// - Without the new-window switch, a new-window request (and a flagged
//   sub-frame navigation) is cancelled and loaded in place once; the page's
//   own navigation of the address then meets the other rules. With the
//   switch, an allowed new-window request needs nothing more: the engine's
//   "create" request is answered with no view.
// - A sub-frame's navigation gets the decision of the rules (its frame loads
//   it or not) and never acts on the page: no new window, no load in place,
//   no hidden view, store sheet, parameter page, login or payment, and no
//   share address. Only hand-offs to the system remain. Passing SubFrame when
//   unsure is safe.
NavigationOutcome decideModernNavigation(const ModernNavigationRequest& request, ModernPolicyPageState& state);

// Whether a non-web address of this scheme (any case) goes straight to the
// desktop's handler, without asking: mail, phone and text-message links and
// the application schemes the app knows (WeChat, QQ, the store's "itms…",
// Alipay's "alipay…", the Baidu, Gaode and Google map apps). Never "file".
bool isSchemeHandedToSystem(std::string_view scheme);
// Whether the web engine loads addresses of this scheme (any case) itself:
// web pages, local files, "about:", "data:", "blob:" and script addresses.
// Everything else (mail, phone, text message, other applications' schemes)
// only another application can open.
bool isSchemeLoadedByEngine(std::string_view scheme);

// Addresses the policies name as the page's address, waiting until the
// page's main frame shows one of them. WebKitGTK does not say whether a
// navigation is for the main frame or a frame inside the page; an address
// only becomes the page's own once the web view (which follows the main
// frame only) shows it, so an advertisement frame never takes its place.
class PendingPageAddresses {
public:
    static constexpr std::size_t kKept = 8;  // the most recent proposals
    void propose(std::string address);
    // True when `shown` is one of the proposed addresses; all proposals are
    // then forgotten.
    bool confirm(std::string_view shown);
    bool empty() const { return proposed_.empty(); }

private:
    std::vector<std::string> proposed_;
};
// The scheme of an address, lower-cased: "MailTo:x" → "mailto"; empty when
// the address has none.
std::string addressScheme(std::string_view address);
// The host part of "scheme://[user@]host[:port]/…" as written; empty when
// there is none.
std::string addressHost(std::string_view address);

// One response of the modern engine.
struct ModernResponseRequest {
    std::string address;  // the response's address; empty when it has none
    // Whether the response is for the main frame's main resource: only those
    // name the page shown.
    bool isMainFrameMainResource = true;
    std::optional<std::string> isCopy;  // configured `IsCopy`, read afresh
};

struct ResponseOutcome {
    PolicyDecision decision = PolicyDecision::Allow;
    // Run the two copy-protection scripts (kCopyProtectionScripts) in the web view.
    bool runCopyProtection = false;
    // The new `currentUrlStr` and `shareUrlStr`, when they change.
    std::optional<std::string> currentAndShareAddress;
};

ResponseOutcome decideModernResponse(const ModernResponseRequest& request);

}  // namespace velmora
