#pragma once
// Which frame of a page a bridge call or a navigation came from, and what such
// a frame may do. Only the site's own frames act for the site: the page's main
// frame and frames of the main frame's origin. WebKit's UI process does not say
// which frame posted a script message; the app's web-process extension stamps
// every call with its frame (src/web_extension/), and these rules read the stamp.
#include "config/site_origins.h"
#include "pages/legacy_policy.h"
#include "pages/navigation_policy.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The frame a script call came from, as the web-process extension saw it.
struct FrameStamp {
    bool isMainFrame = false;
    std::string origin;           // the frame's origin ("null" when opaque: sandboxed, data:)
    std::string mainFrameOrigin;  // the main frame's; empty when the frame may not read it
};

// The main frame, or a sub-frame whose origin (scheme, host, port; not an
// opaque one) is the main frame's. An about:blank or srcdoc frame has the
// origin of the frame that made it.
bool isSiteFrame(const FrameStamp& frame);

// Whether a script message from `frame` to `handler` may run: the site's own
// frames reach every handler; any other frame only "buttonClicked", which the
// image-click script posts from every frame.
bool frameMayCallHandler(const FrameStamp& frame, std::string_view handler);

// The origin of the main frame the stamped frame is in: a main frame's stamp
// carries its address, a sub-frame's the main frame's origin when it may read
// it. Empty when unknown.
std::string mainFrameOriginOf(const FrameStamp& frame);

// Whether a page whose main frame shows `mainOrigin` has the bridge: only
// when it is one of the site's origins. A bundle that names no web address
// has no site to tell apart: then every main frame of a web origin is taken
// as the site's.
bool pageHasBridge(const SiteOrigins& site, std::string_view mainOrigin);

// The origin of an address as browsers write it ("http://host:port", scheme
// and host in lower case, a default port left out); empty when the address
// has no host.
std::string addressOrigin(std::string_view address);

// The legacy engine's effects a sub-frame's navigation keeps: copy
// protection, the address bookkeeping (which waits for the main frame to show
// the address), bridge calls (judged by where they came from) and the image
// preview. Pages, the keyboard, the store sheet and stopping the page are the
// main frame's alone.
std::vector<LegacyEffect> legacySubFrameEffects(std::vector<LegacyEffect> effects);

// What one page knows of the frames it holds, from its web-process extension.
class PageFrameTrust {
public:
    // The extension's latest list of the origins of frames that are not the
    // site's (empty: only the site's frames).
    void setOtherFrameOrigins(std::vector<std::string> origins);
    // The main frame's address as the extension last reported it.
    void setMainFrameAddress(std::string address) { mainFrameAddress_ = std::move(address); }
    const std::string& mainFrameAddress() const { return mainFrameAddress_; }
    // Whether the extension has reported on this page at all.
    bool known() const { return known_; }
    const std::vector<std::string>& otherFrameOrigins() const { return otherOrigins_; }
    // Whether the extension reported, every frame on the page is the site's,
    // and no frame of another origin is on its way in. A legacy "zqbridge:"
    // call names no frame: it runs only then.
    bool onlySiteFrames() const { return known_ && otherOrigins_.empty() && loadingOrigins_.empty(); }
    // True the first time a refusal for `origin` is seen on this page.
    bool firstRefusalFor(const std::string& origin) { return refused_.insert(origin).second; }

    // A frame of `origin` may be loading its first document: until the
    // extension reports the frame, the frame's document exists nowhere to
    // be reported, yet its server can already answer (a redirect).
    void frameMayBeLoading(std::string origin);
    // The main frame started loading this origin itself: it was no frame's.
    void mainFrameLoads(const std::string& origin);
    // Every frame has loaded or failed (the page's load finished), or the
    // main frame dropped the document they were in.
    void frameLoadsSettled() { loadingOrigins_.clear(); }
    const std::set<std::string>& loadingOrigins() const { return loadingOrigins_; }

private:
    bool known_ = false;
    std::vector<std::string> otherOrigins_;
    std::string mainFrameAddress_;
    std::set<std::string> loadingOrigins_;
    std::set<std::string> refused_;
};

// The main frame's own load, as the web view's load-changed signal reports
// it: started (provisional), redirected, committed, finished or failed. Only
// this tells a redirect of the main frame from a redirect of a frame inside
// the page, which carry the same referrer.
class MainFrameLoad {
public:
    void started() { underWay_ = true; }
    void committed(std::string address) {
        underWay_ = false;
        committedAddress_ = std::move(address);
    }
    void ended() { underWay_ = false; }
    // Between started and committed (or a failure): a redirect now may be
    // the main frame's own.
    bool underWay() const { return underWay_; }
    // The address of the document the main frame shows (its last commit).
    const std::string& committedAddress() const { return committedAddress_; }

private:
    bool underWay_ = false;
    std::string committedAddress_;
};

// Who a navigation inside the page (not a new window) comes from, as far as
// the app can tell without trusting the page.
enum class NavigationStarter {
    Site,     // the main frame's own load, the app, or the site's own document
    Foreign,  // a frame of another origin, or a document the app cannot place
};

// From the referrer (which may tell a frame of another origin from the
// page's own documents, never the other way round) and the frames reported.
NavigationStarter navigationStarter(std::string_view referrer, std::string_view pageAddress, bool startedByApp,
                                    const PageFrameTrust& frames);

// Which frame a redirect is for. It is the main frame's only while the main
// frame's own load is under way and continues at the redirect's address:
// `shownAddress`, the web view's address (which follows the main frame's
// load alone), already names it (`Confirmed`), or may still come to
// (`Unconfirmed`: its effects wait until the main frame's load shows it or
// stops at it). Any other redirect is a frame's.
enum class RedirectOwner { Frame, Unconfirmed, Confirmed };
RedirectOwner redirectOwner(const MainFrameLoad& load, std::string_view shownAddress, std::string_view address);

// Which frame a navigation inside the page (not a new window) is taken to be
// for, from its request. WebKit does not say. A navigation counts as the main
// frame's when the app started it (`startedByApp`) or the page's own document
// did: its referrer is the page's address, or only the page's origin (as for
// navigations to other origins, where the site's documents cannot be told
// apart); a frame of the site's own with an address of its own is a
// sub-frame. Without a referrer (addresses of
// other applications, pages that send none), only while the extension has
// reported that no frame of another origin is on the page. Anything else, a
// frame of another origin navigating itself among them, is taken as a
// sub-frame's: it loads or is cancelled by the policy, and never acts on the page.
NavigationTarget framedNavigationTarget(std::string_view referrer, std::string_view pageAddress, bool startedByApp,
                                        const PageFrameTrust& frames);

}  // namespace velmora
