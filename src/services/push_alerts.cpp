/*
 * Holds the process's alert presenter and the address gate that both push services share.
 * showPushAlert forwards to whichever presenter is installed, and that presenter only logs until
 * start-up replaces it; postPushPage posts an address as a page only after isWebAddressWithHost
 * accepts it.
 */
#include "services/push_alerts.h"

#include "app/notification_center.h"
#include "platform/address_text.h"

#include <glib.h>

namespace velmora {

PushAlertPresenter& pushAlertPresenter() {
    static PushAlertPresenter presenter = [](const PushAlert& alert, PushAlertCallback) {
        g_message("push alert \"%s\" not shown: no window to show it on", alert.title.c_str());
    };
    return presenter;
}

void showPushAlert(const PushAlert& alert, PushAlertCallback callback) {
    // An emptied presenter shows nothing, and the callback is then never called.
    if (PushAlertPresenter& presenter = pushAlertPresenter()) presenter(alert, std::move(callback));
}

bool isOpenablePushAddress(std::string_view address) { return isWebAddressWithHost(address); }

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
