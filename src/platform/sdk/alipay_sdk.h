#pragma once
// Alipay's payment SDK: pay with a signed order text, naming the scheme to
// return to; the result map ("resultStatus", "result", ...) comes back
// through the callback, on a later loop turn. A URL through which the Alipay
// app returns a result is handed to the SDK, which reads the result out of it.
#include "platform/sdk/sdk_call_log.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmora::sdk {

using AlipayResult = std::map<std::string, std::string>;
using AlipayCallback = std::function<void(const AlipayResult&)>;

class AlipaySdk {
public:
    virtual ~AlipaySdk() = default;
    virtual void pay(const std::string& order, const std::string& scheme, AlipayCallback callback) = 0;
    // Reads the payment result carried by a returning URL; `callback` gets
    // it when the SDK makes one out.
    virtual void processOrderWithPaymentResult(const std::string& url, AlipayCallback callback) = 0;
};

// No payment provider on the desktop: answers "resultStatus" "4000" with an
// empty "result" on a later loop turn, so the payment ends as failed.
class UnavailableAlipaySdk : public AlipaySdk {
public:
    void pay(const std::string& order, const std::string& scheme, AlipayCallback callback) override;
    void processOrderWithPaymentResult(const std::string& url, AlipayCallback callback) override;  // takes nothing
};

// Records the orders and keeps their callbacks; a test answers them.
class RecordingAlipaySdk : public AlipaySdk {
public:
    explicit RecordingAlipaySdk(SdkCallLog& log) : log_(log) {}
    void pay(const std::string& order, const std::string& scheme, AlipayCallback callback) override;
    void processOrderWithPaymentResult(const std::string& url, AlipayCallback callback) override;

    // When set, a returning URL's callback gets this result at once.
    std::optional<AlipayResult> urlResult;

    struct Payment {
        std::string order;
        std::string scheme;
        AlipayCallback callback;
    };
    std::vector<Payment> payments;
    // Answers the last payment now; false when there is none.
    bool answer(const AlipayResult& result);

private:
    SdkCallLog& log_;
};

}  // namespace velmora::sdk
