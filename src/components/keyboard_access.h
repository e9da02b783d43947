#pragma once
// Keyboard and screen-reader plumbing shared by the frame's own controls and
// layers.
//
// - Controls of our own drawing (a drawn row, a list row) that a screen reader
//   can act on: they carry an "activate" action, which GTK offers over AT-SPI
//   as the control's action, and which does what Enter or Space does.
// - Layers that take the keyboard while shown (the drawer, the "more"
//   popover, the sheets): Tab, Shift+Tab and the arrow keys move among the
//   layer's controls and never leave it, and the focus goes back where it was
//   when the layer goes.
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace velmora {

// An image that only decorates a control named on its own (the arrow of a
// back button): screen readers pass over it.
void hideFromScreenReaders(GtkWidget* decoration);

// A drawing area whose "activate" action calls what setActivation gave it.
GtkWidget* newActivatableArea(GtkAccessibleRole role);
// A list row whose "activate" action activates the row (the list's
// "row-activated"), as Enter on it does.
GtkWidget* newActivatableListRow();
// What an activatable area's "activate" action does.
void setActivation(GtkWidget* area, std::function<void()> activate);

// The controls under `root` that can take the focus now (focusable, on
// screen, sensitive), in the order of the widget tree.
std::vector<GtkWidget*> focusableControlsIn(GtkWidget* root);

// Moves the focus one control on (`forward`) or back among `controls`,
// wrapping round; from outside them, to the first (forward) or the last.
// False when there is none.
bool moveFocusAmong(const std::vector<GtkWidget*>& controls, GtkWidget* focus, bool forward);

// Keeps the keyboard inside `layer` while it has the focus: Tab and Down move
// to the next control, Shift+Tab and Up to the previous one, wrapping round.
// The layer carries kKeyboardLayerStyleClass, so the window's own keyboard
// round leaves its keys to it.
void keepKeyboardInside(GtkWidget* layer);
inline constexpr const char* kKeyboardLayerStyleClass = "velmora-keyboard-layer";
// Whether `widget` lies in such a layer.
bool isInKeyboardLayer(GtkWidget* widget);

// The window's focus as it was when remember() ran, held weakly, to give it
// back when a layer goes.
class FocusReturn {
public:
    FocusReturn() = default;
    ~FocusReturn();
    FocusReturn(const FocusReturn&) = delete;
    FocusReturn& operator=(const FocusReturn&) = delete;

    // Remembers the focus of the window `anyWidget` is in (nothing when it
    // has none).
    void remember(GtkWidget* anyWidget);
    // Gives the focus back to the remembered widget when it is still on
    // screen, but only while the focus is inside `layer` or nowhere (a user
    // who has moved on keeps their place). `fallback` stands in for a
    // remembered widget that has gone. Forgets the widget.
    void giveBack(GtkWidget* layer, GtkWidget* fallback = nullptr);
    GtkWidget* remembered() const { return widget_; }
    void forget();

private:
    GtkWidget* widget_ = nullptr;  // weak
    GtkRoot* root_ = nullptr;      // weak
};

}  // namespace velmora
