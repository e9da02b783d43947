#pragma once
// What a page feature and its bridge commands reach of the page that carried
// the call: the page's feature objects and the few parts of the page they
// act on. The page controller implements it; a command gets it from
// BridgeContext::pageFeatures(), so no command depends on the controller.
#include "bridge/bridge_commands.h"
#include "bridge/bridge_reply.h"
#include "bridge/web_engine.h"

#include <glib.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

class CustomNavigationController;
class DrawerController;
class LoadingViews;
class PageChrome;
class PageImages;
class PageLocation;
class PageMedia;
class PagePayment;
class PageSettings;
class StringsXmlBase;

class PageFeatures {
public:
    // ---- The page, as a feature object reaches it ------------------------------
    // Runs a script in the page's main frame.
    virtual void evaluateScript(std::string_view script) = 0;
    virtual WebEngine engine() const = 0;
    // The page's view: the overlay where covers, sheets and players go.
    virtual GtkWidget* pageView() const = 0;
    // The page's web view (null before the view loads).
    virtual WebKitWebView* activeWebView() const = 0;
    // The address the page was opened on, then that of every http response.
    virtual const std::string& pageAddress() const = 0;
    // Loads an address in the page's main frame.
    virtual void loadAddress(const std::string& address) = 0;
    // A weak handle on the page, for work that finishes later: it is empty
    // once the page is gone.
    virtual std::weak_ptr<PageFeatures> weakFeatures() = 0;
    // The page's loading clock, shown while an upload is under way.
    virtual void showVqkClock() = 0;
    virtual void hideVqkClock() = 0;
    // The page's loading views (null before the view loads): the photo
    // browser's done hides their text over the window.
    virtual LoadingViews* loadingViews() const = 0;

    // ---- The page's features ---------------------------------------------------
    // The page's configuration copy of this moment.
    virtual const StringsXmlBase& ssBase() const = 0;
    // The reply function kept for an answer that comes later (GetScan,
    // SpeechRecognition, GetGPS: the last one set answers).
    virtual std::string& laterReplyFunction() = 0;
    // The page's location features, made on first use.
    virtual PageLocation& location() = 0;
    // The page's settings work (text size, brightness, popup close, ...),
    // made on first use.
    virtual PageSettings& settings() = 0;
    // The page's chrome (page_chrome.h): the controller keeps it.
    virtual PageChrome& chrome() = 0;
    // The page's device, media and sharing features, made on first use.
    virtual PageMedia& media() = 0;
    // The page's images: upload, preview and long-press saving.
    virtual PageImages& images() = 0;
    // The page's payment and login features, made on first use.
    virtual PagePayment& payment() = 0;
    // The navigation container the page sits in, and the drawer that holds
    // it (null when none).
    virtual CustomNavigationController* navigationContainer() const = 0;
    virtual DrawerController* drawerContainer() const = 0;

protected:
    ~PageFeatures() = default;
};

// A feature's later answer to the page: the reply script run in the page's
// main frame; a refused function name runs nothing.
inline void replyText(PageFeatures& page, std::string_view function, std::string_view value) {
    if (std::optional<std::string> script = textReplyScript(function, value)) page.evaluateScript(*script);
}
inline void replyInteger(PageFeatures& page, std::string_view function, long long value) {
    if (std::optional<std::string> script = integerReplyScript(function, value)) page.evaluateScript(*script);
}

// A handler that runs `action` with the features of the page that carried
// the call; a call from something that is not a page is logged and does
// nothing.
template <typename Action>
CommandHandler onPageFeatures(Action action) {
    return [action](BridgeContext& context, const BridgeArguments& args) {
        PageFeatures* features = context.pageFeatures();
        if (!features) {
            g_message("bridge: a page command reached something that is not a page");
            return;
        }
        action(context, *features, args);
    };
}

}  // namespace velmora
