#include "pages/hand_off.h"

#include "app/app_delegate.h"
#include "pages/navigation_policy.h"
#include "pages/page_web_view.h"
#include "platform/system_opener.h"

#include <webkit/webkit.h>

namespace velmora {

namespace {

int& inFlight() {
    static int count = 0;
    return count;
}

bool isWebScheme(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

// One hidden load; owns its web view and itself.
struct HiddenLoad {
    WebKitWebView* view = nullptr;
    guint timeout = 0;
    guint finishIdle = 0;

    ~HiddenLoad() {
        if (timeout) g_source_remove(timeout);
        if (finishIdle) g_source_remove(finishIdle);
        if (view) {
            g_signal_handlers_disconnect_by_data(view, this);
            webkit_web_view_stop_loading(view);
            g_object_unref(view);
        }
        --inFlight();
    }

    // Ends on a later loop turn, outside the web view's signal.
    void finish() {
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
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
            return FALSE;
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        const std::string address = uri ? uri : "";
        const std::string scheme = addressScheme(address);
        if (isWebScheme(scheme) && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        if (isSchemeHandedToSystem(scheme)) {
            openWithSystem(address);
            static_cast<HiddenLoad*>(data)->finish();  // handed over: done
        } else if (!isWebScheme(scheme)) {
            g_message("hand-off: \"%s\" is not handed to another application", address.c_str());
        }
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
};

}  // namespace

int handOffLoadsInFlight() { return inFlight(); }

bool handOffAddress(const std::optional<std::string>& address) {
    if (!address || address->empty()) {
        g_message("hand-off: no address to hand to another application");
        return false;
    }
    const std::string scheme = addressScheme(*address);
    if (!isWebScheme(scheme)) {
        if (!isSchemeHandedToSystem(scheme)) {
            g_message("hand-off: \"%s\" is not handed to another application (scheme \"%s\")", address->c_str(),
                      scheme.c_str());
            return false;
        }
        openWithSystem(*address);
        return true;
    }

    auto* load = new HiddenLoad;
    ++inFlight();
    load->view = WEBKIT_WEB_VIEW(g_object_ref_sink(makePageWebView(WebEngine::Legacy, AppDelegate::shared().wkPool())));
    g_signal_connect(load->view, "decide-policy", G_CALLBACK(HiddenLoad::decidePolicy), load);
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
                         return TRUE;
                     }),
                     load);
    load->timeout = g_timeout_add_seconds(
        kHandOffSeconds,
        [](gpointer data) -> gboolean {
            auto* l = static_cast<HiddenLoad*>(data);
            l->timeout = 0;
            delete l;
            return G_SOURCE_REMOVE;
        },
        load);
    webkit_web_view_load_uri(load->view, address->c_str());
    return true;
}

}  // namespace velmora
