// What surrounds the web page: navigation bar title (logo or page title),
// back and menu buttons, the status strip, the first-start intro pages, the
// tab hooks, the tab-tap reload and the tab bar hiding by scroll direction,
// and the chrome the page-setting commands set (page_chrome.h).
#include "pages/hw_one_page_view_controller.h"

#include "app/app_delegate.h"
#include "components/keyboard_access.h"
#include "components/scrolling_navigation_bar.h"
#include "components/view_controller.h"
#include "config/list_models.h"
#include "config/uxml.h"
#include "frame/drawer_controller.h"
#include "frame/drawer_geometry.h"
#include "frame/navigation_controller.h"
#include "frame/tab_bar_host.h"
#include "frame/tab_layout.h"
#include "pages/page_web_view.h"
#include "pages/payment/page_payment.h"
#include "platform/app_folders.h"
#include "platform/bundle_info.h"
#include "platform/localized_strings.h"
#include "platform/text_values.h"
#include "platform/user_defaults.h"
#include "platform/widget_style.h"

#include <algorithm>
#include <cstdio>

namespace velmora {

namespace {

std::string bundleImage(const std::string& name) { return (appFolders().bundle / (name + ".png")).string(); }

// An image from the bundle at its own size (empty when missing).
GtkWidget* bundlePicture(const std::string& name, int maxHeight = -1) {
    // An image from the bundle at its own size when maxHeight is not positive; given a positive
    // maxHeight, a taller image is scaled down to that height with its width kept in proportion.
    GtkWidget* picture = gtk_picture_new_for_filename(bundleImage(name).c_str());
    // Shrinking is allowed only when a cap is given, so an uncapped picture never draws smaller
    // than its image.
    gtk_picture_set_can_shrink(GTK_PICTURE(picture), maxHeight > 0);
    if (maxHeight > 0) {
        gtk_picture_set_content_fit(GTK_PICTURE(picture), GTK_CONTENT_FIT_CONTAIN);
        // With no paintable (nothing loaded), no size is requested. An image already within the
        // cap keeps its intrinsic size.
        if (GdkPaintable* p = gtk_picture_get_paintable(GTK_PICTURE(picture))) {
            int w = gdk_paintable_get_intrinsic_width(p), h = gdk_paintable_get_intrinsic_height(p);
            if (h > maxHeight && h > 0) {
                // Integer arithmetic, width first: a 200 × 88 image with maxHeight 44 gives w =
                // 200 * 44 / 88 = 100 and h = 44.
                w = w * maxHeight / h;
                h = maxHeight;
            }
            gtk_widget_set_size_request(picture, w, h);
        }
    }
    return picture;
}

// The bar buttons' look: white text in the system font of size 15, on a
// transparent button, over the coloured bar.
void styleBarButton(GtkWidget* button, GtkWidget* label) {
    // Built once, on the first call, and shared by every bar button for the program's run. Its
    // rules match only widgets carrying the velmora-bar-button and velmora-bar-button-title
    // classes, which the callers add.
    static GtkCssProvider* provider = [] {
        GtkCssProvider* p = gtk_css_provider_new();
        gtk_css_provider_load_from_data(p,
                                        "button.velmora-bar-button { background: none; border: none; box-shadow: none;"
                                        " padding: 0 4px; min-height: 40px; min-width: 40px; color: white; }"
                                        ".velmora-bar-button-title { color: white; font-size: 15px; }",
                                        -1);
        return p;
    }();
    // Added to each widget's own style context, not to the display, so these rules reach only the
    // widgets passed in, at application priority over the theme.
    gtk_style_context_add_provider(gtk_widget_get_style_context(button), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The label is optional: the menu button has only a picture and passes nullptr.
    if (label) {
        gtk_style_context_add_provider(gtk_widget_get_style_context(label), GTK_STYLE_PROVIDER(provider),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
}

}  // namespace

GtkWidget* HwOnePageViewController::makeLogoTitleView() {
    // Capped at 44 points high so a tall logo fits the bar.
    GtkWidget* logo = bundlePicture("logo", 44);
    gtk_widget_add_css_class(logo, "velmora-logo");
    // Screen readers name the logo by the app it stands for.
    const std::string name = BundleInfo::current().displayName;
    // Falls back to "Velmora" when the bundle gives no display name.
    gtk_accessible_update_property(GTK_ACCESSIBLE(logo), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   name.empty() ? "Velmora" : name.c_str(), -1);
    return logo;
}

// Each call builds a new logo widget and sets it as the title view.
void HwOnePageViewController::setLogoTitle() { navigationItem().setTitleView(makeLogoTitleView()); }

void HwOnePageViewController::addBackBtnItem() {
    GtkWidget* button = gtk_button_new();
    gtk_widget_add_css_class(button, "velmora-bar-button");
    gtk_widget_add_css_class(button, "flat");
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    GtkWidget* arrow = bundlePicture("icon_goback");
    hideFromScreenReaders(arrow);  // the button is named
    gtk_box_append(GTK_BOX(box), arrow);
    GtkWidget* label = gtk_label_new(localizedString("back").c_str());
    gtk_widget_add_css_class(label, "velmora-bar-button-title");
    gtk_box_append(GTK_BOX(box), label);
    gtk_button_set_child(GTK_BUTTON(button), box);
    styleBarButton(button, label);
    // Marks the button with the drawer's back-button style class.
    gtk_widget_add_css_class(button, drawer::kBackButtonStyleClass);
    gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   localizedString("back").c_str(), -1);
    // The handler is given a weak pointer to the page rather than the page itself.
    connectToPage<HwOnePageViewController>(button, "clicked", weak_from_this(),
                                           [](HwOnePageViewController& page) { page.goBackView(); });
    // Shown once the page has history.
    gtk_widget_set_visible(button, FALSE);
    // Kept so showBackMenu and hideBackMenu can change its visibility later.
    backButton_ = button;
    navigationItem().setLeftBarButton(button);
}

void HwOnePageViewController::addMenuBtnItem() {
    GtkWidget* button = gtk_button_new();
    gtk_widget_add_css_class(button, "velmora-bar-button");
    gtk_widget_add_css_class(button, "flat");
    GtkWidget* picture = bundlePicture("ck");
    hideFromScreenReaders(picture);  // the button is named
    gtk_button_set_child(GTK_BUTTON(button), picture);
    styleBarButton(button, nullptr);
    // The picture is the drawer's menu: say so to screen readers.
    gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   localizedString("menu").c_str(), -1);
    connectToPage<HwOnePageViewController>(button, "clicked", weak_from_this(),
                                           [](HwOnePageViewController& page) { page.showMenu(); });
    menuButton_ = button;
    navigationItem().setRightBarButton(button);
}

void HwOnePageViewController::showMenu() {
    // Does nothing when the page has no drawer controller.
    if (DrawerController* drawer = drawerController()) drawer->toggleRightDrawer(true);
}

void HwOnePageViewController::goBackView() {
    // Only goes back when the web view has history to return to.
    if (canGoBack()) webkit_web_view_go_back(webViewWidget_);
}

void HwOnePageViewController::showBackMenu() {
    // Needs both the isShowBackMenu flag, set by setBackButtonMode, and a built button.
    // hideBackMenu checks only the button, so hiding always works.
    if (isShowBackMenu && backButton_) gtk_widget_set_visible(backButton_, TRUE);
}

void HwOnePageViewController::hideBackMenu() {
    if (backButton_) gtk_widget_set_visible(backButton_, FALSE);
}

// Drops any payment cover, then picks the title: a script-set title replaces the logo while it is
// not empty. The history check runs second, so at the root of the history the logo wins even over
// a script-set title.
void HwOnePageViewController::updateLoadingStatus() {
    if (payment_) payment_->removePaymentCover();
    if (!jsCustomTitleStr.empty()) {
        // The title view is cleared first so the text title is the one shown.
        navigationItem().setTitleView(nullptr);
        navigationItem().setTitle(jsCustomTitleStr);
    } else {
        setLogoTitle();
    }
    if (canGoBack()) {
        showBackMenu();
    } else {
        // A page at the root of its history always shows the logo.
        hideBackMenu();
        setLogoTitle();
    }
}

void HwOnePageViewController::refreshMyFrame() {
    // Reads the strings configuration afresh on each call, so changes to it take effect here.
    StringsXmlBase fresh = StringsXML::getStringXmlBase();
    // The navigation bar is hidden when titleBarIsShow reads "0".
    if (CustomNavigationController* nav = navigation()) nav->setNavigationBarHidden(textIs(fresh.titleBarIsShow(), "0"));
    // Tells the scroll-following bar that the bar's state was changed outside it.
    if (scrollingBar_) scrollingBar_->barChangedElsewhere();
    bool menuShown = !textIs(fresh.rightMenuIsShow(), "0");
    if (menuButton_) gtk_widget_set_visible(menuButton_, menuShown);
    if (DrawerController* drawer = drawerController()) {
        // The drawer's swipe gestures follow the menu button, so the right drawer opens by swipe
        // only while its button shows.
        drawer->setGestureMasks(drawer::rightMenuGestureMasks(menuShown));
    }
    // The intro shows when frontSliderState reads "1" and the user default named by appsid is not
    // true. finishIntro sets that default. With no appsid it counts as unseen.
    if (textIs(fresh.frontSliderState(), "1")) {
        bool shown = fresh.appsid() && UserDefaults::standard().boolForKey(*fresh.appsid());
        if (!shown) showIntroWithCustomPages();
    }
    // Runs last because it reads whether the navigation bar is now hidden.
    layoutStatusStrip();
}

void HwOnePageViewController::layoutStatusStrip() {
    // Does nothing until the page overlay and the scroll view exist.
    if (!pageOverlay_ || !scrollView_) return;
    // The 20-point strip appears only when the bar is hidden and both adaptIOS7Nav and
    // isClosePhoneState read "1".
    bool strip = isNavigationBarHidden() && textIs(ssBase_.adaptIOS7Nav(), "1") && textIs(ssBase_.isClosePhoneState(), "1");
    gtk_widget_set_margin_top(scrollView_, strip ? 20 : 0);
    // One provider is made on the first call and attached to the overlay. Later calls reload its
    // data, which replaces the single background rule.
    if (!backgroundStyle_) {
        backgroundStyle_ = gtk_css_provider_new();
        gtk_style_context_add_provider(gtk_widget_get_style_context(pageOverlay_), GTK_STYLE_PROVIDER(backgroundStyle_),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    std::string colour = "transparent";
    // Black when no status bar colour is configured; transparent whenever there is no strip.
    if (strip) colour = textIsEmpty(ssBase_.statusbarBgColor()) ? "#000000" : cssColour(colourFromText(ssBase_.statusbarBgColor()));
    std::string css = ".velmora-page { background-color: " + colour + "; }";
    gtk_css_provider_load_from_data(backgroundStyle_, css.c_str(), -1);
}

// ---- Intro pages -------------------------------------------------------------

void HwOnePageViewController::showIntroWithCustomPages() {
    AppDelegate& app = AppDelegate::shared();
    // Returns when an intro is already up or the app has no window overlay to put it on.
    if (introOverlay_ || !app.windowOverlay) return;
    // Cleared while the intro shows; finishIntro sets it again from isLandscape.
    app.isFull = false;

    StringsXmlBase fresh = StringsXML::getStringXmlBase();
    // Only this local copy is changed; the configuration itself keeps "0".
    if (textIs(fresh.frontSliderImageCount(), "0")) fresh.set_frontSliderImageCount("1");
    // At least one page, whatever the count says (absent, not a number, 0 or
    // negative), so the start button always has a page to sit on.
    introPageCount_ = std::clamp(textIntValue(fresh.frontSliderImageCount()), 1, 99);

    GtkWidget* overlay = gtk_overlay_new();
    gtk_widget_add_css_class(overlay, "velmora-intro");
    GtkWidget* background = bundlePicture("bg1");
    gtk_picture_set_content_fit(GTK_PICTURE(background), GTK_CONTENT_FIT_COVER);
    gtk_picture_set_can_shrink(GTK_PICTURE(background), TRUE);
    gtk_overlay_set_child(GTK_OVERLAY(overlay), background);

    GtkWidget* carousel = gtk_stack_new();
    gtk_stack_set_transition_type(GTK_STACK(carousel), GTK_STACK_TRANSITION_TYPE_SLIDE_LEFT_RIGHT);
    // Images are named "firststartimg0" plus the page number, so page 2 loads firststartimg02 and
    // page 10 loads firststartimg010. Stack children are named "0" to count − 1, the names
    // showIntroPage and the swipe handler use.
    for (int i = 1; i <= introPageCount_; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "firststartimg0%d", i);
        GtkWidget* page = bundlePicture(name);
        gtk_picture_set_can_shrink(GTK_PICTURE(page), TRUE);
        gtk_picture_set_content_fit(GTK_PICTURE(page), GTK_CONTENT_FIT_COVER);
        gtk_stack_add_named(GTK_STACK(carousel), page, std::to_string(i - 1).c_str());
    }
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), carousel);

    // Page indicator, 30 points above the bottom edge: small round dots,
    // the current page's white and the others' translucent, never the
    // theme's button look.
    addDisplayCss("button.velmora-intro-dot { min-width: 8px; min-height: 8px; padding: 0; margin: 0;"
                  " border: none; border-radius: 4px; box-shadow: none; outline: none;"
                  " background: rgba(255,255,255,0.45); }"
                  " button.velmora-intro-dot.velmora-current { background: rgb(255,255,255); }"
                  " button.velmora-intro-dot:focus-visible { outline: 1px solid rgba(255,255,255,0.9);"
                  " outline-offset: 2px; }");
    GtkWidget* dots = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_add_css_class(dots, "velmora-intro-dots");
    gtk_widget_set_halign(dots, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(dots, GTK_ALIGN_END);
    gtk_widget_set_margin_bottom(dots, 22);
    for (int i = 0; i < introPageCount_; ++i) {
        GtkWidget* dot = gtk_button_new();
        gtk_widget_add_css_class(dot, "velmora-intro-dot");
        gtk_widget_set_size_request(dot, 8, 8);
        // Each dot carries its page index as object data, which the click handler reads back.
        g_object_set_data(G_OBJECT(dot), "velmora-intro-index", GINT_TO_POINTER(i));
        struct Bind { std::weak_ptr<HwOnePageViewController> page; };
        // One Bind is allocated per connection and deleted by the destroy notifier when the
        // handler goes away. Through its weak pointer, a click after the page is gone does
        // nothing.
        g_signal_connect_data(dot, "clicked", G_CALLBACK(+[](GtkButton* b, gpointer data) {
                                  int index = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "velmora-intro-index"));
                                  if (auto page = static_cast<Bind*>(data)->page.lock()) page->showIntroPage(index);
                              }),
                              new Bind{weak_from_this()}, [](gpointer d, GClosure*) { delete static_cast<Bind*>(d); },
                              GConnectFlags(0));
        gtk_box_append(GTK_BOX(dots), dot);
    }
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), dots);
    // Hung on the carousel so showIntroPage can find the dots from introStack_ alone.
    g_object_set_data(G_OBJECT(carousel), "velmora-intro-dots", dots);

    // Start button: 150 × 50, 100 points above the bottom edge, centred.
    GtkWidget* start = gtk_button_new();
    gtk_widget_add_css_class(start, "velmora-intro-start");
    gtk_widget_add_css_class(start, "flat");
    gtk_button_set_child(GTK_BUTTON(start), bundlePicture("startDo"));
    gtk_widget_set_size_request(start, 150, 50);
    gtk_widget_set_halign(start, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(start, GTK_ALIGN_END);
    gtk_widget_set_margin_bottom(start, 50);
    // Hidden until showIntroPage reaches the last page.
    gtk_widget_set_visible(start, FALSE);
    connectToPage<HwOnePageViewController>(start, "clicked", weak_from_this(),
                                           [](HwOnePageViewController& page) { page.finishIntro(); });
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), start);

    // Swipes move between pages.
    GtkGesture* swipe = gtk_gesture_swipe_new();
    struct SwipeBind { std::weak_ptr<HwOnePageViewController> page; };
    // Horizontal velocity decides the direction: faster than 200 leftward moves to the next page,
    // faster than 200 rightward to the previous one. Slower swipes do nothing. showIntroPage
    // clamps a step past either end.
    g_signal_connect_data(swipe, "swipe", G_CALLBACK(+[](GtkGestureSwipe*, double vx, double, gpointer data) {
                              auto page = static_cast<SwipeBind*>(data)->page.lock();
                              if (!page || !page->introStack_) return;
                              // The visible child's name is the page index, as set when the pages
                              // were added.
                              int current = std::atoi(gtk_stack_get_visible_child_name(GTK_STACK(page->introStack_)));
                              if (vx < -200) page->showIntroPage(current + 1);
                              else if (vx > 200) page->showIntroPage(current - 1);
                          }),
                          new SwipeBind{weak_from_this()}, [](gpointer d, GClosure*) { delete static_cast<SwipeBind*>(d); },
                          GConnectFlags(0));
    gtk_widget_add_controller(overlay, GTK_EVENT_CONTROLLER(swipe));

    // Sinking the floating reference leaves introOverlay_ owning one reference, so the overlay
    // outlives its removal until finishIntro unrefs it.
    introOverlay_ = GTK_WIDGET(g_object_ref_sink(overlay));
    // Not referenced separately: these two stay valid only while the overlay lives, and
    // finishIntro clears them with it.
    introStack_ = carousel;
    introButton_ = start;
    gtk_overlay_add_overlay(app.windowOverlay, overlay);
    // Comes after introStack_ and introButton_ are set, because showIntroPage returns without the
    // stack and sets the button's visibility.
    showIntroPage(0);

    // While the intro covers the window, the tab bar and navigation bar are hidden and the masks
    // {0, 0} are given to the drawer's gestures.
    hideTabBar(true);
    if (CustomNavigationController* nav = navigation()) nav->setNavigationBarHidden(true);
    if (DrawerController* drawer = drawerController()) drawer->setGestureMasks({0, 0});
}

void HwOnePageViewController::showIntroPage(int index) {
    if (!introStack_) return;
    // Out-of-range indexes are pulled to the nearest page; with one page every index becomes 0.
    index = std::clamp(index, 0, introPageCount_ - 1);
    gtk_stack_set_visible_child_name(GTK_STACK(introStack_), std::to_string(index).c_str());
    if (auto* dots = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(introStack_), "velmora-intro-dots"))) {
        int i = 0;
        // Dots were appended in page order, so the n-th child is page n's dot.
        for (GtkWidget* dot = gtk_widget_get_first_child(dots); dot; dot = gtk_widget_get_next_sibling(dot), ++i) {
            if (i == index) gtk_widget_add_css_class(dot, "velmora-current");
            else gtk_widget_remove_css_class(dot, "velmora-current");
        }
    }
    // The start button belongs on the last page only (a count of "0" reads as
    // one page, so the button shows on it).
    gtk_widget_set_visible(introButton_, index == introPageCount_ - 1);
}

bool HwOnePageViewController::introStartButtonVisible() const {
    // False when no intro has been built or it has been taken down.
    return introButton_ && gtk_widget_get_visible(introButton_);
}

void HwOnePageViewController::finishIntro() {
    StringsXmlBase fresh = StringsXML::getStringXmlBase();
    // Records the intro as seen under the appsid key, which refreshMyFrame checks.
    if (fresh.appsid()) UserDefaults::standard().setBool(*fresh.appsid(), true);
    AppDelegate& app = AppDelegate::shared();
    app.isFull = textIs(fresh.isLandscape(), "1");
    if (introOverlay_) {
        // Removes the overlay from its parent, then drops the reference taken by
        // g_object_ref_sink. The pointers are cleared so showIntroPage returns early and a later
        // intro can be built.
        removeFromOverlay(introOverlay_);
        g_object_unref(introOverlay_);
        introOverlay_ = nullptr;
        introStack_ = nullptr;
        introButton_ = nullptr;
    }
    // Brings the tab bar back, then refreshMyFrame reapplies the navigation bar, menu button and
    // drawer gestures from the configuration.
    hideTabBar(false);
    refreshMyFrame();
}

// ---- Tabs --------------------------------------------------------------------

void HwOnePageViewController::hideTabBar(bool hide) {
    // Hiding always reaches the host. Showing happens only when the flag says hidden, so repeated
    // show calls do nothing. The flag changes even when there is no host.
    TabBarHost* host = enclosingTabBarHost(this);
    if (hide) {
        if (host) host->setTabBarHidden(true);
        currentShowTabbar = false;
    } else if (!currentShowTabbar) {
        if (host) host->setTabBarHidden(false);
        currentShowTabbar = true;
    }
}

void HwOnePageViewController::setBackButtonMode(bool shown) {
    // The flag is stored first so that showBackMenu sees it.
    isShowBackMenu = shown;
    if (shown) showBackMenu();
    else hideBackMenu();
}

void HwOnePageViewController::setMoreButtonShown(bool shown) {
    if (menuButton_) gtk_widget_set_visible(menuButton_, shown);
}

void HwOnePageViewController::setNavigationBarShown(bool shown) {
    // Also tells the scroll-following bar and re-lays the status strip, which depends on the bar's
    // visibility.
    if (CustomNavigationController* nav = navigation()) nav->setNavigationBarHidden(!shown, false);
    if (scrollingBar_) scrollingBar_->barChangedElsewhere();
    layoutStatusStrip();
}

void HwOnePageViewController::tabBarBtnClick() {
    // On the modern engine a tap reloads the home page only when there is history, so a tap on a
    // page already at its root does nothing. The legacy engine always reloads.
    if (engine_ == WebEngine::Modern) {
        if (canGoBack()) loadAddress(homePage_);
    } else {
        loadAddress(homePage_);
    }
}

void HwOnePageViewController::setNavigationBarFollowsScroll(bool follow) {
    navigationBarFollowsScroll = follow;
    // Made on the first call and kept. Both callbacks hold a weak pointer. The first applies a
    // hidden state to the bar and re-lays the strip. The second reports the bar as hidden, and
    // also reports hidden once the page is gone.
    if (!scrollingBar_) {
        std::weak_ptr<HwOnePageViewController> weak = weak_from_this();
        scrollingBar_ = std::make_unique<ScrollingNavigationBar>(
            [weak](bool hidden, bool animated) {
                auto page = weak.lock();
                if (!page) return;
                if (CustomNavigationController* nav = page->navigation()) nav->setNavigationBarHidden(hidden, animated);
                page->layoutStatusStrip();
            },
            [weak] {
                auto page = weak.lock();
                return !page || page->isNavigationBarHidden();
            });
    }
    // Following starts from the last offset seen, not from zero.
    if (follow) scrollingBar_->followScrollView(lastScrollOffset_);
    else scrollingBar_->stopFollowingScrollView();
}

void HwOnePageViewController::setBarsFollowScroll(bool follow) {
    setNavigationBarFollowsScroll(follow);
    // The same flag switches the tab bar's hiding in scrollViewDidScroll.
    isScrollUpOrDown = follow;
}

void HwOnePageViewController::scrollViewDidScroll(float y) {
    // Recorded so a later setNavigationBarFollowsScroll can start from here.
    lastScrollOffset_ = y;
    if (scrollingBar_) scrollingBar_->scrollViewDidScroll(y);
    if (!isScrollUpOrDown) return;
    // oldY moves only when a 100-point threshold is passed. From oldY 0: y 150 hides the tab bar
    // and sets oldY 150. Then y 60 (90 up) does nothing, and y 40 (110 up) shows it and sets oldY
    // 40.
    if (y > oldY && y - oldY > 100) {
        g_debug("Down");
        hideTabBar(true);
        oldY = y;
    } else if (y < oldY && oldY - y > 100) {
        g_debug("Up");
        oldY = y;
        hideTabBar(false);
    }
}

HwOnePageViewController::MorePopoverLayout HwOnePageViewController::morePopoverLayout(
    const std::vector<std::string>& itemNames, double screenWidth, double pageHeight) {
    MorePopoverLayout layout;
    // With more than five items, the first four are taken as living on the tab bar and the rest
    // become popover rows. With five or fewer there are no rows and the height is 0.
    const size_t first = itemNames.size() > 5 ? 4 : itemNames.size();
    for (size_t i = first; i < itemNames.size(); ++i) layout.rows.push_back(itemNames[i]);
    // 44 points per row, capped at 220. Seven names give three rows and 132 points; ten give six
    // rows and 220.
    const double h = 44.0 * static_cast<double>(layout.rows.size());
    layout.height = std::min(h, 220.0);
    // 145 wide and 155 in from the right, which leaves 10 points at the right edge. The bottom
    // sits 15 points above the page's bottom.
    layout.x = screenWidth - 155;
    layout.y = pageHeight - layout.height - 15;
    layout.width = 145;
    return layout;
}

void HwOnePageViewController::tabBarMoreBtnClick() {
    // Every loaded page hears the "more" tap; only the page on screen shows
    // its popover, so no page off screen keeps one open that would turn up
    // when that page comes back.
    if (!isOnScreen() || !pageOverlay_) return;
    g_debug("===tabbar更多点击");
    if (!menuPopover_) {
        // Built once, at the page's size of the moment, with the rows of the
        // list file as it is now.
        std::vector<std::string> names;
        for (const MyXmlBase& item : navigationItemsFrom(UXml::shareUxml().jiexiXML("myxml", "daohang")))
            names.push_back(item.name.value_or(""));
        // The window's width is preferred when it is positive; otherwise the page overlay's width
        // is used.
        double screenWidth = gtk_widget_get_width(pageOverlay_);
        if (AppDelegate::shared().window) {
            const int windowWidth = gtk_widget_get_width(GTK_WIDGET(AppDelegate::shared().window));
            if (windowWidth > 0) screenWidth = windowWidth;
        }
        const MorePopoverLayout layout =
            morePopoverLayout(names, screenWidth, gtk_widget_get_height(pageOverlay_));
        menuPopover_ = std::make_unique<WpzMenuPopover>(Rect{layout.x, layout.y, layout.width, layout.height},
                                                        layout.rows);
        // Row choices come back to menuPopoverDidSelectMenuItemAtIndex.
        menuPopover_->setMenuPopoverDelegate(this);
    }
    menuPopover_->showInView(GTK_OVERLAY(pageOverlay_));
}

void HwOnePageViewController::dismissMenuPop() {
    if (menuPopover_) menuPopover_->dismissMenuPopover();
}

void HwOnePageViewController::menuPopoverDidSelectMenuItemAtIndex(int index) {
    // The list is read again here, not taken from the rows the popover was built with.
    std::vector<AttributeSet> items = UXml::shareUxml().jiexiXML("myxml", "daohang");
    // Row index 0 is list item 4, matching the rows' first item in morePopoverLayout. Negative
    // indexes and ones past the list's end do nothing.
    if (index < 0 || static_cast<size_t>(index) + 4 >= items.size()) return;
    MyXmlBase item = MyXmlBase::modelObjectWithDictionary(nlohmann::json(items[static_cast<size_t>(index) + 4]));
    // Unescaped as the single page's address is; one that does not decode is empty.
    const std::string address = unescapedAddress(item.weburl.value_or("")).value_or("");
    CustomNavigationController* nav = navigation();
    if (!nav) return;
    // The chosen item opens in a new page pushed onto this page's navigation controller, not in
    // this page's web view.
    auto page = std::make_shared<HwOnePageViewController>();
    page->setCurrentUrlStr(address);
    nav->pushViewController(page, true);
}

}  // namespace velmora
