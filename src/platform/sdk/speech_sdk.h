#pragma once
// The speech recognition SDK as the start-up sets it up: logging, then the
// SDK's utility made from a parameter text ("appid=…,timeout=…").
#include "platform/sdk/sdk_call_log.h"

#include <string>

namespace velmora::sdk {

class SpeechSdk {
public:
    virtual ~SpeechSdk() = default;
    virtual void setLogLevel(int level) = 0;  // the start-up uses kLogLevelLow
    virtual void setShowsConsoleLog(bool shows) = 0;
    virtual void setLogFolder(const std::string& folder) = 0;
    // Makes the SDK's utility; whether it could.
    virtual bool createUtility(const std::string& parameters) = 0;

    static constexpr int kLogLevelLow = 7;
};

class UnavailableSpeechSdk : public SpeechSdk {
public:
    void setLogLevel(int) override;
    void setShowsConsoleLog(bool) override;
    void setLogFolder(const std::string&) override;
    bool createUtility(const std::string&) override;  // false
};

class RecordingSpeechSdk : public SpeechSdk {
public:
    explicit RecordingSpeechSdk(SdkCallLog& log) : log_(log) {}
    void setLogLevel(int level) override;
    void setShowsConsoleLog(bool shows) override;
    void setLogFolder(const std::string& folder) override;
    bool createUtility(const std::string& parameters) override;

    bool utilityAnswer = true;

private:
    SdkCallLog& log_;
};

}  // namespace velmora::sdk
