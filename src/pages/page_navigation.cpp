// What each navigation of the page may do: WebKit's decide-policy for
// navigations, new windows and responses, where a navigation comes from
// (the page's own document, a frame of another origin, the app), the
// effects the engine's policy asks for and the ones that wait for the
// main frame, the secure keyboard, the store sheet and the new pages a
// page opens (pushed, presented, popup, parameter pages).
#include "pages/hw_one_page_view_controller.h"

#include "app/app_delegate.h"
#include "components/popup_presenter.h"
#include "frame/navigation_controller.h"
#include "pages/hand_off.h"
#include "pages/images/page_images.h"
#include "pages/page_downloads.h"
#include "pages/page_web_view.h"
#include "pages/payment/page_payment.h"
#include "pages/popup_page.h"
#include "pages/pushed_pages.h"
#include "platform/log_excerpt.h"
#include "platform/sdk/sdks.h"
#include "platform/system_opener.h"

#include <algorithm>

namespace velmora {

namespace {

NavigationType navigationTypeOf(WebKitNavigationType type) {
    switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return NavigationType::LinkClicked;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED: return NavigationType::FormSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return NavigationType::BackForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD: return NavigationType::Reload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return NavigationType::FormResubmitted;
    default: return NavigationType::Other;
    }
}

// New pages open only for web pages and other applications' links: a page
// must not get local files (or the engine's other addresses) shown this way.
bool refusesNewPage(const std::string& address) {
    if (!isNeverLoadedForPage(address)) return false;
    g_message("page: no new page for \"%s\" (web addresses only)", address.c_str());
    return true;
}

}  // namespace

// ---- Where a navigation comes from ------------------------------------------

HwOnePageViewController::NavigationSource HwOnePageViewController::navigationSourceOf(WebKitNavigationAction* action,
                                                                                   const std::string& address,
                                                                                   bool newWindow) {
    NavigationSource source;
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    SoupMessageHeaders* headers = request ? webkit_uri_request_get_http_headers(request) : nullptr;
    const char* referrer = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
    source.userGesture = action && webkit_navigation_action_is_user_gesture(action);
    if (action) {
        const WebKitNavigationType type = webkit_navigation_action_get_navigation_type(action);
        source.historyStep = type == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD || type == WEBKIT_NAVIGATION_TYPE_RELOAD;
    }
    source.redirect = !newWindow && action && webkit_navigation_action_is_redirect(action);
    source.starterOrigin = referrer ? addressOrigin(referrer) : std::string();
    const char* shown = webViewWidget_ ? webkit_web_view_get_uri(webViewWidget_) : nullptr;
    // The document the navigation starts from: the one the main frame shows,
    // not the address of a load still under way.
    const char* page = !mainLoad_.committedAddress().empty() ? mainLoad_.committedAddress().c_str() : shown;
    if (source.redirect) {
        // A redirect carries the referrer of the load it continues: for a
        // frame's first load, the page's own. Only the main frame's load
        // says whose it is; the app's own loads are never redirected into.
        const RedirectOwner owner = redirectOwner(mainLoad_, shown ? shown : "", address);
        source.target = owner == RedirectOwner::Frame ? NavigationTarget::SubFrame : NavigationTarget::MainFrame;
        source.confirmedMainFrameRedirect = owner == RedirectOwner::Confirmed;
        // The main frame's load goes on as whoever started it: a frame of
        // another origin that took the page over without a user action
        // gains nothing by a redirect.
        source.starter = owner == RedirectOwner::Frame
                             ? NavigationStarter::Foreign
                             : navigationStarter(referrer ? referrer : "", page ? page : "", false, frameTrust_);
        return source;
    }
    bool byApp = false;
    if (auto own = std::find(appLoads_.begin(), appLoads_.end(), address); own != appLoads_.end()) {
        appLoads_.erase(own);
        byApp = true;
    }
    const std::string pageAddress = page ? page : "";
    source.target = newWindow ? NavigationTarget::NewWindow
                              : framedNavigationTarget(referrer ? referrer : "", pageAddress, byApp, frameTrust_);
    source.starter = navigationStarter(referrer ? referrer : "", pageAddress, byApp, frameTrust_);
    return source;
}

void HwOnePageViewController::noteAllowedNavigation(const std::string& address, const NavigationSource& source) {
    if (source.target == NavigationTarget::NewWindow) return;
    const std::string origin = addressOrigin(address);
    // Until its frame is reported, a frame of another origin may already be
    // loading (and its server answering) where no report can name it yet.
    if (!origin.empty() && origin != addressOrigin(mainLoad_.committedAddress()) && !source.confirmedMainFrameRedirect) {
        frameTrust_.frameMayBeLoading(origin);
    }
    const std::size_t key = std::hash<std::string>{}(address);
    const auto same = [key](const auto& entry) { return entry.first == key; };
    if (source.starter == NavigationStarter::Site) {
        // The site's own navigation of an address a frame also went to.
        std::erase_if(ungesturedForeignLoads_, same);
    } else if (!source.userGesture && !source.historyStep &&
               (!source.redirect || source.target == NavigationTarget::MainFrame) &&
               std::none_of(ungesturedForeignLoads_.begin(), ungesturedForeignLoads_.end(), same)) {
        // Kept until the main frame commits a document. A frame that keeps
        // navigating itself only pushes out its own oldest addresses.
        if (ungesturedForeignLoads_.size() == kUngesturedForeignLoadsKept) {
            ungesturedForeignLoads_.erase(ungesturedForeignLoads_.begin());
        }
        ungesturedForeignLoads_.emplace_back(key, logExcerpt(source.starterOrigin, 200));
    }
}

void HwOnePageViewController::dropAwaitedRefusals() {
    for (const AwaitedRefusal& awaited : awaitingRefusal_) {
        g_message("page: the redirect to %s was no refusal of the page's own load: its effects run nothing",
                  logExcerpt(awaited.address).c_str());
    }
    awaitingRefusal_.clear();
}

// ---- Policies ---------------------------------------------------------------

bool HwOnePageViewController::decidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        // Whatever it ends in, a download is saved only when this navigation
        // followed a user action in a frame of the site.
        if (WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision))) {
            WebKitURIRequest* request = webkit_navigation_action_get_request(action);
            const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
            const bool byApp = uri && std::find(appLoads_.begin(), appLoads_.end(), uri) != appLoads_.end();
            // A server's redirect of the main frame's own load goes on as
            // whoever started that load: the origin it left may still count
            // as a frame on its way in.
            std::optional<bool> continued;
            if (webkit_navigation_action_is_redirect(action) && mainLoad_.underWay()) continued = mainLoadBySite_;
            const bool bySite = noteNavigationStart(action, webViewWidget_, frameTrust_, byApp, continued);
            if (!webkit_navigation_action_is_redirect(action) && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
                lastNavigationBySite_ = bySite;
            }
        }
        // The page's own blob: and data: contents are never shown as a page:
        // they are what it hands the user to keep; a frame shows them.
        if (decidePageContentNavigation(decision, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)) {
            return TRUE;
        }
        handleNavigationAction(
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision)),
            type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION, [decision](bool use) {
                if (use) webkit_policy_decision_use(decision);
                else webkit_policy_decision_ignore(decision);
            });
        return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        // A file the server sends (an attachment, a type the view cannot
        // show) is saved or refused, never shown in place of the page.
        if (decideServedFile(WEBKIT_RESPONSE_POLICY_DECISION(decision))) return TRUE;
        decideResponse(WEBKIT_RESPONSE_POLICY_DECISION(decision));
        return TRUE;
    default:
        return FALSE;
    }
}

void HwOnePageViewController::handleNavigationAction(WebKitNavigationAction* action, bool newWindow,
                                                     const std::function<void(bool use)>& decide) {
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    std::string address = uri ? uri : "";

    const NavigationSource source = navigationSourceOf(action, address, newWindow);
    const NavigationTarget target = source.target;
    if (engine_ == WebEngine::Legacy) {
        handleLegacyNavigation(address, newWindow, decide, source);
        return;
    }

    ModernNavigationRequest modern;
    modern.address = address;
    modern.target = target;
    modern.type = action ? navigationTypeOf(webkit_navigation_action_get_navigation_type(action)) : NavigationType::Other;
    modern.animationFirstText = AppDelegate::shared().animation[0];
    modern.weChatAccessUrl = StringsXML::getStringXmlBase().WeChatAccessUrl();
    modern.random32 = pageRandom32;
    NavigationOutcome outcome = decideModernNavigation(modern, policyState);
    // The main frame's load that a frame of another origin started without
    // a user action acts on nothing as it is redirected.
    if (target == NavigationTarget::MainFrame && source.redirect && source.starter == NavigationStarter::Foreign &&
        !source.userGesture && !outcome.effects.empty()) {
        g_message("page: a redirect to %s of a load a frame of %s started runs no effect",
                  logExcerpt(address).c_str(),
                  source.starterOrigin.empty() ? "an unknown origin" : logExcerpt(source.starterOrigin).c_str());
        outcome.effects.clear();
    }
    // Another application's link from a frame that is not the site's goes
    // there only after a user action in that frame.
    if (source.starter == NavigationStarter::Foreign && !source.userGesture) {
        const auto handOff = [](const NavigationEffect& effect) {
            return std::holds_alternative<navigation_effect::OpenWithSystem>(effect) ||
                   std::holds_alternative<navigation_effect::AskToOpenWithSystem>(effect);
        };
        if (std::erase_if(outcome.effects, handOff) > 0) {
            g_message("page: a frame of %s handed %s to another application without a user action: refused",
                      source.starterOrigin.empty() ? "an unknown origin" : logExcerpt(source.starterOrigin).c_str(),
                      logExcerpt(address).c_str());
        }
    }
    // A new window is never the page's own web view: it opens by the
    // new-window effects, or loads in place.
    const bool allowed = outcome.decision == PolicyDecision::Allow && !newWindow;
    decide(allowed);
    if (allowed) noteAllowedNavigation(address, source);
    if (outcome.shareUrlStr) pendingAddresses_.propose(*outcome.shareUrlStr);
    if (target == NavigationTarget::MainFrame && outcome.decision == PolicyDecision::Allow && !outcome.effects.empty()) {
        // The engine names the main frame's redirect before asking about
        // it: the main frame's own load already shows this address.
        if (source.confirmedMainFrameRedirect) {
            for (const NavigationEffect& effect : outcome.effects) runNavigationEffect(effect);
            return;
        }
        if (awaitingMainFrame_.size() == 8) awaitingMainFrame_.erase(awaitingMainFrame_.begin());
        awaitingMainFrame_.push_back({address, std::move(outcome.effects)});
        return;
    }
    if (source.redirect && !outcome.effects.empty()) {
        // A redirect the page refused: its effects are the main frame's only
        // when the main frame's own load stops at this address.
        if (source.confirmedMainFrameRedirect) {
            for (const NavigationEffect& effect : outcome.effects) runNavigationEffect(effect);
        } else if (target == NavigationTarget::MainFrame) {
            std::weak_ptr<HwOnePageViewController> weak = weak_from_this();
            if (awaitingRefusal_.size() == 8) awaitingRefusal_.erase(awaitingRefusal_.begin());
            awaitingRefusal_.push_back({address, [weak, effects = std::move(outcome.effects)] {
                                            if (auto page = weak.lock()) {
                                                for (const NavigationEffect& effect : effects) page->runNavigationEffect(effect);
                                            }
                                        }});
        } else {
            g_message("page: a frame's redirect to %s acts on nothing", logExcerpt(address).c_str());
        }
        return;
    }
    for (const NavigationEffect& effect : outcome.effects) runNavigationEffect(effect);
}

void HwOnePageViewController::handleLegacyNavigation(const std::string& address, bool newWindow,
                                                     const std::function<void(bool use)>& decide,
                                                     const NavigationSource& source) {
    const LegacyNavigationRequest request = LegacyNavigationRequest::fromAddress(address);
    if (request.scheme == "file") {
        g_message("page: local file %s not loaded", logExcerpt(address).c_str());
        decide(false);
        return;
    }
    LegacyPageState state{StringsXML::getStringXmlBase().IsCopy(), std::string(page_hosts::kSecureKeyboardHost)};
    LegacyNavigationDecision legacy = decideLegacyNavigation(request, state);
    if (source.redirect && source.target == NavigationTarget::MainFrame &&
        source.starter == NavigationStarter::Foreign && !source.userGesture) {
        // The main frame's load that a frame of another origin started
        // without a user action: what stays inside a frame is all it does.
        legacy.effects = legacySubFrameEffects(std::move(legacy.effects));
    }
    if (source.redirect) {
        // A server's redirect names no frame and no page asked for it: it
        // never makes a bridge call nor an image preview.
        const auto bridge = [](const LegacyEffect& effect) {
            return std::holds_alternative<legacy_effect::RunBridgeCommand>(effect) ||
                   std::holds_alternative<legacy_effect::ShowImagePreview>(effect);
        };
        if (std::erase_if(legacy.effects, bridge) > 0) {
            g_warning("bridge: a redirect to %s runs no command", logExcerpt(address).c_str());
        }
    }
    // A frame inside the page loads or not, and never acts on the page.
    if (source.target == NavigationTarget::SubFrame) legacy.effects = legacySubFrameEffects(std::move(legacy.effects));
    if (newWindow && legacy.allow) {
        // The legacy engine has no new-window modes: the request loads in the
        // page itself, and that navigation meets these rules, and runs their
        // effects, once.
        decide(false);
        loadAddress(address);
        return;
    }
    // What the engine cannot load itself (mail, phone, text message and other
    // applications' links) goes to the desktop, and the page stays as it was.
    bool handOff = legacy.allow && !request.scheme.empty() && !isSchemeLoadedByEngine(request.scheme);
    if (handOff && source.starter == NavigationStarter::Foreign && !source.userGesture) {
        g_message("page: a frame of %s handed %s to another application without a user action: refused",
                  source.starterOrigin.empty() ? "an unknown origin" : logExcerpt(source.starterOrigin).c_str(),
                  logExcerpt(address).c_str());
        decide(false);
        return;
    }
    const bool allowed = legacy.allow && !handOff;
    decide(allowed);
    if (allowed) noteAllowedNavigation(address, source);
    if (source.redirect && source.target == NavigationTarget::MainFrame && !source.confirmedMainFrameRedirect) {
        if (allowed) {
            // The main frame's own redirect, or a frame's: what stays inside
            // a frame is all it may do until the main frame shows it.
            for (const LegacyEffect& effect : legacySubFrameEffects(std::move(legacy.effects))) runLegacyEffect(effect);
        } else if (!legacy.effects.empty()) {
            std::weak_ptr<HwOnePageViewController> weak = weak_from_this();
            if (awaitingRefusal_.size() == 8) awaitingRefusal_.erase(awaitingRefusal_.begin());
            awaitingRefusal_.push_back({address, [weak, effects = std::move(legacy.effects)] {
                                            if (auto page = weak.lock()) {
                                                for (const LegacyEffect& effect : effects) page->runLegacyEffect(effect);
                                            }
                                        }});
        }
        if (handOff) g_message("page: a redirect to %s is handed to no application", logExcerpt(address).c_str());
        return;
    }
    for (const LegacyEffect& effect : legacy.effects) runLegacyEffect(effect);
    if (handOff) handOffLink(address);
}

void HwOnePageViewController::runLegacyEffect(const LegacyEffect& effect) {
    std::visit(
        [this](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, legacy_effect::EvaluateScript>) {
                evaluateScript(e.script);
            } else if constexpr (std::is_same_v<T, legacy_effect::ClearCustomTitle>) {
                jsCustomTitleStr.clear();
            } else if constexpr (std::is_same_v<T, legacy_effect::UpdateAddresses>) {
                // Only once the main frame shows it: frames inside the page
                // navigate through here too.
                pendingAddresses_.propose(e.address);
            } else if constexpr (std::is_same_v<T, legacy_effect::RunBridgeCommand>) {
                handleLegacyBridgeNavigation(e.call);
            } else if constexpr (std::is_same_v<T, legacy_effect::ShowSecureKeyboard>) {
                showSecureKeyboard(e.address);
            } else if constexpr (std::is_same_v<T, legacy_effect::PopTopPage>) {
                if (CustomNavigationController* nav = navigation()) nav->popViewControllerAnimated(false);
            } else if constexpr (std::is_same_v<T, legacy_effect::StopLoading>) {
                stopLoading();
            } else if constexpr (std::is_same_v<T, legacy_effect::OpenStoreSheet>) {
                openStoreSheet(e.itemId);
            } else if constexpr (std::is_same_v<T, legacy_effect::OpenLinkParameterPage>) {
                openParameterPage(e.parameters);
            } else if constexpr (std::is_same_v<T, legacy_effect::ShowImagePreview>) {
                images().picShow(e.imageList, e.currentImage);
            } else {
                g_message("page: %s not available on this system", typeid(T).name());
            }
        },
        effect);
}

void HwOnePageViewController::runNavigationEffect(const NavigationEffect& effect) {
    namespace fx = navigation_effect;
    std::visit(
        [this](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, fx::OpenWithSystem>) {
                openWithSystem(e.address);
            } else if constexpr (std::is_same_v<T, fx::AskToOpenWithSystem>) {
                handOffLink(e.address);
            } else if constexpr (std::is_same_v<T, fx::LoadInPlace>) {
                loadAddress(e.address);
            } else if constexpr (std::is_same_v<T, fx::OpenNewWindow>) {
                openNewWindow(e.mode, e.address);
            } else if constexpr (std::is_same_v<T, fx::StopLoading>) {
                stopLoading();
            } else if constexpr (std::is_same_v<T, fx::OpenParameterPage>) {
                openParameterPage(e.page);
            } else if constexpr (std::is_same_v<T, fx::RequestWeChatLogin>) {
                payment().sendAuthRequest(e.arguments);
            } else if constexpr (std::is_same_v<T, fx::StartWeChatPay>) {
                payment().sendPay_demo(e.arguments);
            } else if constexpr (std::is_same_v<T, fx::LoadInHiddenView>) {
                // A phone link inside a web address: a hidden web view of its
                // own loads it, and hands what it leads to to the desktop.
                handOffAddress(e.address, this);
            } else if constexpr (std::is_same_v<T, fx::ShowSecureKeyboard>) {
                showSecureKeyboard(e.address);
            } else if constexpr (std::is_same_v<T, fx::OpenStoreSheet>) {
                openStoreSheet(e.itemIdentifier);
            } else {
                g_message("page: %s not available on this system", logExcerpt(describeNavigationEffect(e)).c_str());
            }
        },
        effect);
}

void HwOnePageViewController::showSecureKeyboard(const std::string& address) {
    sdk::SecureKeyboardSdk& keyboard = *sdk::sdks().secureKeyboard;
    keyboard.showKeyboardForRequest(address);
    keyboard.setWebView(webView());
    if (!pageOverlay_) return;
    // One more recogniser at each request, as the keyboard asks; it watches
    // taps without taking them from the page.
    GtkGesture* tap = gtk_gesture_click_new();
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(tap), GTK_PHASE_CAPTURE);
    using Weak = std::weak_ptr<HwOnePageViewController>;
    g_signal_connect_data(tap, "pressed", G_CALLBACK(+[](GtkGestureClick*, int, double, double, gpointer data) {
                              if (auto page = static_cast<Weak*>(data)->lock()) page->handleSingleTap();
                          }),
                          new Weak(weak_from_this()), [](gpointer data, GClosure*) { delete static_cast<Weak*>(data); },
                          GConnectFlags(0));
    gtk_widget_add_controller(pageOverlay_, GTK_EVENT_CONTROLLER(tap));
    ++singleTapRecognizers_;
}

void HwOnePageViewController::handleSingleTap() { sdk::sdks().secureKeyboard->hideKeyboard(); }

void HwOnePageViewController::openStoreSheet(const std::string& itemIdentifier) {
    std::weak_ptr<HwOnePageViewController> weak = weak_from_this();
    sdk::sdks().storeSheet->presentProduct(itemIdentifier, [weak] {
        if (auto page = weak.lock()) page->productViewControllerDidFinish();
    });
}

void HwOnePageViewController::productViewControllerDidFinish() { sdk::sdks().storeSheet->dismiss(); }

void HwOnePageViewController::confirmShownAddress() {
    if (pendingAddresses_.empty() || !webViewWidget_) return;
    const char* uri = webkit_web_view_get_uri(webViewWidget_);
    if (!uri || !pendingAddresses_.confirm(uri)) return;
    shareUrlStr = uri;
    if (engine_ == WebEngine::Legacy) currentUrlStr = uri;
}

void HwOnePageViewController::decideResponse(WebKitResponsePolicyDecision* decision) {
    if (webkit_response_policy_decision_is_main_frame_main_resource(decision)) {
        WebKitURIResponse* mainResponse = webkit_response_policy_decision_get_response(decision);
        const char* mainUri = mainResponse ? webkit_uri_response_get_uri(mainResponse) : nullptr;
        const std::string answered = mainUri ? mainUri : "";
        frameTrust_.mainFrameLoads(addressOrigin(answered));
        // A frame of another origin taking the whole page over without a
        // user action: the page stays as it was.
        const std::size_t key = std::hash<std::string>{}(answered);
        auto takeOver = std::find_if(ungesturedForeignLoads_.begin(), ungesturedForeignLoads_.end(),
                                     [key](const auto& entry) { return entry.first == key; });
        if (takeOver != ungesturedForeignLoads_.end()) {
            g_warning("page: a frame of %s would load %s in place of the page without a user action: refused",
                      takeOver->second.empty() ? "an unknown origin" : takeOver->second.c_str(),
                      logExcerpt(answered).c_str());
            ungesturedForeignLoads_.erase(takeOver);
            webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
            return;
        }
    }
    // The legacy engine has no response rule: what its navigation rule let
    // through loads, and its addresses and copy protection come from that
    // rule alone.
    if (engine_ == WebEngine::Legacy) {
        webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
        return;
    }
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    const char* uri = response ? webkit_uri_response_get_uri(response) : nullptr;
    ModernResponseRequest request;
    request.address = uri ? uri : "";
    request.isMainFrameMainResource = webkit_response_policy_decision_is_main_frame_main_resource(decision);
    request.isCopy = StringsXML::getStringXmlBase().IsCopy();
    ResponseOutcome outcome = decideModernResponse(request);
    if (outcome.runCopyProtection) {
        for (std::string_view script : kCopyProtectionScripts) evaluateScript(std::string(script));
    }
    if (outcome.currentAndShareAddress) {
        currentUrlStr = *outcome.currentAndShareAddress;
        shareUrlStr = *outcome.currentAndShareAddress;
    }
    if (outcome.decision == PolicyDecision::Allow) webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
    else webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
}

void HwOnePageViewController::runEffectsAwaitingMainFrame() {
    if (awaitingMainFrame_.empty() || !webViewWidget_) return;
    const char* uri = webkit_web_view_get_uri(webViewWidget_);
    auto shown = std::find_if(awaitingMainFrame_.begin(), awaitingMainFrame_.end(),
                              [uri](const AwaitedEffects& entry) { return uri && entry.address == uri; });
    if (shown == awaitingMainFrame_.end()) return;
    // The others were frames inside the page, or navigations given up.
    std::vector<NavigationEffect> effects = std::move(shown->effects);
    awaitingMainFrame_.clear();
    for (const NavigationEffect& effect : effects) runNavigationEffect(effect);
}

// ---- New pages ---------------------------------------------------------------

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
