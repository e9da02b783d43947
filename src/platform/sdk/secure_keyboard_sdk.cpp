#include "platform/sdk/secure_keyboard_sdk.h"

namespace velmora::sdk {

void UnavailableSecureKeyboardSdk::showKeyboardForRequest(const std::string&) {
    logUnavailable("secure keyboard", "showKeyboardForRequest");
}

void RecordingSecureKeyboardSdk::showKeyboardForRequest(const std::string& address) {
    log_.record("securekeyboard", "showKeyboardForRequest", {address});
}

void RecordingSecureKeyboardSdk::setWebView(WebKitWebView* legacyWebView) {
    webView = legacyWebView;
    // Only whether a view was given is logged, never the pointer, so the text is the same across
    // runs.
    log_.record("securekeyboard", "setWebView", {legacyWebView ? "legacy" : "none"});
}

void RecordingSecureKeyboardSdk::hideKeyboard() { log_.record("securekeyboard", "hideKeyboard"); }

}  // namespace velmora::sdk
