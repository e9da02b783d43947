/*
 * Hands addresses the page cannot load to other applications, asking first unless the system takes
 * the scheme directly. Web addresses are followed in one hidden legacy web view per page until
 * that view meets such an address. handOffLink decides per scheme and keeps at most one question
 * open through a weak pointer. handOffAddress sends non-web addresses to handOffLink and creates
 * or reuses a HiddenLoad for web ones. Each HiddenLoad owns itself and is deleted by its time
 * limit or an idle finish, and a counter tracks how many are alive.
 */
#include "pages/hand_off.h"

#include "app/app_delegate.h"
#include "components/choice_alert.h"
#include "pages/navigation_policy.h"
#include "pages/page_web_view.h"
#include "platform/localized_strings.h"
#include "platform/log_excerpt.h"
#include "platform/system_opener.h"

#include <webkit/webkit.h>

#include <map>

namespace velmora {

namespace {

// How much of an address the question shows.
constexpr glong kQuestionAddressCharacters = 200;

int& inFlight() {
    // Raised when a HiddenLoad is created and lowered in its destructor, so it counts live hidden
    // loads.
    static int count = 0;
    return count;
}

bool isWebScheme(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

std::weak_ptr<ChoiceAlert>& question() {
    // Weak, so a closed and released question does not linger; openHandOffQuestion also checks
    // that it is still shown.
    static std::weak_ptr<ChoiceAlert> open;
    return open;
}

// "Open this link in <application>?" from the strings table; the name goes in
// place of the text's "%s" (never used as a format).
std::string questionTitle(const std::string& application) {
    std::string text = localizedString("openLinkInApplication");
    // Only the first "%s" is replaced; a text without one shows no name.
    if (const std::size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, application);
    return text;
}

// The address as the question shows it: valid UTF-8, cut when long.
std::string shownAddress(const std::string& address) {
    gchar* valid = g_utf8_make_valid(address.c_str(), static_cast<gssize>(address.size()));
    std::string text = valid;
    // Lengths are in characters: a 250-character address shows its first 200 characters and an
    // ellipsis.
    if (g_utf8_strlen(valid, -1) > kQuestionAddressCharacters) {
        gchar* cut = g_utf8_substring(valid, 0, kQuestionAddressCharacters);
        text = std::string(cut) + "…";
        g_free(cut);
    }
    g_free(valid);
    return text;
}

struct HiddenLoad;

// The hidden view of each page.
std::map<const void*, HiddenLoad*>& hiddenLoads() {
    // Keyed by the page pointer, which is only compared here and never dereferenced.
    static std::map<const void*, HiddenLoad*> loads;
    return loads;
}

// One hidden load; owns its web view and itself.
struct HiddenLoad {
    const void* page = nullptr;
    WebKitWebView* view = nullptr;
    guint timeout = 0;
    guint finishIdle = 0;

    ~HiddenLoad() {
        if (timeout) g_source_remove(timeout);
        if (finishIdle) g_source_remove(finishIdle);
        if (view) {
            // Handlers are disconnected before stopping, so signals the stop raises never reach a
            // load being freed.
            g_signal_handlers_disconnect_by_data(view, this);
            webkit_web_view_stop_loading(view);
            g_object_unref(view);
        }
        // The entry is erased only if it still names this load.
        if (auto it = hiddenLoads().find(page); it != hiddenLoads().end() && it->second == this) hiddenLoads().erase(it);
        --inFlight();
    }

    // (Re)starts the time limit of the view's current address.
    void restartTimeout() {
        if (timeout) g_source_remove(timeout);
        timeout = g_timeout_add_seconds(
            kHandOffSeconds,
            [](gpointer data) -> gboolean {
                auto* l = static_cast<HiddenLoad*>(data);
                // Zeroed first, so the destructor does not remove the source that is running.
                l->timeout = 0;
                delete l;
                return G_SOURCE_REMOVE;
            },
            this);
    }

    // Ends on a later loop turn, outside the web view's signal.
    void finish() {
        // Repeated calls share the one pending idle source.
        if (finishIdle) return;
        finishIdle = g_idle_add(
            [](gpointer data) -> gboolean {
                auto* load = static_cast<HiddenLoad*>(data);
                load->finishIdle = 0;
                delete load;
                return G_SOURCE_REMOVE;
            },
            this);
    }

    static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
        // Other decisions, such as responses, get WebKit's default handling.
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
            return FALSE;
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        const std::string address = uri ? uri : "";
        const std::string scheme = addressScheme(address);
        // Web navigations inside the hidden view proceed; a web address asking for a new window is
        // ignored without a hand-off.
        if (isWebScheme(scheme) && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        webkit_policy_decision_ignore(decision);
        // For a non-web address, Refused, Dropped or NotALink leave the view running until its
        // timer or a failure ends it.
        if (!isWebScheme(scheme)) {
            const LinkHandOff outcome = handOffLink(address);
            // Handed over, or the user decides: this view is done.
            if (outcome == LinkHandOff::Opened || outcome == LinkHandOff::Asking) {
                static_cast<HiddenLoad*>(data)->finish();
            }
        }
        return TRUE;
    }
};

}  // namespace

int handOffLoadsInFlight() { return inFlight(); }

std::shared_ptr<ChoiceAlert> openHandOffQuestion() {
    std::shared_ptr<ChoiceAlert> alert = question().lock();
    // A question dismissed but not yet released counts as closed.
    return alert && alert->isShown() ? alert : nullptr;
}

bool isPageLoadableAddress(std::string_view address) {
    const std::string scheme = addressScheme(address);
    return isWebScheme(scheme) || address == "about:blank";
}

bool isNeverLoadedForPage(std::string_view address) {
    if (isPageLoadableAddress(address)) return false;
    const std::string scheme = addressScheme(address);
    // Returns true for a missing scheme, or for an engine-loaded one other than http, https and
    // about:blank.
    return scheme.empty() || isSchemeLoadedByEngine(scheme);
}

LinkHandOff handOffLink(const std::string& address) {
    const std::string scheme = addressScheme(address);
    if (address == "about:blank") return LinkHandOff::NotALink;
    if (scheme.empty()) {
        g_message("hand-off: \"%s\" names no scheme: not handed to another application", logExcerpt(address).c_str());
        return LinkHandOff::Refused;
    }
    // Schemes the system takes directly open without a question; a failed open is Refused.
    if (isSchemeHandedToSystem(scheme)) return openWithSystem(address) ? LinkHandOff::Opened : LinkHandOff::Refused;
    if (isSchemeLoadedByEngine(scheme) || scheme == "zqbridge") {
        g_message("hand-off: \"%s\" is never handed to another application (scheme \"%s\")", logExcerpt(address).c_str(),
                  logExcerpt(scheme).c_str());
        return LinkHandOff::Refused;
    }
    const std::optional<std::string> application = schemeHandlerName(scheme);
    if (!application) {
        g_message("hand-off: no application handles \"%s\" addresses: %s not opened", logExcerpt(scheme).c_str(), logExcerpt(address).c_str());
        return LinkHandOff::Refused;
    }
    // One question at a time: a second link while one is shown is Dropped, not queued.
    if (openHandOffQuestion()) {
        g_message("hand-off: a question about another link is open: %s dropped", logExcerpt(address).c_str());
        return LinkHandOff::Dropped;
    }
    ChoiceAlert::Texts texts{questionTitle(*application), shownAddress(address), localizedString("cancel"),
                             {localizedString("openLinkOpen")}};
    std::shared_ptr<ChoiceAlert> alert =
        ChoiceAlert::show(AppDelegate::shared().windowOverlay, std::move(texts), [address](int choice) {
            // Choice 0 opens the address with the system; any other choice only logs.
            if (choice == 0) openWithSystem(address);
            else g_message("hand-off: the user kept %s from another application", logExcerpt(address).c_str());
        });
    if (!alert) {
        g_message("hand-off: nowhere to ask about %s: not opened", logExcerpt(address).c_str());
        return LinkHandOff::Refused;
    }
    // Until answered, the question keeps the keyboard: Tab and Return never
    // reach the page or the drawer behind it.
    alert->holdKeyboard();
    // Stored only after a successful show, so openHandOffQuestion sees this question until it
    // closes.
    question() = alert;
    return LinkHandOff::Asking;
}

bool handOffAddress(const std::optional<std::string>& address, const void* page) {
    // A missing or empty address is refused before any scheme check.
    if (!address || address->empty()) {
        g_message("hand-off: no address to hand to another application");
        return false;
    }
    const std::string scheme = addressScheme(*address);
    if (!isWebScheme(scheme)) {
        const LinkHandOff outcome = handOffLink(*address);
        // Only Opened and Asking count as handed off; Refused, Dropped and NotALink return false.
        return outcome == LinkHandOff::Opened || outcome == LinkHandOff::Asking;
    }

    // One hidden view per page: a newer address takes over the page's view.
    if (auto it = hiddenLoads().find(page); it != hiddenLoads().end()) {
        HiddenLoad* load = it->second;
        // A pending finish is cancelled, so the load survives for the new address with a fresh
        // time limit.
        if (load->finishIdle) {
            g_source_remove(load->finishIdle);
            load->finishIdle = 0;
        }
        load->restartTimeout();
        webkit_web_view_load_uri(load->view, address->c_str());
        return true;
    }

    auto* load = new HiddenLoad;
    ++inFlight();
    load->page = page;
    hiddenLoads()[page] = load;
    // g_object_ref_sink takes the floating reference, which the destructor's g_object_unref
    // releases.
    load->view = WEBKIT_WEB_VIEW(g_object_ref_sink(makePageWebView(WebEngine::Legacy, AppDelegate::shared().wkPool())));
    g_signal_connect(load->view, "decide-policy", G_CALLBACK(HiddenLoad::decidePolicy), load);
    g_signal_connect(load->view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
                         static_cast<HiddenLoad*>(data)->finish();
                     }),
                     load);
    // A loaded page may still lead elsewhere (scripts, refreshes): the view
    // stays until it hands an address over, its load fails or time is up.
    g_signal_connect(load->view, "load-failed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) -> gboolean {
                         // A load replaced by the next one is no failure.
                         if (!g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) &&
                             !g_error_matches(error, WEBKIT_POLICY_ERROR,
                                              WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
                             static_cast<HiddenLoad*>(data)->finish();
                         }
                         // Returning TRUE stops other handlers for this failure.
                         return TRUE;
                     }),
                     load);
    // The timer starts before loading, so even a load that never signals ends after
    // kHandOffSeconds.
    load->restartTimeout();
    webkit_web_view_load_uri(load->view, address->c_str());
    return true;
}

}  // namespace velmora
