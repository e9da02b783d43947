#pragma once
// The popup presenter: shows a view controller over everything else in the
// window, sliding it in and out by the presenter's animation types, and the
// modal presentation of a page over the frame (in from the bottom, away
// downwards), which works the same way.
//
// The caller gives the window-level GtkOverlay (the frame is its child); each
// presentation is a layer on top of it that covers the whole window and takes
// all input while it is there, with the controller's view inside it, as large
// as the window, on an opaque background. Presentations stack: a popup opened
// from a presented page comes on top of it.
//
// Appearance: the presented controller hears viewWillAppear when its entrance
// starts and viewDidAppear when it has ended; viewWillDisappear when its exit
// starts and viewDidDisappear once it has left the window (at once without
// animation). The controllers underneath hear nothing.
//
// Lifetimes: the presenter keeps each presented controller until its exit is
// done and lets it go on a later loop turn, so a page may close its own
// presentation from any of its methods. Destroying the presenter takes every
// presentation off screen at once (with the disappearance calls, without any
// completion or dismissal callback); nothing a widget, a gesture or a frame
// tick calls reaches a presenter or a recognizer that is gone.
#include "components/popup_presenter_model.h"
#include "components/view_controller.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <vector>

namespace velmora {

// A swipe recogniser on a widget: calls its action once per stroke that is a
// swipe in its direction (popup::judgeSwipe). It watches the widget's pointer
// strokes before the widgets inside it do, and takes the stroke from them
// once it is recognised. Tests drive begin/update/end directly.
class SwipeRecognizer {
public:
    SwipeRecognizer(GtkWidget* widget, popup::SwipeDirection direction, std::function<void()> action);
    ~SwipeRecognizer();
    SwipeRecognizer(const SwipeRecognizer&) = delete;
    SwipeRecognizer& operator=(const SwipeRecognizer&) = delete;

    popup::SwipeDirection direction() const { return tracker_.direction(); }

    // A stroke: travel (dx, dy) from its start, times in seconds. Each answers
    // the verdict so far; the action runs when it first becomes Recognized.
    popup::SwipeVerdict begin(double seconds);
    popup::SwipeVerdict update(double dx, double dy, double seconds);
    popup::SwipeVerdict end(double dx, double dy, double seconds);
    void cancel();

private:
    popup::SwipeVerdict settle(popup::SwipeVerdict before, popup::SwipeVerdict after);

    popup::SwipeTracker tracker_;
    std::function<void()> action_;
    GtkEventController* gesture_ = nullptr;  // weak: goes with the widget
};

class PopupPresenter {
public:
    using Completion = std::function<void()>;

    // `windowOverlay` is the overlay over the whole window; the presenter
    // keeps a reference to it.
    explicit PopupPresenter(GtkOverlay* windowOverlay);
    ~PopupPresenter();
    PopupPresenter(const PopupPresenter&) = delete;
    PopupPresenter& operator=(const PopupPresenter&) = delete;

    // Shows `controller` as a popup entering by `entrance` (type 4: in from
    // the top, type 1: in from the bottom, …). `onDismissed` runs once the
    // popup has gone, whatever closed it. A controller already presented, or
    // none, is refused (false, with a warning).
    bool presentPopup(std::shared_ptr<ViewController> controller, popup::PopupAnimation entrance,
                      bool animated = true, Completion onDismissed = {});
    // Shows `controller` (a page in its navigation container) over the whole
    // frame, in from the bottom; its default exit slides it down.
    bool presentModally(std::shared_ptr<ViewController> controller, bool animated = true,
                        Completion onDismissed = {});

    // Closes the presentation that shows `controller` or holds it inside
    // (a page in a presented navigation container closes its container),
    // leaving by `exit`. `completion` runs when it has left. False when the
    // controller is not presented here. A presentation already leaving keeps
    // its way out; the completion joins it.
    bool dismiss(const ViewController* controller, popup::PopupAnimation exit, bool animated = true,
                 Completion completion = {});
    // The same with the presentation's own exit: down for a modal page, back
    // the way it came for a popup.
    bool dismiss(const ViewController* controller, bool animated = true, Completion completion = {});

    // Swipe to close: a swipe in `direction` over the presentation that holds
    // `controller` closes it with the animation `exitAnimation` gives at that
    // moment. Replaces an earlier one; false when not presented here.
    bool closeOnSwipe(const ViewController* controller, popup::SwipeDirection direction,
                      std::function<popup::PopupAnimation()> exitAnimation);
    // The recogniser of closeOnSwipe (nullptr when none), for driving strokes.
    SwipeRecognizer* swipeRecognizerFor(const ViewController* controller) const;

    // State. Presentations that are leaving count until they have left.
    std::size_t presentationCount() const;
    ViewController* topPresentedViewController() const;
    bool isPresented(const ViewController* controller) const;
    bool isModal(const ViewController* controller) const;
    bool isAnimating() const;
    // Where the presentation holding `controller` stands now ({0, 0} at rest).
    popup::UnitOffset offsetOf(const ViewController* controller) const;
    // The layer widget of that presentation (nullptr when none).
    GtkWidget* layerOf(const ViewController* controller) const;
    GtkOverlay* overlay() const { return overlay_; }

    void setSlideSeconds(double seconds);
    double slideSeconds() const { return slideSeconds_; }

    // The presenter that shows `controller` or a container holding it.
    static PopupPresenter* presenterOf(const ViewController* controller);

    struct Presentation;  // internals, shared with the layer widget

private:
    bool present(std::shared_ptr<ViewController> controller, popup::PopupAnimation entrance, bool modal,
                 bool animated, Completion onDismissed);
    Presentation* find(const ViewController* controller) const;
    void finishExit(Presentation& presentation);
    void retire(const std::shared_ptr<Presentation>& presentation);

    GtkOverlay* overlay_;
    std::vector<std::shared_ptr<Presentation>> presentations_;
    std::vector<std::shared_ptr<Presentation>> retired_;  // let go on a later loop turn
    guint retireIdle_ = 0;
    double slideSeconds_ = popup::kSlideSeconds;
};

}  // namespace velmora
