#pragma once
// QQ's open SDK as the system callbacks use it: the URLs QQ returns with.
#include "platform/sdk/sdk_call_log.h"

#include <string>

namespace velmora::sdk {

class QQSdk {
public:
    virtual ~QQSdk() = default;
    // Whether the SDK took the URL.
    virtual bool handleOpenURL(const std::string& url) = 0;
};

class UnavailableQQSdk : public QQSdk {
public:
    bool handleOpenURL(const std::string&) override;  // false
};

class RecordingQQSdk : public QQSdk {
public:
    explicit RecordingQQSdk(SdkCallLog& log) : log_(log) {}
    bool handleOpenURL(const std::string& url) override;

    bool handlesURLs = false;

private:
    SdkCallLog& log_;
};

}  // namespace velmora::sdk
