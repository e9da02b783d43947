/*
 * Lets the analytics calls be ignored with a log line on the desktop, or recorded for tests, where
 * a test can also play the SDK's "online configuration finished" to the observer.
 */
#include "platform/sdk/analytics_sdk.h"

#include <glib.h>

namespace velmora::sdk {

void UnavailableAnalyticsSdk::setAppVersion(const std::string&) { logUnavailable("analytics", "setAppVersion"); }
void UnavailableAnalyticsSdk::startWithAppKey(const std::string&, int, const std::string&) {
    logUnavailable("analytics", "startWithAppKey");
}
void UnavailableAnalyticsSdk::updateOnlineConfig() { logUnavailable("analytics", "updateOnlineConfig"); }
// The observer is dropped, since no configuration ever arrives to report.
void UnavailableAnalyticsSdk::setOnlineConfigObserver(OnlineConfigObserver) {}
void UnavailableAnalyticsSdk::beginLogPageView(const std::string& page) {
    g_debug("analytics: beginLogPageView %s (not available)", page.c_str());
}
void UnavailableAnalyticsSdk::endLogPageView(const std::string& page) {
    g_debug("analytics: endLogPageView %s (not available)", page.c_str());
}

void RecordingAnalyticsSdk::setAppVersion(const std::string& version) {
    log_.record("analytics", "setAppVersion", {version});
}
void RecordingAnalyticsSdk::startWithAppKey(const std::string& appKey, int reportPolicy,
                                            const std::string& channel) {
    // Every argument is recorded as text, so the report policy goes in as its decimal digits, such
    // as "1".
    log_.record("analytics", "startWithAppKey", {appKey, std::to_string(reportPolicy), channel});
}
void RecordingAnalyticsSdk::updateOnlineConfig() { log_.record("analytics", "updateOnlineConfig"); }
void RecordingAnalyticsSdk::setOnlineConfigObserver(OnlineConfigObserver observer) {
    log_.record("analytics", "setOnlineConfigObserver");
    // Replaces any earlier observer, so only the last one set hears finishOnlineConfig.
    observer_ = std::move(observer);
}
void RecordingAnalyticsSdk::beginLogPageView(const std::string& page) {
    log_.record("analytics", "beginLogPageView", {page});
}
void RecordingAnalyticsSdk::endLogPageView(const std::string& page) {
    log_.record("analytics", "endLogPageView", {page});
}
// Nothing happens when no observer has been set.
void RecordingAnalyticsSdk::finishOnlineConfig(const nlohmann::json& userInfo) {
    if (observer_) observer_(userInfo);
}

}  // namespace velmora::sdk
