/*
 * Resolves what each tab shows through the tab hooks, and runs the tab container that owns the
 * strip and its container view. A QxTabBarController keeps a list of child controllers with one
 * selected. The selected controller's view is moved into the container view as content, and its
 * appearance calls follow the container's. The strip and view are made lazily by loadView, so
 * accessors call view() first. Tab taps and navigation events come back through the delegate
 * interfaces this class implements.
 */
#include "frame/tab_container.h"

#include "app/notification_center.h"
#include "config/strings_xml.h"
#include "frame/tab_layout.h"
#include "platform/localized_strings.h"
#include "platform/text_values.h"

#include <algorithm>

namespace velmora {

namespace {

// Every tab hook treats an empty text and an absent one alike.
std::optional<std::string> nonEmpty(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return text;
}

// The controller a navigation container's tab hooks ask: its first (root).
const ViewController* rootOf(const CustomNavigationController& navigation) {
    const auto& stack = navigation.viewControllers();
    return stack.empty() ? nullptr : stack.front().get();
}

template <typename PageAnswer>
std::optional<std::string> askTabHook(const ViewController& controller, PageAnswer pageAnswer) {
    if (auto* navigation = dynamic_cast<const CustomNavigationController*>(&controller)) {
        const ViewController* root = rootOf(*navigation);
        return root ? askTabHook(*root, pageAnswer) : std::nullopt;
    }
    if (auto* page = dynamic_cast<const TabItemSource*>(&controller)) return pageAnswer(*page);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> tabTitle(const ViewController& controller) {
    return askTabHook(controller, [](const TabItemSource& page) { return nonEmpty(page.tabTitle()); });
}

std::optional<std::string> tabImageName(const ViewController& controller) {
    return askTabHook(controller, [](const TabItemSource& page) { return nonEmpty(page.tabImageName()); });
}

std::optional<std::string> activeTabImageName(const ViewController& controller) {
    return askTabHook(controller,
                      [](const TabItemSource& page) { return nonEmpty(page.activeTabImageName()); });
}

std::optional<std::string> tabBackgroundImageName(const ViewController& controller) {
    // No controller of this app names a tab background of its own.
    return askTabHook(controller, [](const TabItemSource&) { return std::optional<std::string>{}; });
}

QxTabBarController* qxTabBarController(const ViewController* controller) {
    // The search starts at the parent, so a container passed in is never returned for itself.
    for (ViewController* p = controller ? controller->parentViewController() : nullptr; p; p = p->parentViewController()) {
        if (auto* container = dynamic_cast<QxTabBarController*>(p)) return container;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// QxTabBarController

QxTabBarController::QxTabBarController(unsigned tabBarHeight) : tabBarHeight_(tabBarHeight) {}

// Only links that still point here are cleared, so a controller that has since moved to another
// parent or delegate is left alone. The view then lets go of the content and strip, and the strip
// stops calling back, before the members are destroyed.
QxTabBarController::~QxTabBarController() {
    for (auto& controller : viewControllers_) {
        if (auto* navigation = dynamic_cast<CustomNavigationController*>(controller.get());
            navigation && navigation->delegate() == this)
            navigation->setDelegate(nullptr);
        if (controller->parentViewController() == this) controller->setParentViewController(nullptr);
    }
    if (tabBarView_) {
        tabBarView_->setContentView(nullptr);
        tabBarView_->setTabBar(nullptr);
    }
    if (tabBar_) tabBar_->setDelegate(nullptr);
}

GtkWidget* QxTabBarController::loadView() {
    tabBarView_ = std::make_unique<QxTabBarView>();
    tabBar_ = std::make_unique<QxTabBar>(tabBarHeight_);
    tabBar_->setDelegate(this);
    tabBar_->setLook(appearance_.stripLook());
    tabBarView_->setTabBar(tabBar_.get());
    // A selection made before the view existed (as by the constructor's setViewControllers) only
    // gets its content placed now; detachFromParent first frees the widget from any earlier
    // parent.
    if (selected_) {
        GtkWidget* content = selected_->view();
        detachFromParent(content);
        tabBarView_->setContentView(content);
        navigationItem().setTitle(selected_->navigationItem().title());
    }
    loadTabs();
    return tabBarView_->widget();
}

QxTabBar* QxTabBarController::tabBar() {
    view();
    return tabBar_.get();
}

QxTabBarView* QxTabBarController::tabBarView() {
    view();
    return tabBarView_.get();
}

double QxTabBarController::viewWidth() const {
    if (!tabBarView_) return 0;
    return gtk_widget_get_width(tabBarView_->widget());
}

void QxTabBarController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers) {
    // Null entries are dropped first, so indexes into the list match the strip's tabs.
    std::erase(controllers, nullptr);
    // Controllers that leave the container stop being its children.
    for (auto& old : viewControllers_) {
        if (std::find(controllers.begin(), controllers.end(), old) != controllers.end()) continue;
        if (auto* navigation = dynamic_cast<CustomNavigationController*>(old.get());
            navigation && navigation->delegate() == this)
            navigation->setDelegate(nullptr);
        if (old == selected_) {
            if (isOnScreen()) old->disappear(false);
            if (tabBarView_) tabBarView_->setContentView(nullptr);
            selected_.reset();
            selectedIndex_ = -1;
        }
        if (old->parentViewController() == this) old->setParentViewController(nullptr);
    }
    viewControllers_ = std::move(controllers);
    for (auto& controller : viewControllers_) controller->setParentViewController(this);
    // When the selected controller is still first in the new list, this call does nothing;
    // otherwise the first one becomes selected.
    if (!viewControllers_.empty()) setSelectedViewController(viewControllers_.front());
    if (selected_) {
        // The selected controller may have moved within the list.
        selectedIndex_ = static_cast<int>(std::find(viewControllers_.begin(), viewControllers_.end(), selected_) -
                                          viewControllers_.begin());
    }
    loadTabs();
}

void QxTabBarController::setSelectedViewController(const std::shared_ptr<ViewController>& controller) {
    auto it = std::find(viewControllers_.begin(), viewControllers_.end(), controller);
    // Null, a controller not in the list and the current selection all return without any change.
    if (!controller || it == viewControllers_.end() || controller == selected_) return;
    std::shared_ptr<ViewController> old = selected_;
    selected_ = controller;
    selectedIndex_ = static_cast<int>(it - viewControllers_.begin());

    // Only the tab shown follows the container on screen.
    const bool onScreen = isOnScreen();
    // The old controller begins disappearing and the new one begins appearing before the content
    // swap, and both end after it, so each sees a full transition pair.
    if (onScreen) {
        if (old) old->beginAppearanceTransition(false, false);
        controller->beginAppearanceTransition(true, false);
    }
    if (tabBarView_) {
        GtkWidget* content = controller->view();
        detachFromParent(content);
        tabBarView_->setContentView(content);
    }
    if (onScreen) {
        if (old) old->endAppearanceTransition();
        controller->endAppearanceTransition();
    }
    if (tabBar_) tabBar_->setSelectedIndex(selectedIndex_);
}

void QxTabBarController::loadTabs() {
    std::vector<QxTab> tabs;
    tabs.reserve(viewControllers_.size());
    for (auto& controller : viewControllers_) {
        TabItemModel item;
        item.title = tabTitle(*controller);
        item.imageName = tabImageName(*controller);
        item.activeImageName = activeTabImageName(*controller);
        tabs.push_back(appearance_.makeTab(item, tabBarHeight_, tabBackgroundImageName(*controller)));
        // Becoming delegate here routes every tab's pushes and pops to
        // navigationControllerWillShowViewController.
        if (auto* navigation = dynamic_cast<CustomNavigationController*>(controller.get()))
            navigation->setDelegate(this);
    }
    // Before loadView the built tabs are dropped; loadView calls this again once the strip exists.
    if (!tabBar_) return;
    tabBar_->setLook(appearance_.stripLook());
    const bool any = !tabs.empty();
    tabBar_->setTabs(std::move(tabs));
    if (any) tabBar_->setSelectedIndex(selectedIndex_);
}

// ---- the strip --------------------------------------------------------------------

void QxTabBarController::showTabBar(bool direction, bool animated) {
    // A page may ask while the container's view is being made (from its own
    // first load): the strip exists then and is used as it is; loading the
    // view again from inside its load would make a second one and leave the
    // page's view without a parent.
    if (!tabBarView_ || !tabBar_) view();
    const double width = viewWidth();
    tabBar_->setHidden(false);
    QxTabBarView* container = tabBarView_.get();
    // In from the side, back to its place; then the content gives it room.
    tabBarView_->slideTabBar(direction ? width : -width, 0, animated ? kTabBarSlideSeconds : 0,
                             [container] { container->setTabBarHidding(false); });
}

void QxTabBarController::hideTabBar(bool direction, bool animated) {
    if (!tabBarView_ || !tabBar_) view();  // (see showTabBar)
    const double width = viewWidth();
    // The content takes the whole height at once; the strip slides away.
    tabBarView_->setTabBarHidding(true);
    QxTabBar* strip = tabBar_.get();
    QxTabBarView* container = tabBarView_.get();
    // The slide starts from the strip's current offset, so a hide during a show continues from
    // where the strip is. True ends at minus the width and false at plus. When it ends, the strip
    // is hidden and its offset reset to 0 for the next show.
    tabBarView_->slideTabBar(tabBarView_->tabBarOffset(), direction ? -width : width,
                             animated ? kTabBarSlideSeconds : 0, [strip, container] {
                                 strip->setHidden(true);
                                 container->setTabBarOffset(0);
                             });
}

void QxTabBarController::setTabBarHidden(bool hidden) {
    // Both cases go through the Animated wrappers, so the direction here is always true.
    if (hidden) hideTabBarAnimated(false);
    else showTabBarAnimated(false);
}

bool QxTabBarController::isTabBarHidden() const {
    if (!tabBarView_ || !tabBar_) return false;
    // The flag is set at the start of a hide and cleared only at the end of a show, so the strip
    // reads as hidden throughout both slides.
    return tabBarView_->isTabBarHidding() || tabBar_->isHidden();
}

void QxTabBarController::setBadgeValue(const std::optional<std::string>& value, int index) {
    // Calling view() first makes the strip exist even when a badge is set before the container is
    // shown.
    view();
    tabBar_->setBadgeValue(value, index);
}

// ---- taps and navigation ------------------------------------------------------------

void QxTabBarController::tabBarDidSelectTabAtIndex(QxTabBar& bar, int index) {
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.post(notifications::kTabBarBtnClick);
    // The limit follows the list file as it is now.
    const std::size_t itemCount = readNavigationItems().size();
    if (classifyTabTap(index, itemCount) == TabTapKind::More) {
        // The page on screen stays; it shows the popover of the other items.
        center.post(notifications::kTabBarMoreBtnClick);
        bar.setSelectedIndex(index);
        return;
    }
    center.post(notifications::kTabBarMoreBtnDismiss);
    // A tap on a tab without a controller only warns, after the dismiss notification has already
    // been posted.
    if (index < 0 || static_cast<std::size_t>(index) >= viewControllers_.size()) {
        g_warning("tab container: tab %d has no controller", index);
        return;
    }
    std::shared_ptr<ViewController> chosen = viewControllers_[static_cast<std::size_t>(index)];
    auto* chosenNavigation = dynamic_cast<CustomNavigationController*>(chosen.get());
    // The tab on screen goes back to its root page before any switch.
    if (chosenNavigation) {
        if (auto* current = dynamic_cast<CustomNavigationController*>(selected_.get()))
            current->popToRootViewControllerAnimated(false);
    }
    if (chosen != selected_) {
        navigationItem().setTitle(chosen->navigationItem().title());
        setSelectedViewController(chosen);
    } else if (chosenNavigation) {
        bar.setSelectedIndex(index);
    }
}

void QxTabBarController::navigationControllerWillShowViewController(CustomNavigationController& navigationController,
                                                                    ViewController& controller, bool animated) {
    const auto& current = navigationController.viewControllers();
    auto snapshot = [&current] {
        return PreviousStack{current.size(), !current.empty() && current.back()->hidesBottomBarWhenPushed};
    };
    // The first event after construction compares the stack with itself, so it counts as a push.
    if (!previousStack_) previousStack_ = snapshot();
    // A stack that did not shrink since the last event counts as a push. Example: going from 1 to
    // 2 with a new top that hides the bar slides the strip out to the left. Going back from 2 to 1
    // reads as a pop and slides it in from the left.
    const bool push = previousStack_->count <= current.size();
    const bool previousHides = previousStack_->topHidesBottomBar;
    const bool nextHides = controller.hidesBottomBarWhenPushed;
    previousStack_ = snapshot();
    // The strip moves only when the hide wish changes between the previous top and the controller
    // about to show; two hiding pages in a row leave it hidden.
    if (nextHides && !previousHides) hideTabBar(push, animated);
    else if (previousHides && !nextHides) showTabBar(push, animated);
}

// ---- appearance -------------------------------------------------------------------

void QxTabBarController::viewWillAppear(bool animated) {
    // Only the selected tab receives appearance calls; the other tabs never see the container come
    // or go.
    if (selected_) selected_->beginAppearanceTransition(true, animated);
}

void QxTabBarController::viewDidAppear(bool) {
    visible_ = true;
    if (selected_) selected_->endAppearanceTransition();
}

void QxTabBarController::viewWillDisappear(bool animated) {
    if (selected_) selected_->beginAppearanceTransition(false, animated);
}

void QxTabBarController::viewDidDisappear(bool) {
    visible_ = false;
    if (selected_) selected_->endAppearanceTransition();
}

// ---------------------------------------------------------------------------
// CustomQxTabViewController

namespace {

unsigned configuredTabBarHeight() { return tabStripHeight(StringsXML::getStringXmlBase().bottomMenuBarHeight()); }

}  // namespace

CustomQxTabViewController::CustomQxTabViewController(const TabPageFactory& makePage)
    : QxTabBarController(configuredTabBarHeight()) {
    const std::vector<MyXmlBase> items = readNavigationItems();
    const StringsXmlBase configuration = StringsXML::getStringXmlBase();
    // The appearance is set before setViewControllers below, because its tab build reads it.
    appearance() = QxTabAppearance::fromConfiguration(configuration);
    const Rgb barTint = colourFromText(configuration.titleBarColor());

    std::vector<std::shared_ptr<ViewController>> tabs;
    for (const TabItemModel& model : tabModelsFromItems(items, localizedString("more"))) {
        std::shared_ptr<ViewController> page = makePage(model);
        // A factory that returns null leaves that item without a tab, so the strip can have fewer
        // tabs than there are models.
        if (!page) continue;
        tabs.push_back(std::make_shared<CustomNavigationController>(page, barTint));
    }
    setViewControllers(std::move(tabs));
}

}  // namespace velmora
