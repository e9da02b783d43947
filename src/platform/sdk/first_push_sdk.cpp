/*
 * Answers the push SDK's calls as unavailable on the desktop, or records them for tests, where the
 * answers to start, setTags and payload come from public fields and the running client's delegate
 * stays reachable.
 */
#include "platform/sdk/first_push_sdk.h"

namespace velmora::sdk {

bool UnavailableFirstPushSdk::start(const std::string&, const std::string&, const std::string&,
                                    const std::string&, FirstPushDelegate*) {
    logUnavailable("firstpush", "start");
    return false;
}
void UnavailableFirstPushSdk::stop() { logUnavailable("firstpush", "stop"); }
void UnavailableFirstPushSdk::registerDeviceToken(const std::string&) {
    logUnavailable("firstpush", "registerDeviceToken");
}
bool UnavailableFirstPushSdk::setTags(const std::vector<std::string>&) {
    logUnavailable("firstpush", "setTags");
    return false;
}
std::optional<std::string> UnavailableFirstPushSdk::payload(const std::string&) {
    logUnavailable("firstpush", "payload");
    return std::nullopt;
}

bool RecordingFirstPushSdk::start(const std::string& appId, const std::string& appKey,
                                  const std::string& appSecret, const std::string& appVersion,
                                  FirstPushDelegate* delegate) {
    log_.record("firstpush", "start", {appId, appKey, appSecret, appVersion});
    // A refused start leaves the client stopped with no delegate, just as an earlier stop would.
    running_ = startAnswer;
    delegate_ = startAnswer ? delegate : nullptr;
    return startAnswer;
}
void RecordingFirstPushSdk::stop() {
    log_.record("firstpush", "stop");
    // Stopping clears the state even when no client was started.
    running_ = false;
    delegate_ = nullptr;
}
void RecordingFirstPushSdk::registerDeviceToken(const std::string& token) {
    log_.record("firstpush", "registerDeviceToken", {token});
}
bool RecordingFirstPushSdk::setTags(const std::vector<std::string>& tags) {
    // The tags themselves make up the recorded arguments.
    log_.record("firstpush", "setTags", tags);
    return tagsAnswer;
}
std::optional<std::string> RecordingFirstPushSdk::payload(const std::string& payloadId) {
    log_.record("firstpush", "payload", {payloadId});
    // The call is recorded before the lookup, so an unknown id still appears in the log.
    if (auto it = payloads.find(payloadId); it != payloads.end()) return it->second;
    return std::nullopt;
}

}  // namespace velmora::sdk
