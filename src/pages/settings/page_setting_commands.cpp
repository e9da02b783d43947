/*
 * Maps the bridge's page-setting command names to handlers that act on the calling page's
 * PageFeatures. onPageSetting wraps a plain function taking the page and arguments into a registry
 * handler, dropping the context. Most handlers turn a switch argument into a call on page.chrome()
 * or page.settings(). SetGlobal, the reload instructions and AnimationWay also write shared state
 * that later pages read, such as the secondary page's isEnableClose check and the popup page's
 * animation[1].
 */
#include "pages/settings/page_setting_commands.h"

#include "app/app_delegate.h"
#include "bridge/bridge_commands.h"
#include "frame/drawer_controller.h"
#include "frame/drawer_geometry.h"
#include "frame/navigation_controller.h"
#include "frame/tab_bar_host.h"
#include "pages/page_chrome.h"
#include "pages/page_features.h"
#include "pages/settings/page_settings.h"
#include "pages/settings/page_settings_feature.h"
#include "platform/log_excerpt.h"
#include "platform/status_bar.h"
#include "platform/text_values.h"
#include "platform/user_defaults.h"
#include "services/hw_tools.h"

namespace velmora {

namespace {

using PageAction = void (*)(PageFeatures&, const BridgeArguments&);

CommandHandler onPageSetting(PageAction action) {
    return onPageFeatures([action](BridgeContext&, PageFeatures& page, const BridgeArguments& args) { action(page, args); });
}

bool isOn(const PageFeatures& page, const BridgeArguments& args) {
    // switchIsOn decides what counts as on, given the page's engine.
    return switchIsOn(page.engine(), args.text);
}

void setGlobal(PageFeatures& page, const BridgeArguments& args) {
    if (page.engine() == WebEngine::Legacy) {
        // Only the legacy engine logs, and it logs only excerpts of the text and the third field.
        g_debug("===%s", logExcerpt(args.text).c_str());
        g_debug("====%s", logExcerpt(args.field(2)).c_str());
    }
    std::optional<SetGlobalPlan> plan = setGlobalPlan(args.fields, page.pageAddress());
    // With fewer than five fields there is no plan, and nothing changes.
    if (!plan) return;
    PageChrome& chrome = page.chrome();
    // Each choice takes effect on this page and is also stored as text for pages opened later.
    // isEnableClose is only stored here; secondary pages read it when they add their back button.
    chrome.setNavigationBarShown(plan->navigationBarShown);
    HwTools::UserDefaultsObj(plan->isShowNav, "isShowNav");
    chrome.setRefreshHeader(plan->refreshHeader);
    HwTools::UserDefaultsObj(plan->isEnableDragRefresh, "isEnableDragRefresh");
    HwTools::UserDefaultsObj(plan->isEnableClose, "isEnableClose");
    // The background changes only when an eighth field is present and non-empty.
    if (plan->backgroundColor) {
        HwTools::UserDefaultsObj(*plan->backgroundColor, "backgroundColor");
        chrome.setScrollViewBackground(colourFromText(std::string_view(*plan->backgroundColor)));
    }
}

void setDragRefresh(PageFeatures& page, const BridgeArguments& args) { page.chrome().setRefreshHeader(isOn(page, args)); }

void setHeadBar(PageFeatures& page, const BridgeArguments& args) { page.chrome().setNavigationBarShown(isOn(page, args)); }

// On shows the tab bar; off hides it.
void setMenuBar(PageFeatures& page, const BridgeArguments& args) { page.chrome().hideTabBar(!isOn(page, args)); }

void setMoreButton(PageFeatures& page, const BridgeArguments& args) {
    const bool on = isOn(page, args);
    page.chrome().setMoreButtonShown(on);
    // The drawer's gesture masks follow the button, so the right-menu gesture changes along with
    // it.
    if (DrawerController* drawer = page.drawerContainer()) drawer->setGestureMasks(drawer::rightMenuGestureMasks(on));
}

void menuBarAutoHide(PageFeatures& page, const BridgeArguments& args) { page.chrome().setBarsFollowScroll(isOn(page, args)); }

void imageViewState(PageFeatures& page, const BridgeArguments& args) {
    // Off does nothing, so an image script created earlier stays in place.
    if (isOn(page, args)) page.settings().createZqImgJavaScript();
}

void setReturnButtonMode(PageFeatures& page, const BridgeArguments& args) {
    page.chrome().setBackButtonMode(isOn(page, args));
}

void setStatusBarStyleCommand(PageFeatures& page, const BridgeArguments& args) {
    // On picks the default status bar style; off picks the light-content style.
    setStatusBarStyle(isOn(page, args) ? StatusBarStyle::Default : StatusBarStyle::LightContent);
}

void goTop(PageFeatures& page, const BridgeArguments&) {
    // Pops to the container's root. A page outside any container is left alone.
    if (CustomNavigationController* nav = page.navigationContainer()) nav->popToRootViewControllerAnimated(true);
}

void setBgColor(PageFeatures& page, const BridgeArguments& args) {
    page.chrome().setScrollViewBackground(colourFromText(std::string_view(args.text)));
}

void storeReloadInstruction(PageFeatures& page, const BridgeArguments& args, const char* key) {
    // The legacy engine leaves an empty instruction unstored.
    if (page.engine() == WebEngine::Legacy && args.text.empty()) return;
    // On the modern engine an empty text is stored too, replacing an earlier instruction.
    UserDefaults::standard().setString(key, args.text);
}

void popUp(PageFeatures& page, const BridgeArguments& args) {
    TabBarHost* host = enclosingTabBarHost(&page.chrome().viewController());
    if (!host) return;
    // Each badge goes to the tab at its index. With no host, or no valid badges, nothing changes.
    for (const BadgeSetting& badge : popUpBadges(args.fields)) host->setBadgeValue(badge.value, badge.index);
}

void animationWay(PageFeatures& page, const BridgeArguments& args) {
    page.settings().isNewpage = true;
    AppDelegate& app = AppDelegate::shared();
    // Copies as many fields as both sides allow. With three animation texts and two fields, texts
    // 0 and 1 change and text 2 keeps its value. The popup page reads text 1 for its swipe
    // direction and close code.
    for (size_t i = 0; i < app.animation.size() && i < args.count(); ++i) app.animation[i] = args.field(i);
}

}  // namespace

void registerPageSettingCommands(BridgeCommandRegistry& registry) {
    registry.setHandler("SetGlobal", onPageSetting(setGlobal));
    registry.setHandler("SetDragRefresh", onPageSetting(setDragRefresh));
    registry.setHandler("SetHeadBar", onPageSetting(setHeadBar));
    registry.setHandler("SetMenuBar", onPageSetting(setMenuBar));
    registry.setHandler("SetMoreButton", onPageSetting(setMoreButton));
    registry.setHandler("MenuBarAutoHide", onPageSetting(menuBarAutoHide));
    registry.setHandler("ImageViewState", onPageSetting(imageViewState));
    registry.setHandler("SetReturnButtonMode", onPageSetting(setReturnButtonMode));
    registry.setHandler("SetStatusBarStyle", onPageSetting(setStatusBarStyleCommand));
    registry.setHandler("SetFontSize", onPageSetting([](PageFeatures& page, const BridgeArguments&) {
        page.settings().webviewFontSize();
    }));
    // GoBack calls the chrome's goBackView with no arguments.
    registry.setHandler("GoBack", onPageSetting([](PageFeatures& page, const BridgeArguments&) { page.chrome().goBackView(); }));
    registry.setHandler("GoTop", onPageSetting(goTop));
    registry.setHandler("SetBrightness", onPageSetting([](PageFeatures& page, const BridgeArguments& args) {
        page.settings().screenBrightness(args.text);
    }));
    registry.setHandler("SetBgColor", onPageSetting(setBgColor));
    registry.setHandler("OpenWithSafari", onPageSetting([](PageFeatures& page, const BridgeArguments& args) {
        page.settings().openWithSafari(args.text);
    }));
    // Both reload instructions share one storing function and differ only in the user-defaults
    // key.
    registry.setHandler("IsReloadPreviousPage", onPageSetting([](PageFeatures& page, const BridgeArguments& args) {
        storeReloadInstruction(page, args, "IsReloadPreviousPage");
    }));
    registry.setHandler("IsReloadNextPage", onPageSetting([](PageFeatures& page, const BridgeArguments& args) {
        storeReloadInstruction(page, args, "IsReloadNextPage");
    }));
    registry.setHandler("PopUp", onPageSetting(popUp));
    registry.setHandler("AnimationWay", onPageSetting(animationWay));
    registry.setHandler("OpenNewWindow", onPageSetting([](PageFeatures& page, const BridgeArguments&) {
        page.chrome().setOpenNewWindow();
    }));
    registry.setHandler("ShowTopRightMenu", onPageSetting([](PageFeatures& page, const BridgeArguments&) {
        page.chrome().showMenu();
    }));
}

}  // namespace velmora
