#pragma once
// Styling widgets with CSS: a sheet for one widget, or a sheet for the whole
// display installed once.
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <string_view>

namespace velmora {

// Adds `css` for `widget` alone (its own style context), above the theme.
void addWidgetCss(GtkWidget* widget, std::string_view css);

// Installs `css` for every widget of the default display, once per distinct
// sheet. False when there is no display yet (the next call tries again).
bool addDisplayCss(std::string_view css);

// `content` (a message) in a vertical scroller that is as tall as the
// content up to `maxHeight` points (unbounded for -1: then the scroller
// shrinks to whatever room its parent is given), so a long message scrolls
// and never pushes the buttons under it off the window.
GtkWidget* scrollingMessage(GtkWidget* content, int maxHeight = -1);

// Makes a control of our own drawing usable without a pointer: it takes
// focus, shows it with a ring while focused from the keyboard, and calls
// `activate` on Enter or Space. `label` is what a screen reader says.
// (Its accessible role is given when the widget is made: "accessible-role".)
void makeKeyboardControl(GtkWidget* widget, const std::string& label, std::function<void()> activate);

// The accessible label of a widget (what screen readers say for it).
void setAccessibleLabel(GtkWidget* widget, const std::string& label);

}  // namespace velmora
