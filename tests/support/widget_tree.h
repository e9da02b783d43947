#pragma once
// Finding widgets in a shown widget tree, as a user would look for them.
#include <gtk/gtk.h>

#include <string>

namespace velmora::test {

// The first button (depth first) whose label is `label`, or nullptr.
GtkWidget* findButtonLabelled(GtkWidget* root, const std::string& label);
// The first widget (depth first, `root` included) of `type`, or nullptr.
GtkWidget* findWidgetOfType(GtkWidget* root, GType type);

}  // namespace velmora::test
