#include "platform/sdk/speech_sdk.h"

namespace velmora::sdk {

void UnavailableSpeechSdk::setLogLevel(int) { logUnavailable("speech", "setLogLevel"); }
void UnavailableSpeechSdk::setShowsConsoleLog(bool) { logUnavailable("speech", "setShowsConsoleLog"); }
void UnavailableSpeechSdk::setLogFolder(const std::string&) { logUnavailable("speech", "setLogFolder"); }
bool UnavailableSpeechSdk::createUtility(const std::string&) {
    logUnavailable("speech", "createUtility");
    return false;
}

void RecordingSpeechSdk::setLogLevel(int level) { log_.record("speech", "setLogLevel", {std::to_string(level)}); }
void RecordingSpeechSdk::setShowsConsoleLog(bool shows) {
    log_.record("speech", "setShowsConsoleLog", {flagText(shows)});
}
void RecordingSpeechSdk::setLogFolder(const std::string& folder) {
    log_.record("speech", "setLogFolder", {folder});
}
bool RecordingSpeechSdk::createUtility(const std::string& parameters) {
    log_.record("speech", "createUtility", {parameters});
    return utilityAnswer;
}

}  // namespace velmora::sdk
