// Bridge calls arriving from the page's web view, and the new pages a page
// opens (pushed, presented, popup, parameter pages).
#include "pages/hw_one_page_view_controller.h"

#include "frame/navigation_controller.h"

namespace velmora {

DispatchOutcome HwOnePageViewController::handleBridgeCall(const std::string& name, const ScriptMessageBody& body) {
    DispatchOutcome outcome = BridgeCommandRegistry::shared().dispatchScriptMessage(*this, name, body);
    if (outcome != DispatchOutcome::Ran) g_debug("bridge: %s not run (%d)", name.c_str(), static_cast<int>(outcome));
    return outcome;
}

DispatchOutcome HwOnePageViewController::handleLegacyBridgeCall(const BridgeCall& call) {
    DispatchOutcome outcome = BridgeCommandRegistry::shared().dispatch(*this, call.name, call.argumentText);
    if (outcome != DispatchOutcome::Ran) g_debug("bridge: %s not run (%d)", call.name.c_str(), static_cast<int>(outcome));
    return outcome;
}

void HwOnePageViewController::openNewWindow(NewWindowMode mode, const std::string& address) {
    // Presented and popup pages arrive with their own page types; until then
    // every mode pushes the page.
    pushNewPage(address, true, mode == NewWindowMode::Push);
}

void HwOnePageViewController::openParameterPage(const LinkParameters& parameters) {
    CustomNavigationController* nav = navigation();
    if (!nav) return;
    auto page = pushedPageFactory()(parameters.urlStr);
    if (!parameters.qexSetTitleStr.empty()) {
        char* decoded = g_uri_unescape_string(parameters.qexSetTitleStr.c_str(), nullptr);
        page->jsCustomTitleStr = decoded ? decoded : parameters.qexSetTitleStr;
        g_free(decoded);
        page->navigationItem().setTitle(page->jsCustomTitleStr);
    }
    nav->pushViewController(page, false);
}

}  // namespace velmora
