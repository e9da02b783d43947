// Bridge calls arriving from the page's web view, and the new pages a page
// opens (pushed, presented, popup, parameter pages).
#include "pages/hw_one_page_view_controller.h"

#include "app/app_delegate.h"
#include "components/popup_presenter.h"
#include "frame/navigation_controller.h"
#include "pages/hand_off.h"
#include "pages/hw_two_page_view_controller.h"
#include "pages/three_view_controller.h"
#include "platform/log_excerpt.h"

#include <algorithm>

namespace velmora {

namespace {

// Why a call ran nothing, in words an owner reading the log understands.
const char* outcomeWords(DispatchOutcome outcome) {
    switch (outcome) {
        case DispatchOutcome::Ran: return "ran";
        case DispatchOutcome::UnknownCommand: return "unknown command name (names are compared exactly)";
        case DispatchOutcome::NotInLegacyEngine: return "not available on the legacy engine (https address or OldVersionWebView 1)";
        case DispatchOutcome::UnusableBody: return "the message is not a text, number or boolean";
        case DispatchOutcome::TooFewFields: return "its argument has too few fields, or does not decode";
        case DispatchOutcome::NoHandler: return "the desktop does nothing for it";
    }
    return "unknown reason";
}

}  // namespace

DispatchOutcome HwOnePageViewController::handleBridgeCall(std::string_view name, const ScriptMessageBody& body) {
    DispatchOutcome outcome = BridgeCommandRegistry::shared().dispatchScriptMessage(*this, name, body);
    if (outcome != DispatchOutcome::Ran) {
        g_debug("bridge: %.*s not run: %s", static_cast<int>(name.size()), name.data(), outcomeWords(outcome));
    }
    return outcome;
}

DispatchOutcome HwOnePageViewController::handleLegacyBridgeCall(const BridgeCall& call) {
    DispatchOutcome outcome = BridgeCommandRegistry::shared().dispatch(*this, call.name, call.argumentText);
    if (outcome != DispatchOutcome::Ran) g_debug("bridge: %s not run: %s", call.name.c_str(), outcomeWords(outcome));
    return outcome;
}

namespace {

// New pages open only for web pages and other applications' links: a page
// must not get local files (or the engine's other addresses) shown this way.
bool refusesNewPage(const std::string& address) {
    if (!isNeverLoadedForPage(address)) return false;
    g_message("page: no new page for \"%s\" (web addresses only)", address.c_str());
    return true;
}

}  // namespace

void HwOnePageViewController::pushNewPage(std::optional<std::string> address, bool animated, bool hideTabBar) {
    if (address && !address->empty() && refusesNewPage(*address)) return;
    CustomNavigationController* nav = navigation();
    if (!nav) {
        g_message("page: no navigation container to push %s onto", address ? address->c_str() : "(no address)");
        return;
    }
    auto page = HwTwoPageViewController::make(std::move(address));
    page->hidesBottomBarWhenPushed = hideTabBar;
    nav->pushViewController(page, animated);
}

void HwOnePageViewController::openNewWindow(NewWindowMode mode, const std::string& address) {
    if (refusesNewPage(address)) return;
    // One user action opens at most one page: while the page this one
    // opened last is still open, another needs new input in this page.
    if (auto opened = newPageOpened_.lock(); opened && newPageAction_ == userActions_) {
        // Still open: still on a navigation container's stack, or still
        // presented.
        CustomNavigationController* nav = navigation();
        PopupPresenter* presenter = AppDelegate::shared().popupPresenter();
        const bool stillOpen =
            (nav && std::find(nav->viewControllers().begin(), nav->viewControllers().end(), opened) !=
                        nav->viewControllers().end()) ||
            (presenter && presenter->isPresented(opened.get()));
        if (stillOpen) {
            g_message("page: one user action opens one page: %s not opened", logExcerpt(address).c_str());
            return;
        }
    }
    std::shared_ptr<ViewController> page;
    switch (mode) {
    case NewWindowMode::Push: {
        CustomNavigationController* nav = navigation();
        const std::size_t before = nav ? nav->viewControllers().size() : 0;
        pushNewPage(address, true, true);
        if (nav && nav->viewControllers().size() > before) page = nav->viewControllers().back();
        break;
    }
    case NewWindowMode::Present: {
        PopupPresenter* presenter = AppDelegate::shared().popupPresenter();
        if (!presenter) {
            g_message("page: no window to present %s in", logExcerpt(address).c_str());
            return;
        }
        auto container = makePageNavigationContainer(HwThreeViewController::make(address));
        presenter->presentModally(container, true);
        page = container;
        break;
    }
    case NewWindowMode::PopupFromTop:
    case NewWindowMode::PopupFromBottom: {
        PopupPresenter* presenter = AppDelegate::shared().popupPresenter();
        std::optional<popup::PopupAnimation> entrance = popup::animationForType(popupAnimationType(mode));
        if (!presenter || !entrance) {
            g_message("page: no window to show the popup for %s in", logExcerpt(address).c_str());
            return;
        }
        auto container = makePageNavigationContainer(ThreeViewController::make(address));
        presenter->presentPopup(container, *entrance, true);
        page = container;
        break;
    }
    }
    if (page) {
        newPageOpened_ = page;
        newPageAction_ = userActions_;
    }
}

void HwOnePageViewController::openParameterPage(const LinkParameters& parameters) {
    if (refusesNewPage(parameters.urlStr)) return;
    CustomNavigationController* nav = navigation();
    if (!nav) {
        g_message("page: no navigation container for the page %s", parameters.urlStr.c_str());
        return;
    }
    auto page = std::make_shared<HwTwoPageViewController>();
    page->setLinkParameters(parameters);
    page->hidesBottomBarWhenPushed = true;
    nav->pushViewController(page, false);
}

}  // namespace velmora
