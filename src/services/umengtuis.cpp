/*
 * Passes the second push service's start, device token and incoming notifications to the SDK from
 * sdk::sdks(), and shows the app's own alert instead of the SDK's. The process-wide instance
 * remembers the notification shown last, while each alert and its button keep their own copy.
 * Tapping the button sends the click report and, when the notification yields a page address,
 * opens that page.
 */
#include "services/umengtuis.h"

#include "platform/later_turn.h"
#include "platform/remote_notifications.h"
#include "platform/sdk/sdks.h"
#include "services/push_alerts.h"
#include "services/push_payloads.h"

namespace velmora {

void Umengtuis::initRegit(const std::string& appKey, const nlohmann::json& launchOptions) {
    sdk::SecondPushSdk& pushSdk = *sdk::sdks().secondPush;
    pushSdk.start(appKey, launchOptions);
    NotificationCategory category{"category1",
                                  {{"action1_identifier", "Accept", true, false, false},
                                   {"action2_identifier", "Reject", false, true, true}}};
    pushSdk.registerForRemoteNotifications(kNotificationTypesBadgeSoundAlert, {category});
    pushSdk.setLogEnabled(true);
}

void Umengtuis::registerDeviceToken(const std::vector<uint8_t>& token) {
    sdk::sdks().secondPush->registerDeviceToken(token);
}

void Umengtuis::didReceiveRemoteNotification(const nlohmann::json& notification) {
    sdk::sdks().secondPush->didReceiveRemoteNotification(notification);
}

void Umengtuis::setAutoAlertView(bool enabled) { sdk::sdks().secondPush->setAutoAlert(enabled); }

Umengtuis& Umengtuis::shared() {
    static Umengtuis* instance = new Umengtuis;  // answers alerts until the process ends
    return *instance;
}

void Umengtuis::showCustomAlertViewWithUserInfo(const nlohmann::json& notification) {
    // Recorded at once, before the deferred alert appears, so userInfo() already returns it during
    // the same turn.
    shared().userInfo_ = notification;
    // Each alert keeps its own notification: a second alert shown before the
    // first is answered never changes what the first opens.
    onLaterTurn(
        [notification] {
            // Every custom alert switches the SDK's automatic alert off, so setAutoAlertView(true)
            // holds only until the next one is shown.
            sdk::sdks().secondPush->setAutoAlert(false);
            showPushAlert({"提示", alertMessage(notification), "确定", {}},
                          [notification](int) { shared().alertClicked(notification); });
        },
        "second push service alert");
}

void Umengtuis::alertClicked(const nlohmann::json& notification) {
    sdk::sdks().secondPush->sendClickReport(notification);
    // The click is reported whether or not the notification yields a page address.
    if (std::optional<std::string> address = secondPushPageAddress(notification)) {
        postPushPage(*address, "second push service");
    }
}

}  // namespace velmora
