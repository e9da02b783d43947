#pragma once
// The page's chrome as the page-setting commands act on it: the navigation
// bar, pull-to-refresh, the web view's backdrop, the tab bar, the bar's back
// and menu buttons, and the page's place among its containers. The page
// controller keeps its chrome and implements this; a feature reaches it
// through PageFeatures::chrome().
#include "platform/text_values.h"

namespace velmora {

class ViewController;

class PageChrome {
public:
    // The navigation bar of the page's container, not animated (then the
    // status-bar strip rule).
    virtual void setNavigationBarShown(bool shown) = 0;
    // Pull-to-refresh header with the page's reload and bouncing on; off again.
    virtual void setRefreshHeader(bool on) = 0;
    // The web view's backdrop, seen where the page has not drawn.
    virtual void setScrollViewBackground(const Rgb& colour) = 0;
    // The tab bar of the tab container the page is in.
    virtual void hideTabBar(bool hide) = 0;
    // The bar's menu button (the drawer's gestures are the caller's).
    virtual void setMoreButtonShown(bool shown) = 0;
    // The navigation bar follows the page's scroll and the tab bar its
    // direction, or both stay.
    virtual void setBarsFollowScroll(bool follow) = 0;
    // The back button kept shown, or hidden.
    virtual void setBackButtonMode(bool shown) = 0;
    // The back button's action, and the menu button's.
    virtual void goBackView() = 0;
    virtual void showMenu() = 0;
    // From now on the page's main-frame navigations open new windows.
    virtual void setOpenNewWindow() = 0;
    // The page as a view controller, for the containers that hold it (tab
    // container, popup presenter).
    virtual ViewController& viewController() = 0;

protected:
    ~PageChrome() = default;
};

}  // namespace velmora
