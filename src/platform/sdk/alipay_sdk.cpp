#include "platform/sdk/alipay_sdk.h"

namespace velmora::sdk {

void UnavailableAlipaySdk::processOrderWithPaymentResult(const std::string&, ResultCallback) {
    logUnavailable("alipay", "processOrderWithPaymentResult");
}

void RecordingAlipaySdk::processOrderWithPaymentResult(const std::string& url, ResultCallback callback) {
    log_.record("alipay", "processOrderWithPaymentResult", {url});
    if (!result.is_null() && callback) callback(result);
}

}  // namespace velmora::sdk
