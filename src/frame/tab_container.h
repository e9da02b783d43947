#pragma once
// The tab container: the page of the selected tab above a tab strip.
//
// `QxTabBarController` switches between its tab controllers, tells the pages
// about tab taps through notifications ("tabBarBtnClick", then
// "tabBarMoreBtnDismiss" or "tabBarMoreBtnClick"), slides its strip away
// while a pushed page that wants it hidden is on top, and shows text badges on
// tabs. `CustomQxTabViewController` builds its tabs from the navigation items
// of "myxml.xml" and its look from the configuration: one navigation
// container with one page per item up to five items; beyond five, four item
// tabs and a fifth "more" tab, whose tap keeps the page on screen and lets it
// show the popover of the remaining items.
//
// Appearance: only the selected tab follows the container on and off screen,
// so only the page on top of the selected tab counts as on screen.
#include "components/view_controller.h"
#include "frame/navigation_controller.h"
#include "frame/tab_bar_host.h"
#include "frame/tab_item_source.h"
#include "frame/tab_layout.h"
#include "frame/tab_strip.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

class QxTabBarController : public ViewController,
                           public TabBarHost,
                           public QxTabBarDelegate,
                           public CustomNavigationControllerDelegate {
public:
    // initWithTabBarHeight: a strip `tabBarHeight` points high along the
    // bottom edge, its tab width computed from its width.
    explicit QxTabBarController(unsigned tabBarHeight);
    ~QxTabBarController() override;

    unsigned tabBarHeight() const { return tabBarHeight_; }

    // Stores the list, makes every controller a child, selects the first one
    // and builds the tabs again.
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers);
    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return viewControllers_; }

    // Does nothing for a controller outside the list or the one selected.
    void setSelectedViewController(const std::shared_ptr<ViewController>& controller);
    ViewController* selectedViewController() const { return selected_.get(); }
    int selectedIndex() const { return selectedIndex_; }

    // The settings handed to the strip and to every tab when the tabs are
    // built (they take effect at the next build: setViewControllers or view
    // load, or loadTabs()).
    QxTabAppearance& appearance() { return appearance_; }
    const QxTabAppearance& appearance() const { return appearance_; }
    // Builds the strip's tabs from the controllers' tab hooks and the settings.
    void loadTabs();

    // The strip and the container view (made with the view).
    QxTabBar* tabBar();
    QxTabBarView* tabBarView();

    // `direction` true slides the strip in from the right (show) or out to the
    // left (hide), false the other way; 0.35 s when animated, at once
    // otherwise.
    void showTabBar(bool direction, bool animated);
    void hideTabBar(bool direction, bool animated);
    void showTabBarAnimated(bool animated) { showTabBar(true, animated); }
    void hideTabBarAnimated(bool animated) { hideTabBar(true, animated); }

    // A text badge on tab `index`: absent, "" or "0" remove it; indexes
    // outside the strip's tabs are ignored.
    void setBadgeValue(const std::optional<std::string>& value, int index) override;

    // From the container's did-appear to its did-disappear.
    bool isVisible() const { return visible_; }

    static constexpr double kTabBarSlideSeconds = 0.35;

    // TabBarHost: what pages and the chat screen ask, always without animation.
    void setTabBarHidden(bool hidden) override;
    bool isTabBarHidden() const override;

    // QxTabBarDelegate: a tab tap.
    void tabBarDidSelectTabAtIndex(QxTabBar& tabBar, int index) override;
    // CustomNavigationControllerDelegate: the strip follows pushes and pops.
    void navigationControllerWillShowViewController(CustomNavigationController& navigationController,
                                                    ViewController& controller, bool animated) override;

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

protected:
    GtkWidget* loadView() override;

private:
    double viewWidth() const;

    unsigned tabBarHeight_ = 0;
    std::vector<std::shared_ptr<ViewController>> viewControllers_;
    std::shared_ptr<ViewController> selected_;
    int selectedIndex_ = -1;
    bool visible_ = false;
    QxTabAppearance appearance_;

    // The stack of a navigation container as seen at the last navigation
    // event (one for all tabs): its length and whether its top wanted the
    // strip hidden.
    struct PreviousStack {
        std::size_t count = 0;
        bool topHidesBottomBar = false;
    };
    std::optional<PreviousStack> previousStack_;

    std::unique_ptr<QxTabBar> tabBar_;
    std::unique_ptr<QxTabBarView> tabBarView_;
};

// The app's tab container, built from "myxml.xml" and "strings.xml".
// Makes the root page of one tab from its item (for the "more" tab, an item
// without an address). The start-up hands the page type in, so the frame
// never needs to know it.
using TabPageFactory = std::function<std::shared_ptr<ViewController>(const TabItemModel& item)>;

class CustomQxTabViewController : public QxTabBarController {
public:
    explicit CustomQxTabViewController(const TabPageFactory& makePage);
};


// ---------------------------------------------------------------------------
// Tab hooks: what a view controller names for its tab. A page answers with
// its own texts (empty ones count as none), a navigation container with its
// root controller's answers, any other controller with none.
std::optional<std::string> tabTitle(const ViewController& controller);
std::optional<std::string> tabImageName(const ViewController& controller);
std::optional<std::string> activeTabImageName(const ViewController& controller);
std::optional<std::string> tabBackgroundImageName(const ViewController& controller);
// The nearest enclosing tab container (parent, its parent, ...), or nullptr.
QxTabBarController* qxTabBarController(const ViewController* controller);

}  // namespace velmora
