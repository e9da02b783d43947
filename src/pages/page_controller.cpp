// The page controller's construction, engine choice, view load and life
// cycle. Chrome, load cycle, navigations and bridge live in page_chrome.cpp,
// page_load.cpp, page_navigation.cpp and page_bridge.cpp.
#include "pages/hw_one_page_view_controller.h"
#include "pages/images/page_images.h"

#include "app/app_delegate.h"
#include "components/bundle_image.h"
#include "components/loading_views.h"
#include "components/scrolling_navigation_bar.h"
#include "components/view_controller.h"
#include "frame/drawer_controller.h"
#include "frame/navigation_controller.h"
#include "pages/bridge/bridge_handlers.h"
#include "pages/location/location_commands.h"
#include "pages/location/location_tracking.h"
#include "pages/media/page_media.h"
#include "pages/page_web_view.h"
#include "pages/payment/page_payment.h"
#include "pages/settings/page_settings_feature.h"
#include "platform/app_folders.h"
#include "platform/localized_strings.h"
#include "platform/sdk/sdks.h"
#include "platform/text_values.h"
#include "platform/user_defaults.h"
#include "platform/widget_style.h"

#include <cstdio>

namespace velmora {

namespace {

// The reload cover's grey: white level 0.917, opaque.
constexpr Rgb kReloadCoverGrey{0.917, 0.917, 0.917};

// Reloads the page when a press on `cover` is released inside it (a touch-up
// inside; a press dragged off the cover does nothing).
void connectTapInside(GtkGesture* tap, GtkWidget* cover, std::weak_ptr<HwOnePageViewController> page) {
    // Holds the page weakly, so the gesture never keeps a closed page alive; the closure's destroy
    // notify deletes it when the handler goes.
    struct Target {
        std::weak_ptr<HwOnePageViewController> page;
        GtkWidget* cover;
    };
    g_signal_connect_data(
        tap, "released", G_CALLBACK(+[](GtkGestureClick*, int, double x, double y, gpointer data) {
            auto* target = static_cast<Target*>(data);
            // The gesture is added to the cover, so x and y are in the cover's own space; a
            // release outside its bounds is a press dragged off it and is ignored.
            if (!gtk_widget_contains(target->cover, x, y)) return;
            if (auto p = target->page.lock()) p->reloadOrStop();
        }),
        new Target{std::move(page), cover}, [](gpointer data, GClosure*) { delete static_cast<Target*>(data); },
        GConnectFlags(0));
}

}  // namespace

// Only the image feature is made with the page; location, settings, media and payment are made on
// first use by their accessors. Code that runs without asking for them, such as the life cycle and
// the destructor, must check their members for null.
HwOnePageViewController::HwOnePageViewController() : images_(std::make_unique<PageImages>(*this)) {}

PageLocation& HwOnePageViewController::location() {
    if (!location_) location_ = makePageLocation(*this);
    return *location_;
}

PageSettings& HwOnePageViewController::settings() {
    if (!settings_) settings_ = std::make_unique<PageSettings>(*this);
    return *settings_;
}

PageMedia& HwOnePageViewController::media() {
    if (!media_) media_ = std::make_unique<PageMedia>(*this);
    return *media_;
}

PageImages& HwOnePageViewController::images() { return *images_; }

PagePayment& HwOnePageViewController::payment() {
    if (!payment_) payment_ = std::make_unique<PagePayment>(*this);
    return *payment_;
}

HwOnePageViewController::~HwOnePageViewController() {
    // Tokens go with their vectors; the web view's handlers must go before the
    // web view can call into a page that no longer exists.
    disconnectWebViewSignals();
    // Tracking that runs goes on without the page.
    PageLocation::pageClosed(std::move(location_));
    if (payment_) payment_->removePaymentCover();
    indicator_.reset();
    loadingViews_.reset();
    refreshContainer_.reset();
    if (webViewWidget_) {
        webkit_web_view_stop_loading(webViewWidget_);
        g_object_unref(webViewWidget_);
        webViewWidget_ = nullptr;
    }
    if (introOverlay_) {
        removeFromOverlay(introOverlay_);
        g_object_unref(introOverlay_);
        introOverlay_ = nullptr;
    }
    if (backgroundStyle_) g_object_unref(backgroundStyle_);
    if (scrollViewStyle_) g_object_unref(scrollViewStyle_);
}

// A process-wide flag, true until a caller sets it through the returned reference; each page reads
// it once, in viewDidLoad, to choose its engine.
bool& HwOnePageViewController::modernEngineAvailable() {
    static bool available = true;
    return available;
}

WebEngine HwOnePageViewController::chooseEngine(bool modernAvailable, std::string_view currentUrlStr,
                                                const std::optional<std::string>& oldVersionWebView) {
    if (textContains(currentUrlStr, "https")) modernAvailable = false;
    return modernAvailable && !textIs(oldVersionWebView, "1") ? WebEngine::Modern : WebEngine::Legacy;
}

// Runs fn once on GLib's idle queue, skipped if the page has gone by then; the destroy notify
// deletes the Later whether fn ran or not.
void HwOnePageViewController::runLater(std::function<void(HwOnePageViewController&)> fn) {
    struct Later {
        std::weak_ptr<HwOnePageViewController> page;
        std::function<void(HwOnePageViewController&)> fn;
    };
    auto* later = new Later{weak_from_this(), std::move(fn)};
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
            auto* l = static_cast<Later*>(data);
            if (auto page = l->page.lock()) l->fn(*page);
            return G_SOURCE_REMOVE;
        },
        later, [](gpointer data) { delete static_cast<Later*>(data); });
}

CustomNavigationController* HwOnePageViewController::navigation() const { return navigationController(); }

// The overlay is the page's root. Its action group is inserted under the prefix "page", so
// activating "page.reload" from any widget inside the page reaches reloadPage.
GtkWidget* HwOnePageViewController::loadView() {
    pageOverlay_ = gtk_overlay_new();
    gtk_widget_add_css_class(pageOverlay_, drawer::kPageStyleClass);
    // The desktop's reload keys reach the page on screen through this action.
    GSimpleActionGroup* actions = g_simple_action_group_new();
    GSimpleAction* reload = g_simple_action_new("reload", nullptr);
    std::weak_ptr<HwOnePageViewController> weak = weak_from_this();
    g_signal_connect_data(reload, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
                              // The weak pointer is copied to the heap for the handler's lifetime
                              // and freed by the closure's destroy notify.
                              if (auto page = static_cast<std::weak_ptr<HwOnePageViewController>*>(data)->lock())
                                  page->reloadPage();
                          }),
                          new std::weak_ptr<HwOnePageViewController>(weak),
                          [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<HwOnePageViewController>*>(data); },
                          G_CONNECT_DEFAULT);
    // The map and the widget keep their own references, so the local ones are dropped right away.
    g_action_map_add_action(G_ACTION_MAP(actions), G_ACTION(reload));
    g_object_unref(reload);
    gtk_widget_insert_action_group(pageOverlay_, "page", G_ACTION_GROUP(actions));
    g_object_unref(actions);
    gtk_widget_set_hexpand(pageOverlay_, TRUE);
    gtk_widget_set_vexpand(pageOverlay_, TRUE);
    return pageOverlay_;
}

// The order of steps matters: loadingViews_ must exist before indicator_, the engine must be
// chosen before createWebView, the web view must exist before the refresh container wraps it, and
// scrollView_ must exist before any background is styled.
void HwOnePageViewController::viewDidLoad() {
    installBridgeHandlers();
    AppDelegate& app = AppDelegate::shared();
    loadingViews_ = std::make_unique<LoadingViews>(GTK_OVERLAY(pageOverlay_), app.windowOverlay);
    indicator_ = std::make_unique<LoadingIndicator>(*this, *loadingViews_,
                                                    [](const std::string& key) { return localizedString(key); });
    // No web view yet: this shows the indicator for the first load.
    showVqkClock();

    std::weak_ptr<HwOnePageViewController> weak = weak_from_this();
    // Builds a notification handler that calls the given member only while the page lives; the
    // tokens in lifeObservers_ keep these three registrations for the page's whole life.
    auto observe = [weak](void (HwOnePageViewController::*method)()) {
        return [weak, method](const Notification&) {
            if (auto page = weak.lock()) ((*page).*method)();
        };
    };
    auto& center = NotificationCenter::defaultCenter();
    lifeObservers_.push_back(center.addObserver(notifications::kTabBarMoreBtnClick,
                                                observe(&HwOnePageViewController::tabBarMoreBtnClick)));
    lifeObservers_.push_back(center.addObserver(notifications::kTabBarMoreBtnDismiss,
                                                observe(&HwOnePageViewController::dismissMenuPop)));
    lifeObservers_.push_back(center.addObserver(notifications::kRefreshMyFrame,
                                                observe(&HwOnePageViewController::refreshMyFrame)));

    // Read before chooseEngine and the refresh and background steps below, which all use it.
    ssBase_ = StringsXML::getStringXmlBase();
    engine_ = chooseEngine(modernEngineAvailable(), currentUrlStr, ssBase_.oldVersionWebView());
    createWebView();
    // The web view sits in its scroll view, whose backdrop (webviewbg,
    // SetBgColor) shows wherever the page has not drawn: before its first
    // paint, and above the page while it is pulled down to refresh. The page
    // itself keeps the engine's white canvas.
    refreshContainer_ = std::make_unique<ZvRefreshScrollContainer>(GTK_WIDGET(webViewWidget_));
    scrollView_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_add_css_class(scrollView_, "velmora-scroll-view");
    gtk_box_append(GTK_BOX(scrollView_), refreshContainer_->widget());
    gtk_overlay_set_child(GTK_OVERLAY(pageOverlay_), scrollView_);
    connectWebViewSignals();
    connectFullScreenSignals();
    images().installLongPressSaving();
    // Pull-to-refresh as configured, with the localized header texts.
    if (textIs(ssBase_.isCloseRefresh(), "1")) {
        addRefreshHeader();
    } else {
        removeRefreshHeader();
    }
    refreshContainer_->setHeaderPullToRefreshText(localizedString("ZvRefreshHeaderPullToRefresh"));
    refreshContainer_->setHeaderReleaseToRefreshText(localizedString("ZvRefreshHeaderReleaseToRefresh"));
    refreshContainer_->setHeaderRefreshingText(localizedString("ZvRefreshHeaderRefreshing"));

    setLogoTitle();
    addBackBtnItem();
    addMenuBtnItem();
    refreshMyFrame();

    // homePage_ is recorded even when empty; an empty address loads nothing.
    homePage_ = currentUrlStr;
    if (!currentUrlStr.empty()) loadAddress(currentUrlStr);

    // The tap-to-reload cover: hidden until a load fails. An opaque flat grey
    // over the whole page (no themed button look: it stands in for the page),
    // with the "tap_reload" image at its own size in the middle; a tap that
    // ends on it reloads.
    reloadControl_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // The name is the CSS id the provider below selects on.
    gtk_widget_set_name(reloadControl_, "reload-cover");
    gtk_widget_add_css_class(reloadControl_, "velmora-reload-cover");
    addWidgetCss(reloadControl_, "#reload-cover { background-color: " + cssColour(kReloadCoverGrey) + "; }");
    GtkWidget* reloadImage = gtk_picture_new_for_filename((appFolders().bundle / "tap_reload.png").c_str());
    gtk_picture_set_can_shrink(GTK_PICTURE(reloadImage), FALSE);
    gtk_widget_set_halign(reloadImage, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(reloadImage, GTK_ALIGN_CENTER);
    gtk_widget_set_vexpand(reloadImage, TRUE);
    // The image takes no pointer events, so a tap on it lands on the cover and its gesture.
    gtk_widget_set_can_target(reloadImage, FALSE);
    gtk_box_append(GTK_BOX(reloadControl_), reloadImage);
    gtk_widget_set_visible(reloadControl_, FALSE);
    GtkGesture* tap = gtk_gesture_click_new();
    connectTapInside(tap, reloadControl_, weak);
    gtk_widget_add_controller(reloadControl_, GTK_EVENT_CONTROLLER(tap));
    gtk_overlay_add_overlay(GTK_OVERLAY(pageOverlay_), reloadControl_);

    // Last, so that both the scroll view and the refresh header exist to take the colour.
    applyWebViewBackground();
}

void HwOnePageViewController::viewWillAppear(bool animated) {
    // The back button is shown again only when the web view has history.
    if (canGoBack() && backButton_) gtk_widget_set_visible(backButton_, TRUE);
    dismissMenuPop();
    // Only the strings "YES" and "NO" change the bar; any other stored value leaves it as it is.
    // The same holds for isEnableDragRefresh below.
    if (auto isShowNav = UserDefaults::standard().stringForKey("isShowNav")) {
        if (CustomNavigationController* nav = navigation()) {
            if (*isShowNav == "YES") nav->setNavigationBarHidden(false);
            else if (*isShowNav == "NO") nav->setNavigationBarHidden(true);
        }
    }
    if (auto drag = UserDefaults::standard().stringForKey("isEnableDragRefresh")) {
        if (*drag == "YES") addRefreshHeader();
        else if (*drag == "NO") removeRefreshHeader();
    }
    sdk::sdks().analytics->beginLogPageView("OneView");

    std::weak_ptr<HwOnePageViewController> weak = weak_from_this();
    auto& center = NotificationCenter::defaultCenter();
    // Cleared first, so a page that appears again does not register its handlers twice.
    screenObservers_.clear();
    screenObservers_.push_back(center.addObserver(notifications::kTuisongWebUrl, [weak](const Notification& n) {
        if (auto page = weak.lock()) page->tuisongWebUrl(n);
    }));
    screenObservers_.push_back(center.addObserver(notifications::kTabBarBtnClick, [weak](const Notification&) {
        if (auto page = weak.lock()) page->tabBarBtnClick();
    }));
}

void HwOnePageViewController::viewDidAppear(bool animated) {
    // Re-read on each appearance, so the isFull rule below sees the current settings.
    ssBase_ = StringsXML::getStringXmlBase();
    if (indicator_) indicator_->pageDidAppear();
    if (scrollingBar_) scrollingBar_->showNavbar(false);
    if (media_) media_->pageDidAppear();
    pageLocationDidAppear(*this);

    UserDefaults& defaults = UserDefaults::standard();
    if (auto colour = defaults.stringForKey("backgroundColor"); colour && !colour->empty()) {
        applyWebViewBackground();
    }

    AppDelegate& app = AppDelegate::shared();
    // Example: isLandscape "1" with appsid "x" takes the stored bool under "x"; frontSliderState
    // "0" with isLandscape "1" then forces true; any other isLandscape gives false.
    if (textIs(ssBase_.isLandscape(), "1")) {
        app.isFull = ssBase_.appsid() ? defaults.boolForKey(*ssBase_.appsid()) : false;
    } else {
        app.isFull = false;
    }
    if (textIs(ssBase_.frontSliderState(), "0") && textIs(ssBase_.isLandscape(), "1")) app.isFull = true;

    std::weak_ptr<HwOnePageViewController> weak = weak_from_this();
    auto& center = NotificationCenter::defaultCenter();
    appearedObservers_.clear();
    appearedObservers_.push_back(center.addObserver(notifications::kToTwoview, [weak](const Notification& n) {
        if (auto page = weak.lock()) page->toTwoview(n);
    }));
    appearedObservers_.push_back(center.addObserver(notifications::kWeixindenglu, [weak](const Notification&) {
        if (auto page = weak.lock()) page->payment().weixindenglu(page->policyState.weixinPayretrueUrl);
    }));
}

// Clears isFull and both sets of screen observers, so the pushes handled at 389 and 420 reach only
// the page on screen.
void HwOnePageViewController::viewWillDisappear(bool animated) {
    AppDelegate::shared().isFull = false;
    if (indicator_) indicator_->pageWillDisappear();
    if (media_) media_->pageWillDisappear();
    pageLocationWillDisappear(location_.get());
    sdk::sdks().analytics->endLogPageView("OneView");
    screenObservers_.clear();
    appearedObservers_.clear();
}

void HwOnePageViewController::viewDidDisappear(bool animated) {}

void HwOnePageViewController::tuisongWebUrl(const Notification& note) {
    // Without an address the pushed page hands itself off (and goes) at once.
    std::optional<std::string> url;
    // Only a string under "url" is taken; any other payload pushes with no address.
    if (note.userInfo.is_object()) {
        auto it = note.userInfo.find("url");
        if (it != note.userInfo.end() && it->is_string()) url = it->get<std::string>();
    }
    pushNewPage(std::move(url), true, false);
}

void HwOnePageViewController::toTwoview(const Notification& note) {
    // A payload without a string "url" loads nothing.
    if (!note.userInfo.is_object()) return;
    auto it = note.userInfo.find("url");
    if (it != note.userInfo.end() && it->is_string()) loadAddress(it->get<std::string>());
}

bool HwOnePageViewController::isHideHud() const { return AppDelegate::shared().isHideHud; }

void HwOnePageViewController::removePreloadScreen() {
    AppDelegate& app = AppDelegate::shared();
    if (app.removePreloadScreen) app.removePreloadScreen();
}

bool HwOnePageViewController::isNavigationBarHidden() const {
    CustomNavigationController* nav = navigation();
    // With no navigation controller the bar counts as hidden.
    return nav ? nav->isNavigationBarHidden() : true;
}

bool HwOnePageViewController::canGoBack() const {
    // False before the web view exists.
    return webViewWidget_ && webkit_web_view_can_go_back(webViewWidget_);
}

void HwOnePageViewController::applyWebViewBackground() {
    // The page-given colour (SetGlobal) wins over the configured one.
    std::optional<std::string> colourText = UserDefaults::standard().stringForKey("backgroundColor");
    if (colourText && !colourText->empty()) {
        setScrollViewBackground(colourFromText(std::string_view(*colourText)));
    } else if (textIs(ssBase_.webviewbg(), "0")) {
        setScrollViewBackgroundPattern("webViewBgImg");
    } else {
        setScrollViewBackground(colourFromText(ssBase_.webviewbg()));  // absent: black
    }
}

// Records the colour and gives it to both the refresh header and the scroll view, so the
// pulled-down gap matches the backdrop.
void HwOnePageViewController::setScrollViewBackground(const Rgb& colour) {
    scrollViewBackground_ = ScrollViewBackground{false, colour};
    if (refreshContainer_) refreshContainer_->setHeaderBackdrop(colour.red, colour.green, colour.blue);
    styleScrollView(".velmora-scroll-view { background: " + cssColour(colour) + "; }");
}

void HwOnePageViewController::setScrollViewBackgroundPattern(const std::string& imageName) {
    scrollViewBackground_ = ScrollViewBackground{true, Rgb{}};
    if (refreshContainer_) refreshContainer_->setHeaderBackdrop(1, 1, 1);  // pictures: mostly light
    std::string css = ".velmora-scroll-view { background: none; }";
    // A failed lookup or an unreadable image leaves the CSS as "background: none" and logs the
    // name.
    double scale = 1;
    const std::filesystem::path file = bundleImageFile(imageName, &scale);
    std::shared_ptr<const BundleImage> image = file.empty() ? nullptr : BundleImage::fromFile(file, scale);
    char* uri = image ? g_filename_to_uri(file.c_str(), nullptr, nullptr) : nullptr;
    if (uri) {
        // The image repeated at its size in points, from the top left corner.
        char size[64];
        // Adding 0.5 before truncating rounds non-negative sizes to the nearest pixel: a width of
        // 31.6 gives 32px, 31.4 gives 31px.
        std::snprintf(size, sizeof size, "%dpx %dpx", static_cast<int>(image->width() + 0.5),
                      static_cast<int>(image->height() + 0.5));
        css = std::string(".velmora-scroll-view { background-color: transparent; background-image: url(\"") + uri +
              "\"); background-repeat: repeat; background-position: 0 0; background-size: " + size + "; }";
        g_free(uri);
    } else {
        g_message("page: no image \"%s\" for the scroll view's pattern", imageName.c_str());
    }
    styleScrollView(css);
}

// One provider is made lazily and attached once; each call replaces its whole stylesheet, so the
// last background set wins. Without a scroll view the CSS is dropped.
void HwOnePageViewController::styleScrollView(const std::string& css) {
    if (!scrollView_) return;
    if (!scrollViewStyle_) {
        scrollViewStyle_ = gtk_css_provider_new();
        gtk_style_context_add_provider(gtk_widget_get_style_context(scrollView_), GTK_STYLE_PROVIDER(scrollViewStyle_),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    gtk_css_provider_load_from_data(scrollViewStyle_, css.c_str(), -1);
}

}  // namespace velmora
