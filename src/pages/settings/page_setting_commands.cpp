#include "pages/settings/page_setting_commands.h"

#include "app/app_delegate.h"
#include "frame/drawer_controller.h"
#include "frame/drawer_geometry.h"
#include "frame/navigation_controller.h"
#include "frame/tab_bar_host.h"
#include "bridge/bridge_commands.h"
#include "pages/hw_one_page_view_controller.h"
#include "pages/bridge/page_command_handler.h"
#include "pages/settings/page_settings.h"
#include "platform/log_excerpt.h"
#include "platform/status_bar.h"
#include "platform/text_values.h"
#include "platform/user_defaults.h"
#include "services/hw_tools.h"

namespace velmora {

namespace {

bool isOn(const HwOnePageViewController& page, const BridgeArguments& args) {
    return switchIsOn(page.engine(), args.text);
}

void setGlobal(HwOnePageViewController& page, const BridgeArguments& args) {
    if (page.engine() == WebEngine::Legacy) {
        g_debug("===%s", logExcerpt(args.text).c_str());
        g_debug("====%s", logExcerpt(args.field(2)).c_str());
    }
    std::optional<SetGlobalPlan> plan = setGlobalPlan(args.fields, page.currentUrlStr);
    if (!plan) return;
    page.setNavigationBarShown(plan->navigationBarShown);
    HwTools::UserDefaultsObj(plan->isShowNav, "isShowNav");
    if (plan->refreshHeader) page.addRefreshHeader();
    else page.removeRefreshHeader();
    HwTools::UserDefaultsObj(plan->isEnableDragRefresh, "isEnableDragRefresh");
    HwTools::UserDefaultsObj(plan->isEnableClose, "isEnableClose");
    if (plan->backgroundColor) {
        HwTools::UserDefaultsObj(*plan->backgroundColor, "backgroundColor");
        page.setScrollViewBackground(colourFromText(std::string_view(*plan->backgroundColor)));
    }
}

void setDragRefresh(HwOnePageViewController& page, const BridgeArguments& args) {
    if (isOn(page, args)) page.addRefreshHeader();
    else page.removeRefreshHeader();
}

void setHeadBar(HwOnePageViewController& page, const BridgeArguments& args) {
    page.setNavigationBarShown(isOn(page, args));
}

void setMenuBar(HwOnePageViewController& page, const BridgeArguments& args) { page.hideTabBar(!isOn(page, args)); }

void setMoreButton(HwOnePageViewController& page, const BridgeArguments& args) {
    const bool on = isOn(page, args);
    if (page.menuButton()) gtk_widget_set_visible(page.menuButton(), on);
    if (DrawerController* drawer = page.drawerController()) drawer->setGestureMasks(drawer::rightMenuGestureMasks(on));
}

void menuBarAutoHide(HwOnePageViewController& page, const BridgeArguments& args) {
    const bool on = isOn(page, args);
    page.setNavigationBarFollowsScroll(on);
    page.isScrollUpOrDown = on;
}

void imageViewState(HwOnePageViewController& page, const BridgeArguments& args) {
    if (isOn(page, args)) page.createZqImgJavaScript();
}

void setReturnButtonMode(HwOnePageViewController& page, const BridgeArguments& args) {
    if (isOn(page, args)) {
        page.isShowBackMenu = true;
        page.showBackMenu();
    } else {
        page.isShowBackMenu = false;
        page.hideBackMenu();
    }
}

void setStatusBarStyleCommand(HwOnePageViewController& page, const BridgeArguments& args) {
    setStatusBarStyle(isOn(page, args) ? StatusBarStyle::Default : StatusBarStyle::LightContent);
}

void goTop(HwOnePageViewController& page, const BridgeArguments&) {
    if (CustomNavigationController* nav = page.navigationController()) nav->popToRootViewControllerAnimated(true);
}

void setBgColor(HwOnePageViewController& page, const BridgeArguments& args) {
    page.setScrollViewBackground(colourFromText(std::string_view(args.text)));
}

void storeReloadInstruction(HwOnePageViewController& page, const BridgeArguments& args, const char* key) {
    // The legacy engine leaves an empty instruction unstored.
    if (page.engine() == WebEngine::Legacy && args.text.empty()) return;
    UserDefaults::standard().setString(key, args.text);
}

void popUp(HwOnePageViewController& page, const BridgeArguments& args) {
    TabBarHost* host = enclosingTabBarHost(&page);
    if (!host) return;
    for (const BadgeSetting& badge : popUpBadges(args.fields)) host->setBadgeValue(badge.value, badge.index);
}

void animationWay(HwOnePageViewController& page, const BridgeArguments& args) {
    page.isNewpage = true;
    AppDelegate& app = AppDelegate::shared();
    for (size_t i = 0; i < app.animation.size() && i < args.count(); ++i) app.animation[i] = args.field(i);
}

}  // namespace

void registerPageSettingCommands(BridgeCommandRegistry& registry) {
    registry.setHandler("SetGlobal", onPage(setGlobal));
    registry.setHandler("SetDragRefresh", onPage(setDragRefresh));
    registry.setHandler("SetHeadBar", onPage(setHeadBar));
    registry.setHandler("SetMenuBar", onPage(setMenuBar));
    registry.setHandler("SetMoreButton", onPage(setMoreButton));
    registry.setHandler("MenuBarAutoHide", onPage(menuBarAutoHide));
    registry.setHandler("ImageViewState", onPage(imageViewState));
    registry.setHandler("SetReturnButtonMode", onPage(setReturnButtonMode));
    registry.setHandler("SetStatusBarStyle", onPage(setStatusBarStyleCommand));
    registry.setHandler("SetFontSize", onPage([](HwOnePageViewController& page, const BridgeArguments&) {
        page.webviewFontSize();
    }));
    registry.setHandler("GoBack", onPage([](HwOnePageViewController& page, const BridgeArguments&) { page.goBackView(); }));
    registry.setHandler("GoTop", onPage(goTop));
    registry.setHandler("SetBrightness", onPage([](HwOnePageViewController& page, const BridgeArguments& args) {
        page.screenBrightness(args.text);
    }));
    registry.setHandler("SetBgColor", onPage(setBgColor));
    registry.setHandler("OpenWithSafari", onPage([](HwOnePageViewController& page, const BridgeArguments& args) {
        page.openWithSafari(args.text);
    }));
    registry.setHandler("IsReloadPreviousPage", onPage([](HwOnePageViewController& page, const BridgeArguments& args) {
        storeReloadInstruction(page, args, "IsReloadPreviousPage");
    }));
    registry.setHandler("IsReloadNextPage", onPage([](HwOnePageViewController& page, const BridgeArguments& args) {
        storeReloadInstruction(page, args, "IsReloadNextPage");
    }));
    registry.setHandler("PopUp", onPage(popUp));
    registry.setHandler("AnimationWay", onPage(animationWay));
    registry.setHandler("OpenNewWindow", onPage([](HwOnePageViewController& page, const BridgeArguments&) {
        page.policyState.isOpenNewWindow = true;
    }));
    registry.setHandler("ShowTopRightMenu", onPage([](HwOnePageViewController& page, const BridgeArguments&) {
        page.showMenu();
    }));
}

}  // namespace velmora
