#pragma once
// The unit every container of the frame shows: a view controller owns one
// widget (made on first use), hears when it comes on and goes off screen, and
// carries the items a navigation bar shows for it. Containers (the drawer,
// the navigation and tab containers) hold their children as shared pointers
// and link them to themselves, so a page can reach the container it sits in.
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

class CustomNavigationController;
class DrawerController;

// What a navigation bar shows while its view controller is on top: a title
// (or a title widget such as a logo, which wins over the text) and the left
// and right bar buttons. The item keeps a reference to every widget given to
// it; the bar only borrows them while the item is on show.
class NavigationItem {
public:
    NavigationItem() = default;
    ~NavigationItem();
    NavigationItem(const NavigationItem&) = delete;
    NavigationItem& operator=(const NavigationItem&) = delete;

    const std::string& title() const { return title_; }
    void setTitle(std::string title);

    GtkWidget* titleView() const { return titleView_; }
    void setTitleView(GtkWidget* view);  // nullptr removes it

    const std::vector<GtkWidget*>& leftBarButtons() const { return left_; }
    void setLeftBarButtons(std::vector<GtkWidget*> buttons);
    void setLeftBarButton(GtkWidget* button);  // one button, or none for nullptr
    const std::vector<GtkWidget*>& rightBarButtons() const { return right_; }
    void setRightBarButtons(std::vector<GtkWidget*> buttons);
    void setRightBarButton(GtkWidget* button);

    // The container that shows the item listens here to redraw its bar.
    void setChangeListener(std::function<void()> listener) { listener_ = std::move(listener); }

private:
    void changed();
    static void replace(std::vector<GtkWidget*>& slot, std::vector<GtkWidget*> widgets);

    std::string title_;
    GtkWidget* titleView_ = nullptr;
    std::vector<GtkWidget*> left_;
    std::vector<GtkWidget*> right_;
    std::function<void()> listener_;
};

class ViewController {
public:
    ViewController() = default;
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // The controller's widget, made by loadView() on first call and then
    // viewDidLoad(); the controller keeps a reference for its whole life.
    GtkWidget* view();
    bool isViewLoaded() const { return view_ != nullptr; }

    // Appearance. The container that shows the controller (or, for the root,
    // its owner) moves it through the cycle with beginAppearanceTransition /
    // endAppearanceTransition, which call these once each, in order: will…
    // before a transition, did… after it. Containers pass the calls on to the
    // children they show, and send nothing while they are off screen.
    virtual void viewWillAppear(bool animated) {}
    virtual void viewDidAppear(bool animated) {}
    virtual void viewWillDisappear(bool animated) {}
    virtual void viewDidDisappear(bool animated) {}

    enum class AppearanceState { Off, Appearing, On, Disappearing };
    // Calls viewWillAppear / viewWillDisappear unless the controller already
    // is on its way there.
    void beginAppearanceTransition(bool isAppearing, bool animated);
    // Calls viewDidAppear / viewDidDisappear for a transition begun before.
    void endAppearanceTransition();
    // Both at once, for changes without animation.
    void appear(bool animated) {
        beginAppearanceTransition(true, animated);
        endAppearanceTransition();
    }
    void disappear(bool animated) {
        beginAppearanceTransition(false, animated);
        endAppearanceTransition();
    }
    AppearanceState appearanceState() const { return appearance_; }
    // On screen or on its way there.
    bool isOnScreen() const {
        return appearance_ == AppearanceState::Appearing || appearance_ == AppearanceState::On;
    }

    NavigationItem& navigationItem() { return navigationItem_; }

    // Whether a tab container slides its tab strip away while this controller
    // is on top of a pushed navigation stack.
    bool hidesBottomBarWhenPushed = false;

    // The container this controller sits in (not owned), and the nearest
    // enclosing navigation container and drawer container; nullptr when none.
    ViewController* parentViewController() const { return parent_; }
    CustomNavigationController* navigationController() const;
    DrawerController* drawerController() const;

    // For containers: link or unlink a child.
    void setParentViewController(ViewController* parent) { parent_ = parent; }

protected:
    virtual GtkWidget* loadView() = 0;
    virtual void viewDidLoad() {}

private:
    GtkWidget* view_ = nullptr;
    ViewController* parent_ = nullptr;
    AppearanceState appearance_ = AppearanceState::Off;
    bool appearanceAnimated_ = false;
    NavigationItem navigationItem_;
};

// Takes a widget out of whatever holds it (a stack, box, overlay, window or
// any other parent), so a container can put it in its own place.
void detachFromParent(GtkWidget* widget);

// Takes a layer off the overlay it floats on; a widget held by anything else
// (or by nothing) is left where it is.
void removeFromOverlay(GtkWidget* widget);

// A view controller around a widget made elsewhere (the about screen, test
// pages, placeholders). The title goes into its navigation item.
class WidgetViewController : public ViewController {
public:
    explicit WidgetViewController(GtkWidget* widget, std::string title = {});
    ~WidgetViewController() override;

protected:
    GtkWidget* loadView() override { return widget_; }

private:
    GtkWidget* widget_;  // one reference of our own
};

}  // namespace velmora
