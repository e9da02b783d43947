#pragma once
// Umengtuis: the second push service, whose notifications arrive as ordinary
// remote notifications marked by the top-level key "d". It starts the SDK and
// registers the notification settings, passes the device token and the
// notifications through, and shows its own alert in place of the SDK's:
// tapping the alert's button reports the click and opens the notification's
// "url" in a new page.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

class Umengtuis {
public:
    // Starts the SDK with the key and the launch options, registers types 7
    // with the category "category1" (Accept, Reject) and switches the SDK's
    // log on.
    static void initRegit(const std::string& appKey, const nlohmann::json& launchOptions);
    static void registerDeviceToken(const std::vector<uint8_t>& token);
    static void didReceiveRemoteNotification(const nlohmann::json& notification);
    static void setAutoAlertView(bool enabled);
    // On a later loop turn: the SDK's own alert off, then an alert "提示" with
    // the notification's aps.alert and one button "确定".
    static void showCustomAlertViewWithUserInfo(const nlohmann::json& notification);

    // The alert's text: aps.alert as a text, or the "body" of an aps.alert
    // map; otherwise empty.
    static std::string alertMessage(const nlohmann::json& notification);

    // The instance that answers the alerts.
    static Umengtuis& shared();
    // The notification of the alert shown last.
    const nlohmann::json& userInfo() const { return userInfo_; }
    // The alert's button for `notification`: the click report, then its
    // "url" as a new page.
    void alertClicked(const nlohmann::json& notification);

private:
    Umengtuis() = default;
    nlohmann::json userInfo_;
};

}  // namespace velmora
