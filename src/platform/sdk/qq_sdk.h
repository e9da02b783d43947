#pragma once
// QQ's open SDK as the QQ login uses it: an OAuth object made with the app id
// and a delegate, authorisation inside the app, the user-information request,
// the access token and open id of a login, and the delegate calls that bring
// the outcomes.
#include "platform/sdk/sdk_call_log.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::sdk {

class QqOAuth;

// Every call names the OAuth object it comes from. Calls arrive on the main
// loop, never inside the call that asked.
class QqOAuthDelegate {
public:
    virtual ~QqOAuthDelegate() = default;
    virtual void tencentDidLogin(QqOAuth& oauth) = 0;
    virtual void tencentDidNotLogin(QqOAuth& oauth, bool cancelled) = 0;
    virtual void tencentDidNotNetWork(QqOAuth& oauth) = 0;
    // The user information as a JSON object, or nothing when the request failed.
    virtual void getUserInfoResponse(QqOAuth& oauth, const std::optional<nlohmann::json>& userInfo) = 0;
};

class QqOAuth {
public:
    explicit QqOAuth(QqOAuthDelegate* delegate) : delegate_(delegate) {}
    virtual ~QqOAuth() = default;
    QqOAuth(const QqOAuth&) = delete;
    QqOAuth& operator=(const QqOAuth&) = delete;

    // Whether the authorisation could start (`inSafari` false: inside the app).
    virtual bool authorize(const std::vector<std::string>& permissions, bool inSafari) = 0;
    // Whether the request went out; the answer comes to getUserInfoResponse.
    virtual bool getUserInfo() = 0;
    virtual std::string accessToken() const = 0;
    virtual std::string openId() const = 0;

    QqOAuthDelegate* delegate() const { return delegate_; }

private:
    QqOAuthDelegate* delegate_;  // not owned; outlives the object
};

class QqSdk {
public:
    virtual ~QqSdk() = default;
    virtual std::shared_ptr<QqOAuth> makeOAuth(const std::string& appId, QqOAuthDelegate* delegate) = 0;
};

// No QQ on the desktop: an authorisation answers "not completed, not
// cancelled" on a later loop turn; no token, no user information.
class UnavailableQqSdk : public QqSdk {
public:
    std::shared_ptr<QqOAuth> makeOAuth(const std::string& appId, QqOAuthDelegate* delegate) override;
};

// Plays QQ in tests: records the calls, keeps the OAuth objects it made, and
// lets the test send their delegate calls.
class RecordingQqOAuth : public QqOAuth {
public:
    RecordingQqOAuth(SdkCallLog& log, std::string appId, QqOAuthDelegate* delegate)
        : QqOAuth(delegate), appId(std::move(appId)), log_(log) {}
    bool authorize(const std::vector<std::string>& permissions, bool inSafari) override;
    bool getUserInfo() override;
    std::string accessToken() const override { return token; }
    std::string openId() const override { return openIdText; }

    // QQ's side.
    void login(std::string accessToken, std::string openId);
    void notLogin(bool cancelled);
    void noNetwork();
    void userInfo(const std::optional<nlohmann::json>& info);

    const std::string appId;
    std::string token;
    std::string openIdText;
    bool userInfoAnswer = true;

private:
    SdkCallLog& log_;
};

class RecordingQqSdk : public QqSdk {
public:
    explicit RecordingQqSdk(SdkCallLog& log) : log_(log) {}
    std::shared_ptr<QqOAuth> makeOAuth(const std::string& appId, QqOAuthDelegate* delegate) override;
    // Every OAuth object made, the newest last.
    std::vector<std::shared_ptr<RecordingQqOAuth>> made;
    RecordingQqOAuth* last() const { return made.empty() ? nullptr : made.back().get(); }

private:
    SdkCallLog& log_;
};

}  // namespace velmora::sdk
