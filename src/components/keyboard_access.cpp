/*
 * Defines two GObject subclasses whose class-level "activate" action screen readers can trigger,
 * and the focus trap for keyboard layers. The area's action runs a std::function stored on the
 * widget as object data; the row's action activates the row. A layer's capture-phase key
 * controller collects its focusable controls afresh on each Tab or arrow key and moves the focus
 * among them. FocusReturn holds the window and its focused widget through GLib weak pointers,
 * which read as null once finalized.
 */
#include "components/keyboard_access.h"

#include <algorithm>

// ---------------------------------------------------------------------------
// The activatable controls: a drawing area and a list row, each with an
// "activate" action of its class. GTK lists a widget's own actions as its
// AT-SPI actions, so a screen reader can trigger them.

namespace {

// No instance state of their own: the activation lives in object data under kActivation.
struct VelmoraActivatableArea {
    GtkDrawingArea parent_instance;
};
struct VelmoraActivatableAreaClass {
    GtkDrawingAreaClass parent_class;
};

struct VelmoraActivatableRow {
    GtkListBoxRow parent_instance;
};
struct VelmoraActivatableRowClass {
    GtkListBoxRowClass parent_class;
};

constexpr const char* kActivation = "velmora-activation";

}  // namespace

G_DEFINE_TYPE(VelmoraActivatableArea, velmora_activatable_area, GTK_TYPE_DRAWING_AREA)
G_DEFINE_TYPE(VelmoraActivatableRow, velmora_activatable_row, GTK_TYPE_LIST_BOX_ROW)

static void velmora_activatable_area_activate(GtkWidget* widget, const char*, GVariant*) {
    // Does nothing on an area never given an activation or given an empty one.
    auto* activation = static_cast<std::function<void()>*>(g_object_get_data(G_OBJECT(widget), kActivation));
    if (!activation || !*activation) return;
    // A copy: the action may remove the control.
    auto action = *activation;
    action();
}

static void velmora_activatable_area_class_init(VelmoraActivatableAreaClass* klass) {
    gtk_widget_class_install_action(GTK_WIDGET_CLASS(klass), "activate", nullptr, velmora_activatable_area_activate);
}

static void velmora_activatable_area_init(VelmoraActivatableArea*) {}

static void velmora_activatable_row_activate(GtkWidget* widget, const char*, GVariant*) {
    // gtk_widget_activate emits the row's activate signal, the same path as Enter.
    gtk_widget_activate(widget);
}

static void velmora_activatable_row_class_init(VelmoraActivatableRowClass* klass) {
    gtk_widget_class_install_action(GTK_WIDGET_CLASS(klass), "activate", nullptr, velmora_activatable_row_activate);
}

static void velmora_activatable_row_init(VelmoraActivatableRow*) {}

namespace velmora {

void hideFromScreenReaders(GtkWidget* decoration) {
    if (decoration) gtk_accessible_update_state(GTK_ACCESSIBLE(decoration), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
}

GtkWidget* newActivatableArea(GtkAccessibleRole role) {
    // The role goes in as a construct property, so it is fixed when the widget is made.
    return GTK_WIDGET(g_object_new(velmora_activatable_area_get_type(), "accessible-role", role, nullptr));
}

GtkWidget* newActivatableListRow() { return GTK_WIDGET(g_object_new(velmora_activatable_row_get_type(), nullptr)); }

void setActivation(GtkWidget* area, std::function<void()> activate) {
    // The heap copy is freed by the destroy notify when a later call replaces it or the widget is
    // finalized.
    g_object_set_data_full(G_OBJECT(area), kActivation, new std::function<void()>(std::move(activate)),
                           [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// ---------------------------------------------------------------------------
// Layers that keep the keyboard

namespace {

bool canTakeFocusNow(GtkWidget* w) {
    return gtk_widget_get_focusable(w) && gtk_widget_get_can_focus(w) && gtk_widget_is_drawable(w) &&
           gtk_widget_is_sensitive(w);
}

// Appends the focusable controls under `w`; answers whether it found any. A
// focusable widget with focusable controls inside (a list around its rows)
// leaves the focus to those.
bool collect(GtkWidget* w, std::vector<GtkWidget*>& out) {
    // A hidden or non-focusable widget cuts off its whole subtree.
    if (!gtk_widget_is_drawable(w) || !gtk_widget_get_can_focus(w)) return false;
    const std::size_t before = out.size();
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) collect(c, out);
    // A list box whose two rows are focusable yields the rows, not the list; a focusable leaf
    // yields itself.
    if (out.size() == before && canTakeFocusNow(w)) out.push_back(w);
    return out.size() > before;
}

gboolean onLayerKey(GtkEventControllerKey* keys, guint keyval, guint, GdkModifierType state, gpointer) {
    // Shortcuts with Control or Alt pass through; returning FALSE also lets every other key reach
    // the focused control.
    if (state & (GDK_CONTROL_MASK | GDK_ALT_MASK)) return FALSE;
    bool forward;
    switch (keyval) {
    case GDK_KEY_Tab:
    case GDK_KEY_KP_Tab: forward = !(state & GDK_SHIFT_MASK); break;
    case GDK_KEY_ISO_Left_Tab: forward = false; break;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down: forward = true; break;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up: forward = false; break;
    default: return FALSE;
    }
    GtkWidget* layer = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(keys));
    GtkRoot* root = gtk_widget_get_root(layer);
    GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
    // Controls are gathered on each key press so ones shown or hidden since count at once; a true
    // result consumes the key.
    return moveFocusAmong(focusableControlsIn(layer), focus, forward);
}

}  // namespace

std::vector<GtkWidget*> focusableControlsIn(GtkWidget* root) {
    std::vector<GtkWidget*> out;
    if (root) collect(root, out);
    return out;
}

bool moveFocusAmong(const std::vector<GtkWidget*>& controls, GtkWidget* focus, bool forward) {
    if (controls.empty()) return false;
    const int count = static_cast<int>(controls.size());
    int at = -1;
    for (int i = 0; i < count && at < 0; ++i) {
        // The first control that is the focus or an ancestor of it wins, so focus on a child of a
        // control counts as that control.
        if (focus && (focus == controls[static_cast<std::size_t>(i)] ||
                      gtk_widget_is_ancestor(focus, controls[static_cast<std::size_t>(i)])))
            at = i;
    }
    int next;
    if (at < 0) next = forward ? 0 : count - 1;
    else next = forward ? (at + 1) % count : (at + count - 1) % count;
    return gtk_widget_grab_focus(controls[static_cast<std::size_t>(next)]);
}

bool isInKeyboardLayer(GtkWidget* widget) {
    for (GtkWidget* w = widget; w; w = gtk_widget_get_parent(w))
        if (gtk_widget_has_css_class(w, kKeyboardLayerStyleClass)) return true;
    return false;
}

void keepKeyboardInside(GtkWidget* layer) {
    gtk_widget_add_css_class(layer, kKeyboardLayerStyleClass);
    GtkEventController* keys = gtk_event_controller_key_new();
    // Capture phase lets the layer see the keys before the focused child, which could otherwise
    // use the arrows itself; the widget owns the controller once added.
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed", G_CALLBACK(onLayerKey), nullptr);
    gtk_widget_add_controller(layer, keys);
}

FocusReturn::~FocusReturn() { forget(); }

void FocusReturn::forget() {
    // Weak pointers are removed before clearing so GLib never writes into a FocusReturn that is
    // gone.
    if (widget_) g_object_remove_weak_pointer(G_OBJECT(widget_), reinterpret_cast<gpointer*>(&widget_));
    if (root_) g_object_remove_weak_pointer(G_OBJECT(root_), reinterpret_cast<gpointer*>(&root_));
    widget_ = nullptr;
    root_ = nullptr;
}

void FocusReturn::remember(GtkWidget* anyWidget) {
    forget();
    GtkRoot* root = anyWidget ? gtk_widget_get_root(anyWidget) : nullptr;
    if (!root) return;
    // The root is kept even without a focus, so giveBack can still check where the focus went.
    root_ = root;
    g_object_add_weak_pointer(G_OBJECT(root_), reinterpret_cast<gpointer*>(&root_));
    if (GtkWidget* focus = gtk_root_get_focus(root)) {
        widget_ = focus;
        g_object_add_weak_pointer(G_OBJECT(widget_), reinterpret_cast<gpointer*>(&widget_));
    }
}

void FocusReturn::giveBack(GtkWidget* layer, GtkWidget* fallback) {
    GtkRoot* root = root_;
    GtkWidget* target = widget_;
    // Read before forget, which clears both fields.
    forget();
    if (!root) root = layer ? gtk_widget_get_root(layer) : nullptr;
    if (!root) return;
    GtkWidget* focus = gtk_root_get_focus(root);
    // No focus, a focus inside the layer, or a focus on a widget no longer drawn all let the focus
    // be moved; a focus anywhere else is left alone.
    const bool inLayer = !focus || (layer && (focus == layer || gtk_widget_is_ancestor(focus, layer))) ||
                         !gtk_widget_is_drawable(focus);
    if (!inLayer) return;
    if (target && gtk_widget_get_root(target) == root && gtk_widget_is_drawable(target) &&
        gtk_widget_grab_focus(target))
        return;
    // The fallback is used only when the remembered widget is gone, in another window, not drawn,
    // or refuses the focus.
    if (fallback && gtk_widget_get_root(fallback) == root && gtk_widget_is_drawable(fallback))
        gtk_widget_grab_focus(fallback);
}

}  // namespace velmora
