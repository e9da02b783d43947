/*
 * Implements long-press image saving. The recogniser reports a press, and handleLongPress scales
 * the point to page coordinates. openContextualMenuAt then chains three scripts in the app's
 * private world to find an IMG element and read its src, and its save sheet leads to
 * saveImageAtSaveUrl, which fetches, checks and writes the image. Each step that finishes later
 * holds only the page's weak handle and stops if the page is gone.
 */
#include "pages/images/image_saving.h"

#include "app/app_delegate.h"
#include "bridge/bridge_reply.h"
#include "components/choice_alert.h"
#include "components/long_press.h"
#include "components/toast.h"
#include "pages/images/page_images.h"
#include "pages/page_features.h"
#include "pages/page_web_view.h"
#include "pages/web_view_size.h"
#include "platform/app_folders.h"
#include "platform/image_fetch.h"
#include "platform/localized_strings.h"
#include "platform/log_excerpt.h"
#include "platform/text_values.h"
#include "platform/worker_thread.h"

#include <memory>

namespace velmora {

const char* const kJSToolScript =
    "function MyAppGetHTMLElementsAtPoint(x, y) {"
    " var tags = ',';"
    " var e = document.elementFromPoint(x, y);"
    " while (e) { if (e.tagName) tags += e.tagName + ','; e = e.parentNode; }"
    " return tags; }";

std::string jsToolScript() {
    std::string text;
    // An empty or unreadable bundle file falls back to the built-in script.
    if (readWholeFile(appFolders().bundle / "JSTool.js", text) && !text.empty()) return text;
    return kJSToolScript;
}

namespace {

using PageAnswer = std::function<void(PageFeatures&, bool ok, const std::string& value)>;

// Evaluates in the app's own script world, where the page cannot replace
// what we define; answers only while the page lives.
void evaluateInAppWorld(PageFeatures& page, const std::string& script, PageAnswer done) {
    std::weak_ptr<PageFeatures> weak = page.weakFeatures();
    evaluateScriptText(page.activeWebView(), script, kPrivateScriptWorld,
                       [weak, done = std::move(done)](bool ok, const std::string& text) {
                           // The answer is dropped when the page has been destroyed, so done never
                           // sees a page that is gone.
                           if (auto p = weak.lock()) done(*p, ok, text);
                       });
}

}  // namespace

void PageImages::installLongPressSaving() {
    WebKitWebView* view = page_.activeWebView();
    if (!view) return;
    std::weak_ptr<PageFeatures> weak = page_.weakFeatures();
    longPressRecognizer = std::make_shared<UnpreventableUILongPressGestureRecognizer>(
        GTK_WIDGET(view), [weak](double x, double y) {
            // The recogniser is owned by PageImages but captures only the weak handle, so a press
            // after the page goes does nothing.
            if (auto p = weak.lock()) p->images().handleLongPress(x, y);
        });
}

void PageImages::handleLongPress(double x, double y) {
    WebKitWebView* view = page_.activeWebView();
    if (!view) return;
    std::weak_ptr<PageFeatures> weak = page_.weakFeatures();
    windowSize(view, page_.engine(), [weak, x, y](int windowWidth, int) {
        auto p = weak.lock();
        if (!p || !p->activeWebView()) return;
        const int viewWidth = gtk_widget_get_width(GTK_WIDGET(p->activeWebView()));
        // View points become page points by the ratio of the width windowSize reports to the
        // widget width: 1280 over 640 gives factor 2, so a press at (100, 50) becomes (200, 100);
        // a zero widget width gives factor 0.
        const double factor = viewWidth > 0 ? static_cast<double>(windowWidth) / viewWidth : 0;
        p->images().openContextualMenuAt(x * factor, y * factor);
    });
}

void PageImages::openContextualMenuAt(double x, double y) {
    const bool legacy = page_.engine() == WebEngine::Legacy;
    // The tool script is evaluated first on every press so the query function exists; its result
    // is ignored, and on the modern engine the chain stops here.
    evaluateInAppWorld(page_, jsToolScript(), [legacy, x, y](PageFeatures& page, bool, const std::string&) {
        if (!legacy) return;
        // The query takes integer coordinates, while the src lookup below uses six-decimal text of
        // the same point.
        const std::string query = "MyAppGetHTMLElementsAtPoint(" + std::to_string(static_cast<int>(x)) + "," +
                                  std::to_string(static_cast<int>(y)) + ");";
        evaluateInAppWorld(page, query, [x, y](PageFeatures& page, bool, const std::string& tags) {
            // The tag list is wrapped in commas, so ",IMG," matches only a whole IMG tag name, on
            // the element or any of its ancestors.
            if (tags.find(",IMG,") == std::string::npos) return;
            const std::string source = "document.elementFromPoint(" + sixDecimalText(x) + ", " +
                                       sixDecimalText(y) + ").src";
            evaluateInAppWorld(page, source, [](PageFeatures& page, bool, const std::string& address) {
                PageImages& images = page.images();
                // Stored on PageImages because the sheet's callback runs later and
                // saveImageAtSaveUrl reads the address from there.
                images.saveImgUrl = address;
                ChoiceAlert::Texts texts;
                texts.cancelButton = localizedString("cancel");
                texts.otherButtons = {localizedString("saveimg")};
                std::weak_ptr<PageFeatures> weak = page.weakFeatures();
                images.saveImageSheet = ChoiceAlert::show(AppDelegate::shared().windowOverlay, std::move(texts),
                                                          [weak](int choice) {
                    // The sheet's index 1 ("saveimg") is the first further button.
                    auto p = weak.lock();
                    if (p && choice == 0) p->images().saveImageAtSaveUrl();
                });
            });
        });
    });
}

void PageImages::saveImageAtSaveUrl() {
    std::weak_ptr<PageFeatures> weak = page_.weakFeatures();
    // Copied so that a later press changing saveImgUrl does not alter the address of this save.
    const std::string address = saveImgUrl;
    const auto showOutcome = [weak](bool saved) {
        auto p = weak.lock();
        if (!p) return;
        GtkWidget* view = p->pageView();
        showToast(view && GTK_IS_OVERLAY(view) ? GTK_OVERLAY(view) : nullptr,
                  localizedString(saved ? "savepicturesuc" : "savepictureerror"));
    };
    fetchImageBytes(address, nullptr, [weak, address, showOutcome](std::optional<std::string> bytes,
                                                                    const std::string& failure) {
        if (!weak.lock()) return;
        if (!bytes) {
            g_message("save image: %s cannot be fetched: %s", logExcerpt(address).c_str(), failure.c_str());
            showOutcome(false);
            return;
        }
        // The format's signature names the file; whether the image decodes,
        // and the write, are decided on a worker thread.
        std::optional<std::string> extension = imageExtensionOf(*bytes);
        if (!extension) {
            g_message("save image: %s is not an image", logExcerpt(address).c_str());
            showOutcome(false);
            return;
        }
        // Decoding and writing run off the main thread; when the worker gives no result, the
        // outcome counts as a failure.
        computeOnWorker<bool>(
            "save image",
            [bytes = std::move(*bytes), extension = std::move(*extension), address,
             folder = appFolders().pictures] {
                std::string why;
                GdkTexture* texture = decodeImageBytes(bytes, &why);
                if (!texture) {
                    g_message("save image: %s does not decode: %s", logExcerpt(address).c_str(), why.c_str());
                    return false;
                }
                // The decoded texture serves only as a check and is released; the original bytes,
                // not a re-encoding, are written.
                g_object_unref(texture);
                return saveUnderNewName(folder, "image", extension, bytes).has_value();
            },
            [showOutcome](std::optional<bool> saved) { showOutcome(saved.value_or(false)); });
    });
}

}  // namespace velmora
