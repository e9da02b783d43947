/*
 * Registers the page commands Scan and GetScan, which open a reader view in the centre of a
 * drawer, and fills the side-screen link factories with makers for drawer-menu and scanned pages.
 * Both commands act only when the calling context is a HwOnePageViewController. GetScan also
 * stores the page's reply function name and answers it with the reader's text.
 */
#include "pages/bridge/scan_commands.h"

#include "app/app_delegate.h"
#include "frame/drawer_controller.h"
#include "frame/hw_reader_view_controller.h"
#include "frame/side_super_view_controller.h"
#include "bridge/bridge_commands.h"
#include "pages/hw_one_page_view_controller.h"
#include "pages/hw_qex_page_view_controller.h"
#include "pages/hw_two_page_view_controller.h"

namespace velmora {

namespace {

void scanOneScan(HwOnePageViewController& page, const BridgeArguments& args, bool isGetScan) {
    // The name lives on the page, not in the closure: a second GetScan before the first answer
    // replaces it, and the first reader then answers under the newer name.
    if (isGetScan) page.jsMethodNameStr = args.text;
    auto reader = std::make_shared<HwReaderViewController>();
    if (isGetScan) {
        std::weak_ptr<HwOnePageViewController> weak = page.weak_from_this();
        reader->setCompletionHandler([weak](const std::string& text) {
            // The answer comes later: the page may have gone meanwhile.
            if (auto p = weak.lock()) p->replyText(p->jsMethodNameStr, text);
        });
    }
    AppDelegate& app = AppDelegate::shared();
    DrawerController* drawer = page.drawerController();
    // A page outside a drawer falls back to the app's drawer; with neither, no reader is shown.
    if (!drawer) drawer = app.drawerController.get();
    if (!drawer) {
        g_message("page: no drawer to show the scanner in");
        return;
    }
    showInDrawerCentre(*drawer, reader);
}

}  // namespace

void registerScanCommands(BridgeCommandRegistry& registry) {
    registry.setHandler("Scan", [](BridgeContext& ctx, const BridgeArguments& args) {
        if (auto* page = dynamic_cast<HwOnePageViewController*>(&ctx)) scanOneScan(*page, args, false);
    });
    registry.setHandler("GetScan", [](BridgeContext& ctx, const BridgeArguments& args) {
        if (auto* page = dynamic_cast<HwOnePageViewController*>(&ctx)) scanOneScan(*page, args, true);
    });
}

void linkSideScreenPages() {
    SideScreenLinks& links = sideScreenLinks();
    links.makeDrawerPage = [](const std::string& url) -> std::shared_ptr<ViewController> {
        return HwQEXPageViewController::make(url);
    };
    links.makeScannedPage = [](const std::string& url) -> std::shared_ptr<ViewController> {
        return HwTwoPageViewController::make(url);
    };
}

}  // namespace velmora
