#include "platform/sdk/second_push_sdk.h"

namespace velmora::sdk {

void UnavailableSecondPushSdk::start(const std::string&, const nlohmann::json&) {
    logUnavailable("secondpush", "start");
}
void UnavailableSecondPushSdk::registerForRemoteNotifications(int, const std::vector<NotificationCategory>&) {
    logUnavailable("secondpush", "registerForRemoteNotifications");
}
void UnavailableSecondPushSdk::setLogEnabled(bool) { logUnavailable("secondpush", "setLogEnabled"); }
void UnavailableSecondPushSdk::registerDeviceToken(const std::vector<uint8_t>&) {
    logUnavailable("secondpush", "registerDeviceToken");
}
void UnavailableSecondPushSdk::didReceiveRemoteNotification(const nlohmann::json&) {
    logUnavailable("secondpush", "didReceiveRemoteNotification");
}
void UnavailableSecondPushSdk::setAutoAlert(bool) { logUnavailable("secondpush", "setAutoAlert"); }
void UnavailableSecondPushSdk::sendClickReport(const nlohmann::json&) {
    logUnavailable("secondpush", "sendClickReport");
}

void RecordingSecondPushSdk::start(const std::string& appKey, const nlohmann::json& launchOptions) {
    // The launch options are dumped on one line with no indent, and invalid UTF-8 is replaced
    // rather than thrown, so a test can compare the exact text.
    log_.record("secondpush", "start", {appKey, jsonText(launchOptions)});
}
void RecordingSecondPushSdk::registerForRemoteNotifications(int types,
                                                            const std::vector<NotificationCategory>& categories) {
    // The type bits come first as a decimal number, then one argument per category identifier in
    // the given order; types 7 with categories "reply" and "open" is logged as
    // "secondpush.registerForRemoteNotifications(7, reply, open)".
    std::vector<std::string> args{std::to_string(types)};
    for (const auto& category : categories) args.push_back(category.identifier);
    log_.record("secondpush", "registerForRemoteNotifications", std::move(args));
    // Each registration replaces the kept categories, so registeredCategories() shows only the
    // latest call's list, even when that list is empty.
    categories_ = categories;
}
void RecordingSecondPushSdk::setLogEnabled(bool enabled) {
    log_.record("secondpush", "setLogEnabled", {flagText(enabled)});
}
void RecordingSecondPushSdk::registerDeviceToken(const std::vector<uint8_t>& token) {
    log_.record("secondpush", "registerDeviceToken", {deviceTokenText(token)});
}
void RecordingSecondPushSdk::didReceiveRemoteNotification(const nlohmann::json& notification) {
    log_.record("secondpush", "didReceiveRemoteNotification", {jsonText(notification)});
}
void RecordingSecondPushSdk::setAutoAlert(bool enabled) {
    log_.record("secondpush", "setAutoAlert", {flagText(enabled)});
}
void RecordingSecondPushSdk::sendClickReport(const nlohmann::json& notification) {
    log_.record("secondpush", "sendClickReport", {jsonText(notification)});
}

}  // namespace velmora::sdk
