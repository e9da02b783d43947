/*
 * Carries out a page's settings commands through the PageFeatures it was built with. A text-size
 * choice alert passes its choice back to the page through a weak handle, and the chosen size
 * becomes a text-only zoom on the active web view until the next load starts. The same page also
 * handles screen brightness, the legacy-only image-preview script, opening a checked web address
 * in the system browser and dismissing the popup that holds the page. The alert is held weakly, so
 * webviewFontSize refuses a second alert only while something else still keeps the first alive.
 */
#include "pages/settings/page_settings_feature.h"

#include "app/app_delegate.h"
#include "components/choice_alert.h"
#include "components/popup_presenter.h"
#include "components/popup_presenter_model.h"
#include "pages/page_chrome.h"
#include "pages/page_features.h"
#include "pages/settings/page_settings.h"
#include "platform/screen_brightness.h"
#include "platform/system_opener.h"
#include "platform/text_values.h"

namespace velmora {

PageSettings::PageSettings(PageFeatures& page) : page_(page) {}

PageSettings::~PageSettings() = default;

ChoiceAlert* PageSettings::fontSizeAlert() const { return fontSizeAlert_.lock().get(); }

void PageSettings::webviewFontSize() {
    if (fontSizeAlert()) return;  // one at a time
    ChoiceAlert::Texts texts;
    texts.title = std::string(kFontSizeAlertTitle);
    texts.cancelButton = std::string(kFontSizeAlertCancel);
    for (std::string_view button : kFontSizeButtons) texts.otherButtons.emplace_back(button);
    std::weak_ptr<PageFeatures> weak = page_.weakFeatures();
    // The callback captures only the page's weak handle, so a choice made after the page is gone
    // does nothing. An index outside the five sizes is dropped; index 3 maps to 125 percent.
    fontSizeAlert_ = ChoiceAlert::show(AppDelegate::shared().windowOverlay, std::move(texts), [weak](int choice) {
        auto page = weak.lock();
        if (!page || choice < 0 || static_cast<size_t>(choice) >= kFontSizePercents.size()) return;
        page->settings().applyFontSize(kFontSizePercents[static_cast<size_t>(choice)]);
    });
}

// The size script runs first for either engine. Only when a web view is active does the zoom
// apply, as percent / 100 on the text alone (85 → 0.85).
void PageSettings::applyFontSize(int percent) {
    page_.evaluateScript(fontSizeScript(percent));
    WebKitWebView* web = page_.activeWebView();
    if (!web) return;
    // The text-size adjustment of the script is a handheld engine's; the
    // desktop engine scales the text by its text zoom, for this document only:
    // the next load starts at the page's own size again.
    webkit_settings_set_zoom_text_only(webkit_web_view_get_settings(web), TRUE);
    webkit_web_view_set_zoom_level(web, percent / 100.0);
    static constexpr const char* kResetKey = "velmora-text-zoom-reset";
    // At most one reset handler is connected per web view: its id is kept on the view under
    // kResetKey, so repeated size choices before the next load only change the zoom level.
    if (g_object_get_data(G_OBJECT(web), kResetKey)) return;
    // When the next load starts, the handler sets the zoom back to 1.0, clears the key and
    // disconnects itself, so a later size choice connects a fresh handler.
    gulong id = g_signal_connect(web, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer) {
                                     if (event != WEBKIT_LOAD_STARTED) return;
                                     webkit_web_view_set_zoom_level(view, 1.0);
                                     auto handler = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(view), kResetKey));
                                     g_object_set_data(G_OBJECT(view), kResetKey, nullptr);
                                     if (handler) g_signal_handler_disconnect(view, handler);
                                 }),
                                 nullptr);
    g_object_set_data(G_OBJECT(web), kResetKey, GSIZE_TO_POINTER(id));
}

void PageSettings::screenBrightness(const std::string& text) {
    ::velmora::screenBrightness().setBrightness(textDoubleValue(std::string_view(text)));
}

void PageSettings::createZqImgJavaScript() {
    // The modern engine marks its images itself when its web view is made.
    if (page_.engine() != WebEngine::Legacy) return;
    page_.evaluateScript(kImagePreviewScript);
}

// Only a valid http or https address with a host, in its escaped form, reaches the system opener;
// any other text is logged and nothing opens.
void PageSettings::openWithSafari(const std::string& text) {
    std::optional<std::string> address = systemBrowserAddress(text);
    if (!address) {
        g_message("OpenWithSafari: \"%s\" is no web address; nothing opened", text.c_str());
        return;
    }
    openWithSystem(*address);
}

// The popup is found from the page's view controller, and a page not shown in a popup only logs.
// The close code picks the slide-out animation.
void PageSettings::cancelButtonClicked(const std::string& closeCode) {
    const ViewController& page = page_.chrome().viewController();
    PopupPresenter* presenter = PopupPresenter::presenterOf(&page);
    if (!presenter) {
        g_message("popup close: the page is not in a popup");
        return;
    }
    presenter->dismiss(&page, popup::closeAnimationForCode(closeCode), true);
}

}  // namespace velmora
