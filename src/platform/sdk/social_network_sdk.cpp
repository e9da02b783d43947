#include "platform/sdk/social_network_sdk.h"

namespace velmora::sdk {

bool UnavailableSocialNetworkSdk::launch(const nlohmann::json&) {
    logUnavailable("socialnetwork", "launch");
    return false;
}
bool UnavailableSocialNetworkSdk::openURL(const std::string&, const std::string&) {
    logUnavailable("socialnetwork", "openURL");
    return false;
}
void UnavailableSocialNetworkSdk::activate() { logUnavailable("socialnetwork", "activate"); }

bool RecordingSocialNetworkSdk::launch(const nlohmann::json& launchOptions) {
    log_.record("socialnetwork", "launch", {jsonText(launchOptions)});
    // True unless a test changed it.
    return launchAnswer;
}
bool RecordingSocialNetworkSdk::openURL(const std::string& url, const std::string& sourceApplication) {
    log_.record("socialnetwork", "openURL", {url, sourceApplication});
    return handlesURLs;
}
void RecordingSocialNetworkSdk::activate() { log_.record("socialnetwork", "activate"); }

}  // namespace velmora::sdk
