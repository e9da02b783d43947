#pragma once
// The social sharing SDK as the start-up registers it (its own app key, the
// user-information notification, the platforms to connect), the URLs other
// apps return with, and the share-view appearance delegate that the SDK calls
// before it shows its own screens.
#include "platform/sdk/sdk_call_log.h"

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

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

// The SDK's share targets, by its platform type numbers.
enum class SharePlatform {
    SinaWeibo = 1,
    TencentWeibo = 2,
    QZone = 6,
    Sms = 19,
    Copy = 21,  // the pasteboard
    WeChatSession = 22,
    WeChatTimeline = 23,
    QQ = 24,
    WeChatFav = 37,
};
const char* sharePlatformName(SharePlatform platform);

enum class ShareMediaType { Inherit, News };

// An image for a share: an address the SDK loads, or an image of the app's
// resources (by name, as PNG).
struct ShareImage {
    std::string url;
    std::string resourceName;
    bool operator==(const ShareImage&) const = default;
};

// What one target gets instead of the general content. Absent members are
// not set on the unit (the target then takes the content's own).
struct ShareUnit {
    SharePlatform platform = SharePlatform::Copy;
    ShareMediaType type = ShareMediaType::Inherit;
    std::optional<std::string> content;
    std::optional<std::string> comment;
    std::optional<std::string> title;
    std::optional<std::string> url;
    std::optional<ShareImage> image;
    std::optional<ShareImage> thumbImage;
    bool operator==(const ShareUnit&) const = default;
};

struct ShareContent {
    std::string text;
    std::string defaultText;
    std::optional<ShareImage> image;
    std::string title;
    std::string url;
    std::optional<std::string> description;
    ShareMediaType mediaType = ShareMediaType::News;
    std::vector<ShareUnit> units;
    // The unit of a target, or null.
    const ShareUnit* unitFor(SharePlatform platform) const;
};

class ShareViewAppearance;

struct ShareAuthOptions {
    bool autoAuth = true;
    bool allowCallback = false;
    int viewStyle = 2;
    ShareViewAppearance* viewDelegate = nullptr;
    bool powerByHidden = true;
};

struct ShareOptions {
    std::string title;
    bool defaultOneKeyShareList = true;
    std::vector<SharePlatform> hiddenEditViewButtons;
    bool showKeyboardOnEdit = false;
    ShareViewAppearance* appearanceDelegate = nullptr;
};

enum class ShareState { Begin, Success, Fail, Cancel };
struct ShareError {
    int code = 0;
    std::string description;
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
    // Shares the content to one target. `anchor` is where a popover would
    // point (may be null). The callback may be called several times (begin,
    // then the outcome), always on the main loop.
    using ShareCallback = std::function<void(ShareState, const ShareError&)>;
    virtual void share(SharePlatform platform, const ShareContent& content, const ShareAuthOptions& auth,
                       const ShareOptions& options, GtkWidget* anchor, ShareCallback callback) = 0;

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
    // Reports Fail ("… is not available on this system") on a later loop turn.
    void share(SharePlatform platform, const ShareContent&, const ShareAuthOptions&, const ShareOptions&, GtkWidget*,
               ShareCallback callback) override;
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
    void share(SharePlatform platform, const ShareContent& content, const ShareAuthOptions& auth,
               const ShareOptions& options, GtkWidget* anchor, ShareCallback callback) override;

    bool handlesURLs = false;
    // Shares, as received.
    struct SharedItem {
        SharePlatform platform;
        ShareContent content;
        ShareAuthOptions auth;
        ShareOptions options;
        GtkWidget* anchor = nullptr;
    };
    std::vector<SharedItem> shares;
    // The answer to the next shares: Begin then this state on a later loop
    // turn; Begin alone leaves the share pending.
    ShareState shareAnswer = ShareState::Success;
    ShareError shareError;
    // Test side: delivers a user-information notification.
    void updateUserInfo(const SharingUserInfo& info);

private:
    SdkCallLog& log_;
    UserInfoObserver observer_;
};

}  // namespace velmora::sdk
