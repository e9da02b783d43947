#pragma once
// The social sharing SDK as the start-up registers it (its own app key, the
// user-information notification, the platforms to connect), the URLs other
// apps return with, and the share-view appearance delegate that the SDK calls
// before it shows its own screens.
#include "platform/sdk/sdk_call_log.h"

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace velmora::sdk {

// What the sharing SDK calls before it shows one of its screens (share,
// authorisation) and before such a screen turns. The application's own
// implementation styles the screen's title bar.
class ShareViewAppearance {
public:
    virtual ~ShareViewAppearance() = default;
    virtual void viewWillShow(GtkWidget* screen) = 0;
    virtual void viewWillRotate(GtkWidget* screen, int orientation) = 0;
};

// One "user information updated" notification: the SDK's platform type and
// the account's nickname.
struct SharingUserInfo {
    int platformType = 0;
    std::string nickname;
};

class SharingSdk {
public:
    virtual ~SharingSdk() = default;
    using UserInfoObserver = std::function<void(const SharingUserInfo&)>;

    virtual void registerApp(const std::string& appKey) = 0;
    // One observer, the last one set.
    virtual void setUserInfoObserver(UserInfoObserver observer) = 0;
    virtual void allowQZoneWebAuthorisation() = 0;
    virtual void connectWeChat(const std::string& appId, const std::string& appSecret) = 0;
    virtual void connectSinaWeibo(const std::string& appKey, const std::string& appSecret,
                                  const std::string& redirectUrl) = 0;
    virtual void connectQQ(const std::string& appId) = 0;
    virtual void connectQZone(const std::string& appId, const std::string& appKey) = 0;
    virtual void connectTextMessage() = 0;
    virtual void connectPasteboard() = 0;
    // Whether the SDK took a URL that another app opened this one with.
    virtual bool handleOpenURL(const std::string& url, const std::string& sourceApplication) = 0;

    // The SDK's platform type numbers the application tells apart.
    static constexpr int kPlatformSinaWeibo = 1;
    static constexpr int kPlatformTencentWeibo = 2;
    static constexpr int kPlatformQZone = 6;
};

class UnavailableSharingSdk : public SharingSdk {
public:
    void registerApp(const std::string&) override;
    void setUserInfoObserver(UserInfoObserver) override;  // never called
    void allowQZoneWebAuthorisation() override;
    void connectWeChat(const std::string&, const std::string&) override;
    void connectSinaWeibo(const std::string&, const std::string&, const std::string&) override;
    void connectQQ(const std::string&) override;
    void connectQZone(const std::string&, const std::string&) override;
    void connectTextMessage() override;
    void connectPasteboard() override;
    bool handleOpenURL(const std::string&, const std::string&) override;  // false
};

class RecordingSharingSdk : public SharingSdk {
public:
    explicit RecordingSharingSdk(SdkCallLog& log) : log_(log) {}
    void registerApp(const std::string& appKey) override;
    void setUserInfoObserver(UserInfoObserver observer) override;
    void allowQZoneWebAuthorisation() override;
    void connectWeChat(const std::string& appId, const std::string& appSecret) override;
    void connectSinaWeibo(const std::string& appKey, const std::string& appSecret,
                          const std::string& redirectUrl) override;
    void connectQQ(const std::string& appId) override;
    void connectQZone(const std::string& appId, const std::string& appKey) override;
    void connectTextMessage() override;
    void connectPasteboard() override;
    bool handleOpenURL(const std::string& url, const std::string& sourceApplication) override;

    bool handlesURLs = false;
    // Test side: delivers a user-information notification.
    void updateUserInfo(const SharingUserInfo& info);

private:
    SdkCallLog& log_;
    UserInfoObserver observer_;
};

}  // namespace velmora::sdk
