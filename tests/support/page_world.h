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

// On a page made from kBridgeTestPage: calls a command the way the engine
// does, with `body` as the argument text; and the replies collected so far.
void callCommand(WebKitWebView* view, WebEngine engine, const std::string& name, const std::string& body);
std::vector<std::string> collectedReplies(WebKitWebView* view);

// Evaluates a script in the view and returns its result as text ("" on error).
std::string runJs(WebKitWebView* view, const std::string& script);

// The fence for "nothing happens" on a page: a script round trip through the
// page (whatever the app sent the page before has been handled there, and
// whatever the page posted before has reached the app), then the callbacks
// that queued up meanwhile.
void pageFence(WebKitWebView* view);
// Waits until the page has painted a frame since now (two of its animation
// frames have begun) and the window has drawn three frames after that.
bool waitPagePainted(WebKitWebView* view);

// pageFence, then any load that started meanwhile runs to its end (so its
// request has reached the server). False (and a test failure) when it never ends.
bool settlePage(WebKitWebView* view);

// The first button under `root` whose label is `label`, or nullptr.
GtkWidget* findButtonWithLabel(GtkWidget* root, const std::string& label);

// A page for bridge tests: window.got(v) and window.app.reply(v) collect
// replies in window.replies (the latter as "app:v"); callModern(name, body)
// and callLegacy(name, args) call a command.
extern const char* const kBridgeTestPage;

// Every visible toplevel window but `except`.
std::vector<GtkWindow*> otherWindows(GtkWindow* except);

}  // namespace velmora::test
