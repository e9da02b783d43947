#pragma once
// The first push-notification SDK: a client made with the app id, key and
// secret (the start-up starts it, the background stops it, becoming active
// starts it again), the device token, the installation's tags, and the
// payload of a transparent message by its id. The SDK reports to a delegate.
#include "platform/sdk/sdk_call_log.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmora::sdk {

class FirstPushDelegate {
public:
    virtual ~FirstPushDelegate() = default;
    virtual void clientRegistered(const std::string& clientId) = 0;
    virtual void payloadArrived(const std::string& payloadId) = 0;
    virtual void messageDelivered(const std::string& messageId) = 0;
    virtual void errorOccurred(const std::string& description) = 0;
};

class FirstPushSdk {
public:
    virtual ~FirstPushSdk() = default;
    // Whether the SDK is present on this system at all. An SDK that is
    // present may still refuse to start (missing keys, for one).
    virtual bool isAvailable() const = 0;
    // Makes the client; false when none could be made (missing keys, for
    // one). The delegate is not owned and must outlive the client.
    virtual bool start(const std::string& appId, const std::string& appKey, const std::string& appSecret,
                       const std::string& appVersion, FirstPushDelegate* delegate) = 0;
    // Destroys the client, if any.
    virtual void stop() = 0;
    virtual void registerDeviceToken(const std::string& token) = 0;
    // Whether the tags were accepted.
    virtual bool setTags(const std::vector<std::string>& tags) = 0;
    // The payload bytes of a transparent message; nothing when unknown.
    virtual std::optional<std::string> payload(const std::string& payloadId) = 0;
};

class UnavailableFirstPushSdk : public FirstPushSdk {
public:
    bool isAvailable() const override { return false; }
    bool start(const std::string&, const std::string&, const std::string&, const std::string&,
               FirstPushDelegate*) override;  // false
    void stop() override;
    void registerDeviceToken(const std::string&) override;
    bool setTags(const std::vector<std::string>&) override;                 // false
    std::optional<std::string> payload(const std::string&) override;        // nothing
};

class RecordingFirstPushSdk : public FirstPushSdk {
public:
    explicit RecordingFirstPushSdk(SdkCallLog& log) : log_(log) {}
    bool isAvailable() const override { return available; }
    bool start(const std::string& appId, const std::string& appKey, const std::string& appSecret,
               const std::string& appVersion, FirstPushDelegate* delegate) override;
    void stop() override;
    void registerDeviceToken(const std::string& token) override;
    bool setTags(const std::vector<std::string>& tags) override;
    std::optional<std::string> payload(const std::string& payloadId) override;

    bool available = true;
    bool startAnswer = true;
    bool tagsAnswer = true;
    std::map<std::string, std::string> payloads;  // payload id → bytes

    // The delegate of the running client (nullptr when stopped), so a test can
    // play the SDK's reports.
    FirstPushDelegate* delegate() const { return running_ ? delegate_ : nullptr; }
    bool running() const { return running_; }

private:
    SdkCallLog& log_;
    FirstPushDelegate* delegate_ = nullptr;
    bool running_ = false;
};

}  // namespace velmora::sdk
