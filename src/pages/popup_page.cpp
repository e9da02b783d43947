/*
 * Runs the popup page: on load it either loads its address and installs a swipe that closes the
 * popup, or hands the address off and starts a timer that calls goBackView after
 * kHandOffCloseMilliseconds. Every way out reads AppDelegate's animation[1] as the close code. The
 * timer id is kept in closeTimer_ so that the destructor can cancel a pending close.
 */
#include "pages/popup_page.h"

#include "app/app_delegate.h"
#include "components/popup_presenter_model.h"
#include "pages/hand_off.h"
#include "pages/settings/page_settings.h"
#include "pages/settings/page_settings_feature.h"

namespace velmora {

ThreeViewController::~ThreeViewController() {
    // Removing the pending source also runs its destroy function, which frees the Later holder.
    // Zero means no timer is pending.
    if (closeTimer_) g_source_remove(closeTimer_);
}

std::shared_ptr<ThreeViewController> ThreeViewController::make(std::string address) {
    auto page = std::make_shared<ThreeViewController>();
    page->url = std::move(address);
    return page;
}

void ThreeViewController::viewDidLoad() {
    HwOnePageViewController::viewDidLoad();  // loads nothing: no start address
    // The page answers its own close requests, so returnPath reaches
    // settings().cancelButtonClicked on this same page.
    delegate = this;
    showBackMenu();

    if (!popupPageHandsOff(url)) {
        loadAddress(url);
        // The direction is fixed now; the close slide is read at each swipe.
        std::weak_ptr<HwOnePageViewController> weak = weakSelf();
        swipe_ = std::make_unique<SwipeRecognizer>(
            pageView(), popup::swipeDirectionForCode(AppDelegate::shared().animation[1]), [weak] {
                // The callback holds the page weakly, so it does not keep the page alive. Once the
                // page is gone, a swipe does nothing.
                if (auto page = weak.lock()) static_cast<ThreeViewController&>(*page).returnPath();
            });
        return;
    }

    // The legacy engine loads even a handed-off address itself, while the modern engine passes it
    // to handOffAddress. In both cases the timer below closes the popup later.
    if (engine() == WebEngine::Legacy) loadAddress(url);
    else handOffAddress(url, this);
    struct Later {
        std::weak_ptr<HwOnePageViewController> page;
    };
    closeTimer_ = g_timeout_add_full(
        G_PRIORITY_DEFAULT, kHandOffCloseMilliseconds,
        [](gpointer data) -> gboolean {
            if (auto page = static_cast<Later*>(data)->page.lock()) {
                auto& self = static_cast<ThreeViewController&>(*page);
                // This is cleared before goBackView so that the destructor will not remove a
                // source that is already finishing.
                self.closeTimer_ = 0;
                self.goBackView();
            }
            // The timer fires only once. After this first run the source is removed, and its
            // destroy function deletes Later.
            return G_SOURCE_REMOVE;
        },
        new Later{weakSelf()}, [](gpointer data) { delete static_cast<Later*>(data); });
}

void ThreeViewController::viewWillAppear(bool animated) {
    HwOnePageViewController::viewWillAppear(animated);
    if (pageView()) gtk_widget_set_opacity(pageView(), 1.0);
    if (menuButton()) gtk_widget_set_visible(menuButton(), FALSE);
}

void ThreeViewController::showBackMenu() {
    if (backButton()) gtk_widget_set_visible(backButton(), TRUE);
}

void ThreeViewController::hideBackMenu() {
    // The popup's back button is its only way out: it never hides.
    if (backButton()) gtk_widget_set_visible(backButton(), TRUE);
}

void ThreeViewController::goBackView() {
    WebKitWebView* web = activeWebView();
    if (web && webkit_web_view_can_go_back(web)) {
        webkit_web_view_go_back(web);
        return;
    }
    // When there is no history to step back into, the popup closes using the close code held in
    // animation[1] at this moment.
    settings().cancelButtonClicked(AppDelegate::shared().animation[1]);
}

void ThreeViewController::returnPath() {
    // The delegate is null until viewDidLoad sets it, so a swipe that arrives before load changes
    // nothing.
    if (!delegate) return;
    outType = AppDelegate::shared().animation[1];
    delegate->settings().cancelButtonClicked(outType);
}

}  // namespace velmora
