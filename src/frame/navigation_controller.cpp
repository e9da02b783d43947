/*
 * Runs the navigation container. Its view is a vertical box holding a bar (a center box with left,
 * title and right boxes) above a GtkStack. `stack_` lists the pages bottom first. Push, pop and
 * pop-to-root each finish any pending transition, update `stack_`, tell the delegate, then call
 * startTransition. That adds the arriving view to the GtkStack, starts the appearance calls,
 * points the bar at the arriving page's navigation item and switches the visible child. The
 * transition waits in `pending_` until the GtkStack's slide ends, or is finished at once;
 * finishTransition then takes the leaving views out, unlinks them and ends the appearance calls.
 */
#include "frame/navigation_controller.h"
#include "platform/widget_style.h"

#include "components/keyboard_access.h"
#include "frame/drawer_geometry.h"
#include "frame/focus_ring.h"
#include "platform/app_folders.h"
#include "platform/localized_strings.h"

#include <algorithm>
#include <filesystem>
#include <string>

namespace velmora {

namespace {

// Used both as the bar's size request and as its CSS min-height.
constexpr int kBarHeight = 44;

// The caller owns the returned list and unrefs it after handing it to a label. Sizes are in
// pixels, scaled by PANGO_SCALE into Pango units.
PangoAttrList* textAttributes(int pixelSize, bool bold, bool white) {
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_size_new_absolute(pixelSize * PANGO_SCALE));
    if (bold) pango_attr_list_insert(attrs, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
    // 65535 is full intensity in Pango's 16-bit channels, so the text is white.
    if (white) pango_attr_list_insert(attrs, pango_attr_foreground_new(65535, 65535, 65535));
    return attrs;
}


// An image of the bundle by name ("icon_goback" → icon_goback.png at the
// bundle's top or in its images folder); nullptr when there is none.
GtkWidget* bundleImage(const char* name) {
    namespace fs = std::filesystem;
    // Tries the bundle's top folder first, then its images folder.
    const fs::path bundle = appFolders().bundle;
    for (const fs::path& candidate : {bundle / (std::string(name) + ".png"),
                                      bundle / "images" / (std::string(name) + ".png")}) {
        std::error_code ec;
        // With the error_code overload a failed check yields false instead of throwing, so a
        // missing or unreadable file just moves on to the next candidate.
        if (fs::is_regular_file(candidate, ec)) return gtk_image_new_from_file(candidate.c_str());
    }
    return nullptr;
}

// The data behind a back button's click: a weak reference to the container's `alive_` token and
// the raw container pointer, used only while the token lives.
struct BackButtonTarget {
    std::weak_ptr<char> alive;
    CustomNavigationController* container;
};

void onBackClicked(GtkButton*, gpointer data) {
    auto* target = static_cast<BackButtonTarget*>(data);
    // A click that arrives after the container is destroyed finds the token expired and does
    // nothing.
    if (target->alive.expired()) return;
    target->container->BackButtonPressed();
}

}  // namespace

CustomNavigationController::CustomNavigationController(std::shared_ptr<ViewController> root, Rgb barTint)
    : barTint_(barTint) {
    // With no root `stack_` stays empty; viewDidLoad and the appearance handlers skip an empty
    // stack.
    if (!root) {
        g_warning("navigation container: made without a root page");
        return;
    }
    root->setParentViewController(this);
    stack_.push_back(std::move(root));
}

CustomNavigationController::~CustomNavigationController() {
    // Dropped first, so back buttons that outlive the container stop calling into it.
    alive_.reset();
    // Clears the listeners, so later edits to these pages' navigation items do not call refreshBar
    // on a destroyed container.
    for (auto& controller : stack_) controller->navigationItem().setChangeListener({});
    if (pending_) {
        for (auto& controller : pending_->removed) controller->navigationItem().setChangeListener({});
    }
    if (stackWidget_) {
        // Disconnects onTransitionRunning before children are removed, so taking views out cannot
        // finish a transition on the half-destroyed container.
        g_signal_handlers_disconnect_by_data(stackWidget_, this);
        clearBar();
        for (auto& controller : stack_) removeFromStackWidget(*controller);
        if (pending_) {
            for (auto& controller : pending_->removed) removeFromStackWidget(*controller);
        }
    }
    if (barStyle_) g_object_unref(barStyle_);
    auto unlink = [this](const std::shared_ptr<ViewController>& c) {
        // Unlinks only pages still parented here, leaving alone any page that has since moved to
        // another parent.
        if (c->parentViewController() == this) c->setParentViewController(nullptr);
    };
    for (auto& controller : stack_) unlink(controller);
    if (pending_) std::for_each(pending_->removed.begin(), pending_->removed.end(), unlink);
}

GtkWidget* CustomNavigationController::loadView() {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_hexpand(box, TRUE);
    gtk_widget_set_vexpand(box, TRUE);

    bar_ = gtk_center_box_new();
    gtk_widget_add_css_class(bar_, drawer::kNavigationBarStyleClass);
    gtk_widget_set_size_request(bar_, -1, kBarHeight);
    leftBox_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    titleBox_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    rightBox_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_center_box_set_start_widget(GTK_CENTER_BOX(bar_), leftBox_);
    gtk_center_box_set_center_widget(GTK_CENTER_BOX(bar_), titleBox_);
    gtk_center_box_set_end_widget(GTK_CENTER_BOX(bar_), rightBox_);
    // The bar may have been hidden before the view loaded; `barHidden_` carries that over.
    gtk_widget_set_visible(bar_, !barHidden_);
    gtk_box_append(GTK_BOX(box), bar_);

    stackWidget_ = gtk_stack_new();
    // The slide runs for kSlideMilliseconds, the same constant the header publishes.
    gtk_stack_set_transition_duration(GTK_STACK(stackWidget_), kSlideMilliseconds);
    gtk_widget_set_hexpand(stackWidget_, TRUE);
    gtk_widget_set_vexpand(stackWidget_, TRUE);
    gtk_box_append(GTK_BOX(box), stackWidget_);
    return box;
}

// Only the top page's view goes into the GtkStack here; lower pages are added when a pop brings
// them back.
void CustomNavigationController::viewDidLoad() {
    applyBarStyle();
    g_signal_connect(stackWidget_, "notify::transition-running", G_CALLBACK(onTransitionRunning), this);
    if (stack_.empty()) return;
    addToStackWidget(*stack_.back());
    gtk_stack_set_visible_child(GTK_STACK(stackWidget_), stack_.back()->view());
    showItemOf(stack_.back().get());
}

// view() loads the container's view if needed, so `bar_` is set when it returns.
GtkWidget* CustomNavigationController::navigationBar() {
    view();
    return bar_;
}

void CustomNavigationController::applyBarStyle() {
    if (!bar_) return;
    // The provider is created and attached once; later calls only reload its CSS, which replaces
    // the earlier rules.
    if (!barStyle_) {
        barStyle_ = gtk_css_provider_new();
        gtk_style_context_add_provider(gtk_widget_get_style_context(bar_), GTK_STYLE_PROVIDER(barStyle_),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    // A provider on one widget styles that widget's own node only.
    const std::string css = "* { background-color: " + cssColour(barTint_) +
                            "; min-height: " + std::to_string(kBarHeight) + "px; }";
    gtk_css_provider_load_from_data(barStyle_, css.c_str(), static_cast<gssize>(css.size()));
    // The focus ring of the bar's buttons stands out from the bar's colour,
    // whatever the bundle chose: a class per ring colour, styled once for the
    // display.
    const std::string ring = cssColour(focusRingColour(barTint_));
    // For example, a ring colour written "#ffffff" loses its "#" and gives the class
    // "velmora-bar-ring-ffffff".
    const std::string ringClass = "velmora-bar-ring-" + ring.substr(1);
    addDisplayCss("." + ringClass + " button:focus-visible { outline: 2px solid " + ring +
                  "; outline-offset: -2px; }");
    // Clears the white and black ring classes before the current one is added, so a retint does
    // not leave two ring rules on the bar.
    for (const char* existing : {"velmora-bar-ring-ffffff", "velmora-bar-ring-000000"})
        gtk_widget_remove_css_class(bar_, existing);
    gtk_widget_add_css_class(bar_, ringClass.c_str());
}

void CustomNavigationController::setNavigationBarHidden(bool hidden, bool) {
    // The animated flag is ignored; the bar shows or hides at once.
    barHidden_ = hidden;
    if (bar_) gtk_widget_set_visible(bar_, !hidden);
}

GtkWidget* CustomNavigationController::createBackButton() {
    GtkWidget* button = gtk_button_new();
    // Each call makes a new button; its click data is freed with its signal connection.
    gtk_widget_set_size_request(button, 40, 40);
    gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
    gtk_widget_set_focus_on_click(button, FALSE);
    addWidgetCss(button,
                "button { color: #ffffff; background: none; border: none; box-shadow: none;"
                " padding: 0 6px; min-height: 40px; min-width: 40px; }");
    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
    GtkWidget* image = bundleImage("icon_goback");
    if (!image) image = gtk_image_new_from_icon_name("go-previous-symbolic");
    // Hidden so a screen reader reads only the button's "back" label.
    hideFromScreenReaders(image);
    gtk_box_append(GTK_BOX(content), image);
    GtkWidget* label = gtk_label_new(localizedString("back").c_str());
    PangoAttrList* attrs = textAttributes(14, false, true);
    gtk_label_set_attributes(GTK_LABEL(label), attrs);
    pango_attr_list_unref(attrs);
    gtk_box_append(GTK_BOX(content), label);
    gtk_button_set_child(GTK_BUTTON(button), content);
    gtk_widget_set_name(button, "velmora-back-button");
    gtk_widget_add_css_class(button, drawer::kBackButtonStyleClass);
    gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   localizedString("back").c_str(), -1);
    g_signal_connect_data(
        button, "clicked", G_CALLBACK(onBackClicked), new BackButtonTarget{alive_, this},
        [](gpointer data, GClosure*) { delete static_cast<BackButtonTarget*>(data); }, GConnectFlags(0));
    return button;
}

// Only the root is left to pop when the stack holds one page; popViewControllerAnimated then
// returns nullptr and nothing moves.
void CustomNavigationController::BackButtonPressed() { popViewControllerAnimated(true); }

// ---- the bar -------------------------------------------------------------------

void CustomNavigationController::clearBar() {
    // Empties all three boxes; refreshBar refills them from the shown item.
    for (GtkWidget* box : {leftBox_, titleBox_, rightBox_}) {
        if (!box) continue;
        while (GtkWidget* child = gtk_widget_get_first_child(box)) gtk_box_remove(GTK_BOX(box), child);
    }
}

void CustomNavigationController::showItemOf(ViewController* controller) {
    // Moves the change listener so only edits to the shown page's item redraw the bar; the bar is
    // refreshed even when the page has not changed.
    if (itemShown_ != controller) {
        if (itemShown_) itemShown_->navigationItem().setChangeListener({});
        itemShown_ = controller;
        if (controller) controller->navigationItem().setChangeListener([this] { refreshBar(); });
    }
    refreshBar();
}

void CustomNavigationController::refreshBar() {
    if (!bar_) return;
    clearBar();
    if (!itemShown_) return;
    NavigationItem& item = itemShown_->navigationItem();
    auto place = [](GtkWidget* box, GtkWidget* widget) {
        // A GTK widget has only one parent, so a button still in another box or bar is detached
        // first.
        if (gtk_widget_get_parent(widget) != box) detachFromParent(widget);
        gtk_box_append(GTK_BOX(box), widget);
    };
    for (GtkWidget* w : item.leftBarButtons()) place(leftBox_, w);
    for (GtkWidget* w : item.rightBarButtons()) place(rightBox_, w);
    if (GtkWidget* titleView = item.titleView()) {
        place(titleBox_, titleView);
    } else {
        // With no title view a new label is made on every refresh; ending it with an ellipsis
        // keeps long titles from pushing the buttons aside.
        GtkWidget* title = gtk_label_new(item.title().c_str());
        gtk_label_set_ellipsize(GTK_LABEL(title), PANGO_ELLIPSIZE_END);
        PangoAttrList* attrs = textAttributes(18, true, true);
        gtk_label_set_attributes(GTK_LABEL(title), attrs);
        pango_attr_list_unref(attrs);
        gtk_widget_set_name(title, "velmora-navigation-title");
        gtk_box_append(GTK_BOX(titleBox_), title);
    }
}

// ---- the stack ------------------------------------------------------------------

void CustomNavigationController::addToStackWidget(ViewController& controller) {
    // Before the view is loaded there is no GtkStack; viewDidLoad adds the top page later.
    if (!stackWidget_) return;
    GtkWidget* w = controller.view();
    if (gtk_widget_get_parent(w) == stackWidget_) return;
    detachFromParent(w);
    gtk_stack_add_child(GTK_STACK(stackWidget_), w);
}

void CustomNavigationController::removeFromStackWidget(ViewController& controller) {
    // The isViewLoaded check avoids loading a view only to remove it.
    if (!stackWidget_ || !controller.isViewLoaded()) return;
    GtkWidget* w = controller.view();
    if (gtk_widget_get_parent(w) == stackWidget_) gtk_stack_remove(GTK_STACK(stackWidget_), w);
}

void CustomNavigationController::startTransition(Transition transition, bool animated,
                                                 GtkStackTransitionType type) {
    // Sampled before any change: the appearance calls only happen while the container is on
    // screen.
    const bool onScreen = isOnScreen();
    if (stackWidget_) addToStackWidget(*transition.to);
    if (onScreen) {
        // `from` is null when the first page is pushed onto an empty stack.
        if (transition.from) transition.from->beginAppearanceTransition(false, animated);
        transition.to->beginAppearanceTransition(true, animated);
    }
    showItemOf(transition.to.get());
    if (stackWidget_) {
        // A transition type of NONE makes the GtkStack switch at once, with no running transition.
        gtk_stack_set_transition_type(GTK_STACK(stackWidget_),
                                      animated ? type : GTK_STACK_TRANSITION_TYPE_NONE);
        gtk_stack_set_visible_child(GTK_STACK(stackWidget_), transition.to->view());
    }
    // Stored after the switch; finishUnlessSliding or onTransitionRunning later finishes it.
    pending_ = std::move(transition);
}

void CustomNavigationController::finishUnlessSliding() {
    // With no slide running (not animated, or no GtkStack yet) no end signal will come, so the
    // transition finishes now.
    if (!stackWidget_ || !gtk_stack_get_transition_running(GTK_STACK(stackWidget_))) finishTransition();
}

void CustomNavigationController::finishTransition() {
    if (!pending_) return;
    // Moved out and cleared before any callback, so a push or pop made from an appearance callback
    // finds no pending transition to finish again.
    Transition done = std::move(*pending_);
    pending_.reset();
    for (auto& controller : done.removed) {
        removeFromStackWidget(*controller);
        if (controller->parentViewController() == this) controller->setParentViewController(nullptr);
    }
    // Both calls are no-ops for a page that was not moving (container off screen).
    if (done.from) done.from->endAppearanceTransition();
    done.to->endAppearanceTransition();
}

void CustomNavigationController::onTransitionRunning(GObject* stack, GParamSpec*, gpointer self) {
    auto* container = static_cast<CustomNavigationController*>(self);
    // The notify fires both when a slide starts and when it ends; only the end finishes the
    // transition.
    if (!gtk_stack_get_transition_running(GTK_STACK(stack))) container->finishTransition();
}

void CustomNavigationController::pushViewController(std::shared_ptr<ViewController> controller, bool animated) {
    if (!controller) {
        g_warning("navigation container: refusing to push nothing");
        return;
    }
    // A page already on the stack is refused rather than pushed twice.
    if (std::find(stack_.begin(), stack_.end(), controller) != stack_.end()) {
        g_warning("navigation container: the page is already on the stack; not pushed again");
        return;
    }
    // Only one transition is kept at a time, so a slide still running is finished first.
    finishTransition();
    std::shared_ptr<ViewController> from = stack_.empty() ? nullptr : stack_.back();
    controller->setParentViewController(this);
    stack_.push_back(controller);
    tellDelegateWillShow(*controller, animated);
    // A push takes nothing away, so `removed` is empty.
    startTransition({from, controller, {}}, animated, GTK_STACK_TRANSITION_TYPE_SLIDE_LEFT);
    // After the page has loaded and been told it will appear: a left button
    // it set up by then is its own and stays.
    if (stack_.size() > 1 && controller->navigationItem().leftBarButtons().empty())
        controller->navigationItem().setLeftBarButton(createBackButton());
    if (animated) {
        finishUnlessSliding();
    } else {
        finishTransition();
    }
}

std::shared_ptr<ViewController> CustomNavigationController::popViewControllerAnimated(bool animated) {
    // The root is never popped.
    if (stack_.size() < 2) return nullptr;
    finishTransition();
    std::shared_ptr<ViewController> top = stack_.back();
    stack_.pop_back();
    tellDelegateWillShow(*stack_.back(), animated);
    // The popped page is both `from` and in `removed`, so its view leaves the GtkStack only after
    // its slide.
    startTransition({top, stack_.back(), {top}}, animated, GTK_STACK_TRANSITION_TYPE_SLIDE_RIGHT);
    if (animated) {
        finishUnlessSliding();
    } else {
        finishTransition();
    }
    return top;
}

std::vector<std::shared_ptr<ViewController>> CustomNavigationController::popToRootViewControllerAnimated(
    bool animated) {
    if (stack_.size() < 2) return {};
    finishTransition();
    // For example, a stack [A, B, C, D] gives popped [B, C, D] and leaves [A]; B and C go at once
    // below, and only D slides out.
    std::vector<std::shared_ptr<ViewController>> popped(stack_.begin() + 1, stack_.end());
    stack_.resize(1);
    // Pages between the root and the top were never on screen: they go at once.
    for (size_t i = 0; i + 1 < popped.size(); ++i) {
        removeFromStackWidget(*popped[i]);
        if (popped[i]->parentViewController() == this) popped[i]->setParentViewController(nullptr);
    }
    tellDelegateWillShow(*stack_.front(), animated);
    startTransition({popped.back(), stack_.front(), {popped.back()}}, animated,
                    GTK_STACK_TRANSITION_TYPE_SLIDE_RIGHT);
    if (animated) {
        finishUnlessSliding();
    } else {
        finishTransition();
    }
    return popped;
}

void CustomNavigationController::tellDelegateWillShow(ViewController& controller, bool animated) {
    if (!delegate_) return;
    // Set only when a delegate heard, so a delegate set later still hears of the first page in
    // viewWillAppear.
    toldDelegate_ = true;
    delegate_->navigationControllerWillShowViewController(*this, controller, animated);
}

// ---- appearance -----------------------------------------------------------------

void CustomNavigationController::viewWillAppear(bool animated) {
    // Any slide still pending is finished first, so its appearance calls are not interleaved with
    // the container's.
    finishTransition();
    if (stack_.empty()) return;
    // The delegate hears of the first page shown, as of every later one.
    if (!toldDelegate_) tellDelegateWillShow(*stack_.back(), animated);
    stack_.back()->beginAppearanceTransition(true, animated);
}

void CustomNavigationController::viewDidAppear(bool) {
    if (!stack_.empty()) stack_.back()->endAppearanceTransition();
}

void CustomNavigationController::viewWillDisappear(bool animated) {
    finishTransition();
    if (!stack_.empty()) stack_.back()->beginAppearanceTransition(false, animated);
}

void CustomNavigationController::viewDidDisappear(bool) {
    if (!stack_.empty()) stack_.back()->endAppearanceTransition();
}

// Defined with the container it finds, so the view-controller base needs
// no frame header.
CustomNavigationController* ViewController::navigationController() const {
    // Walks up every parent, so a page nested inside other containers still finds the nearest
    // navigation container; dynamic_cast skips parents of other types.
    for (ViewController* p = parent_; p; p = p->parentViewController()) {
        if (auto* nav = dynamic_cast<CustomNavigationController*>(p)) return nav;
    }
    return nullptr;
}

}  // namespace velmora
