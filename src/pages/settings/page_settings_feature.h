#pragma once
// A page's own settings work that is not its chrome: the text-size alert and
// the size it applies, the screen brightness, the legacy engine's
// image-preview script, the system browser and the popup close. Each page has
// one; it reaches the page only through PageFeatures (and the chrome there).
//
// The size alert outlives nothing: its choice reaches the page through the
// page's weak handle, so a choice made after the page is gone does nothing.
#include <memory>
#include <string>

namespace velmora {

class ChoiceAlert;
class PageFeatures;

class PageSettings {
public:
    explicit PageSettings(PageFeatures& page);
    ~PageSettings();
    PageSettings(const PageSettings&) = delete;
    PageSettings& operator=(const PageSettings&) = delete;

    bool isNewpage = false;  // `_isNewpage`, set by AnimationWay

    // SetFontSize: the size alert; a choice runs the size script.
    void webviewFontSize();
    void applyFontSize(int percent);
    // The open size alert, or nullptr.
    ChoiceAlert* fontSizeAlert() const;
    // SetBrightness: the text's number (0 when not a number).
    void screenBrightness(const std::string& text);
    // ImageViewState: the image-preview script, legacy engine only.
    void createZqImgJavaScript();
    // OpenWithSafari: the escaped text, when it is an http(s) address, opens
    // in the desktop's browser.
    void openWithSafari(const std::string& text);
    // The popup close: dismisses the popup that holds the page with the
    // slide-out of the close code (0 right, 2 bottom, 3 top, others left).
    void cancelButtonClicked(const std::string& closeCode);

private:
    PageFeatures& page_;
    std::weak_ptr<ChoiceAlert> fontSizeAlert_;
};

}  // namespace velmora
