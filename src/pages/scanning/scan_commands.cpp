/*
 * Registers Scan and GetScan, which both open a reader in a drawer's centre. GetScan also stores
 * the page's reply function and sends the scanned text back to it when the reader completes.
 */
#include "pages/scanning/scan_commands.h"

#include "app/app_delegate.h"
#include "bridge/bridge_commands.h"
#include "frame/drawer_controller.h"
#include "frame/hw_reader_view_controller.h"
#include "frame/side_super_view_controller.h"
#include "pages/page_features.h"

namespace velmora {

namespace {

void scanOneScan(BridgeContext& context, PageFeatures& page, const BridgeArguments& args, bool isGetScan) {
    // The reply function is kept on the page, so a second GetScan before the first answer
    // redirects that answer to the newer function.
    if (isGetScan) page.laterReplyFunction() = args.text;
    auto reader = std::make_shared<HwReaderViewController>();
    if (isGetScan) {
        reader->setCompletionHandler([weak = context.weakContext()](const std::string& text) {
            // The answer comes later: the page may have gone meanwhile.
            std::shared_ptr<BridgeContext> alive = weak.lock();
            PageFeatures* features = alive ? alive->pageFeatures() : nullptr;
            // If the context or its page features are gone by then, the scanned text is dropped.
            if (features) alive->replyText(features->laterReplyFunction(), text);
        });
    }
    AppDelegate& app = AppDelegate::shared();
    DrawerController* drawer = page.drawerContainer();
    // The page's own drawer is tried first, then the application's drawer.
    if (!drawer) drawer = app.drawerController.get();
    if (!drawer) {
        g_message("page: no drawer to show the scanner in");
        return;
    }
    showInDrawerCentre(*drawer, reader);
}

}  // namespace

void registerScanCommands(BridgeCommandRegistry& registry) {
    registry.setHandler("Scan", onPageFeatures([](BridgeContext& context, PageFeatures& page,
                                                  const BridgeArguments& args) {
        scanOneScan(context, page, args, false);
    }));
    registry.setHandler("GetScan", onPageFeatures([](BridgeContext& context, PageFeatures& page,
                                                     const BridgeArguments& args) {
        scanOneScan(context, page, args, true);
    }));
}

}  // namespace velmora
