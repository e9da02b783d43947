#pragma once
// WeChat's open SDK as the start-up and the system callbacks use it:
// registration under the app id, the installed check, and the URLs WeChat
// returns with.
#include "platform/sdk/sdk_call_log.h"

#include <string>

namespace velmora::sdk {

class WeChatSdk {
public:
    virtual ~WeChatSdk() = default;
    virtual bool registerApp(const std::string& appId, const std::string& description) = 0;
    virtual bool isInstalled() = 0;
    // Whether the SDK took the URL (its responses then reach the application).
    virtual bool handleOpenURL(const std::string& url) = 0;
};

class UnavailableWeChatSdk : public WeChatSdk {
public:
    bool registerApp(const std::string&, const std::string&) override;  // false
    bool isInstalled() override;                                        // false: "not installed"
    bool handleOpenURL(const std::string&) override;                    // false
};

class RecordingWeChatSdk : public WeChatSdk {
public:
    explicit RecordingWeChatSdk(SdkCallLog& log) : log_(log) {}
    bool registerApp(const std::string& appId, const std::string& description) override;
    bool isInstalled() override;
    bool handleOpenURL(const std::string& url) override;

    bool registerAnswer = true;
    bool installed = false;
    bool handlesURLs = false;

private:
    SdkCallLog& log_;
};

}  // namespace velmora::sdk
