#include "platform/sdk/location_sdk.h"

namespace velmora::sdk {

bool UnavailableLocationSdk::startManager(const std::string&) {
    logUnavailable("location", "startManager");
    return false;
}

bool RecordingLocationSdk::startManager(const std::string& serviceKey) {
    log_.record("location", "startManager", {serviceKey});
    return startAnswer;
}

}  // namespace velmora::sdk
