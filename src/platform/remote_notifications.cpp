/*
 * Keeps the process's notification receiver and an optional installed RemoteNotifications in
 * static slots, with a desktop implementation as the default. The desktop variant answers on a
 * later loop turn with whatever receiver is set by then: a settings registration is echoed back,
 * and a remote registration always fails with kRemoteNotificationsUnavailable. The recording
 * variant instead logs each call as text for tests, and lets the test push tokens, failures,
 * settings and notifications to the receiver directly.
 */
#include "platform/remote_notifications.h"

#include "platform/later_turn.h"

#include <memory>

namespace velmora {

namespace {

RemoteNotificationReceiver*& receiverSlot() {
    static RemoteNotificationReceiver* receiver = nullptr;
    return receiver;
}

RemoteNotifications*& installedSlot() {
    static RemoteNotifications* installed = nullptr;
    return installed;
}

// Runs `deliver` with the receiver of that moment on a later loop turn.
void deliverLater(std::function<void(RemoteNotificationReceiver&)> deliver) {
    onLaterTurn(
        [deliver = std::move(deliver)] {
            // The receiver is looked up when the turn runs, not when the answer was queued; if
            // none is set then, the answer is dropped.
            if (RemoteNotificationReceiver* receiver = receiverSlot()) deliver(*receiver);
        },
        "remote notifications answer");
}

std::string settingsText(const UserNotificationSettings& settings) {
    // Reads as the types number followed by each category identifier, e.g. "3, reply, like".
    std::string text = std::to_string(settings.types);
    for (const NotificationCategory& c : settings.categories) text += ", " + c.identifier;
    return text;
}

}  // namespace

void setRemoteNotificationReceiver(RemoteNotificationReceiver* receiver) { receiverSlot() = receiver; }
RemoteNotificationReceiver* remoteNotificationReceiver() { return receiverSlot(); }

RemoteNotifications& remoteNotifications() {
    static DesktopRemoteNotifications desktop;
    RemoteNotifications* installed = installedSlot();
    // An installed implementation is not owned here; installing null brings the desktop one back.
    return installed ? *installed : desktop;
}

void installRemoteNotifications(RemoteNotifications* notifications) { installedSlot() = notifications; }

std::string deviceTokenText(const std::vector<uint8_t>& token) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(token.size() * 2);
    for (uint8_t byte : token) {
        // High nibble then low, in lowercase hex: bytes 0x0a and 0xff give "0aff".
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0f];
    }
    return text;
}

// ---------------------------------------------------------------------------
// Desktop

void DesktopRemoteNotifications::registerUserNotificationSettings(const UserNotificationSettings& settings) {
    deliverLater([settings](RemoteNotificationReceiver& r) { r.didRegisterUserNotificationSettings(settings); });
}

void DesktopRemoteNotifications::registerForRemoteNotifications() {
    deliverLater([](RemoteNotificationReceiver& r) {
        r.didFailToRegisterForRemoteNotificationsWithError(kRemoteNotificationsUnavailable);
    });
}

// There is nothing to cancel on the desktop.
void DesktopRemoteNotifications::cancelAllLocalNotifications() {}

// ---------------------------------------------------------------------------
// Recording

void RecordingRemoteNotifications::registerUserNotificationSettings(const UserNotificationSettings& settings) {
    calls.push_back("registerUserNotificationSettings(" + settingsText(settings) + ")");
    registeredSettings.push_back(settings);
}

void RecordingRemoteNotifications::registerForRemoteNotifications() {
    calls.push_back("registerForRemoteNotifications");
}

void RecordingRemoteNotifications::cancelAllLocalNotifications() { calls.push_back("cancelAllLocalNotifications"); }

void RecordingRemoteNotifications::setApplicationIconBadgeNumber(int number) {
    calls.push_back("setApplicationIconBadgeNumber(" + std::to_string(number) + ")");
    badge_ = number;
}

void RecordingRemoteNotifications::deliverToken(const std::vector<uint8_t>& token) {
    // Unlike the desktop answers, these reach the receiver synchronously, and do nothing when no
    // receiver is set.
    if (auto* r = remoteNotificationReceiver()) r->didRegisterForRemoteNotificationsWithDeviceToken(token);
}

void RecordingRemoteNotifications::deliverFailure(const std::string& error) {
    if (auto* r = remoteNotificationReceiver()) r->didFailToRegisterForRemoteNotificationsWithError(error);
}

void RecordingRemoteNotifications::deliverSettings(const UserNotificationSettings& settings) {
    if (auto* r = remoteNotificationReceiver()) r->didRegisterUserNotificationSettings(settings);
}

std::optional<FetchResult> RecordingRemoteNotifications::deliverNotification(const nlohmann::json& notification) {
    // Shared, so a receiver that completes later never writes to a dead frame.
    auto result = std::make_shared<std::optional<FetchResult>>();
    if (auto* r = remoteNotificationReceiver()) {
        r->didReceiveRemoteNotification(notification, [result](FetchResult f) { *result = f; });
    }
    // Holds a result only when the receiver completed within the call; a later completion writes
    // to the shared copy and is not seen here.
    return *result;
}

}  // namespace velmora
