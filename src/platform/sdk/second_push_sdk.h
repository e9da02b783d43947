#pragma once
// The second push-notification SDK: started with its app key and the launch
// options, registration of the notification types (with categories where the
// system has them), its log switch, the device token, the notifications
// handed over, its own alert switch and the click report of a notification.
#include "platform/remote_notifications.h"
#include "platform/sdk/sdk_call_log.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::sdk {

// The system's notification actions and categories.
using velmora::NotificationAction;
using velmora::NotificationCategory;

class SecondPushSdk {
public:
    virtual ~SecondPushSdk() = default;
    virtual void start(const std::string& appKey, const nlohmann::json& launchOptions) = 0;
    // Types are the badge (1), sound (2) and alert (4) bits.
    virtual void registerForRemoteNotifications(int types, const std::vector<NotificationCategory>& categories) = 0;
    virtual void setLogEnabled(bool enabled) = 0;
    virtual void registerDeviceToken(const std::vector<uint8_t>& token) = 0;
    virtual void didReceiveRemoteNotification(const nlohmann::json& notification) = 0;
    virtual void setAutoAlert(bool enabled) = 0;
    virtual void sendClickReport(const nlohmann::json& notification) = 0;

    static constexpr int kTypesBadgeSoundAlert = kNotificationTypesBadgeSoundAlert;
};

class UnavailableSecondPushSdk : public SecondPushSdk {
public:
    void start(const std::string&, const nlohmann::json&) override;
    void registerForRemoteNotifications(int, const std::vector<NotificationCategory>&) override;
    void setLogEnabled(bool) override;
    void registerDeviceToken(const std::vector<uint8_t>&) override;
    void didReceiveRemoteNotification(const nlohmann::json&) override;
    void setAutoAlert(bool) override;
    void sendClickReport(const nlohmann::json&) override;
};

class RecordingSecondPushSdk : public SecondPushSdk {
public:
    explicit RecordingSecondPushSdk(SdkCallLog& log) : log_(log) {}
    void start(const std::string& appKey, const nlohmann::json& launchOptions) override;
    void registerForRemoteNotifications(int types, const std::vector<NotificationCategory>& categories) override;
    void setLogEnabled(bool enabled) override;
    void registerDeviceToken(const std::vector<uint8_t>& token) override;
    void didReceiveRemoteNotification(const nlohmann::json& notification) override;
    void setAutoAlert(bool enabled) override;
    void sendClickReport(const nlohmann::json& notification) override;

    const std::vector<NotificationCategory>& registeredCategories() const { return categories_; }

private:
    SdkCallLog& log_;
    std::vector<NotificationCategory> categories_;
};

}  // namespace velmora::sdk
