/*
 * Builds the drawer-menu page and adjusts its base web page behaviour. The title view is cleared
 * and the back button kept visible, a custom title set by the page replaces the title, and going
 * back swaps the drawer's centre to the app's current main frame.
 */
#include "pages/drawer_menu_page.h"

#include "app/app_delegate.h"
#include "frame/drawer_controller.h"

namespace velmora {

std::shared_ptr<HwQEXPageViewController> HwQEXPageViewController::make(std::string address) {
    auto page = std::make_shared<HwQEXPageViewController>();
    page->setCurrentUrlStr(std::move(address));
    return page;
}

void HwQEXPageViewController::viewDidLoad() {
    HwOnePageViewController::viewDidLoad();
    navigationItem().setTitleView(nullptr);
    if (backButton()) gtk_widget_set_visible(backButton(), TRUE);
}

void HwQEXPageViewController::goBackView() {
    AppDelegate& app = AppDelegate::shared();
    DrawerController* drawer = drawerController();
    // The page's own drawer comes first, then the app's.
    if (!drawer) drawer = app.drawerController.get();
    if (!drawer || !app.currentVC) {
        g_message("drawer-menu page: no drawer or main frame to go back to");
        return;
    }
    // This page goes with the centre it leaves: nothing after this line.
    drawer->setCenterViewController(app.currentVC, false);
}

void HwQEXPageViewController::updateLoadingStatus() {
    if (backButton()) gtk_widget_set_visible(backButton(), TRUE);
    if (!jsCustomTitleStr.empty()) {
        navigationItem().setTitleView(nullptr);
        navigationItem().setTitle(jsCustomTitleStr);
    }
}

void HwQEXPageViewController::webViewDidFinishLoad() {
    // Only the modern engine uses the base finish handling; the legacy engine takes the variant
    // path.
    if (engine() == WebEngine::Modern) {
        HwOnePageViewController::webViewDidFinishLoad();
        return;
    }
    variantLegacyFinish(false);
}

}  // namespace velmora
