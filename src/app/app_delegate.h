#pragma once
// The application delegate: runs the start-up sequence once and holds the
// state every screen shares (the drawer container, the main frame, the share
// data of the page on screen, the one web process pool, the page animation
// pair and the full-screen and hide-loading flags).
#include "app/share_model.h"
#include "platform/gobject_ptr.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <array>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace velmora {

class DrawerController;
class ViewController;

// The one web-content "process pool": a web context and a network session that
// every page's web view shares, so all pages share cookies and storage.
struct WebProcessPool {
    GObjectPtr<WebKitWebContext> context;
    GObjectPtr<WebKitNetworkSession> session;
};

// Orientations the app allows (the desktop window only records the answer).
enum class OrientationMask { Portrait, LandscapeRight, All };

class AppDelegate {
public:
    static AppDelegate& shared();
    // Drops the shared delegate (tests); the next shared() makes a fresh one.
    static void resetShared();

    // The window and its top overlay (window-wide overlays: loading text,
    // launch screens, intro pages, popups). Null before start-up.
    GtkWindow* window = nullptr;
    GtkOverlay* windowOverlay = nullptr;

    std::shared_ptr<DrawerController> drawerController;
    std::shared_ptr<ViewController> currentVC;
    ShareModel sModel;
    // The web process pool, made on first use (start-up makes it early).
    WebProcessPool& wkPool();
    // animation[0]: how a page opened as a new window is shown; animation[1]:
    // the popup page's swipe direction and close animation.
    std::array<std::string, 2> animation{"0", "1"};
    bool isFull = false;
    bool isHideHud = false;

    // The orientation answer, from a fresh configuration at every query.
    OrientationMask supportedInterfaceOrientations();
    // Removes the preload screen (set by the launch screens; empty until then).
    std::function<void()> removePreloadScreen;

private:
    std::unique_ptr<WebProcessPool> pool_;
};

}  // namespace velmora
