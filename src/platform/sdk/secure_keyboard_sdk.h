#pragma once
// The bank's secure keyboard SDK: a shared keyboard that a page asks for by
// navigating to the keyboard's marker host. The SDK shows its keyboard for
// that request and answers the page by script itself (through the legacy web
// view it is given; the modern engine gives it none); a tap on the page hides
// it again.
#include "platform/sdk/sdk_call_log.h"

#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace velmora::sdk {

class SecureKeyboardSdk {
public:
    virtual ~SecureKeyboardSdk() = default;
    // Shows the shared keyboard for the request to the marker host.
    virtual void showKeyboardForRequest(const std::string& address) = 0;
    // The legacy web view the keyboard answers through; nullptr: none.
    virtual void setWebView(WebKitWebView* legacyWebView) = 0;
    virtual void hideKeyboard() = 0;
};

class UnavailableSecureKeyboardSdk : public SecureKeyboardSdk {
public:
    void showKeyboardForRequest(const std::string& address) override;
    void setWebView(WebKitWebView*) override {}
    void hideKeyboard() override {}
};

// Records "securekeyboard.showKeyboardForRequest(ADDRESS)",
// "securekeyboard.setWebView(legacy|none)" and "securekeyboard.hideKeyboard()".
class RecordingSecureKeyboardSdk : public SecureKeyboardSdk {
public:
    explicit RecordingSecureKeyboardSdk(SdkCallLog& log) : log_(log) {}
    void showKeyboardForRequest(const std::string& address) override;
    void setWebView(WebKitWebView* legacyWebView) override;
    void hideKeyboard() override;

    WebKitWebView* webView = nullptr;  // the last one set

private:
    SdkCallLog& log_;
};

}  // namespace velmora::sdk
