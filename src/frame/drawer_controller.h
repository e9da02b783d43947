#pragma once
// The side-drawer container of the root frame: a centre view controller with
// a right drawer under it. The drawer opens by a pan from the centre's right
// edge (or by toggling), closes by a pan or a tap on the centre (or by
// toggling), and the centre can be replaced with or without closing the
// drawer in an animation. While the drawer shows, the centre's content below
// its navigation bar takes no input (its navigation bar stays usable).
//
// The widget's gestures feed beginPan/updatePan/endPan and tapCentre; tests
// drive the same paths directly. Nothing the widget or a timer calls reaches
// the controller after it is gone.
#include "components/keyboard_access.h"
#include "components/view_controller.h"
#include "frame/drawer_geometry.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmora {

enum class DrawerSide { None, Right };

class DrawerController : public ViewController {
public:
    DrawerController(std::shared_ptr<ViewController> centre, std::shared_ptr<ViewController> rightDrawer);
    ~DrawerController() override;

    // Called with the container, the side and the open fraction whenever the
    // drawer moves; answers where the drawer's view stands.
    using VisualStateCallback =
        std::function<drawer::DrawerTransform(DrawerController&, DrawerSide, double fraction)>;
    // Called when an open, close or toggle has finished (false when a newer
    // movement took over first).
    using Completion = std::function<void(bool finished)>;

    // Settings.
    void setMaximumRightDrawerWidth(double width);
    double maximumRightDrawerWidth() const { return maximumWidth_; }
    void setShowsShadow(bool shows);
    bool showsShadow() const { return showsShadow_; }
    void setOpenDrawerGestureModeMask(unsigned mask) { openMask_ = mask; }
    unsigned openDrawerGestureModeMask() const { return openMask_; }
    void setCloseDrawerGestureModeMask(unsigned mask) { closeMask_ = mask; }
    unsigned closeDrawerGestureModeMask() const { return closeMask_; }
    void setGestureMasks(const drawer::GestureMasks& masks);
    void setDrawerVisualStateCallback(VisualStateCallback callback);
    static VisualStateCallback parallaxVisualState(double factor);

    // Moving the drawer. Without animation the change is done on return.
    void openRightDrawer(bool animated, Completion completion = {});
    void closeDrawer(bool animated, Completion completion = {});
    void toggleRightDrawer(bool animated, Completion completion = {});

    // Puts another controller in the centre. With `withCloseAnimation` an open
    // drawer then closes in an animation; without, it is closed at once.
    void setCenterViewController(std::shared_ptr<ViewController> centre, bool withCloseAnimation,
                                 Completion completion = {});
    const std::shared_ptr<ViewController>& centerViewController() const { return centre_; }
    const std::shared_ptr<ViewController>& rightDrawerViewController() const { return drawer_; }

    // State.
    DrawerSide openSide() const { return fraction_ > 0 ? DrawerSide::Right : DrawerSide::None; }
    bool isOpen() const { return fraction_ >= 1 && !animating_ && !panning_; }
    double openFraction() const { return fraction_; }
    bool isAnimating() const { return animating_; }
    bool isPanning() const { return panning_; }
    // Width the drawer has in the current allocation (the maximum until the
    // container is allocated).
    double currentDrawerWidth() const;

    // Gesture paths, in the container's coordinates. beginPan answers whether
    // the pan will move the drawer; updatePan takes the travel since the start
    // and the time of the sample; endPan settles with the given velocity (or,
    // without one, the speed measured from the samples).
    bool beginPan(double x, double y);
    // Undecided until the pan has travelled a few points; Vertical ends it
    // without moving the drawer.
    drawer::PanAxis updatePan(double dx, double dy, double timeSeconds);
    void endPan(std::optional<double> velocityX = std::nullopt, double timeSeconds = -1);
    void cancelPan();
    bool tapCentre(double x, double y);
    // Whether a point of the container lies on a navigation bar of the centre.
    bool isOnNavigationBar(double x, double y) const;

    // What the desktop's back and reload keys do: press the back button on
    // screen in the centre (false without one, or while the drawer shows);
    // reload the page on screen. Both answer whether they did something.
    bool goBackOnScreen();
    bool reloadOnScreen();
    // Escape: closes the drawer; with the drawer closed, presses a back
    // button on screen that answers Escape (a side screen's).
    bool escapeOnScreen();

    // The keyboard's way round the window, in reading order: the navigation
    // bar's buttons, the page, the tab strip (one stop), and round again.
    // Tab and Shift+Tab step (the page walks its own links in between), F6
    // and Shift+F6 jump from part to part. While the drawer shows, the keys
    // stay among its rows. Answers whether the key was taken.
    bool handleFocusKey(guint keyval, GdkModifierType state, GdkEvent* event = nullptr);
    // The focus moved in the window (the page hands it on at the end of its
    // own order).
    void focusMoved();
    // Follows the focus of the window the container is in (while mapped).
    void watchWindowFocus(bool watch);

    // The container hands its own appearance on to the centre and, while it
    // shows, the drawer. Its widget being mapped or unmapped moves it through
    // the cycle by itself, so a window that shows it needs to do nothing more.
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // Widget internals (called by the container widget only).
    void measureChildren(GtkOrientation orientation, int forSize, int* minimum, int* natural);
    void allocateChildren(int width, int height);
    void snapshotChildren(GtkSnapshot* snapshot);
    bool onTick(double frameSeconds);  // false once the animation is over

protected:
    GtkWidget* loadView() override;
    void viewDidLoad() override;

private:
    double containerWidth() const;
    void setFraction(double fraction);
    void moveTo(double target, bool animated, double velocityX, Completion completion);
    void finishAnimation(bool finished);
    void stopTick();
    void beginDrawerAppearance(double target, bool animated);
    void endDrawerAppearance();
    void attachCentreWidget();
    void detachWidget(ViewController* child);

    enum class FocusPart { None, Bar, Page, Strip };
    std::vector<GtkWidget*> barStops() const;
    GtkWidget* pageStop() const;
    GtkWidget* stripStop() const;
    FocusPart partOf(GtkWidget* focus) const;
    bool enterPart(FocusPart part, bool forward);
    bool moveToNextPart(FocusPart from, bool forward);
    GtkWidget* windowFocus() const;
    bool isPageGiveBack(GdkEvent* event) const;
    void drawerShown(bool shown);

    std::shared_ptr<ViewController> centre_;
    std::shared_ptr<ViewController> drawer_;
    double maximumWidth_ = drawer::kRightDrawerWidth;
    bool showsShadow_ = false;
    unsigned openMask_ = drawer::kOpenGestureBezelPanCentre;
    unsigned closeMask_ = drawer::kCloseGesturePanOrTapCentre;
    VisualStateCallback visualState_;

    double fraction_ = 0;
    double allocatedWidth_ = -1;

    GtkWidget* shield_ = nullptr;  // takes the centre's input while the drawer shows

    bool panning_ = false;
    bool panMoving_ = false;  // the pan was recognised as horizontal
    double panStartX_ = 0, panStartY_ = 0;
    double panStartFraction_ = 0;
    drawer::VelocityTracker velocity_;
    double lastSampleSeconds_ = 0;

    bool animating_ = false;
    double animFrom_ = 0, animTo_ = 0, animSeconds_ = 0, animStart_ = -1;
    guint tickId_ = 0;
    std::vector<Completion> completions_;
    gulong mapHandler_ = 0, unmapHandler_ = 0;

    FocusReturn drawerFocusReturn_;  // where the focus was when the drawer opened
    GtkWindow* focusWindow_ = nullptr;  // weak; whose focus is watched
    gulong focusHandler_ = 0;
    // A Tab went into the page: the next focus move away from the page is the
    // page handing the focus on, in that direction.
    bool pageTab_ = false;
    bool pageHandedOn_ = false;
    bool pageTabForward_ = true;
    std::vector<GdkEvent*> pageTabEvents_;  // the last Tab presses the page got (references)
    guint focusIdle_ = 0;

};

}  // namespace velmora
