/*
 * Implements the navigation item's ownership of its bar widgets, the view controller's lazily
 * built widget and its appearance state machine, and helpers that move a widget out of its GTK
 * parent. NavigationItem sinks a reference on each widget it is given, drops it when the widget is
 * replaced or the item is destroyed, and calls its single listener after every change that takes
 * effect. ViewController builds its widget once through loadView, falling back to an empty box,
 * then calls viewDidLoad. beginAppearanceTransition and endAppearanceTransition pair up so that
 * each will/did hook runs at most once per direction.
 */
#include "components/view_controller.h"


namespace velmora {

NavigationItem::~NavigationItem() {
    if (titleView_) g_object_unref(titleView_);
    for (GtkWidget* w : left_) g_object_unref(w);
    for (GtkWidget* w : right_) g_object_unref(w);
}

void NavigationItem::changed() {
    if (!listener_) return;
    // Calling listener_ directly would destroy the running callable if it calls setChangeListener;
    // the local copy keeps it alive until it returns.
    auto listener = listener_;  // the listener may replace itself
    listener();
}

void NavigationItem::setTitle(std::string title) {
    if (title == title_) return;
    title_ = std::move(title);
    changed();
}

void NavigationItem::setTitleView(GtkWidget* view) {
    if (view == titleView_) return;
    if (view) g_object_ref_sink(view);
    if (titleView_) g_object_unref(titleView_);
    titleView_ = view;
    changed();
}

void NavigationItem::replace(std::vector<GtkWidget*>& slot, std::vector<GtkWidget*> widgets) {
    // New widgets are referenced before the old ones are released, so a widget in both lists never
    // drops to zero references in between.
    for (GtkWidget* w : widgets) g_object_ref_sink(w);
    for (GtkWidget* w : slot) g_object_unref(w);
    slot = std::move(widgets);
}

void NavigationItem::setLeftBarButtons(std::vector<GtkWidget*> buttons) {
    // Null entries are removed so the reference loops and the bar only ever see real widgets.
    std::erase(buttons, nullptr);
    replace(left_, std::move(buttons));
    changed();
}

void NavigationItem::setLeftBarButton(GtkWidget* button) {
    setLeftBarButtons(button ? std::vector<GtkWidget*>{button} : std::vector<GtkWidget*>{});
}

void NavigationItem::setRightBarButtons(std::vector<GtkWidget*> buttons) {
    std::erase(buttons, nullptr);
    replace(right_, std::move(buttons));
    changed();
}

void NavigationItem::setRightBarButton(GtkWidget* button) {
    setRightBarButtons(button ? std::vector<GtkWidget*>{button} : std::vector<GtkWidget*>{});
}

ViewController::~ViewController() {
    if (view_) g_object_unref(view_);
}

GtkWidget* ViewController::view() {
    if (!view_) {
        GtkWidget* made = loadView();
        if (!made) {
            // An empty box lets view() keep its promise of a non-null widget; isViewLoaded() turns
            // true either way.
            g_warning("view controller: loadView gave no widget; showing an empty box");
            made = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        }
        view_ = GTK_WIDGET(g_object_ref_sink(made));
        viewDidLoad();
    }
    return view_;
}

void ViewController::beginAppearanceTransition(bool isAppearing, bool animated) {
    appearanceAnimated_ = animated;
    if (isAppearing) {
        // A second begin(true) while Appearing or On sends no second viewWillAppear. Example: Off,
        // begin(true) gives Appearing plus viewWillAppear; begin(true) again does nothing; end
        // gives On plus viewDidAppear. The animated flag is still overwritten, so the did… hook
        // reports the last begin's value.
        if (appearance_ == AppearanceState::Off || appearance_ == AppearanceState::Disappearing) {
            appearance_ = AppearanceState::Appearing;
            viewWillAppear(animated);
        }
    } else if (appearance_ == AppearanceState::On || appearance_ == AppearanceState::Appearing) {
        appearance_ = AppearanceState::Disappearing;
        viewWillDisappear(animated);
    }
}

void ViewController::endAppearanceTransition() {
    // With no transition begun (state Off or On) an end does nothing, so an unmatched end is
    // ignored.
    if (appearance_ == AppearanceState::Appearing) {
        appearance_ = AppearanceState::On;
        viewDidAppear(appearanceAnimated_);
    } else if (appearance_ == AppearanceState::Disappearing) {
        appearance_ = AppearanceState::Off;
        viewDidDisappear(appearanceAnimated_);
    }
}

void detachFromParent(GtkWidget* widget) {
    if (!widget) return;
    GtkWidget* parent = gtk_widget_get_parent(widget);
    if (!parent) return;
    // Each GTK container has its own removal call, and gtk_widget_unparent is the fallback for any
    // other parent. Removal drops the parent's reference, so a caller that wants to reuse the
    // widget needs its own, as view controllers hold.
    if (GTK_IS_STACK(parent)) {
        gtk_stack_remove(GTK_STACK(parent), widget);
    } else if (GTK_IS_BOX(parent)) {
        gtk_box_remove(GTK_BOX(parent), widget);
    } else if (GTK_IS_OVERLAY(parent)) {
        // An overlay's main child is cleared with set_child; any other child is one of its layers.
        if (gtk_overlay_get_child(GTK_OVERLAY(parent)) == widget)
            gtk_overlay_set_child(GTK_OVERLAY(parent), nullptr);
        else
            gtk_overlay_remove_overlay(GTK_OVERLAY(parent), widget);
    } else if (GTK_IS_WINDOW(parent)) {
        gtk_window_set_child(GTK_WINDOW(parent), nullptr);
    } else {
        gtk_widget_unparent(widget);
    }
}

void removeFromOverlay(GtkWidget* widget) {
    if (!widget) return;
    GtkWidget* parent = gtk_widget_get_parent(widget);
    if (parent && GTK_IS_OVERLAY(parent)) gtk_overlay_remove_overlay(GTK_OVERLAY(parent), widget);
}

WidgetViewController::WidgetViewController(GtkWidget* widget, std::string title)
    : widget_(widget ? GTK_WIDGET(g_object_ref_sink(widget)) : nullptr) {
    navigationItem().setTitle(std::move(title));
}

WidgetViewController::~WidgetViewController() {
    if (widget_) g_object_unref(widget_);
}

}  // namespace velmora
