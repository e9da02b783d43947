#pragma once
// Alipay's payment SDK as the system callbacks use it: a URL through which
// the Alipay app returns a payment result is handed to the SDK, which reads
// the result and reports it to a callback.
#include "platform/sdk/sdk_call_log.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace velmora::sdk {

class AlipaySdk {
public:
    virtual ~AlipaySdk() = default;
    using ResultCallback = std::function<void(const nlohmann::json& result)>;
    // Reads the payment result carried by `url`; `callback` gets the result
    // dictionary when the SDK makes one out.
    virtual void processOrderWithPaymentResult(const std::string& url, ResultCallback callback) = 0;
};

class UnavailableAlipaySdk : public AlipaySdk {
public:
    void processOrderWithPaymentResult(const std::string&, ResultCallback) override;  // takes nothing
};

class RecordingAlipaySdk : public AlipaySdk {
public:
    explicit RecordingAlipaySdk(SdkCallLog& log) : log_(log) {}
    void processOrderWithPaymentResult(const std::string& url, ResultCallback callback) override;

    // When set, the callback gets this result at once.
    nlohmann::json result;

private:
    SdkCallLog& log_;
};

}  // namespace velmora::sdk
