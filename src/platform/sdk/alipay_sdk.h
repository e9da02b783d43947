#pragma once
// Alipay's payment SDK: pay with a signed order text, naming the scheme to
// return to; the result map ("resultStatus", "result", ...) comes back
// through the callback, on a later loop turn.
#include "platform/sdk/sdk_call_log.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace velmora::sdk {

using AlipayResult = std::map<std::string, std::string>;
using AlipayCallback = std::function<void(const AlipayResult&)>;

class AlipaySdk {
public:
    virtual ~AlipaySdk() = default;
    virtual void pay(const std::string& order, const std::string& scheme, AlipayCallback callback) = 0;
};

// No payment provider on the desktop: answers "resultStatus" "4000" with an
// empty "result" on a later loop turn, so the payment ends as failed.
class UnavailableAlipaySdk : public AlipaySdk {
public:
    void pay(const std::string& order, const std::string& scheme, AlipayCallback callback) override;
};

// Records the orders and keeps their callbacks; a test answers them.
class RecordingAlipaySdk : public AlipaySdk {
public:
    explicit RecordingAlipaySdk(SdkCallLog& log) : log_(log) {}
    void pay(const std::string& order, const std::string& scheme, AlipayCallback callback) override;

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
