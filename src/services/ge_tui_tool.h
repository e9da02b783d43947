#pragma once
// GeTuiTool: the first push service. It starts and stops the push SDK with
// the application's active and background cycle, hands it the device token,
// tags the installation with the app id, keeps the client id under the user
// default "MYCLIENTID", binds that id once at the Velmora push-binding
// service, and acts on transparent messages: open a page (asking first when
// the app has been in use for a while, or recording it for the notification
// that is opening the app), open a download address, or only start the app.
#include "platform/http_client.h"
#include "platform/sdk/first_push_sdk.h"
#include "platform/timer_source.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velmora {

class GeTuiTool : public sdk::FirstPushDelegate {
public:
    // The one instance, made on first use.
    static GeTuiTool& shareTool();
    // Drops the instance (tests); the next shareTool() makes a fresh one.
    static void resetShared();

    // Start, registration for remote notifications, tags = [appsid].
    void initGeTui();
    // Makes the SDK client from the configuration's AppID, AppKey and
    // AppSecret, unless one exists.
    void startSdk();
    void startSdkWith(const std::string& appId, const std::string& appKey, const std::string& appSecret);
    // Destroys the client; always ends `appBecome` and its timer.
    void stopSdk();
    // The device token text ("" after a failed registration).
    void registerDevice(const std::string& token);
    void registerRemoteNotification();
    // Cancels local notifications and sets the icon badge to 0.
    void clearbadgeNumber();
    // Sets the client's tags when a client exists; whether they were accepted.
    bool setTags(const std::vector<std::string>& tags);
    // Whether a client exists. Without one, an SDK that is present but did
    // not start gets the "SDK未启动" alert.
    bool checkSdkInstance();
    // The Velmora push binding for the stored client id, unless one already
    // succeeded ("SubmitClient") or the id is shorter than 5 characters.
    void PushMsgConfig(const std::string& userName);
    // The app has been in use since the client registered.
    void appShowBecome() { appBecome_ = true; }

    // The record list of pages announced while the app was opening: a JSON
    // list of one-entry maps {title: address}, oldest first, written whole
    // and off the main loop (loadFromFileUnarchiver reads it back at once).
    // False when the list cannot be written as JSON; a failed write is logged.
    static bool saveToFileArchiver(const nlohmann::json& list, const std::filesystem::path& path);
    // A missing file reads as an empty list; an unreadable one, or one of
    // another shape, as an empty list with "Exception : …" in the log.
    static nlohmann::json loadFromFileUnarchiver(const std::filesystem::path& path);
    // apnsRecord.plist in the app's Caches folder.
    static std::filesystem::path recordListPath();

    // 0 stopped, 1 client made, 2 client registered.
    int sdkStatus() const { return sdkStatus_; }
    const std::string& clientId() const { return clientId_; }
    const std::string& payloadId() const { return payloadId_; }
    int32_t lastPayloadIndex() const { return lastPayloadIndex_; }
    bool appBecome() const { return appBecome_; }
    // A push binding is on its way.
    bool bindingPending() const { return binding_.isPending(); }

    // The clock of the 13-second timer (tests drive their own).
    void setTimerSource(TimerSource& timers) { timers_ = &timers; }
    static constexpr double kAppBecomeDelaySeconds = 13;

    // Reports of the SDK client.
    void clientRegistered(const std::string& clientId) override;
    void payloadArrived(const std::string& payloadId) override;
    void messageDelivered(const std::string& messageId) override;
    void errorOccurred(const std::string& description) override;

private:
    GeTuiTool() = default;
    friend struct std::default_delete<GeTuiTool>;

    // The message's action; false when an alert was shown (the announced-page
    // check is skipped then).
    bool actOnMessage(const nlohmann::json& element);
    // Opens the newest record whose title is the stored "APNS" text.
    void checkAnnouncedPage();

    bool hasClient_ = false;
    bool reportedUnavailable_ = false;
    std::string appID_, appKey_, appSecret_;
    std::string clientId_;
    bool appBecome_ = false;
    std::string payloadId_;
    int32_t lastPayloadIndex_ = 0;
    int sdkStatus_ = 0;
    TimerSource* timers_ = &TimerSource::mainLoop();
    // One timer: each registration restarts it, stopping the SDK ends it.
    Timer appBecomeTimer_;
    http::ScopedRequest binding_;
};

}  // namespace velmora
