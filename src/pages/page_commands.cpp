// The page controller's side of the page-setting and navigation commands:
// the navigation bar, the pull-to-refresh state and background of the web
// view, the text-size alert, brightness, the legacy image preview, the system
// browser and the popup close.
#include "pages/hw_one_page_view_controller.h"

#include "app/app_delegate.h"
#include "components/choice_alert.h"
#include "components/popup_presenter.h"
#include "components/popup_presenter_model.h"
#include "components/scrolling_navigation_bar.h"
#include "frame/navigation_controller.h"
#include "pages/settings/page_settings.h"
#include "platform/screen_brightness.h"
#include "platform/system_opener.h"

namespace velmora {

void HwOnePageViewController::setNavigationBarShown(bool shown) {
    if (CustomNavigationController* nav = navigation()) nav->setNavigationBarHidden(!shown, false);
    if (scrollingBar_) scrollingBar_->barChangedElsewhere();
    layoutStatusStrip();
}

void HwOnePageViewController::webviewFontSize() {
    if (fontSizeAlert()) return;  // one at a time
    ChoiceAlert::Texts texts;
    texts.title = std::string(kFontSizeAlertTitle);
    texts.cancelButton = std::string(kFontSizeAlertCancel);
    for (std::string_view button : kFontSizeButtons) texts.otherButtons.emplace_back(button);
    std::weak_ptr<HwOnePageViewController> weak = weak_from_this();
    fontSizeAlert_ = ChoiceAlert::show(AppDelegate::shared().windowOverlay, std::move(texts), [weak](int choice) {
        auto page = weak.lock();
        if (!page || choice < 0 || static_cast<size_t>(choice) >= kFontSizePercents.size()) return;
        page->applyFontSize(kFontSizePercents[static_cast<size_t>(choice)]);
    });
}

void HwOnePageViewController::applyFontSize(int percent) {
    evaluateScript(fontSizeScript(percent));
    if (!webViewWidget_) return;
    // The text-size adjustment of the script is a handheld engine's; the
    // desktop engine scales the text by its text zoom, for this document only:
    // the next load starts at the page's own size again.
    webkit_settings_set_zoom_text_only(webkit_web_view_get_settings(webViewWidget_), TRUE);
    webkit_web_view_set_zoom_level(webViewWidget_, percent / 100.0);
    static constexpr const char* kResetKey = "velmora-text-zoom-reset";
    if (g_object_get_data(G_OBJECT(webViewWidget_), kResetKey)) return;
    gulong id = g_signal_connect(webViewWidget_, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer) {
                                     if (event != WEBKIT_LOAD_STARTED) return;
                                     webkit_web_view_set_zoom_level(view, 1.0);
                                     auto handler = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(view), kResetKey));
                                     g_object_set_data(G_OBJECT(view), kResetKey, nullptr);
                                     if (handler) g_signal_handler_disconnect(view, handler);
                                 }),
                                 nullptr);
    g_object_set_data(G_OBJECT(webViewWidget_), kResetKey, GSIZE_TO_POINTER(id));
}

void HwOnePageViewController::screenBrightness(const std::string& text) {
    ::velmora::screenBrightness().setBrightness(textDoubleValue(std::string_view(text)));
}

void HwOnePageViewController::createZqImgJavaScript() {
    // The modern engine marks its images itself when its web view is made.
    if (engine_ != WebEngine::Legacy) return;
    evaluateScript(kImagePreviewScript);
}

void HwOnePageViewController::openWithSafari(const std::string& text) {
    std::optional<std::string> address = systemBrowserAddress(text);
    if (!address) {
        g_message("OpenWithSafari: \"%s\" is no web address; nothing opened", text.c_str());
        return;
    }
    openWithSystem(*address);
}

void HwOnePageViewController::cancelButtonClicked(const std::string& closeCode) {
    PopupPresenter* presenter = PopupPresenter::presenterOf(this);
    if (!presenter) {
        g_message("popup close: the page is not in a popup");
        return;
    }
    presenter->dismiss(this, popup::closeAnimationForCode(closeCode), true);
}

}  // namespace velmora
