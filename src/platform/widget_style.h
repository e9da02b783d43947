#pragma once
// Styling widgets with CSS: a sheet for one widget, or a sheet for the whole
// display installed once.
#include <gtk/gtk.h>

#include <string_view>

namespace velmora {

// Adds `css` for `widget` alone (its own style context), above the theme.
void addWidgetCss(GtkWidget* widget, std::string_view css);

// Installs `css` for every widget of the default display, once per distinct
// sheet. False when there is no display yet (the next call tries again).
bool addDisplayCss(std::string_view css);

}  // namespace velmora
