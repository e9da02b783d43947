// The page's web view: its creation, the navigation and response policies
// wired to WebKit's decide-policy, the load cycle, progress and title (the
// script alert/confirm panels are in page_script_panels.cpp).
#include "pages/hw_one_page_view_controller.h"
#include "pages/images/page_images.h"

#include "app/app_delegate.h"
#include "components/loading_views.h"
#include "frame/navigation_controller.h"
#include "pages/hand_off.h"
#include "pages/legacy_policy.h"
#include "pages/page_downloads.h"
#include "pages/page_web_view.h"
#include "pages/payment/page_payment.h"
#include "platform/localized_strings.h"
#include "platform/log_excerpt.h"
#include "platform/sdk/sdks.h"
#include "platform/system_opener.h"
#include "platform/text_values.h"
#include "platform/user_defaults.h"
#include "platform/velmora_hosts.h"
#include "platform/widget_style.h"

#include <algorithm>
#include <random>

namespace velmora {

namespace {

std::uint32_t random32() {
    static std::mt19937 engine{std::random_device{}()};
    return static_cast<std::uint32_t>(engine());
}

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

// The host part of a base such as "http://host:port".
std::string hostOfBase(const std::string& base) {
    std::string_view b = base;
    if (auto p = b.find("://"); p != std::string_view::npos) b.remove_prefix(p + 3);
    if (auto p = b.find('/'); p != std::string_view::npos) b = b.substr(0, p);
    return std::string(b);
}

}  // namespace

// ---- Web view --------------------------------------------------------------

void HwOnePageViewController::createWebView() {
    webViewWidget_ = makePageWebView(engine_, AppDelegate::shared().wkPool());
    g_object_ref_sink(webViewWidget_);
}

struct PageSignals {
    using Weak = std::weak_ptr<HwOnePageViewController>;

    static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
        if (auto page = static_cast<Weak*>(data)->lock()) return page->decidePolicy(decision, type);
        return FALSE;
    }
    static void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        if (auto page = static_cast<Weak*>(data)->lock()) page->onLoadChanged(event);
    }
    static gboolean loadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
        if (auto page = static_cast<Weak*>(data)->lock()) page->onLoadFailed(uri, error);
        // Our own cover shows the failure; no WebKit error page.
        return TRUE;
    }
    static void webProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
        if (auto page = static_cast<Weak*>(data)->lock()) page->onWebProcessTerminated(reason);
    }
    static void progress(GObject*, GParamSpec*, gpointer data) {
        if (auto page = static_cast<Weak*>(data)->lock()) page->onProgress();
    }
    static void title(GObject*, GParamSpec*, gpointer data) {
        if (auto page = static_cast<Weak*>(data)->lock()) page->onTitleChanged();
    }
    static gboolean scriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
        if (auto page = static_cast<Weak*>(data)->lock()) return page->onScriptDialog(dialog);
        return FALSE;
    }
    static GtkWidget* create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
        // A page script's window.open() arrives only here. It meets the same
        // rules as a link that asks for a new window, which open it as a page
        // of our own or load it in this one: never a web view of WebKit's.
        if (auto page = static_cast<Weak*>(data)->lock()) page->handleNavigationAction(action, true, [](bool) {});
        return nullptr;
    }
    static void uriChanged(GObject*, GParamSpec*, gpointer data) {
        if (auto page = static_cast<Weak*>(data)->lock()) {
            page->confirmShownAddress();
            page->runEffectsAwaitingMainFrame();
        }
    }
    static gboolean enterFullscreen(WebKitWebView*, gpointer) {
        // A page video going full screen may rotate.
        AppDelegate::shared().isFull = true;
        return FALSE;
    }
    static gboolean extensionMessage(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
        if (auto page = static_cast<Weak*>(data)->lock()) return page->onExtensionMessage(message);
        return FALSE;
    }
    static void freeWeak(gpointer data, GClosure*) { delete static_cast<Weak*>(data); }
};

void HwOnePageViewController::connectWebViewSignals() {
    auto connect = [this](gpointer instance, const char* signal, GCallback callback) {
        return g_signal_connect_data(instance, signal, callback, new PageSignals::Weak(weak_from_this()),
                                     PageSignals::freeWeak, GConnectFlags(0));
    };
    webViewHandlers_.push_back(connect(webViewWidget_, "decide-policy", G_CALLBACK(PageSignals::decidePolicy)));
    webViewHandlers_.push_back(connect(webViewWidget_, "load-changed", G_CALLBACK(PageSignals::loadChanged)));
    webViewHandlers_.push_back(connect(webViewWidget_, "load-failed", G_CALLBACK(PageSignals::loadFailed)));
    webViewHandlers_.push_back(
        connect(webViewWidget_, "web-process-terminated", G_CALLBACK(PageSignals::webProcessTerminated)));
    webViewHandlers_.push_back(
        connect(webViewWidget_, "notify::estimated-load-progress", G_CALLBACK(PageSignals::progress)));
    webViewHandlers_.push_back(connect(webViewWidget_, "notify::title", G_CALLBACK(PageSignals::title)));
    webViewHandlers_.push_back(connect(webViewWidget_, "notify::uri", G_CALLBACK(PageSignals::uriChanged)));
    webViewHandlers_.push_back(connect(webViewWidget_, "script-dialog", G_CALLBACK(PageSignals::scriptDialog)));
    webViewHandlers_.push_back(connect(webViewWidget_, "create", G_CALLBACK(PageSignals::create)));
    webViewHandlers_.push_back(connect(webViewWidget_, "enter-fullscreen", G_CALLBACK(PageSignals::enterFullscreen)));

    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(webViewWidget_);
    contentHandlers_.push_back(g_signal_connect_data(
        content, "script-message-received::" VELMORA_SCROLL_HANDLER,
        G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, gpointer data) {
            if (!jsc_value_is_array(value)) return;
            auto number = [value](unsigned index) {
                JSCValue* item = jsc_value_object_get_property_at_index(value, index);
                const double n = item && jsc_value_is_number(item) ? jsc_value_to_double(item) : 0;
                if (item) g_object_unref(item);
                return n;
            };
            JSCValue* flag = jsc_value_object_get_property_at_index(value, 2);
            const bool windowScrolled = flag && jsc_value_to_boolean(flag);
            if (flag) g_object_unref(flag);
            if (auto page = static_cast<PageSignals::Weak*>(data)->lock()) {
                page->scrollReported(number(0), number(1), windowScrolled);
            }
        }),
        new PageSignals::Weak(weak_from_this()), PageSignals::freeWeak, GConnectFlags(0)));
    // User input that reaches the page: a page opens at most one new page
    // per user action.
    if (!g_object_get_data(G_OBJECT(webViewWidget_), "velmora-user-actions")) {
        GtkEventController* input = gtk_event_controller_legacy_new();
        gtk_event_controller_set_propagation_phase(input, GTK_PHASE_CAPTURE);
        g_signal_connect_data(input, "event", G_CALLBACK(+[](GtkEventControllerLegacy*, GdkEvent* event, gpointer data) -> gboolean {
                                  const GdkEventType type = gdk_event_get_event_type(event);
                                  if (type == GDK_BUTTON_PRESS || type == GDK_TOUCH_BEGIN || type == GDK_KEY_PRESS) {
                                      if (auto page = static_cast<PageSignals::Weak*>(data)->lock()) ++page->userActions_;
                                  }
                                  return FALSE;
                              }),
                              new PageSignals::Weak(weak_from_this()), PageSignals::freeWeak, GConnectFlags(0));
        gtk_widget_add_controller(GTK_WIDGET(webViewWidget_), input);
        g_object_set_data(G_OBJECT(webViewWidget_), "velmora-user-actions", input);
    }
    // Bridge calls (stamped with their frame) and reports on the page's
    // frames come from the web-process extension.
    webViewHandlers_.push_back(
        connect(webViewWidget_, "user-message-received", G_CALLBACK(PageSignals::extensionMessage)));
}

void HwOnePageViewController::disconnectWebViewSignals() {
    if (!webViewWidget_) return;
    for (gulong id : webViewHandlers_) g_signal_handler_disconnect(webViewWidget_, id);
    webViewHandlers_.clear();
    if (WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(webViewWidget_)) {
        for (gulong id : contentHandlers_) g_signal_handler_disconnect(content, id);
    }
    contentHandlers_.clear();
}

void HwOnePageViewController::loadAddress(const std::string& address) {
    if (!webViewWidget_ || address.empty()) return;
    // A load of ours is not checked by WebKit against the page's origin: a
    // page never gets local files, data or script addresses through it.
    // Other applications' links go on to the policy and its hand-off rule.
    if (isNeverLoadedForPage(address)) {
        g_message("page: \"%s\" is not loaded for a page (web addresses only)", logExcerpt(address).c_str());
        return;
    }
    if (appLoads_.size() == 8) appLoads_.erase(appLoads_.begin());
    appLoads_.push_back(address);
    webkit_web_view_load_uri(webViewWidget_, address.c_str());
}

bool HwOnePageViewController::onExtensionMessage(WebKitUserMessage* message) {
    const char* name = webkit_user_message_get_name(message);
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (!name || !parameters) return FALSE;
    if (std::string_view(name) == "velmora.frames" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sas)"))) {
        std::vector<std::string> origins;
        GVariantIter* iter = nullptr;
        const char* origin = nullptr;
        const char* mainAddress = nullptr;
        g_variant_get(parameters, "(&sas)", &mainAddress, &iter);
        while (g_variant_iter_next(iter, "&s", &origin)) origins.emplace_back(origin);
        g_variant_iter_free(iter);
        frameTrust_.setMainFrameAddress(mainAddress);
        frameTrust_.setOtherFrameOrigins(std::move(origins));
        return TRUE;
    }
    if (std::string_view(name) != "velmora.bridge" || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(svbss)"))) {
        return FALSE;
    }
    // The legacy engine's pages have no script-message bridge.
    if (engine_ != WebEngine::Modern) return TRUE;
    const char* handler = nullptr;
    GVariant* body = nullptr;
    gboolean isMain = FALSE;
    const char* origin = nullptr;
    const char* mainOrigin = nullptr;
    g_variant_get(parameters, "(&svb&s&s)", &handler, &body, &isMain, &origin, &mainOrigin);
    FrameStamp frame{isMain != FALSE, origin, mainOrigin};
    ScriptMessageBody value = OtherMessageBody{};
    if (g_variant_is_of_type(body, G_VARIANT_TYPE_STRING)) value = std::string(g_variant_get_string(body, nullptr));
    else if (g_variant_is_of_type(body, G_VARIANT_TYPE_DOUBLE)) value = g_variant_get_double(body);
    else if (g_variant_is_of_type(body, G_VARIANT_TYPE_BOOLEAN)) value = static_cast<bool>(g_variant_get_boolean(body));
    g_variant_unref(body);
    if (!isScriptMessageHandlerName(handler)) return TRUE;
    if (!frameMayCallHandler(frame, handler)) {
        if (frameTrust_.firstRefusalFor(frame.origin)) {
            g_warning("bridge: a frame of %s is not the site's (%s): its calls run nothing",
                      logExcerpt(frame.origin).c_str(),
                      frame.mainFrameOrigin.empty() ? "another origin" : logExcerpt(frame.mainFrameOrigin).c_str());
        }
        return TRUE;
    }
    // The bridge answers only a page that shows the site. A frame that may
    // not read the main frame's origin (the image-click post of another
    // origin's frame) is on the page the main frame committed.
    std::string pageOrigin = mainFrameOriginOf(frame);
    if (pageOrigin.empty() && !frame.isMainFrame) pageOrigin = addressOrigin(mainLoad_.committedAddress());
    if (!mainFrameIsSite(pageOrigin, handler)) return TRUE;
    handleBridgeCall(handler, value);
    return TRUE;
}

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

const SiteOrigins& HwOnePageViewController::siteOrigins() {
    if (!siteOrigins_) siteOrigins_ = siteOriginsOfBundle();
    return *siteOrigins_;
}

bool HwOnePageViewController::mainFrameIsSite(const std::string& mainOrigin, std::string_view call) {
    if (pageHasBridge(siteOrigins(), mainOrigin)) return true;
    const std::string shown = mainOrigin.empty() ? std::string("an unknown origin") : mainOrigin;
    if (frameTrust_.firstRefusalFor("main:" + shown)) {
        g_warning("bridge: the page shows %s, which is not the site's: its calls run nothing (%s)",
                  logExcerpt(shown).c_str(), logExcerpt(call).c_str());
    }
    return false;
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
    modern.random32 = random32;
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
                // A "zqbridge:" navigation names no frame: it is the site's
                // only while no frame of another origin is on the page, or on
                // its way in, and the main frame shows the site.
                if (frameTrust_.onlySiteFrames()) {
                    if (mainFrameIsSite(addressOrigin(frameTrust_.mainFrameAddress()), e.call.name)) {
                        handleLegacyBridgeCall(e.call);
                    }
                } else if (!frameTrust_.known()) {
                    if (frameTrust_.firstRefusalFor("")) {
                        g_warning("bridge: no word from the web process extension on this page: %s runs nothing",
                                  logExcerpt(e.call.name).c_str());
                    }
                } else {
                    for (const std::string& origin : frameTrust_.otherFrameOrigins()) {
                        if (frameTrust_.firstRefusalFor(origin)) {
                            g_warning("bridge: a frame of %s is on the page and a zqbridge call names no frame: "
                                      "%s runs nothing", logExcerpt(origin).c_str(), logExcerpt(e.call.name).c_str());
                        }
                    }
                    for (const std::string& origin : frameTrust_.loadingOrigins()) {
                        if (frameTrust_.firstRefusalFor("loading:" + origin)) {
                            g_warning("bridge: a frame from %s is still loading into the page and a zqbridge call "
                                      "names no frame: %s runs nothing", logExcerpt(origin).c_str(), logExcerpt(e.call.name).c_str());
                        }
                    }
                }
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
    g_signal_connect_data(tap, "pressed", G_CALLBACK(+[](GtkGestureClick*, int, double, double, gpointer data) {
                              if (auto page = static_cast<PageSignals::Weak*>(data)->lock()) page->handleSingleTap();
                          }),
                          new PageSignals::Weak(weak_from_this()), PageSignals::freeWeak, GConnectFlags(0));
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

// ---- Load cycle ------------------------------------------------------------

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

LoadConfig HwOnePageViewController::loadConfig(const StringsXmlBase& fresh) const {
    return LoadConfig{ssBase_.RemindState(), fresh.isUnicom(), fresh.IsCopy(), fresh.WeChatJsPath()};
}

void HwOnePageViewController::onLoadChanged(WebKitLoadEvent event) {
    // A load the app started shows its address before the policy names it.
    confirmShownAddress();
    switch (event) {
    case WEBKIT_LOAD_STARTED: {
        dropAwaitedRefusals();
        mainLoad_.started();
        // The main frame's load starts from the navigation last decided.
        mainLoadBySite_ = lastNavigationBySite_;
        loadFilter_.started();
        if (engine_ == WebEngine::Legacy && indicator_) indicator_->legacyLoadStarted();
        StringsXmlBase fresh = StringsXML::getStringXmlBase();
        runLoadSteps(loadStartSteps(engine_, loadConfig(fresh)), fresh);
        break;
    }
    case WEBKIT_LOAD_REDIRECTED: {
        const char* redirected = webViewWidget_ ? webkit_web_view_get_uri(webViewWidget_) : nullptr;
        frameTrust_.mainFrameLoads(addressOrigin(redirected ? redirected : ""));
        break;
    }
    case WEBKIT_LOAD_COMMITTED: {
        // The old document and its frames are gone; the site is read again
        // for the new one.
        const char* committed = webViewWidget_ ? webkit_web_view_get_uri(webViewWidget_) : nullptr;
        mainLoad_.committed(committed ? committed : "");
        frameTrust_.mainFrameLoads(addressOrigin(mainLoad_.committedAddress()));
        awaitingRefusal_.clear();
        ungesturedForeignLoads_.clear();
        frameTrust_.frameLoadsSettled();
        siteOrigins_.reset();
        loadFilter_.committed();
        // A new document starts at its top until it reports otherwise.
        if (refreshContainer_) refreshContainer_->setPageAtTop(true);
        break;
    }
    case WEBKIT_LOAD_FINISHED:
        // What still waits was a frame's, or a navigation given up; every
        // frame of the page has loaded or failed.
        mainLoad_.ended();
        awaitingMainFrame_.clear();
        dropAwaitedRefusals();
        frameTrust_.frameLoadsSettled();
        if (!loadFilter_.finished()) break;
        if (indicator_) indicator_->loadFinished();
        webViewDidFinishLoad();
        break;
    default:
        break;
    }
}

void HwOnePageViewController::webViewDidFinishLoad() {
    StringsXmlBase fresh = StringsXML::getStringXmlBase();
    runLoadSteps(loadFinishSteps(engine_, loadConfig(fresh)), fresh);
}

void HwOnePageViewController::onLoadFailed(const char* uri, GError* error) {
    // The main frame's load stopped at a redirect the page refused: that
    // redirect was its own, and its effects run now.
    if (mainLoad_.underWay() && uri) {
        auto refused = std::find_if(awaitingRefusal_.begin(), awaitingRefusal_.end(),
                                    [uri](const AwaitedRefusal& awaited) { return awaited.address == uri; });
        if (refused != awaitingRefusal_.end()) {
            std::function<void()> run = std::move(refused->run);
            awaitingRefusal_.erase(refused);
            dropAwaitedRefusals();
            run();
        }
    }
    mainLoad_.ended();
    LoadFailureStage stage = loadFilter_.failed();
    g_message("%s. Error %s", stage == LoadFailureStage::Provisional ? "didFailProvisionalNavigation" : "didFailNavigation",
              error ? logExcerpt(error->message).c_str() : "unknown");
    LoadErrorKind kind = error ? loadErrorKind(g_quark_to_string(error->domain), error->code) : LoadErrorKind::Other;
    bool unsupported = kind == LoadErrorKind::UnsupportedScheme;
    if (indicator_ && !(engine_ == WebEngine::Modern && (unsupported || stage == LoadFailureStage::AfterCommit))) {
        indicator_->loadFailed();
    }
    runLoadSteps(loadFailureSteps(engine_, stage, kind), StringsXML::getStringXmlBase());
}

void HwOnePageViewController::onWebProcessTerminated(WebKitWebProcessTerminationReason reason) {
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                  ? "it crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it exceeded its memory limit"
                                                                            : "it was ended";
    const char* uri = webViewWidget_ ? webkit_web_view_get_uri(webViewWidget_) : nullptr;
    g_message("page: the web process of %s is gone (%s): showing the reload cover",
              logExcerpt(uri && *uri ? std::string(uri) : currentUrlStr).c_str(), why);
    // The page shows nothing any more, and whatever was loading has stopped:
    // as after a load that failed before showing anything. A tap on the cover
    // reloads the page's address in a new web process.
    loadFilter_ = LoadSignalFilter{};
    if (indicator_) indicator_->loadFailed();
    runLoadSteps(loadFailureSteps(engine_, LoadFailureStage::Provisional, LoadErrorKind::Other),
                 StringsXML::getStringXmlBase());
}

void HwOnePageViewController::runLoadSteps(const std::vector<LoadStep>& steps, const StringsXmlBase& fresh) {
    for (LoadStep step : steps) {
        switch (step) {
        case LoadStep::SetShowBackMenu: isShowBackMenu = true; break;
        case LoadStep::UpdateLoadingStatus: updateLoadingStatus(); break;
        case LoadStep::HideReloadCover: setReloadCoverShown(false); break;
        case LoadStep::ShowReloadCover: setReloadCoverShown(true); break;
        case LoadStep::StopTimeOutTimer: if (indicator_) indicator_->stopReminder(); break;
        case LoadStep::StartReminderTimer: if (indicator_) indicator_->startReminder(); break;
        case LoadStep::HideClock: hideVqkClock(); break;
        case LoadStep::ReloadPreviousPage:
        case LoadStep::ReloadNextPage: {
            std::string_view key = step == LoadStep::ReloadPreviousPage ? kIsReloadPreviousPageKey : kIsReloadNextPageKey;
            UserDefaults& defaults = UserDefaults::standard();
            ReloadInstruction instruction =
                reloadInstructionFor(key, defaults.stringForKey(std::string(key)), engine_);
            if (instruction.removal == ReloadKeyRemoval::RemoveNow) defaults.removeObject(instruction.key);
            if (instruction.action == ReloadInstructionAction::Reload) {
                reloadOrStop();
            } else if (instruction.action == ReloadInstructionAction::RunScript) {
                if (instruction.removal == ReloadKeyRemoval::RemoveIfScriptSucceeds) {
                    evaluateScriptThen(instruction.script, [instruction](HwOnePageViewController&, bool ok, const std::string&) {
                        if (ok) confirmReloadScript(UserDefaults::standard(), instruction);
                    });
                } else {
                    evaluateScript(instruction.script);
                }
            }
            break;
        }
        case LoadStep::RemoveUnicomWo:
            if (textIs(fresh.isUnicom(), "1")) evaluateScript(std::string(kRemoveCarrierToolbarScript));
            break;
        case LoadStep::UpdateShareModel:
            if (engine_ == WebEngine::Modern) {
                const char* uri = webViewWidget_ ? webkit_web_view_get_uri(webViewWidget_) : nullptr;
                updateShareModel(shareAfterModernFinish(uri ? uri : ""));
            } else {
                std::string share = shareUrlStr;
                evaluateScriptThen(std::string(kDocumentTitleScript), [share](HwOnePageViewController& page, bool ok, const std::string& title) {
                    page.updateShareModel(shareAfterLegacyFinish(ok ? title : "", localizedString("shareEnterContent"), share));
                });
            }
            break;
        case LoadStep::InjectPageScripts:
            for (const std::string& script :
                 pageScriptInjections(hostOfBase(hosts::scriptBase()), random32(), fresh.WeChatJsPath())) {
                evaluateScript(script);
            }
            break;
        case LoadStep::RerunWxConfig:
            evaluateScriptThen(std::string(kDocumentMarkupScript), [](HwOnePageViewController& page, bool ok, const std::string& markup) {
                if (!ok) return;
                for (const std::string& script : wxConfigInjections(markup)) page.evaluateScript(script);
            });
            break;
        case LoadStep::CopyProtection:
            if (textIs(fresh.IsCopy(), "0")) {
                for (std::string_view script : kCopyProtectionScripts) evaluateScript(std::string(script));
            }
            break;
        case LoadStep::SetFailLoadFlag: policyState.isWkWebViewFailLoad = true; break;
        }
    }
}

void HwOnePageViewController::updateShareModel(const SharePatch& patch) {
    ShareModel& model = AppDelegate::shared().sModel;
    if (patch.sTitle) model.sTitle = *patch.sTitle;
    if (patch.sContent) model.sContent = *patch.sContent;
    if (patch.sUrl) model.sUrl = *patch.sUrl;
}

void HwOnePageViewController::onProgress() {
    if (!webViewWidget_) return;
    double progress = webkit_web_view_get_estimated_load_progress(webViewWidget_);
    if (indicator_) {
        if (engine_ == WebEngine::Modern) {
            indicator_->modernProgress(progress, policyState.isWkWebViewBackForward, policyState.isWkWebViewFailLoad);
        } else {
            indicator_->legacyProgress(static_cast<float>(progress));
        }
    }
    if (engine_ == WebEngine::Modern && progress >= 1.0) {
        updateLoadingStatus();
        const char* title = webkit_web_view_get_title(webViewWidget_);
        updateShareModel(shareAfterTitleChange(title ? title : "", shareUrlStr));
    }
}

void HwOnePageViewController::onTitleChanged() {
    if (!webViewWidget_ || engine_ != WebEngine::Modern) return;
    const char* title = webkit_web_view_get_title(webViewWidget_);
    jsCustomTitleStr = title ? title : "";
    updateShareModel(shareAfterTitleChange(jsCustomTitleStr, shareUrlStr));
    g_debug("-----%s", logExcerpt(AppDelegate::shared().sModel.sTitle).c_str());
}

void HwOnePageViewController::reloadOrStop() {
    if (!webViewWidget_) return;
    const char* uri = webkit_web_view_get_uri(webViewWidget_);
    switch (reloadOrStopAction(uri ? uri : "", webkit_web_view_is_loading(webViewWidget_), currentUrlStr)) {
    case ReloadOrStopAction::Nothing: break;
    case ReloadOrStopAction::Reload: webkit_web_view_reload(webViewWidget_); break;
    case ReloadOrStopAction::LoadCurrentUrl: loadAddress(currentUrlStr); break;
    }
}

void HwOnePageViewController::stopLoading() {
    if (webViewWidget_) webkit_web_view_stop_loading(webViewWidget_);
}

void HwOnePageViewController::reloadPage() {
    if (!webViewWidget_) return;
    const char* uri = webkit_web_view_get_uri(webViewWidget_);
    if (uri && *uri) webkit_web_view_reload(webViewWidget_);
    else loadAddress(currentUrlStr);
}

void HwOnePageViewController::showVqkClock() {
    if (indicator_) indicator_->showVqkClock();
}

void HwOnePageViewController::hideVqkClock() {
    if (indicator_) indicator_->hideVqkClock();
}

void HwOnePageViewController::setReloadCoverShown(bool shown) {
    if (reloadControl_) gtk_widget_set_visible(reloadControl_, shown);
}

bool HwOnePageViewController::reloadCoverShown() const {
    return reloadControl_ && gtk_widget_get_visible(reloadControl_);
}

// ---- Scripts ----------------------------------------------------------------

void HwOnePageViewController::evaluateScript(std::string_view script) {
    evaluateScriptText(webViewWidget_, script, nullptr, nullptr);
}

void HwOnePageViewController::evaluateScriptThen(
    std::string_view script, std::function<void(HwOnePageViewController&, bool ok, const std::string& value)> done) {
    std::weak_ptr<HwOnePageViewController> weak = weak_from_this();
    evaluateScriptText(webViewWidget_, script, nullptr, [weak, done = std::move(done)](bool ok, const std::string& text) {
        if (!done) return;
        if (auto page = weak.lock()) done(*page, ok, text);
    });
}

}  // namespace velmora
