#pragma once
// The controller of one web page of the site: it owns one web view, picks the
// engine once when its view loads (the modern one with script-message
// handlers, or the legacy one whose bridge travels as "zqbridge:"
// navigations), surrounds the page with its chrome, decides what each
// navigation may do, follows the load, and answers the script bridge.
//
// The pushed, presented, popup and drawer-menu pages derive from it.
//
// Lifetime: everything GLib or WebKit may call later (signal handlers, script
// completions, timers) holds only a weak reference to the page, and the page
// disconnects its web view's handlers when it goes, so nothing reaches a page
// that is gone.
#include "app/notification_center.h"
#include "bridge/bridge_commands.h"
#include "bridge/web_engine.h"
#include "components/loading_indicator.h"
#include "components/popover_menu.h"
#include "components/view_controller.h"
#include "components/zv_refresh_view.h"
#include "config/strings_xml.h"
#include "frame/tab_item_source.h"
#include "pages/frame_origin.h"
#include "pages/legacy_policy.h"
#include "pages/load_cycle.h"
#include "pages/navigation_policy.h"
#include "pages/page_chrome.h"
#include "pages/page_features.h"
#include "platform/text_values.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

class LoadingViews;
class ScrollingNavigationBar;
class CustomNavigationController;
class ChoiceAlert;
class PageImages;
class PageLocation;
class PageMedia;
class PageSettings;
class PagePayment;

class HwOnePageViewController : public ViewController,
                                public LoadingIndicatorHost,
                                public BridgeContext,
                                public PageFeatures,
                                public PageChrome,
                                public WpzMenuPopoverDelegate,
                                public TabItemSource,
                                public std::enable_shared_from_this<HwOnePageViewController> {
public:
    HwOnePageViewController();
    ~HwOnePageViewController() override;

    // ---- Engine choice ------------------------------------------------------
    // The modern engine unless the start address contains "https" (anywhere,
    // case-sensitive) or `OldVersionWebView` is "1".
    static WebEngine chooseEngine(bool modernAvailable, std::string_view currentUrlStr,
                                  const std::optional<std::string>& oldVersionWebView);
    // Whether this build has the modern engine (tests may switch it off).
    static bool& modernEngineAvailable();

    // ---- Properties -----------------------------------------------------------
    std::string currentUrlStr;  // start address; then the address of every http response
    std::string shareUrlStr;    // address of the page shown
    std::string tabTitleStr, tabImageNameStr, activeTabImageNameStr;
    std::string jsCustomTitleStr;  // page-given title
    bool isShowJsCustomTitle = false;
    // The reply function kept for an answer that comes later (GetScan,
    // SpeechRecognition, GetGPS: the last one set answers).
    std::string jsMethodNameStr;

    void setCurrentUrlStr(std::string address) { currentUrlStr = std::move(address); }

    // The page's own configuration copy, taken when the view loads and again
    // whenever the page appears.
    const StringsXmlBase& ssBase() const override { return ssBase_; }
    WebEngine engine() const override { return engine_; }
    // The legacy engine's web view (null on the modern engine and before the
    // view loads).
    WebKitWebView* webView() const { return engine_ == WebEngine::Legacy ? webViewWidget_ : nullptr; }
    WebKitWebView* activeWebView() const override { return webViewWidget_; }
    const std::string& homePage() const { return homePage_; }

    // Page flags that the policies, commands and chrome share.
    ModernPolicyPageState policyState;  // _isOpenNewWindow, isWkWebViewFailLoad, ...
    bool isShowBackMenu = false;        // `_isShowBackMenu`
    bool isScrollUpOrDown = false;      // `_isScrollUpOrDown`
    float oldY = 0;                     // `_oldY`
    bool currentShowTabbar = false;     // `_currentShowTabbar`
    // The scrolling navigation bar follows the page (MenuBarAutoHide).
    bool navigationBarFollowsScroll = false;
    void setNavigationBarFollowsScroll(bool follow);
    // The web view's scroll view: pull-to-refresh header and bouncing.
    struct ScrollViewState {
        bool refreshHeader = false;
        bool bounces = false;
    };
    ScrollViewState scrollViewState;

    // ---- Tab hooks ------------------------------------------------------------
    const std::string& tabTitle() const override { return tabTitleStr; }
    const std::string& tabImageName() const override { return tabImageNameStr; }
    const std::string& activeTabImageName() const override { return activeTabImageNameStr; }

    // ---- Chrome -------------------------------------------------------------
    virtual void addBackBtnItem();
    void addMenuBtnItem();
    void showMenu() override;
    void goBackView() override;
    virtual void showBackMenu();
    virtual void hideBackMenu();
    virtual void updateLoadingStatus();
    virtual void refreshMyFrame();
    // The status-bar strip rule, at every change of the bar's visibility.
    virtual void layoutStatusStrip();
    void showIntroWithCustomPages();
    void finishIntro();
    void tabBarMoreBtnClick();
    void dismissMenuPop();
    void tabBarBtnClick();
    void hideTabBar(bool hide) override;
    // Scroll offset report from the page (only acted on while
    // `isScrollUpOrDown` is set).
    void scrollViewDidScroll(float y);
    // The page's last scroll offset report.
    float lastScrollOffset() const { return lastScrollOffset_; }
    // Intro pages on screen (tests).
    bool isShowingIntro() const { return introOverlay_ != nullptr; }
    int introPageCount() const { return introPageCount_; }
    void showIntroPage(int index);      // brings intro page `index` into view
    bool introStartButtonVisible() const;
    // The "more" popover's rows and frame.
    struct MorePopoverLayout {
        std::vector<std::string> rows;
        double x = 0, y = 0, width = 0, height = 0;
    };
    static MorePopoverLayout morePopoverLayout(const std::vector<std::string>& itemNames, double screenWidth,
                                               double pageHeight);
    void menuPopoverDidSelectMenuItemAtIndex(int index);
    // The "more" popover, built on its first show (null until then).
    WpzMenuPopover* menuPopover() const { return menuPopover_.get(); }
    // WpzMenuPopoverDelegate
    void menuPopoverDidSelectMenuItemAtIndex(WpzMenuPopover& menu, int index) override {
        menuPopoverDidSelectMenuItemAtIndex(index);
    }
    void nenuPopVerIsShow(bool shown) override {}

    // ---- Load cycle -----------------------------------------------------------
    void reloadOrStop();
    void showVqkClock() override;
    void hideVqkClock() override;
    virtual void webViewDidFinishLoad();
    void loadAddress(const std::string& address) override;
    bool reloadCoverShown() const;
    GtkWidget* reloadControl() const { return reloadControl_; }
    // The page's loading views (null before the view loads).
    LoadingViews* loadingViews() const override { return loadingViews_.get(); }

    // ---- Notifications --------------------------------------------------------
    void tuisongWebUrl(const Notification& note);
    virtual void toTwoview(const Notification& note);

    // ---- Bridge ---------------------------------------------------------------
    void evaluateScript(std::string_view script) override;
    std::weak_ptr<BridgeContext> weakContext() override { return weak_from_this(); }
    // Dispatches one bridge call that arrived from this page's web view.
    DispatchOutcome handleBridgeCall(std::string_view name, const ScriptMessageBody& body);
    DispatchOutcome handleLegacyBridgeCall(const BridgeCall& call);

    // ---- New pages ------------------------------------------------------------
    // Pushes a new pushed page (HwTwoPageViewController) for `address` on this
    // page's navigation container; an absent address makes a page that hands
    // itself off at once.
    void pushNewPage(std::optional<std::string> address, bool animated, bool hideTabBar);
    // A new window as `animation[0]` chose: pushed, presented or a popup.
    void openNewWindow(NewWindowMode mode, const std::string& address);
    // The pushed page of a link with page parameters.
    void openParameterPage(const LinkParameters& parameters);

    // ---- Secure keyboard and store sheet ----------------------------------------
    // A tap on the page hides the secure keyboard.
    void handleSingleTap();
    // The store sheet was closed: it goes, animated.
    void productViewControllerDidFinish();
    // Tap recognisers added for the secure keyboard (one per keyboard request).
    int singleTapRecognizerCount() const { return singleTapRecognizers_; }

    // ---- Chrome the page-setting commands act on (page_chrome.h) ------------------
    void setNavigationBarShown(bool shown) override;
    // Pull-to-refresh header with `reloadOrStop` and bouncing on; off again.
    void addRefreshHeader();
    void removeRefreshHeader();
    void setRefreshHeader(bool on) override;
    // The container that plays the web view's scroll view for pull-to-refresh
    // (null before the view loads).
    ZvRefreshScrollContainer* refreshContainer() const { return refreshContainer_.get(); }
    // A scroll report of the page's own script world: the window's offset,
    // the offset of the inner element scrolled last, and whether the window
    // itself scrolled.
    void scrollReported(double windowY, double innerTop, bool windowScrolled);
    // The web view's scroll-view backdrop, seen where the page has not drawn:
    // a colour, or a bundle image repeated.
    void setScrollViewBackground(const Rgb& colour) override;
    void setScrollViewBackgroundPattern(const std::string& imageName);
    struct ScrollViewBackground {
        bool pattern = false;
        Rgb colour;  // when not a pattern
    };
    const ScrollViewBackground& scrollViewBackground() const { return scrollViewBackground_; }
    // The web view's frame: the box that holds it and draws the backdrop.
    GtkWidget* scrollView() const { return scrollView_; }
    void setMoreButtonShown(bool shown) override;
    // MenuBarAutoHide: `setNavigationBarFollowsScroll` and `isScrollUpOrDown`.
    void setBarsFollowScroll(bool follow) override;
    // SetReturnButtonMode: `isShowBackMenu`, then the back button shown or hidden.
    void setBackButtonMode(bool shown) override;
    void setOpenNewWindow() override { policyState.isOpenNewWindow = true; }
    ViewController& viewController() override { return *this; }


    // ---- Page features (page_features.h) ----------------------------------------
    PageFeatures* pageFeatures() override { return this; }
    GtkWidget* pageView() const override { return pageOverlay_; }
    const std::string& pageAddress() const override { return currentUrlStr; }
    std::weak_ptr<PageFeatures> weakFeatures() override {
        std::shared_ptr<HwOnePageViewController> self = weak_from_this().lock();
        if (!self) return {};
        return std::shared_ptr<PageFeatures>(self, static_cast<PageFeatures*>(this));
    }
    std::string& laterReplyFunction() override { return jsMethodNameStr; }
    CustomNavigationController* navigationContainer() const override { return navigationController(); }
    DrawerController* drawerContainer() const override { return drawerController(); }
    // The page's location features (location/), made on first use.
    PageLocation& location() override;
    PageLocation* locationIfMade() const { return location_.get(); }
    // The page's settings work (settings/), made on first use.
    PageSettings& settings() override;
    PageChrome& chrome() override { return *this; }
    // The page's device, media and sharing features (media/), made on first use.
    PageMedia& media() override;
    // The page's images (images/): upload, preview and long-press saving.
    PageImages& images() override;
    // The page's payment and login features (payment/), made on first use.
    PagePayment& payment() override;

    // ---- LoadingIndicatorHost -------------------------------------------------
    bool isHideHud() const override;
    bool isRefreshing() const override;
    void endRefreshing() override;
    void removePreloadScreen() override;
    void setReloadCoverShown(bool shown) override;
    bool isNavigationBarHidden() const override;
    void stopLoading() override;
    void reloadPage() override;

    // ---- Life cycle -----------------------------------------------------------
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // Whether an element of the page is full screen (the bars are hidden).
    bool isPageFullScreen() const { return fullScreen_.active; }

    // The back button's widget (tests).
    GtkWidget* backButton() const { return backButton_; }
    GtkWidget* menuButton() const { return menuButton_; }

protected:
    GtkWidget* loadView() override;
    void viewDidLoad() override;

    // Runs `fn` on this page later (next loop turn), only if the page still exists.
    void runLater(std::function<void(HwOnePageViewController&)> fn);
    void evaluateScriptThen(std::string_view script, std::function<void(HwOnePageViewController&, bool ok, const std::string& value)> done);
    void updateShareModel(const SharePatch& patch);
    // The legacy-engine load finish of the pushed, presented and drawer-menu
    // pages: indicator, title rule, reload cover, share data, and the
    // document's title as the page title (unless a page-given title is set
    // and `keepCustomTitle`).
    void variantLegacyFinish(bool keepCustomTitle);
    std::weak_ptr<HwOnePageViewController> weakSelf() { return weak_from_this(); }

    StringsXmlBase ssBase_;

private:
    friend struct PageSignals;
    void createWebView();
    void connectWebViewSignals();
    // A page element's full screen: the page fills the window while it lasts.
    void connectFullScreenSignals();
    void enterPageFullScreen();
    void leavePageFullScreen();
    void disconnectWebViewSignals();
    void applyWebViewBackground();
    void styleScrollView(const std::string& css);
    GtkWidget* makeLogoTitleView();
    void setLogoTitle();
    bool canGoBack() const;
    CustomNavigationController* navigation() const;

    // WebKit signal handling.
    bool decidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    // One navigation through the engine's policy: `decide` gets the answer
    // (use or ignore) first, then the effects run. A page script's
    // window.open() comes here too, with nothing to decide.
    void handleNavigationAction(WebKitNavigationAction* action, bool newWindow,
                                const std::function<void(bool use)>& decide);
    // What the app knows of where one navigation comes from.
    struct NavigationSource {
        NavigationTarget target = NavigationTarget::MainFrame;
        NavigationStarter starter = NavigationStarter::Site;
        bool redirect = false;     // a server's redirect of a load under way
        // A redirect the main frame's own load is known to continue.
        bool confirmedMainFrameRedirect = false;
        bool userGesture = false;  // started by a user action
        bool historyStep = false;  // back, forward or reload: the page's own history
        std::string starterOrigin;  // the referrer's origin, for the log
    };
    void handleLegacyNavigation(const std::string& address, bool newWindow, const std::function<void(bool use)>& decide,
                                const NavigationSource& source);
    void runLegacyEffect(const LegacyEffect& effect);
    // Which frame a navigation is taken to be for and who started it (frame_origin.h).
    NavigationSource navigationSourceOf(WebKitNavigationAction* action, const std::string& address, bool newWindow);
    // What an allowed navigation leaves to watch for: a frame of another
    // origin on its way in, or a take-over of the whole page.
    void noteAllowedNavigation(const std::string& address, const NavigationSource& source);
    // Whether the page's main frame shows one of the site's origins: only
    // then does the bridge answer. Logs a refusal once per origin.
    bool mainFrameIsSite(const std::string& mainOrigin, std::string_view call);
    const SiteOrigins& siteOrigins();
    // The call of a legacy "zqbridge:" navigation, which names no frame: run
    // only on the extension's word that the page holds the site's frames alone.
    void handleLegacyBridgeNavigation(const BridgeCall& call);
    // A message from the page's web-process extension: a stamped bridge call,
    // or the frames of other origins the page holds. False when not ours.
    bool onExtensionMessage(WebKitUserMessage* message);
    // The main frame shows a new address: effects waiting for it run.
    void runEffectsAwaitingMainFrame();
    void showSecureKeyboard(const std::string& address);
    void openStoreSheet(const std::string& itemIdentifier);
    // The web view shows a new address: it becomes the page's own when a
    // policy named it.
    void confirmShownAddress();
    void decideResponse(WebKitResponsePolicyDecision* decision);
    void onLoadChanged(WebKitLoadEvent event);
    void onLoadFailed(const char* uri, GError* error);
    void onWebProcessTerminated(WebKitWebProcessTerminationReason reason);
    void onProgress();
    void onTitleChanged();
    bool onScriptDialog(WebKitScriptDialog* dialog);
    // Carries out load steps; `fresh` is the configuration read once for the
    // event that asked for them.
    void runLoadSteps(const std::vector<LoadStep>& steps, const StringsXmlBase& fresh);
    LoadConfig loadConfig(const StringsXmlBase& fresh) const;
    void runNavigationEffect(const NavigationEffect& effect);
    void showScriptPanel(WebKitScriptDialog* dialog, const ScriptPanel& panel);

    WebEngine engine_ = WebEngine::Modern;
    WebKitWebView* webViewWidget_ = nullptr;  // owned by the page overlay; we keep a reference
    GtkWidget* pageOverlay_ = nullptr;       // the page's view
    std::unique_ptr<ZvRefreshScrollContainer> refreshContainer_;  // holds the web view
    GtkWidget* reloadControl_ = nullptr;
    GtkWidget* backButton_ = nullptr;
    GtkWidget* menuButton_ = nullptr;
    GtkWidget* introOverlay_ = nullptr;
    GtkWidget* introStack_ = nullptr;
    GtkWidget* introButton_ = nullptr;
    int introPageCount_ = 0;
    // The bars as they were when a page element went full screen.
    struct FullScreenState {
        bool active = false;
        bool navigationBarHidden = false;
        bool tabBarHidden = false;
        int scrollViewMarginTop = 0;
    } fullScreen_;
    GtkCssProvider* backgroundStyle_ = nullptr;
    GtkWidget* scrollView_ = nullptr;  // owned by the page overlay
    GtkCssProvider* scrollViewStyle_ = nullptr;
    ScrollViewBackground scrollViewBackground_;
    std::string homePage_;
    PendingPageAddresses pendingAddresses_;
    // Where the page's frames come from, as the web-process extension reports.
    PageFrameTrust frameTrust_;
    // Addresses the app itself asked the page's main frame to load, until
    // their navigation comes through the policy.
    std::vector<std::string> appLoads_;
    // Effects of allowed navigations that act on the page: they run once the
    // main frame shows that address (WebKit names the main frame's address
    // only), so a frame inside the page that loads it never triggers them.
    struct AwaitedEffects {
        std::string address;
        std::vector<NavigationEffect> effects;
    };
    std::vector<AwaitedEffects> awaitingMainFrame_;
    // Whether the navigation last decided, and the one that started the main
    // frame's load under way, came from a frame of the site (downloads).
    bool lastNavigationBySite_ = false;
    bool mainLoadBySite_ = false;
    // The main frame's own load, from load-changed.
    MainFrameLoad mainLoad_;
    // Effects of cancelled redirects that may be the main frame's: they run
    // only when the main frame's load fails at that address (it was its own).
    struct AwaitedRefusal {
        std::string address;
        std::function<void()> run;
    };
    std::vector<AwaitedRefusal> awaitingRefusal_;
    void dropAwaitedRefusals();
    // Addresses a frame of another origin navigated to without a user
    // action: should the main frame's response come from one, the page is
    // being taken over, and the response is refused.
    static constexpr std::size_t kUngesturedForeignLoadsKept = 4096;
    std::vector<std::pair<std::size_t, std::string>> ungesturedForeignLoads_;  // address hash, starter's origin
    // The site's origins, read again at each committed load.
    std::optional<SiteOrigins> siteOrigins_;
    // User input that reached the web view, and the input count at which
    // this page last opened a new page, and that page: one user action opens
    // at most one page.
    unsigned userActions_ = 0;
    std::optional<unsigned> newPageAction_;
    std::weak_ptr<ViewController> newPageOpened_;
    int singleTapRecognizers_ = 0;
    std::vector<gulong> webViewHandlers_;
    std::vector<gulong> contentHandlers_;
    LoadSignalFilter loadFilter_;

    std::unique_ptr<PageMedia> media_;  // device, media and sharing features
    // Shared: tracking may outlive the page (see PageLocation::pageClosed).
    std::shared_ptr<PageLocation> location_;
    std::unique_ptr<PageSettings> settings_;
    std::unique_ptr<PageImages> images_;  // upload, preview and saving state
    std::unique_ptr<PagePayment> payment_;
    std::unique_ptr<WpzMenuPopover> menuPopover_;
    std::unique_ptr<ScrollingNavigationBar> scrollingBar_;
    float lastScrollOffset_ = 0;
    std::unique_ptr<LoadingViews> loadingViews_;
    std::unique_ptr<LoadingIndicator> indicator_;

    // Observers: for the page's whole life, while on screen, while appeared.
    std::vector<NotificationCenter::Token> lifeObservers_;
    std::vector<NotificationCenter::Token> screenObservers_;
    std::vector<NotificationCenter::Token> appearedObservers_;
};

}  // namespace velmora
