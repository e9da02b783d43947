#pragma once
// The application delegate: runs the start-up sequence once and holds the
// state every screen shares (the drawer container, the main frame, the share
// data of the page on screen, the one web process pool, the page animation
// pair and the full-screen and hide-loading flags).
#include "app/share_model.h"
#include "platform/gobject_ptr.h"
#include "platform/sdk/sharing_sdk.h"
#include "platform/sdk/wechat_sdk.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <array>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace velmora {

class DrawerController;
class PopupPresenter;
class ViewController;
class WeChatLoginExchange;

// The one web-content "process pool": a web context and a network session that
// every page's web view shares, so all pages share cookies and storage.
struct WebProcessPool {
    GObjectPtr<WebKitWebContext> context;
    GObjectPtr<WebKitNetworkSession> session;
};

// Orientations the app allows (the desktop window only records the answer).
enum class OrientationMask { Portrait, LandscapeRight, All };

// The start-up's calls into services that arrive with their own parts of the
// app (sharing, push, launch screens). Each defaults to a log line; the
// services replace them as they are built, and tests record them.
struct AppServices {
    std::function<void()> registerSharingPlatforms;
    std::function<void()> initOther;   // web user agent and "myappsid"
    std::function<void()> initGeTui;   // the first push service
    std::function<void()> launchImageAd;
    std::function<void()> prepLoading;
    std::function<void()> checkTimeOut;  // the app record query
    std::function<void(const std::string& key, const nlohmann::json& launchOptions)> initRegit;
    std::function<void(const nlohmann::json& notification)> showCustomAlertViewWithUserInfo;
    // Life cycle of the first push service.
    std::function<void()> startSdk;
    std::function<void()> stopSdk;
    std::function<void()> clearbadgeNumber;

    // Every hook set to a function that logs that the service is missing.
    static AppServices loggingDefaults();
};

class AppDelegate : public sdk::WeChatResponseReceiver {
public:
    // The delegate receives WeChat's responses for as long as it lives.
    AppDelegate();
    ~AppDelegate() override;
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    static AppDelegate& shared();
    // Drops the shared delegate (tests); the next shared() makes a fresh one.
    static void resetShared();

    // The window and its top overlay (window-wide overlays: loading text,
    // launch screens, intro pages, popups). Null before start-up.
    GtkWindow* window = nullptr;
    GtkOverlay* windowOverlay = nullptr;
    // The popup presenter over `windowOverlay`: one per overlay, made on first
    // use, gone when the window (or, without one, the overlay) is destroyed.
    // Null without a window overlay.
    PopupPresenter* popupPresenter();

    std::shared_ptr<DrawerController> drawerController;
    std::shared_ptr<ViewController> currentVC;
    ShareModel sModel;
    // The share-view appearance that the sharing SDK's screens get.
    std::shared_ptr<sdk::ShareViewAppearance> viewDelegate = loggingShareViewAppearance();
    static std::shared_ptr<sdk::ShareViewAppearance> loggingShareViewAppearance();
    // The web process pool, made on first use (start-up makes it early).
    WebProcessPool& wkPool();
    // animation[0]: how a page opened as a new window is shown; animation[1]:
    // the popup page's swipe direction and close animation.
    std::array<std::string, 2> animation{"0", "1"};
    bool isFull = false;
    bool isHideHud = false;

    AppServices services = AppServices::loggingDefaults();

    // The start-up sequence, once per launch: prepares the window, cookies,
    // reachability, the web process pool and the vendor SDKs, builds and shows
    // the root frame, starts the launch screens and the app record query.
    // `launchOptions` may carry "remoteNotification".
    void didFinishLaunching(GtkApplication* application, const nlohmann::json& launchOptions = nullptr);
    // Builds the root frame: the drawer container around the main frame (one
    // page in a navigation container, or the tab container).
    void showMainVC();
    // Window minimised/hidden and restored/shown.
    void applicationDidEnterBackground();
    void applicationDidBecomeActive();
    bool isInBackground() const { return background_; }

    // Whether the status bar would be shown (the desktop has none; kept as state).
    bool statusBarHidden = false;
    // Builds the main frame when "myxml.xml" does not hold exactly one
    // navigation item; unset, the app's tab container
    // (CustomQxTabViewController) is built. Tests may put another here.
    std::function<std::shared_ptr<ViewController>()> makeTabContainer;
    // The drawer menu; the drawer menu screen plugs in here.
    std::function<std::shared_ptr<ViewController>()> makeDrawerMenu;

    // The orientation answer, from a fresh configuration at every query.
    OrientationMask supportedInterfaceOrientations();
    // Removes the preload screen (set by the launch screens; empty until then).
    std::function<void()> removePreloadScreen;

    // WeChat's responses (app/wechat_responses.cpp): a payment shows its
    // outcome and, on success, posts "weixindenglu"; a login completes the
    // OAuth exchange, posts the result to the page's address and posts
    // "toTwoview". One login exchange at a time: a newer one cancels it.
    void onWeChatRequest() override;
    void onPayResponse(int errorCode) override;
    void onAuthResponse(int errorCode, const std::string& authCode) override;

private:
    std::shared_ptr<WeChatLoginExchange> weChatLogin_;
    std::unique_ptr<WebProcessPool> pool_;
    bool background_ = false;
};

}  // namespace velmora
