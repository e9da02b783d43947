#include "platform/sdk/qq_sdk.h"

namespace velmora::sdk {

bool UnavailableQQSdk::handleOpenURL(const std::string&) {
    logUnavailable("qq", "handleOpenURL");
    return false;
}

bool RecordingQQSdk::handleOpenURL(const std::string& url) {
    log_.record("qq", "handleOpenURL", {url});
    return handlesURLs;
}

}  // namespace velmora::sdk
