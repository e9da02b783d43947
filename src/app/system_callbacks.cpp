// The application delegate's system callbacks: the device token, remote
// notifications and URLs opened by other apps.
#include "app/app_delegate.h"

#include "config/strings_xml.h"
#include "platform/log_excerpt.h"
#include "platform/sdk/sdks.h"
#include "platform/text_values.h"
#include "platform/user_defaults.h"

#include <glib.h>

namespace velmora {

namespace {

// The user-defaults key that holds the last remote notification's payload when that payload is
// text; any other payload removes the key.
constexpr const char* kAnnouncedTitleDefault = "APNS";


// JSON for the log; bytes that are not UTF-8 never stop the line.
std::string logJson(const nlohmann::json& value) {
    return logExcerpt(value);
}

// A value for the log: a text as it is, "(null)" when absent.
std::string logText(const nlohmann::json* value) {
    if (!value || value->is_null()) return "(null)";
    // A missing member and a JSON null both log "(null)". Strings are shortened directly, so they
    // appear without JSON quotes; other values are logged as JSON.
    return value->is_string() ? logExcerpt(value->get_ref<const std::string&>()) : logJson(*value);
}

}  // namespace

// ---------------------------------------------------------------------------
// Device token

void AppDelegate::didRegisterUserNotificationSettings(const UserNotificationSettings&) {
    // Once the notification settings are registered, the system is asked for a device token; its
    // answer arrives in one of the two callbacks below.
    remoteNotifications().registerForRemoteNotifications();
}

void AppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(const std::vector<uint8_t>& token) {
    // The token text is built once and goes to both text hooks. The raw bytes go only to the
    // second push service, and only when iosUmengAppkey is not empty.
    const std::string text = deviceTokenText(token);
    g_message("deviceToken:%s", text.c_str());
    if (pushServices.registerDevice) pushServices.registerDevice(text);
    if (pushServices.installStatistics) pushServices.installStatistics(text);
    if (!textIsEmpty(StringsXML::getStringXmlBase().iosUmengAppkey()) && pushServices.registerDeviceToken) {
        pushServices.registerDeviceToken(token);
    }
}

void AppDelegate::didFailToRegisterForRemoteNotificationsWithError(const std::string& error) {
    // On failure, the first push service's hook still runs, with empty text; the other token hooks
    // are not called.
    if (pushServices.registerDevice) pushServices.registerDevice("");
    g_message("Failed to get token, error:%s", error.c_str());
}

// ---------------------------------------------------------------------------
// Remote notifications

void AppDelegate::didReceiveRemoteNotification(const nlohmann::json& notification,
                                               std::function<void(FetchResult)> completion) {
    g_message("-----%s", logJson(notification).c_str());
    // A notification object with a "d" member goes only to the second push service. The badge and
    // local notifications are left alone and nothing is stored.
    if (notification.is_object() && notification.contains("d")) {
        // The second push service's own notification.
        if (pushServices.setAutoAlertView) pushServices.setAutoAlertView(false);
        if (pushServices.didReceiveRemoteNotification) pushServices.didReceiveRemoteNotification(notification);
        if (services.showCustomAlertViewWithUserInfo) services.showCustomAlertViewWithUserInfo(notification);
        if (completion) completion(FetchResult::NewData);
        return;
    }
    RemoteNotifications& system = remoteNotifications();
    // On every other notification, pending local notifications are cancelled and the badge is
    // cleared before the payload is read.
    system.cancelAllLocalNotifications();
    system.setApplicationIconBadgeNumber(0);

    // Both pointers stay null when the notification is not an object or lacks the member; "aps"
    // must itself be an object before "content-available" is looked up.
    const nlohmann::json* payload = nullptr;
    const nlohmann::json* contentAvailable = nullptr;
    if (notification.is_object()) {
        if (auto it = notification.find("payload"); it != notification.end()) payload = &*it;
        if (auto aps = notification.find("aps"); aps != notification.end() && aps->is_object()) {
            if (auto it = aps->find("content-available"); it != aps->end()) contentAvailable = &*it;
        }
    }
    // With payload "Hi" and aps {"content-available":1}, the record ends "Hi, [content-available:
    // 1]" after the date text.
    const std::string record =
        "[APN]" + logDateText() + ", " + logText(payload) + ", [content-available: " + logText(contentAvailable) + "]";
    g_message("=*&&&&&&&&&&&*=====%s", logExcerpt(record).c_str());
    // The first push service compares the stored text with the titles of the
    // pages it recorded; anything but a text cannot match and is not kept.
    if (payload && payload->is_string()) UserDefaults::standard().setString(kAnnouncedTitleDefault, *payload);
    else UserDefaults::standard().removeObject(kAnnouncedTitleDefault);
    // Both paths report NewData, whenever a completion is given.
    if (completion) completion(FetchResult::NewData);
}

// ---------------------------------------------------------------------------
// URLs opened by other apps

OpenedUrlTargets OpenedUrlTargets::fromSdks() {
    OpenedUrlTargets t;
    // Each lambda calls sdk::sdks() when it runs, not when it is built, so it uses whichever SDK
    // is installed at that moment.
    t.alipayResult = [](const std::string& url) {
        sdk::sdks().alipay->processOrderWithPaymentResult(url, [](const sdk::AlipayResult& result) {
            g_message("result = %s", logJson(nlohmann::json(result)).c_str());
        });
    };
    t.sharing = [](const std::string& url, const std::string& source) {
        return sdk::sdks().sharing->handleOpenURL(url, source);
    };
    t.weChat = [](const std::string& url) { return sdk::sdks().weChat->handleOpenURL(url); };
    t.qq = [](const std::string& url) { return sdk::sdks().qq->handleOpenURL(url); };
    t.socialNetwork = [](const std::string& url, const std::string& source) {
        return sdk::sdks().socialNetwork->openURL(url, source);
    };
    return t;
}

bool AppDelegate::openURL(const std::string& url, const std::string& sourceApplication) {
    // The routing answer is logged as YES or NO and returned unchanged.
    const bool taken = routeOpenedUrl(url, sourceApplication, openedUrlTargets);
    g_message("open URL %s: %s", logExcerpt(url).c_str(), taken ? "YES" : "NO");
    return taken;
}

}  // namespace velmora
