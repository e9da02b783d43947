#pragma once
// The usage-analytics SDK: started once by the start-up (version, app key,
// report policy, online configuration and its "finished" notification), then
// told by the screens when a page view begins and ends.
#include "platform/sdk/sdk_call_log.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace velmora::sdk {

class AnalyticsSdk {
public:
    virtual ~AnalyticsSdk() = default;
    using OnlineConfigObserver = std::function<void(const nlohmann::json& userInfo)>;

    virtual void setAppVersion(const std::string& version) = 0;
    virtual void startWithAppKey(const std::string& appKey, int reportPolicy, const std::string& channel) = 0;
    virtual void updateOnlineConfig() = 0;
    // Called, with the notification's user information, when the online
    // configuration has been fetched; one observer, the last one set.
    virtual void setOnlineConfigObserver(OnlineConfigObserver observer) = 0;
    virtual void beginLogPageView(const std::string& page) = 0;
    virtual void endLogPageView(const std::string& page) = 0;

    static constexpr int kReportPolicyBatch = 1;
};

class UnavailableAnalyticsSdk : public AnalyticsSdk {
public:
    void setAppVersion(const std::string&) override;
    void startWithAppKey(const std::string&, int, const std::string&) override;
    void updateOnlineConfig() override;
    void setOnlineConfigObserver(OnlineConfigObserver) override;  // never called
    // Page views are frequent: these log only at debug level.
    void beginLogPageView(const std::string& page) override;
    void endLogPageView(const std::string& page) override;
};

class RecordingAnalyticsSdk : public AnalyticsSdk {
public:
    explicit RecordingAnalyticsSdk(SdkCallLog& log) : log_(log) {}
    void setAppVersion(const std::string& version) override;
    void startWithAppKey(const std::string& appKey, int reportPolicy, const std::string& channel) override;
    void updateOnlineConfig() override;
    void setOnlineConfigObserver(OnlineConfigObserver observer) override;
    void beginLogPageView(const std::string& page) override;
    void endLogPageView(const std::string& page) override;

    // Test side: delivers the SDK's "online configuration finished".
    void finishOnlineConfig(const nlohmann::json& userInfo);
    bool hasOnlineConfigObserver() const { return static_cast<bool>(observer_); }

private:
    SdkCallLog& log_;
    OnlineConfigObserver observer_;
};

}  // namespace velmora::sdk
