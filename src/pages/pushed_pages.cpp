/*
 * Implements the pushed and presented pages that share HwSecondaryPageViewController. On load a
 * page either loads urlStr and applies the five link settings, or hands the address off; on the
 * modern engine it then pops itself on the next turn. Back steps through web history first, then
 * posts kRefreshMyFrame and calls leavePage. Each final class implements leavePage, either popping
 * from its container or dismissing through its presenter. restoreTabBarIfLeaving shows the tab bar
 * again only when no secondary page left on the stack still hides it.
 */
#include "pages/pushed_pages.h"

#include "app/app_delegate.h"
#include "components/popup_presenter.h"
#include "frame/navigation_controller.h"
#include "frame/tab_bar_host.h"
#include "pages/hand_off.h"
#include "pages/page_web_view.h"
#include "pages/settings/page_settings.h"
#include "platform/localized_strings.h"
#include "platform/sdk/sdks.h"
#include "platform/text_values.h"
#include "platform/user_defaults.h"

#include <algorithm>

namespace velmora {

std::shared_ptr<CustomNavigationController> makePageNavigationContainer(std::shared_ptr<ViewController> root) {
    // An absent titleBarColor reaches hexStringToColor as an empty string.
    return std::make_shared<CustomNavigationController>(
        std::move(root), CustomNavigationController::hexStringToColor(
                             StringsXML::getStringXmlBase().titleBarColor().value_or(std::string())));
}

// ---- the base page's legacy finish of its variants ------------------------------

void HwOnePageViewController::variantLegacyFinish(bool keepCustomTitle) {
    hideVqkClock();
    updateLoadingStatus();
    setReloadCoverShown(false);
    // This is copied before the asynchronous script runs, so the share model gets the address as
    // it was when this call was made.
    const std::string share = shareUrlStr;
    evaluateScriptThen(std::string(kDocumentTitleScript),
                       [share, keepCustomTitle](HwOnePageViewController& page, bool ok, const std::string& value) {
                           // If the title script fails, the title is empty, and that empty title
                           // still goes to the share model and to the bar.
                           const std::string title = ok ? value : std::string();
                           page.updateShareModel(shareAfterLegacyFinish(title, localizedString("shareEnterContent"), share));
                           // When keepCustomTitle is set and a fixed title is showing, the bar
                           // keeps that title; otherwise the document title replaces it.
                           if (!(keepCustomTitle && page.isShowJsCustomTitle)) page.navigationItem().setTitle(title);
                       });
}

// ---- HwSecondaryPageViewController ---------------------------------------------------

HwSecondaryPageViewController::~HwSecondaryPageViewController() {
    if (stripStyle_) g_object_unref(stripStyle_);
}

void HwSecondaryPageViewController::setLinkParameters(const LinkParameters& parameters) {
    urlStr = parameters.urlStr;
    // In the order the policies hand them over.
    qexSetPopUpStr = parameters.qexSetPopUpStr;
    qexSetTitleStr = parameters.qexSetTitleStr;
    qexSetHeadBarStr = parameters.qexSetHeadBarStr;
    qexSetMoreButtonStr = parameters.qexSetMoreButtonStr;
    qexSetDragRefreshStr = parameters.qexSetDragRefreshStr;
}

std::string HwSecondaryPageViewController::unescapedTitle() const {
    char* decoded = g_uri_unescape_string(qexSetTitleStr.c_str(), nullptr);
    // g_uri_unescape_string gives null for a malformed escape. Both that case and a result that is
    // not UTF-8 fall back to the raw text. Example: "My%20Page" gives "My Page", but "%FF" decodes
    // to a lone byte that is not UTF-8, so "%FF" is kept as it is.
    std::string title = decoded && g_utf8_validate(decoded, -1, nullptr) ? decoded : qexSetTitleStr;
    g_free(decoded);
    return title;
}

void HwSecondaryPageViewController::viewDidLoad() {
    HwOnePageViewController::viewDidLoad();
    navigationItem().setTitleView(nullptr);
    if (backButton()) gtk_widget_set_visible(backButton(), TRUE);

    if (!secondaryPageHandsOff(urlStr)) {
        // This is reached only with a present urlStr, because an absent one hands off. An empty
        // address loads nothing, but the settings still apply.
        if (!urlStr->empty()) loadAddress(*urlStr);
        applyPageSettings();
        layoutStatusStrip();
        return;
    }

    // The address belongs to another application.
    if (engine() == WebEngine::Legacy) {
        // On the legacy engine the page stays open and loads the address itself.
        if (urlStr) loadAddress(*urlStr);
        return;
    }
    handOffAddress(urlStr, this);
    // Not from inside the push that is loading this page: on the next turn.
    runLater([](HwOnePageViewController& page) {
        CustomNavigationController* nav = page.navigationController();
        // The top check keeps this from popping a different page that was pushed over this one
        // before the turn came.
        if (nav && nav->topViewController() == &page) nav->popViewControllerAnimated(false);
    });
}

void HwSecondaryPageViewController::applyPageSettings() {
    // Values other than "0" and "1", including empty, leave the bar as the base page set it.
    if (qexSetHeadBarStr == "0") {
        setNavigationBarShown(false);
    } else if (qexSetHeadBarStr == "1") {
        setNavigationBarShown(true);
        // With the bar shown, the scroll view loses any top margin, such as the 20 that
        // layoutStatusStrip sets.
        if (GtkWidget* frame = scrollView()) gtk_widget_set_margin_top(frame, 0);
    }

    // Any value except "0", including empty, turns pull-to-refresh on.
    if (qexSetDragRefreshStr == "0") removeRefreshHeader();
    else addRefreshHeader();

    if (menuButton()) gtk_widget_set_visible(menuButton(), qexSetMoreButtonStr != "0");

    // The pop-up setting changes nothing.

    if (!qexSetTitleStr.empty()) {
        navigationItem().setTitleView(nullptr);
        // The decoded title is stored so updateLoadingStatus can restore it after each load. The
        // flag makes variantLegacyFinish keep it.
        jsCustomTitleStr = unescapedTitle();
        isShowJsCustomTitle = true;
        navigationItem().setTitle(jsCustomTitleStr);
    } else {
        isShowJsCustomTitle = false;
    }
}

void HwSecondaryPageViewController::layoutStatusStrip() {
    GtkWidget* frame = scrollView();
    GtkWidget* page = pageView();
    if (!frame || !page) return;
    StringsXmlBase fresh = StringsXML::getStringXmlBase();
    // The strip applies only when titleBarIsShow is "0", adaptIOS7Nav is "1" and the bar is
    // hidden. Otherwise nothing changes, including any margin set earlier.
    if (!(textIs(fresh.titleBarIsShow(), "0") && textIs(fresh.adaptIOS7Nav(), "1") && isNavigationBarHidden())) return;
    if (!stripStyle_) {
        stripStyle_ = gtk_css_provider_new();
        // The provider is created once per page and added above application priority so its
        // background wins. Later calls only reload its CSS, and the destructor unrefs it.
        gtk_style_context_add_provider(gtk_widget_get_style_context(page), GTK_STYLE_PROVIDER(stripStyle_),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    }
    const std::string css = ".velmora-page { background-color: " + cssColour(colourFromText(fresh.titleBarColor())) + "; }";
    gtk_css_provider_load_from_data(stripStyle_, css.c_str(), -1);
    // The 20-pixel gap above the scroll view shows the page background, which is in the title bar
    // colour.
    gtk_widget_set_margin_top(frame, 20);
}

void HwSecondaryPageViewController::addBackBtnItem() {
    HwOnePageViewController::addBackBtnItem();
    // This is reset first so that homeButton() returns null when the home button is off, instead
    // of a button from an earlier call.
    homeButton_ = nullptr;
    // Only the exact text "YES" enables the button. SetGlobal stores "YES" or "NO" under this key.
    if (UserDefaults::standard().stringForKey("isEnableClose") != std::optional<std::string>("YES")) return;

    GtkWidget* home = gtk_button_new_with_label(localizedString("homePage").c_str());
    gtk_widget_add_css_class(home, "velmora-bar-button");
    gtk_widget_add_css_class(home, "velmora-home-button");
    gtk_widget_add_css_class(home, "flat");
    // The page is held weakly and cast back when clicked, so a click after the page is gone does
    // nothing.
    connectToPage<HwOnePageViewController>(home, "clicked", weakSelf(), [](HwOnePageViewController& page) {
        if (auto* secondary = dynamic_cast<HwSecondaryPageViewController*>(&page)) secondary->goHomeView();
    });
    homeButton_ = home;
    navigationItem().setLeftBarButtons({backButton(), home});
}

void HwSecondaryPageViewController::goBackView() {
    WebKitWebView* web = activeWebView();
    if (web && webkit_web_view_can_go_back(web)) {
        webkit_web_view_go_back(web);
        return;
    }
    // The notification is posted before leaving. These pages themselves ignore it through their
    // empty refreshMyFrame.
    NotificationCenter::defaultCenter().post(notifications::kRefreshMyFrame);
    leavePage();
}

void HwSecondaryPageViewController::goHomeView() {
    NotificationCenter::defaultCenter().post(notifications::kRefreshMyFrame);
    if (CustomNavigationController* nav = navigationController()) nav->popToRootViewControllerAnimated(true);
}

void HwSecondaryPageViewController::updateLoadingStatus() {
    if (backButton()) gtk_widget_set_visible(backButton(), TRUE);
    if (!jsCustomTitleStr.empty()) {
        navigationItem().setTitleView(nullptr);
        navigationItem().setTitle(jsCustomTitleStr);
    }
    // The link's fixed title is set last, so it wins over jsCustomTitleStr when both are
    // non-empty.
    if (!qexSetTitleStr.empty()) navigationItem().setTitle(unescapedTitle());
}

void HwSecondaryPageViewController::webViewDidFinishLoad() {
    if (engine() == WebEngine::Modern) {
        HwOnePageViewController::webViewDidFinishLoad();
        return;
    }
    variantLegacyFinish(true);
}

void HwSecondaryPageViewController::viewWillAppear(bool animated) {
    HwOnePageViewController::viewWillAppear(animated);
    if (backButton()) gtk_widget_set_visible(backButton(), TRUE);
    // This is paired with endLogPageView under the same name in viewWillDisappear.
    sdk::sdks().analytics->beginLogPageView("TowView");
    if (hidesBottomBarWhenPushed) {
        if (TabBarHost* host = enclosingTabBarHost(this)) host->setTabBarHidden(true);
    }
    layoutStatusStrip();
}

void HwSecondaryPageViewController::viewWillDisappear(bool animated) {
    HwOnePageViewController::viewWillDisappear(animated);
    sdk::sdks().analytics->endLogPageView("TowView");
    restoreTabBarIfLeaving();
}

void HwSecondaryPageViewController::restoreTabBarIfLeaving() {
    if (!hidesBottomBarWhenPushed) return;
    CustomNavigationController* nav = navigationController();
    if (!nav) return;
    const auto& stack = nav->viewControllers();
    // If the page is still on the stack, it is only covered by a pushed page, so the tab bar stays
    // as it is.
    const bool leaving = std::none_of(stack.begin(), stack.end(), [this](const auto& c) { return c.get() == this; });
    if (!leaving) return;  // covered by another page, still on the stack
    // Example: the stack is root, A, B, and both A and B hide the bar. Popping B leaves A, which
    // still hides it, so the bar stays hidden. Popping A as well leaves no page that hides it, so
    // the bar returns.
    const bool anotherHides = std::any_of(stack.begin(), stack.end(), [](const auto& c) {
        auto* secondary = dynamic_cast<HwSecondaryPageViewController*>(c.get());
        return secondary && secondary->hidesBottomBarWhenPushed;
    });
    if (anotherHides) return;
    if (TabBarHost* host = enclosingTabBarHost(this)) host->setTabBarHidden(false);
}

// ---- the two pages ------------------------------------------------------------------

std::shared_ptr<HwTwoPageViewController> HwTwoPageViewController::make(std::optional<std::string> address) {
    auto page = std::make_shared<HwTwoPageViewController>();
    page->urlStr = std::move(address);
    return page;
}

void HwTwoPageViewController::leavePage() {
    CustomNavigationController* nav = navigationController();
    // Only the top page pops itself. popViewControllerAnimated takes the top entry, which would be
    // some other page.
    if (!nav || nav->topViewController() != this) {
        g_message("pushed page: not on top of a navigation container; it stays");
        return;
    }
    nav->popViewControllerAnimated(true);
}

std::shared_ptr<HwThreeViewController> HwThreeViewController::make(std::string address) {
    auto page = std::make_shared<HwThreeViewController>();
    page->urlStr = std::move(address);
    return page;
}

void HwThreeViewController::leavePage() {
    PopupPresenter* presenter = PopupPresenter::presenterOf(this);
    if (!presenter) {
        g_message("presented page: not presented; it stays");
        return;
    }
    // The page found by presenterOf is dismissed with animation.
    presenter->dismiss(this, true);
}

}  // namespace velmora
