#include "services/umengtuis.h"

#include "platform/later_turn.h"
#include "platform/remote_notifications.h"
#include "platform/sdk/sdks.h"
#include "services/push_alerts.h"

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

std::string Umengtuis::alertMessage(const nlohmann::json& notification) {
    if (!notification.is_object()) return {};
    auto aps = notification.find("aps");
    if (aps == notification.end() || !aps->is_object()) return {};
    auto alert = aps->find("alert");
    if (alert == aps->end()) return {};
    if (alert->is_string()) return alert->get<std::string>();
    if (alert->is_object()) {
        auto body = alert->find("body");
        if (body != alert->end() && body->is_string()) return body->get<std::string>();
    }
    return {};
}

void Umengtuis::showCustomAlertViewWithUserInfo(const nlohmann::json& notification) {
    shared().userInfo_ = notification;
    // Each alert keeps its own notification: a second alert shown before the
    // first is answered never changes what the first opens.
    onLaterTurn(
        [notification] {
            sdk::sdks().secondPush->setAutoAlert(false);
            showPushAlert({"提示", alertMessage(notification), "确定", {}},
                          [notification](int) { shared().alertClicked(notification); });
        },
        "second push service alert");
}

void Umengtuis::alertClicked(const nlohmann::json& notification) {
    sdk::sdks().secondPush->sendClickReport(notification);
    if (!notification.is_object()) return;
    auto url = notification.find("url");
    if (url != notification.end() && url->is_string()) postPushPage(url->get<std::string>(), "second push service");
}

}  // namespace velmora
