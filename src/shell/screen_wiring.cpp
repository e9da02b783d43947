/*
 * Wires the window notices and the side screens' page factories, in the order that
 * installScreenWiring uses.
 */
#include "shell/screen_wiring.h"

#include "components/window_notices.h"
#include "frame/side_super_view_controller.h"
#include "pages/drawer_menu_page.h"
#include "pages/pushed_pages.h"

namespace velmora {

void linkSideScreenPages() {
    SideScreenLinks& links = sideScreenLinks();
    // Drawer rows get a HwQEXPageViewController and scanned addresses get a
    // HwTwoPageViewController, each built from the given url.
    links.makeDrawerPage = [](const std::string& url) -> std::shared_ptr<ViewController> {
        return HwQEXPageViewController::make(url);
    };
    links.makeScannedPage = [](const std::string& url) -> std::shared_ptr<ViewController> {
        return HwTwoPageViewController::make(url);
    };
}

void installScreenWiring() {
    installWindowNotices();
    linkSideScreenPages();
}

}  // namespace velmora
