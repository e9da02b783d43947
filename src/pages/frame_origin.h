#pragma once
// Which frame of a page a bridge call or a navigation came from, and what such
// a frame may do. Only the site's own frames act for the site: the page's main
// frame and frames of the main frame's origin. WebKit's UI process does not say
// which frame posted a script message; the app's web-process extension stamps
// every call with its frame (src/web_extension/), and these rules read the stamp.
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
    // Whether the extension has reported on this page at all.
    bool known() const { return known_; }
    const std::vector<std::string>& otherFrameOrigins() const { return otherOrigins_; }
    // Whether the extension reported, and every frame on the page is the
    // site's. A legacy "zqbridge:" call names no frame: it runs only then.
    bool onlySiteFrames() const { return known_ && otherOrigins_.empty(); }
    // True the first time a refusal for `origin` is seen on this page.
    bool firstRefusalFor(const std::string& origin) { return refused_.insert(origin).second; }

private:
    bool known_ = false;
    std::vector<std::string> otherOrigins_;
    std::set<std::string> refused_;
};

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
