// A page element in full screen (a slide deck, a video): the page fills the
// whole window. The navigation and tab bars step aside while it lasts and
// come back as they were when it ends, by Escape or by the page's own exit.
// The engine itself makes the window full screen (and lets it go again).
#include "pages/hw_one_page_view_controller.h"

#include "components/scrolling_navigation_bar.h"
#include "frame/navigation_controller.h"
#include "frame/tab_bar_host.h"

namespace velmora {

namespace {

using Weak = std::weak_ptr<HwOnePageViewController>;

}  // namespace

void HwOnePageViewController::connectFullScreenSignals() {
    auto connect = [this](const char* signal, void (HwOnePageViewController::*act)()) {
        struct Bind {
            Weak page;
            void (HwOnePageViewController::*act)();
        };
        return g_signal_connect_data(
            webViewWidget_, signal, G_CALLBACK(+[](WebKitWebView*, gpointer data) -> gboolean {
                auto* bind = static_cast<Bind*>(data);
                if (auto page = bind->page.lock()) ((*page).*(bind->act))();
                // The engine goes on with its own part: the window's full screen.
                return FALSE;
            }),
            new Bind{weak_from_this(), act}, [](gpointer d, GClosure*) { delete static_cast<Bind*>(d); },
            GConnectFlags(0));
    };
    webViewHandlers_.push_back(connect("enter-fullscreen", &HwOnePageViewController::enterPageFullScreen));
    webViewHandlers_.push_back(connect("leave-fullscreen", &HwOnePageViewController::leavePageFullScreen));
}

void HwOnePageViewController::enterPageFullScreen() {
    if (fullScreen_.active) return;
    fullScreen_.active = true;
    CustomNavigationController* nav = navigation();
    TabBarHost* host = enclosingTabBarHost(this);
    fullScreen_.navigationBarHidden = nav ? nav->isNavigationBarHidden() : true;
    fullScreen_.tabBarHidden = host ? host->isTabBarHidden() : true;
    if (nav) nav->setNavigationBarHidden(true);
    if (host) host->setTabBarHidden(true);
    // No status strip above the page either.
    if (scrollView_) {
        fullScreen_.scrollViewMarginTop = gtk_widget_get_margin_top(scrollView_);
        gtk_widget_set_margin_top(scrollView_, 0);
    }
    g_debug("a page element went full screen: the bars are hidden");
}

void HwOnePageViewController::leavePageFullScreen() {
    if (!fullScreen_.active) return;
    fullScreen_.active = false;
    if (CustomNavigationController* nav = navigation()) nav->setNavigationBarHidden(fullScreen_.navigationBarHidden);
    if (TabBarHost* host = enclosingTabBarHost(this)) host->setTabBarHidden(fullScreen_.tabBarHidden);
    if (scrollView_) gtk_widget_set_margin_top(scrollView_, fullScreen_.scrollViewMarginTop);
    if (scrollingBar_) scrollingBar_->barChangedElsewhere();
    layoutStatusStrip();
    g_debug("a page element left full screen: the bars are back");
}

}  // namespace velmora
