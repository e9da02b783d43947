#pragma once
// WeChat's open SDK: registration under the app id, the installed check, the
// URLs WeChat returns with, the pay and authorisation requests, and the
// responses WeChat sends back to the application.
#include "platform/sdk/sdk_call_log.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velmora::sdk {

// The pay request, from the fields of a prepaid order.
struct WeChatPayRequest {
    std::string openId;     // the app id
    std::string partnerId;  // the merchant id
    std::string prepayId;
    std::string nonceStr;
    std::uint32_t timeStamp = 0;
    std::string package;
    std::string sign;
    bool operator==(const WeChatPayRequest&) const = default;
};

// The authorisation (login) request.
struct WeChatAuthRequest {
    std::string scope;
    std::string state;
    bool operator==(const WeChatAuthRequest&) const = default;
};

// Who hears WeChat's responses: the application delegate. Responses arrive on
// the main loop.
class WeChatResponseReceiver {
public:
    virtual ~WeChatResponseReceiver() = default;
    // A request WeChat sends to the application.
    virtual void onWeChatRequest() = 0;
    // The outcome of a pay request: 0 success, -2 cancelled, other failure.
    virtual void onPayResponse(int errorCode) = 0;
    // The outcome of an authorisation request, with its code on success.
    virtual void onAuthResponse(int errorCode, const std::string& authCode) = 0;
};

// The receiver responses go to (none: they are dropped with a log line). The
// receiver sets itself and clears itself when it goes.
void setWeChatResponseReceiver(WeChatResponseReceiver* receiver);
WeChatResponseReceiver* weChatResponseReceiver();

class WeChatSdk {
public:
    virtual ~WeChatSdk() = default;
    virtual bool registerApp(const std::string& appId, const std::string& description) = 0;
    virtual bool isInstalled() = 0;
    // Whether the SDK took the URL (its responses then reach the application).
    virtual bool handleOpenURL(const std::string& url) = 0;
    // Hand a request to WeChat; whether it was sent.
    virtual bool sendPayRequest(const WeChatPayRequest& request) = 0;
    virtual bool sendAuthRequest(const WeChatAuthRequest& request) = 0;
};

// Sends nothing (answers false) and never responds.
class UnavailableWeChatSdk : public WeChatSdk {
public:
    bool registerApp(const std::string&, const std::string&) override;  // false
    bool isInstalled() override;                                        // false: "not installed"
    bool handleOpenURL(const std::string&) override;                    // false
    bool sendPayRequest(const WeChatPayRequest&) override;              // false
    bool sendAuthRequest(const WeChatAuthRequest&) override;            // false
};

// Records the calls and the requests; a test plays WeChat by delivering
// responses to the receiver.
class RecordingWeChatSdk : public WeChatSdk {
public:
    explicit RecordingWeChatSdk(SdkCallLog& log) : log_(log) {}
    bool registerApp(const std::string& appId, const std::string& description) override;
    bool isInstalled() override;
    bool handleOpenURL(const std::string& url) override;
    bool sendPayRequest(const WeChatPayRequest& request) override;
    bool sendAuthRequest(const WeChatAuthRequest& request) override;

    // WeChat answers: calls the receiver now (false when there is none).
    bool deliverPayResponse(int errorCode);
    bool deliverAuthResponse(int errorCode, const std::string& authCode);

    bool registerAnswer = true;
    bool installed = false;
    bool handlesURLs = false;
    bool sendAnswer = true;
    std::optional<WeChatPayRequest> lastPayRequest;
    std::optional<WeChatAuthRequest> lastAuthRequest;

private:
    SdkCallLog& log_;
};

}  // namespace velmora::sdk
