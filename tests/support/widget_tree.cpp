/*
 * Depth-first, pre-order searches of a widget tree through GTK's first-child and next-sibling
 * links, returning the first match.
 */
#include "support/widget_tree.h"

namespace velmora::test {

GtkWidget* findButtonLabelled(GtkWidget* root, const std::string& label) {
    if (!root) return nullptr;
    if (GTK_IS_BUTTON(root)) {
        const char* text = gtk_button_get_label(GTK_BUTTON(root));
        // The label must match exactly, and a button with no text label never matches.
        if (text && label == text) return root;
    }
    for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) {
        if (GtkWidget* found = findButtonLabelled(c, label)) return found;
    }
    return nullptr;
}

GtkWidget* findWidgetOfType(GtkWidget* root, GType type) {
    if (!root) return nullptr;
    // This check follows the type hierarchy, so instances of subtypes match as well.
    if (G_TYPE_CHECK_INSTANCE_TYPE(root, type)) return root;
    for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) {
        if (GtkWidget* found = findWidgetOfType(c, type)) return found;
    }
    return nullptr;
}

}  // namespace velmora::test
