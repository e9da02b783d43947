#pragma once
// Remote notifications as the application sees them: notification settings
// (types and action categories), the registration for remote notifications
// answered later with a device token or a failure, the notifications
// themselves, local notifications and the icon badge.
//
// No desktop service delivers remote notifications. The desktop
// implementation accepts the settings, answers every registration on a later
// loop turn with a failure, has no local notifications and keeps the badge
// number as state only (GTK has no icon badge). Tests install a recording
// stand-in that delivers tokens and notifications.
//
// Answers go to the one receiver set for the process (the application
// delegate), looked up when the answer is delivered: an answer that falls due
// while no receiver is set is dropped.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// Notification types: badge (1), sound (2) and alert (4).
inline constexpr int kNotificationTypesBadgeSoundAlert = 7;

struct NotificationAction {
    std::string identifier;
    std::string title;
    bool foreground = false;  // opens the app; otherwise runs in the background
    bool authenticationRequired = false;
    bool destructive = false;
    bool operator==(const NotificationAction&) const = default;
};

struct NotificationCategory {
    std::string identifier;
    std::vector<NotificationAction> actions;
    bool operator==(const NotificationCategory&) const = default;
};

struct UserNotificationSettings {
    int types = 0;
    std::vector<NotificationCategory> categories;
    bool operator==(const UserNotificationSettings&) const = default;
};

// What a remote notification's handler reports when it is done.
enum class FetchResult { NewData, NoData, Failed };

class RemoteNotificationReceiver {
public:
    virtual ~RemoteNotificationReceiver() = default;
    virtual void didRegisterUserNotificationSettings(const UserNotificationSettings& settings) = 0;
    virtual void didRegisterForRemoteNotificationsWithDeviceToken(const std::vector<uint8_t>& token) = 0;
    virtual void didFailToRegisterForRemoteNotificationsWithError(const std::string& error) = 0;
    virtual void didReceiveRemoteNotification(const nlohmann::json& notification,
                                              std::function<void(FetchResult)> completion) = 0;
};

// The process's receiver (not owned); nullptr unsets it.
void setRemoteNotificationReceiver(RemoteNotificationReceiver* receiver);
RemoteNotificationReceiver* remoteNotificationReceiver();

class RemoteNotifications {
public:
    virtual ~RemoteNotifications() = default;
    // Answered later through didRegisterUserNotificationSettings.
    virtual void registerUserNotificationSettings(const UserNotificationSettings& settings) = 0;
    // Answered later with a token or a failure.
    virtual void registerForRemoteNotifications() = 0;
    virtual void cancelAllLocalNotifications() = 0;
    virtual void setApplicationIconBadgeNumber(int number) = 0;
    virtual int applicationIconBadgeNumber() const = 0;
};

// The failure text of the desktop implementation.
inline constexpr const char* kRemoteNotificationsUnavailable = "remote notifications are not available on this system";

class DesktopRemoteNotifications : public RemoteNotifications {
public:
    void registerUserNotificationSettings(const UserNotificationSettings& settings) override;
    void registerForRemoteNotifications() override;
    void cancelAllLocalNotifications() override;
    void setApplicationIconBadgeNumber(int number) override { badge_ = number; }
    int applicationIconBadgeNumber() const override { return badge_; }

private:
    int badge_ = 0;
};

// Records the calls ("registerUserNotificationSettings(7, category1)",
// "registerForRemoteNotifications", "cancelAllLocalNotifications",
// "setApplicationIconBadgeNumber(0)") and answers nothing by itself; the
// test delivers what the system would.
class RecordingRemoteNotifications : public RemoteNotifications {
public:
    void registerUserNotificationSettings(const UserNotificationSettings& settings) override;
    void registerForRemoteNotifications() override;
    void cancelAllLocalNotifications() override;
    void setApplicationIconBadgeNumber(int number) override;
    int applicationIconBadgeNumber() const override { return badge_; }

    std::vector<std::string> calls;
    std::vector<UserNotificationSettings> registeredSettings;

    // Test side: what the system delivers, straight to the receiver.
    void deliverToken(const std::vector<uint8_t>& token);
    void deliverFailure(const std::string& error);
    void deliverSettings(const UserNotificationSettings& settings);
    // The completion's result, or nothing when it was not called.
    std::optional<FetchResult> deliverNotification(const nlohmann::json& notification);

private:
    int badge_ = 0;
};

// The installed implementation (the desktop one by default). Installing
// nullptr puts the desktop one back; the caller keeps what it installs alive.
RemoteNotifications& remoteNotifications();
void installRemoteNotifications(RemoteNotifications* notifications);

// The token's text: its bytes as lower-case hexadecimal, two digits a byte,
// no separators.
std::string deviceTokenText(const std::vector<uint8_t>& token);

}  // namespace velmora
