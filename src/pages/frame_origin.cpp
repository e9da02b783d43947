/*
 * Applies the frame-trust rules to stamps and requests. Site frames are judged from the
 * extension's stamp, origins are normalised by addressOrigin, and navigations, starters and
 * redirects are classified from the referrer, the page address and PageFrameTrust. PageFrameTrust
 * gathers the extension's reports and the frames still loading; onlySiteFrames turns true only
 * after a report and while nothing is pending. legacySubFrameEffects filters what a sub-frame's
 * legacy navigation keeps.
 */
#include "pages/frame_origin.h"

#include "platform/text_values.h"
#include "web_extension/extension_contract.h"

#include <glib.h>

#include <algorithm>
#include <type_traits>

namespace velmora {

bool isSiteFrame(const FrameStamp& frame) {
    return extension_contract::isSiteFrame(frame.isMainFrame, frame.origin, frame.mainFrameOrigin);
}

bool frameMayCallHandler(const FrameStamp& frame, std::string_view handler) {
    return isSiteFrame(frame) || handler == "buttonClicked";
}

std::string mainFrameOriginOf(const FrameStamp& frame) {
    // A main frame's stamp holds an address and is cut to its origin; a sub-frame's main origin is
    // used as stamped, and is empty when it could not be read.
    return frame.isMainFrame ? addressOrigin(frame.origin) : frame.mainFrameOrigin;
}

bool pageHasBridge(const SiteOrigins& site, std::string_view mainOrigin) {
    const std::string origin(mainOrigin);
    // With no named site, only http and https origins get the bridge: "null" or an empty origin
    // never does.
    if (!site.namedByBundle) return origin.starts_with("http://") || origin.starts_with("https://");
    return site.contains(origin);
}

std::string addressOrigin(std::string_view address) {
    const std::string text(address);
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return {};
    std::string out;
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    // An address that fails to parse or has no host, such as "about:blank", gives an empty origin.
    if (scheme && host && *host) {
        const std::string lowerHost = textLowerAscii(host);
        out = textLowerAscii(scheme) + "://";
        // An IPv6 literal keeps its brackets.
        out += lowerHost.find(':') != std::string::npos ? "[" + lowerHost + "]" : lowerHost;
        const int port = g_uri_get_port(uri);
        const int defaultPort = out.starts_with("https://") ? 443 : out.starts_with("http://") ? 80 : -1;
        if (port > 0 && port != defaultPort) out += ":" + std::to_string(port);
    }
    g_uri_unref(uri);
    return out;
}

NavigationTarget framedNavigationTarget(std::string_view referrer, std::string_view pageAddress, bool startedByApp,
                                        const PageFrameTrust& frames) {
    if (startedByApp) return NavigationTarget::MainFrame;
    if (referrer.empty()) return frames.onlySiteFrames() ? NavigationTarget::MainFrame : NavigationTarget::SubFrame;
    const std::string page = addressOrigin(pageAddress);
    // An unparsable page address or a referrer of another origin makes the navigation a
    // sub-frame's.
    if (page.empty() || addressOrigin(referrer) != page) return NavigationTarget::SubFrame;
    // A referrer cut to the origin (a navigation to another origin) names no
    // document: one of the site's.
    if (referrer == page + "/") return NavigationTarget::MainFrame;
    // A whole address names the document that started the navigation: the
    // page's own, or a frame of the site's inside it.
    const auto withoutFragment = [](std::string_view address) { return address.substr(0, address.find('#')); };
    return withoutFragment(referrer) == withoutFragment(pageAddress) ? NavigationTarget::MainFrame
                                                                     : NavigationTarget::SubFrame;
}

std::vector<LegacyEffect> legacySubFrameEffects(std::vector<LegacyEffect> effects) {
    // remove_if keeps the order of the effects that stay; every other effect type is dropped.
    effects.erase(std::remove_if(effects.begin(), effects.end(),
                                 [](const LegacyEffect& effect) {
                                     return std::visit(
                                         [](const auto& e) {
                                             using T = std::decay_t<decltype(e)>;
                                             return !(std::is_same_v<T, legacy_effect::EvaluateScript> ||
                                                      std::is_same_v<T, legacy_effect::UpdateAddresses> ||
                                                      std::is_same_v<T, legacy_effect::RunBridgeCommand> ||
                                                      std::is_same_v<T, legacy_effect::ShowImagePreview>);
                                         },
                                         effect);
                                 }),
                  effects.end());
    return effects;
}

void PageFrameTrust::setOtherFrameOrigins(std::vector<std::string> origins) {
    // Even an empty list counts as a report.
    known_ = true;
    // A frame reported is no longer on its way in: the report speaks for it.
    for (const std::string& origin : origins) loadingOrigins_.erase(origin);
    otherOrigins_ = std::move(origins);
}

void PageFrameTrust::frameMayBeLoading(std::string origin) {
    if (loadingOrigins_.size() < 64) loadingOrigins_.insert(std::move(origin));
    else loadingOrigins_.insert("");  // too many to name: still not only the site's
}

void PageFrameTrust::mainFrameLoads(const std::string& origin) { loadingOrigins_.erase(origin); }

NavigationStarter navigationStarter(std::string_view referrer, std::string_view pageAddress, bool startedByApp,
                                    const PageFrameTrust& frames) {
    if (startedByApp) return NavigationStarter::Site;
    if (referrer.empty()) return frames.onlySiteFrames() ? NavigationStarter::Site : NavigationStarter::Foreign;
    const std::string page = addressOrigin(pageAddress);
    // Unlike framedNavigationTarget, this counts any referrer of the page's origin as the site,
    // whatever its document.
    return !page.empty() && addressOrigin(referrer) == page ? NavigationStarter::Site : NavigationStarter::Foreign;
}

RedirectOwner redirectOwner(const MainFrameLoad& load, std::string_view shownAddress, std::string_view address) {
    // Outside the main frame's load every redirect is a frame's; inside it, only an equal,
    // non-empty shown address confirms it.
    if (!load.underWay()) return RedirectOwner::Frame;
    return !address.empty() && shownAddress == address ? RedirectOwner::Confirmed : RedirectOwner::Unconfirmed;
}

}  // namespace velmora
