#include "pages/navigation_policy.h"

#include "platform/log_excerpt.h"
#include "platform/text_values.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <map>

namespace velmora {

namespace {

constexpr std::string_view kBridgeSchemeWithColon = "zqbridge:";

// "^https?://." ignoring case: a web scheme followed by at least one
// character that is not a line terminator (the regular expression's "."
// stops at those).
bool isWebAddress(std::string_view s) {
    std::size_t rest;
    if (textStartsWithIgnoringAsciiCase(s, "http://")) {
        rest = 7;
    } else if (textStartsWithIgnoringAsciiCase(s, "https://")) {
        rest = 8;
    } else {
        return false;
    }
    if (rest >= s.size()) return false;
    const auto byte = [&](std::size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
    const unsigned char c = byte(rest);
    if (c == '\n' || c == '\r' || c == '\v' || c == '\f') return false;
    if (c == 0xC2 && byte(rest + 1) == 0x85) return false;                                         // U+0085
    if (c == 0xE2 && byte(rest + 1) == 0x80 && (byte(rest + 2) == 0xA8 || byte(rest + 2) == 0xA9)) return false;  // U+2028/9
    return true;
}

std::uint32_t nextRandom(const ModernNavigationRequest& request) {
    return request.random32 ? request.random32() : g_random_int();
}

// The new window of a page flagged to open its links in new windows, shown as
// the animation pair's first text says.
void openNewWindow(const ModernNavigationRequest& request, const std::string& s, NavigationOutcome& out) {
    if (auto mode = newWindowModeFor(request.animationFirstText)) {
        out.effects.push_back(navigation_effect::OpenNewWindow{*mode, s});
    } else {
        g_message("no new-window mode for animation \"%s\": the page opens nothing", logExcerpt(request.animationFirstText).c_str());
    }
}

// A WeChat authorisation page: ask for the WeChat login once per page and
// send the browser straight back to the redirect address with a made-up code.
void interceptWeChatAuthorisation(const ModernNavigationRequest& request, const std::string& s,
                                  ModernPolicyPageState& state, NavigationOutcome& out) {
    if (!state.weixinJSDK) {
        out.effects.push_back(navigation_effect::RequestWeChatLogin{{"1", request.weChatAccessUrl.value_or("")}});
        state.weixinJSDK = true;
    }
    for (std::string_view part : splitAll(s, "&")) {
        if (!part.starts_with("redirect_uri=")) continue;
        const std::string v = removeAll(part, "redirect_uri=");
        g_debug("1%s", logExcerpt(v).c_str());
        const std::uint32_t n = nextRandom(request) % 10000u;
        std::string m = v + "/?code=" + std::to_string(n) + "&state=STATE";
        g_debug("2%s", logExcerpt(m).c_str());
        out.effects.push_back(navigation_effect::LoadInPlace{std::move(m)});
    }
}

// The WAP mall's WeChat payment page: remember where the mall wants the user
// back and start the payment with the page's order.
void interceptWapMallPayment(const ModernNavigationRequest& request, const std::string& s,
                             ModernPolicyPageState& state, NavigationOutcome& out) {
    std::map<std::string, std::string, std::less<>> table;
    for (std::string_view part : splitAll(s, "&")) {
        const std::vector<std::string_view> pieces = splitAll(part, "=");
        // A part without "=" gives its key an empty value.
        table[std::string(pieces[0])] = pieces.size() > 1 ? std::string(pieces[1]) : std::string();
    }
    const auto value = [&](std::string_view key) {
        auto found = table.find(key);
        return found == table.end() ? std::string() : found->second;
    };
    const std::string orderId = value("single_orderid");
    state.weixinPayretrueUrl = "http://" + request.hosts.wapMall + "/index.php?g=Wap&m=" + value("from") +
                               "&a=payReturn&nohandle=1&token=" + value("token") + "&wecha_id=" + value("wecha_id") +
                               "&orderid=" + orderId;
    g_debug("-->%s", logExcerpt(state.weixinPayretrueUrl).c_str());
    out.effects.push_back(navigation_effect::StartWeChatPay{{orderId, orderId, value("price"), orderId, orderId}});
}

}  // namespace

std::optional<NewWindowMode> newWindowModeFor(std::string_view animationFirstText) {
    switch (textIntValue(animationFirstText)) {
    case 0: return NewWindowMode::Push;
    case 1: return NewWindowMode::Present;
    case 2: return NewWindowMode::PopupFromTop;
    case 3: return NewWindowMode::PopupFromBottom;
    default: return std::nullopt;
    }
}

int popupAnimationType(NewWindowMode mode) {
    switch (mode) {
    case NewWindowMode::PopupFromTop: return 4;
    case NewWindowMode::PopupFromBottom: return 1;
    default: return 0;
    }
}

std::string addressScheme(std::string_view address) {
    const std::size_t colon = address.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = address[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!letter && !(i > 0 && other)) return {};
    }
    return textLowerAscii(address.substr(0, colon));
}

std::string addressHost(std::string_view address) {
    const std::size_t marker = address.find("://");
    if (marker == std::string_view::npos || addressScheme(address).size() != marker) return {};
    std::string_view authority = address.substr(marker + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    if (authority.starts_with('[')) {  // IPv6 literal
        const std::size_t close = authority.find(']');
        return std::string(close == std::string_view::npos ? authority : authority.substr(0, close + 1));
    }
    return std::string(authority.substr(0, authority.find(':')));
}

bool isSchemeHandedToSystem(std::string_view scheme) {
    static constexpr std::array<std::string_view, 9> kSchemes{"mailto", "tel",    "sms",     "weixin",       "mqqwpa",
                                                              "mqq",    "baidumap", "iosamap", "comgooglemaps"};
    // The store's and Alipay's families of schemes ("itms-apps",
    // "itms-services", "alipays", "alipayqr" …).
    static constexpr std::array<std::string_view, 2> kFamilies{"itms", "alipay"};
    return std::any_of(kSchemes.begin(), kSchemes.end(),
                       [&](std::string_view known) { return textEqualsIgnoringAsciiCase(known, scheme); }) ||
           std::any_of(kFamilies.begin(), kFamilies.end(),
                       [&](std::string_view family) { return textStartsWithIgnoringAsciiCase(scheme, family); });
}

bool isSchemeLoadedByEngine(std::string_view scheme) {
    static constexpr std::array<std::string_view, 7> kSchemes{"http", "https", "file",      "about",
                                                              "data", "blob",  "javascript"};
    return std::any_of(kSchemes.begin(), kSchemes.end(),
                       [&](std::string_view known) { return textEqualsIgnoringAsciiCase(known, scheme); });
}

void PendingPageAddresses::propose(std::string address) {
    if (proposed_.size() == kKept) proposed_.erase(proposed_.begin());
    proposed_.push_back(std::move(address));
}

bool PendingPageAddresses::confirm(std::string_view shown) {
    if (shown.empty() || std::find(proposed_.begin(), proposed_.end(), shown) == proposed_.end()) return false;
    proposed_.clear();
    return true;
}

std::string describeNavigationEffect(const NavigationEffect& effect) {
    using namespace navigation_effect;
    struct Describe {
        std::string operator()(const OpenWithSystem& e) const { return "system:" + e.address; }
        std::string operator()(const AskToOpenWithSystem& e) const { return "ask:" + e.address; }
        std::string operator()(const ShowSecureKeyboard& e) const { return "keyboard:" + e.address; }
        std::string operator()(const LoadInPlace& e) const { return "load:" + e.address; }
        std::string operator()(const OpenNewWindow& e) const {
            static constexpr std::array<const char*, 4> kNames{"push", "present", "popup-top", "popup-bottom"};
            return std::string("window-") + kNames[static_cast<std::size_t>(e.mode)] + ":" + e.address;
        }
        std::string operator()(const LoadInHiddenView& e) const { return "hidden:" + e.address; }
        std::string operator()(const StopLoading&) const { return "stop"; }
        std::string operator()(const OpenStoreSheet& e) const { return "store:" + e.itemIdentifier; }
        std::string operator()(const OpenParameterPage& e) const {
            const LinkParameters& p = e.page;
            return "params:" + p.urlStr + "|popup=" + p.qexSetPopUpStr + "|title=" + p.qexSetTitleStr +
                   "|head=" + p.qexSetHeadBarStr + "|more=" + p.qexSetMoreButtonStr + "|drag=" + p.qexSetDragRefreshStr;
        }
        std::string operator()(const RequestWeChatLogin& e) const { return "wxlogin:" + joined(e.arguments); }
        std::string operator()(const StartWeChatPay& e) const { return "wxpay:" + joined(e.arguments); }
        static std::string joined(const std::vector<std::string>& texts) {
            std::string out;
            for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? "," : "") + texts[i];
            return out;
        }
    };
    return std::visit(Describe{}, effect);
}

NavigationOutcome decideModernNavigation(const ModernNavigationRequest& request, ModernPolicyPageState& state) {
    using namespace navigation_effect;
    NavigationOutcome out;
    const std::string& s = request.address;

    // A new navigation: forget the last failure and the indicator request.
    state.isWkWebViewFailLoad = false;
    state.isWkWebViewBackForward = false;
    g_debug("-scheme--%s", logExcerpt(addressScheme(s)).c_str());

    // The load this page asked for comes back through here as the next framed
    // navigation, and meets the rules as the page's own.
    if (request.target != NavigationTarget::NewWindow) state.pendingInPlaceLoad.reset();
    const bool subFrame = request.target == NavigationTarget::SubFrame;

    // A frame's own markup ("srcdoc"): it loads in its frame, with its
    // parent's origin, and is nobody's link. Never a page of its own.
    if (s == "about:srcdoc" && request.target != NavigationTarget::NewWindow) {
        out.decision = PolicyDecision::Allow;
        return out;
    }

    // Not a web address: another application's business.
    if (!isWebAddress(s)) {
        const std::string scheme = addressScheme(s);
        if (isSchemeHandedToSystem(scheme)) {
            out.effects.push_back(OpenWithSystem{s});
        } else if (!scheme.empty() && !isSchemeLoadedByEngine(scheme) && scheme != "zqbridge") {
            // Another application's link: only with the user's agreement.
            out.effects.push_back(AskToOpenWithSystem{s});
        } else if (!s.empty() && s != "about:blank") {  // the blank page is nobody's link
            g_message("not handing \"%s\" to another application (scheme \"%s\")", logExcerpt(s).c_str(),
                      logExcerpt(scheme).c_str());
        }
        out.decision = PolicyDecision::Cancel;
        return out;
    }

    // The outside customer chat opens in the browser.
    if (textContains(s, request.hosts.customerChat)) {
        out.effects.push_back(OpenWithSystem{s});
        out.decision = PolicyDecision::Cancel;
        return out;
    }

    // The bank's secure keyboard: its marker address shows the keyboard and loads nothing.
    if (!request.hosts.secureKeyboard.empty() && textEqualsIgnoringAsciiCase(addressHost(s), request.hosts.secureKeyboard)) {
        if (!subFrame) out.effects.push_back(ShowSecureKeyboard{s});
        out.decision = PolicyDecision::Cancel;
        return out;
    }

    // Addresses that must load in this page even when they ask for a new
    // window ("weixin://", "mqqwpa://", "itms-services", the QQ business chat
    // and the shortener): a new window loads in the page anyway, the main
    // frame's own navigation already does, and a frame inside the page loads
    // them in its own frame.

    // New windows. A frame inside the page never opens one nor loads in
    // the page: it loads in its own frame, or is cancelled below.
    if (subFrame) {
        // Nothing here.
    } else if (state.isOpenNewWindow) {
        openNewWindow(request, s, out);
    } else if (request.target == NavigationTarget::NewWindow) {
        // Move the navigation into the page: load it there once and drop the
        // request as it was asked. The page's own navigation of the address
        // comes back through here and meets the remaining rules exactly once
        // (a parameter page or a payment is never started twice), and, being
        // ours, never asks for itself again. A flagged navigation of the main
        // frame already loads in the page and goes on as it is.
        out.effects.push_back(LoadInPlace{s});
        state.pendingInPlaceLoad = s;
        out.decision = PolicyDecision::Cancel;
        return out;
    }

    // An allowed step that is not back/forward shows the loading indicator.
    if (request.type != NavigationType::BackForward) state.isWkWebViewBackForward = true;

    // The decision. A frame inside the page gets the same decision, but
    // nothing it does acts on the page: no hidden view, no store sheet, no
    // stopping the page, no parameter page.
    if (subFrame) {
        NavigationOutcome own = out;
        own.effects.clear();
        PolicyDecision decision = PolicyDecision::Allow;
        if (textContains(s, kBridgeSchemeWithColon) || textContains(s, "tel:") || textContains(s, "itms") ||
            textContains(s, "about:blank") || containsLinkParameter(s)) {
            decision = PolicyDecision::Cancel;
        }
        own.decision = decision;
        return own;
    }
    if (textContains(s, kBridgeSchemeWithColon)) {
        out.decision = PolicyDecision::Cancel;
        return out;
    }
    if (textContains(s, "tel:")) {
        out.effects.push_back(LoadInHiddenView{s});
        out.decision = PolicyDecision::Cancel;
        return out;
    }
    if (textContains(s, "itms-services") || textContains(s, "about:blank")) {
        out.decision = PolicyDecision::Cancel;
        return out;
    }
    if (textContains(s, "itms")) {
        out.effects.push_back(StopLoading{});
        if (auto item = storeItemIdentifier(s)) {
            out.effects.push_back(OpenStoreSheet{*item});
        } else {
            g_message("store link \"%s\" names no item: no store sheet", logExcerpt(s).c_str());
        }
        out.decision = PolicyDecision::Cancel;
    } else if (containsLinkParameter(s)) {
        out.effects.push_back(OpenParameterPage{parseLinkParameters(s)});
        out.decision = PolicyDecision::Cancel;
    } else {
        out.decision = PolicyDecision::Allow;
    }

    // A navigation that gets this far names the address the page shares.
    g_debug("===>>%s", logExcerpt(s).c_str());
    g_debug("navigation: the page asks to go to %s", logExcerpt(s).c_str());
    out.shareUrlStr = s;

    // The WeChat authorisation page and the WAP-mall WeChat payment are taken
    // over by the app.
    if (textContains(s, request.hosts.weChatOpenPlatform) && textContains(s, "redirect_uri=")) {
        interceptWeChatAuthorisation(request, s, state, out);
    }
    if (textContains(s, "g=Wap&m=Weixin&a=pay")) interceptWapMallPayment(request, s, state, out);

    return out;
}

ResponseOutcome decideModernResponse(const ModernResponseRequest& request) {
    ResponseOutcome out;
    const std::string& r = request.address;
    g_debug("==&&=>>%s", logExcerpt(r).c_str());
    g_debug("navigation: a response arrived for %s", logExcerpt(r).c_str());
    out.runCopyProtection = textIs(request.isCopy, "0");
    // Sub-resources and sub-frames do not name the page shown.
    if (request.isMainFrameMainResource && !r.empty() && textContains(r, "http") && r != "about:blank") {
        out.currentAndShareAddress = r;
    }
    out.decision = (textContains(r, "tel:") || textContains(r, kBridgeSchemeWithColon)) ? PolicyDecision::Cancel
                                                                                       : PolicyDecision::Allow;
    return out;
}

}  // namespace velmora
