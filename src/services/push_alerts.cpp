#include "services/push_alerts.h"

#include "app/notification_center.h"

#include <glib.h>

namespace velmora {

PushAlertPresenter& pushAlertPresenter() {
    static PushAlertPresenter presenter = [](const PushAlert& alert, PushAlertCallback) {
        g_message("push alert \"%s\" not shown: no window to show it on", alert.title.c_str());
    };
    return presenter;
}

void showPushAlert(const PushAlert& alert, PushAlertCallback callback) {
    if (PushAlertPresenter& presenter = pushAlertPresenter()) presenter(alert, std::move(callback));
}

bool isOpenablePushAddress(std::string_view address) {
    std::string text(address);
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (!uri) return false;
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    bool ok = scheme && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0) &&
              host && *host;
    g_uri_unref(uri);
    return ok;
}

bool postPushPage(const std::string& address, const char* source) {
    if (!isOpenablePushAddress(address)) {
        g_message("%s: dropped the address \"%s\": only http and https addresses are opened", source,
                  address.c_str());
        return false;
    }
    NotificationCenter::defaultCenter().post(notifications::kTuisongWebUrl, {{"url", address}});
    return true;
}

}  // namespace velmora
