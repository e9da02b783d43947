#pragma once
// A world for page tests: a sandboxed app (bundle, folders, user defaults),
// recording vendor SDKs, a loopback server, and a window with the app's window
// overlay in which a navigation container shows a page.
#include "app/app_delegate.h"
#include "frame/navigation_controller.h"
#include "pages/hw_one_page_view_controller.h"
#include "platform/sdk/sdks.h"
#include "support/loopback_server.h"
#include "support/temp_folder.h"

#include <webkit/webkit.h>

#include <memory>
#include <string>

namespace velmora::test {

class PageWorld {
public:
    // Makes the window (false without a display).
    bool openWorld(int width = 390, int height = 600);
    // Destroys the window and any other window left open, and resets the app.
    void closeWorld();

    // A page for `address` as the root of a new navigation container in the window.
    std::shared_ptr<HwOnePageViewController> showPage(const std::string& address);
    // Waits until the page has finished loading `address`.
    bool waitLoaded(HwOnePageViewController& page, const std::string& address);

    AppSandbox sandbox;
    LoopbackServer server;
    sdk::RecordingSdks sdks;
    GtkWindow* window = nullptr;
    std::shared_ptr<CustomNavigationController> nav;
};

// A page for bridge tests: window.got(v) collects replies in window.replies;
// callModern(name, body) and callLegacy(name, args) call a command.
extern const char* const kBridgeTestPage;

// Evaluates a script in the view and returns its result as text ("" on error).
std::string runJs(WebKitWebView* view, const std::string& script);

// Every visible toplevel window but `except`.
std::vector<GtkWindow*> otherWindows(GtkWindow* except);

}  // namespace velmora::test
