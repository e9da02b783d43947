#pragma once
// The social network's core SDK: handed the launch, offered the URLs no other
// SDK took, and told when the application becomes active.
#include "platform/sdk/sdk_call_log.h"

#include <nlohmann/json.hpp>

#include <string>

namespace velmora::sdk {

class SocialNetworkSdk {
public:
    virtual ~SocialNetworkSdk() = default;
    virtual bool launch(const nlohmann::json& launchOptions) = 0;
    // Whether the SDK took the URL.
    virtual bool openURL(const std::string& url, const std::string& sourceApplication) = 0;
    virtual void activate() = 0;
};

class UnavailableSocialNetworkSdk : public SocialNetworkSdk {
public:
    bool launch(const nlohmann::json&) override;                     // false
    bool openURL(const std::string&, const std::string&) override;   // false
    void activate() override;
};

class RecordingSocialNetworkSdk : public SocialNetworkSdk {
public:
    explicit RecordingSocialNetworkSdk(SdkCallLog& log) : log_(log) {}
    bool launch(const nlohmann::json& launchOptions) override;
    bool openURL(const std::string& url, const std::string& sourceApplication) override;
    void activate() override;

    bool launchAnswer = true;
    bool handlesURLs = false;

private:
    SdkCallLog& log_;
};

}  // namespace velmora::sdk
