// The start-up sequence, the root frame and the application life cycle.
#include "app/app_delegate.h"

#include "components/share_appearance_delegate.h"
#include "components/view_controller.h"
#include "config/list_models.h"
#include "config/strings_xml.h"
#include "config/uxml.h"
#include "frame/drawer_controller.h"
#include "frame/drawer_geometry.h"
#include "frame/hw_side_view_controller.h"
#include "frame/launch_covers.h"
#include "frame/navigation_controller.h"
#include "frame/tab_container.h"
#include "pages/hw_one_page_view_controller.h"
#include "pages/page_web_view.h"
#include "platform/app_folders.h"
#include "platform/bundle_info.h"
#include "platform/log_excerpt.h"
#include "platform/reachability.h"
#include "platform/sdk/sdks.h"
#include "platform/text_values.h"
#include "platform/user_defaults.h"
#include "platform/widget_style.h"
#include "services/ge_tui_tool.h"
#include "services/hw_tools.h"
#include "services/share_sheet.h"
#include "services/umengtuis.h"
#include "shell/app_identity.h"
#include "shell/screen_wiring.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/x11/gdkx.h>
#endif

namespace velmora {

namespace {

// The speech SDK's application id and time-out, fixed in the app.
constexpr const char* kSpeechAppId = "5a1b2c3d";
constexpr const char* kSpeechTimeout = "20000";

// Gives the windows made from now on the app's window class (the program
// name and, on X11, the class too). Called before the window is realized.
void useWindowClass(const std::string& windowClass) {
    if (windowClass.empty()) return;
    // X11 takes WM_CLASS's instance from the program name and its class from
    // the display's program class; Wayland's app id is the application's id
    // or, without one, the program name.
    const char* now = g_get_prgname();
    if (!now || windowClass != now) g_set_prgname(windowClass.c_str());
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gdk_display_get_default();
    if (display && GDK_IS_X11_DISPLAY(display)) gdk_x11_display_set_program_class(display, windowClass.c_str());
#endif
}

}  // namespace

AppServices AppServices::loggingDefaults() {
    AppServices s;
    s.registerSharingPlatforms = [] { initSharePlatforms(); };
    s.initOther = [] { HwTools::shareTools().initOther(); };
    s.initGeTui = [] { GeTuiTool::shareTool().initGeTui(); };
    s.launchImageAd = [] { LaunchCovers::shared().launchImageAd(); };
    s.prepLoading = [] {
        // The page's load end takes the preload screen away.
        AppDelegate::shared().removePreloadScreen = [] { LaunchCovers::shared().prepLoadingImgRemove(); };
        LaunchCovers::shared().prepLoading();
    };
    s.checkTimeOut = [] { HwTools::shareTools().checkTimeOut(); };
    s.initRegit = [](const std::string& key, const nlohmann::json& launchOptions) {
        Umengtuis::initRegit(key, launchOptions);
    };
    s.showCustomAlertViewWithUserInfo = [](const nlohmann::json& n) { Umengtuis::showCustomAlertViewWithUserInfo(n); };
    s.startSdk = [] { GeTuiTool::shareTool().startSdk(); };
    s.stopSdk = [] { GeTuiTool::shareTool().stopSdk(); };
    s.clearbadgeNumber = [] { GeTuiTool::shareTool().clearbadgeNumber(); };
    return s;
}

void AppDelegate::didFinishLaunching(GtkApplication* application, const nlohmann::json& launchOptions) {
    // Notices over the window, and the side screens opening the app's pages:
    // in place before any page or screen can ask for them.
    installScreenWiring();
    // The window, with a top overlay for window-wide layers. It carries the
    // app's name and the window class its desktop entry names, so the desktop
    // shows and groups it as that app.
    useWindowClass(windowClassFor(runningApplicationId()));
    GtkWidget* win = application ? gtk_application_window_new(application) : gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(win), 390, 844);
    gtk_window_set_title(GTK_WINDOW(win), windowTitleFor(appFolders().bundle).c_str());
    window = GTK_WINDOW(win);
    g_signal_connect(win, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer) {
                         AppDelegate& d = AppDelegate::shared();
                         if (d.window == GTK_WINDOW(w)) {
                             d.window = nullptr;
                             d.windowOverlay = nullptr;
                         }
                     }),
                     nullptr);
    GtkWidget* overlay = gtk_overlay_new();
    windowOverlay = GTK_OVERLAY(overlay);
    viewDelegate = std::make_shared<ShareAppearanceDelegate>();
    gtk_window_set_child(window, overlay);

    // Cookies: accept always, on the one shared session.
    WebProcessPool& pool = wkPool();
    // The web-process extension, or a loud line now: without it no page gets a bridge.
    prepareWebProcessExtension(pool);
    webkit_cookie_manager_set_accept_policy(webkit_network_session_get_cookie_manager(pool.session.get()),
                                            WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS);
    // The network monitor watches from now on, before the first page loads.
    Reachability::shared();

    const sdk::Sdks& vendor = sdk::sdks();
    // Speech SDK.
    vendor.speech->setLogLevel(7);
    vendor.speech->setShowsConsoleLog(false);
    vendor.speech->setLogFolder(appFolders().caches.string());
    vendor.speech->createUtility(std::string("appid=") + kSpeechAppId + ",timeout=" + kSpeechTimeout);

    // Location SDK (configuration of the previous launch's "myappsid").
    StringsXmlBase config = StringsXML::getStringXmlBase();
    if (vendor.location->startManager(config.gPSIOSAppKey().value_or(""))) g_message("manager start success!");
    else {
        g_message("manager start failed!");
        g_debug("location SDK: not started (no desktop location SDK; GetGPS and OpenGPS use GeoClue)");
    }

    // Analytics SDK, from the configuration just read: nothing since the
    // location SDK changes which file is read.
    vendor.analytics->setAppVersion(appShortVersion());
    vendor.analytics->startWithAppKey(config.umappkey().value_or(""), 1, "");
    vendor.analytics->updateOnlineConfig();
    vendor.analytics->setOnlineConfigObserver([](const nlohmann::json& info) {
        g_message("online config has fininshed and note = %s", logExcerpt(info).c_str());
    });

    // The status bar (state only on the desktop) is hidden when
    // IsClosePhoneState is "0".
    config = StringsXML::getStringXmlBase();
    statusBarHidden = textIs(config.isClosePhoneState(), "0");

    // Nothing is shared until a page says what.
    sModel = ShareModel{};

    // Sharing platforms, then the web user agent and "myappsid".
    services.registerSharingPlatforms();
    services.initOther();
    // First push service.
    services.initGeTui();
    showMainVC();
    // Where nothing covers it, the window shows white, never the theme's own
    // window colour (grey, or dark grey under a dark theme).
    addDisplayCss("window.velmora-window { background-color: #ffffff; }");
    gtk_widget_add_css_class(win, "velmora-window");
    gtk_window_present(window);
    // Launch advertisement, preload screen, app record.
    services.launchImageAd();
    services.prepLoading();
    services.checkTimeOut();
    // WeChat, from the configuration as "myappsid" now names it.
    config = StringsXML::getStringXmlBase();
    if (!textIsEmpty(config.wxappid())) vendor.weChat->registerApp(*config.wxappid(), "demo 2.0");
    // Second push service, and its alert for a launch notification with "d".
    if (!textIsEmpty(config.iosUmengAppkey())) {
        services.initRegit(*config.iosUmengAppkey(), launchOptions);
        if (launchOptions.is_object()) {
            auto it = launchOptions.find("remoteNotification");
            if (it != launchOptions.end() && it->is_object() && it->contains("d")) {
                services.showCustomAlertViewWithUserInfo(*it);
            }
        }
    }
    // Pages open with the default animations until one asks otherwise.
    animation = {"0", "1"};
    // Social network SDK.
    vendor.socialNetwork->launch(launchOptions);
}

namespace {

// A tab's root page: tab pages take the address exactly as the file holds it.
std::shared_ptr<ViewController> makeTabPage(const TabItemModel& model) {
    auto page = std::make_shared<HwOnePageViewController>();
    if (!model.isMore) page->setCurrentUrlStr(model.url.value_or(""));
    page->tabTitleStr = model.title.value_or("");
    page->tabImageNameStr = model.imageName.value_or("");
    page->activeTabImageNameStr = model.activeImageName.value_or("");
    return page;
}

}  // namespace

void AppDelegate::showMainVC() {
    std::vector<AttributeSet> items = UXml::shareUxml().jiexiXML("myxml", "daohang");
    auto page = std::make_shared<HwOnePageViewController>();
    for (const AttributeSet& set : items) {
        MyXmlBase item = MyXmlBase::modelObjectWithDictionary(nlohmann::json(set));
        // The single page uses the unescaped address; an address whose escapes
        // do not decode (to UTF-8 text) leaves the start address empty.
        page->setCurrentUrlStr(unescapedAddress(item.weburl.value_or("")).value_or(""));
    }
    std::shared_ptr<ViewController> menu = makeDrawerMenu ? makeDrawerMenu() : std::make_shared<HwSideViewController>();

    currentVC.reset();
    StringsXmlBase config = StringsXML::getStringXmlBase();
    if (items.size() == 1) {
        currentVC = std::make_shared<CustomNavigationController>(page, colourFromText(config.titleBarColor()));
    } else {
        currentVC = makeTabContainer ? makeTabContainer() : std::make_shared<CustomQxTabViewController>(makeTabPage);
    }

    drawerController = std::make_shared<DrawerController>(currentVC, menu);
    drawerController->setMaximumRightDrawerWidth(drawer::kRightDrawerWidth);
    drawerController->setShowsShadow(false);
    drawerController->setGestureMasks(drawer::rightMenuGestureMasks(true));
    drawerController->setDrawerVisualStateCallback(DrawerController::parallaxVisualState(drawer::kParallaxFactor));
    if (windowOverlay) gtk_overlay_set_child(windowOverlay, drawerController->view());
}

void AppDelegate::applicationDidEnterBackground() {
    background_ = true;
    services.stopSdk();
    services.clearbadgeNumber();
}

void AppDelegate::applicationDidBecomeActive() {
    background_ = false;
    services.startSdk();
    services.clearbadgeNumber();
    sdk::sdks().socialNetwork->activate();
}

}  // namespace velmora
