#pragma once
// The completion of a WeChat login, run by the application delegate when
// WeChat answers an authorisation request with a code:
//   1. GET /sns/oauth2/access_token  → access_token, refresh_token
//   2. GET /sns/oauth2/refresh_token → openid
//   3. result address = "accessUrl" + "?openid=" / "&openid=" + the open id
//   mode "0": post token, openid, sign;
//   other modes: GET /sns/auth (errcode must read "0", else stop silently),
//   GET /sns/userinfo; mode "1" posts resault, token, openid, notice, sign.
//   A 2xx post ends with "toTwoview" {"url": result address}; any other end
//   after the code was taken shows "登录失败！" (except the token check).
// Every call runs asynchronously on the main loop, in that order, each GET
// bounded by kWeChatApiTimeout; the window never waits.
#include "platform/http_client.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

class WeChatLoginExchange : public std::enable_shared_from_this<WeChatLoginExchange> {
public:
    WeChatLoginExchange(std::string appId, std::string secret, std::string authCode);
    void start();
    // Stops every request; nothing is posted or shown afterwards.
    void cancel();
    bool isFinished() const { return finished_; }

    using Query = std::vector<std::pair<std::string, std::string>>;

    // The text of a reply's `errcode` ("0" for the JSON number 0); "" when absent.
    static std::string errcodeText(const nlohmann::json& reply);

private:
    void fetchAccessToken();
    void fetchOpenId();
    void afterOpenId();
    void checkToken();
    void fetchUserInfo();
    void postResult(const http::Fields& fields);
    void getJson(const std::string& path, const Query& query, const char* what,
                 void (WeChatLoginExchange::*next)(const nlohmann::json&));
    void onAccessToken(const nlohmann::json& reply);
    void onRefresh(const nlohmann::json& reply);
    void onAuth(const nlohmann::json& reply);
    void onUserInfo(const nlohmann::json& reply);
    void fail(const std::string& why);
    void finish();

    std::string appId_, secret_, code_;
    std::string accessToken_, refreshToken_, openId_;
    std::string mode_, resultAddress_, singKey_;
    nlohmann::json accessReply_;
    http::ScopedRequest request_;
    bool overlayShown_ = false;
    bool finished_ = false;
};

}  // namespace velmora
