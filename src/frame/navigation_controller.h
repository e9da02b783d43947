#pragma once
// The navigation container: a stack of pages under a navigation bar in the
// configured bar colour, with white bold titles. Each page pushed onto a
// stack that already holds one, and that has no left bar button of its own,
// gets the back button, which pops it with an animation. Pages slide in from
// the right when pushed and back out to the right when popped.
//
// Appearance: while the container is on screen, the page leaving gets
// viewWillDisappear and the page arriving viewWillAppear when a push or pop
// starts, then viewDidDisappear and viewDidAppear when the slide has ended
// (at once without animation). The page on top follows the container's own
// appearance. A popped page stays alive until its slide has ended.
#include "components/view_controller.h"
#include "platform/text_values.h"

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace velmora {

// Told before the container shows a controller: its first page when the
// container first appears, then the page arriving with every push or pop (the
// stack already holds its new list of controllers).
class CustomNavigationControllerDelegate {
public:
    virtual ~CustomNavigationControllerDelegate() = default;
    virtual void navigationControllerWillShowViewController(CustomNavigationController& navigationController,
                                                            ViewController& controller, bool animated) = 0;
};

class CustomNavigationController : public ViewController {
public:
    // `root` is the bottom page; `barTint` the bar colour (the configured
    // TitleBarColor, read with hexStringToColor).
    explicit CustomNavigationController(std::shared_ptr<ViewController> root, Rgb barTint = {});
    ~CustomNavigationController() override;

    void pushViewController(std::shared_ptr<ViewController> controller, bool animated);
    // The popped page, or nullptr when only the root is left.
    std::shared_ptr<ViewController> popViewControllerAnimated(bool animated);
    // The popped pages, bottom first; empty when only the root is there.
    std::vector<std::shared_ptr<ViewController>> popToRootViewControllerAnimated(bool animated);

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }

    // Not owned; whoever sets it clears it before it goes.
    void setDelegate(CustomNavigationControllerDelegate* delegate) { delegate_ = delegate; }
    CustomNavigationControllerDelegate* delegate() const { return delegate_; }
    ViewController* topViewController() const { return stack_.empty() ? nullptr : stack_.back().get(); }
    bool isTransitioning() const { return pending_.has_value(); }

    void setNavigationBarHidden(bool hidden, bool animated = false);
    bool isNavigationBarHidden() const { return barHidden_; }
    // The bar widget (loads the container's view).
    GtkWidget* navigationBar();

    const Rgb& barTintColour() const { return barTint_; }

    // A new back button: the "icon_goback" image and the localized "back"
    // title in white; a click pops the top page, animated.
    GtkWidget* createBackButton();
    void BackButtonPressed();

    // The colour text rule (trim, case-blind, optional "0X" and "#", six hex
    // digits; anything else is black).
    static Rgb hexStringToColor(std::string_view text) { return colourFromText(text); }

    static constexpr guint kSlideMilliseconds = 300;

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

protected:
    GtkWidget* loadView() override;
    void viewDidLoad() override;

private:
    struct Transition {
        std::shared_ptr<ViewController> from;
        std::shared_ptr<ViewController> to;
        std::vector<std::shared_ptr<ViewController>> removed;
    };
    void startTransition(Transition transition, bool animated, GtkStackTransitionType type);
    void finishUnlessSliding();
    void finishTransition();
    void addToStackWidget(ViewController& controller);
    void removeFromStackWidget(ViewController& controller);
    void showItemOf(ViewController* controller);
    void refreshBar();
    void clearBar();
    void applyBarStyle();
    static void onTransitionRunning(GObject* stack, GParamSpec*, gpointer self);

    void tellDelegateWillShow(ViewController& controller, bool animated);

    std::vector<std::shared_ptr<ViewController>> stack_;
    std::optional<Transition> pending_;
    CustomNavigationControllerDelegate* delegate_ = nullptr;
    bool toldDelegate_ = false;  // the delegate has heard of a page shown
    ViewController* itemShown_ = nullptr;  // whose navigation item the bar shows
    Rgb barTint_;
    bool barHidden_ = false;

    GtkWidget* stackWidget_ = nullptr;
    GtkWidget* bar_ = nullptr;
    GtkWidget* leftBox_ = nullptr;
    GtkWidget* titleBox_ = nullptr;
    GtkWidget* rightBox_ = nullptr;
    GtkCssProvider* barStyle_ = nullptr;

    std::shared_ptr<char> alive_ = std::make_shared<char>(0);  // back buttons check it before calling in
};

}  // namespace velmora
