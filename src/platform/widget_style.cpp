/*
 * Helpers for styling and accessibility of GTK widgets. CSS goes either to one widget's style
 * context or to the whole default display; display sheets are remembered by their full text, so
 * each distinct sheet is installed once. scrollingMessage wraps content in a vertical scroller
 * that grows with its content. makeKeyboardControl combines a display sheet for the focus ring, an
 * accessible label and a key controller, so a custom widget can be activated with Enter or Space.
 */
#include "platform/widget_style.h"

#include <set>
#include <string>

namespace velmora {

void addWidgetCss(GtkWidget* widget, std::string_view css) {
    GtkCssProvider* provider = gtk_css_provider_new();
    // The length is passed explicitly, so `css` does not need to be NUL-terminated.
    gtk_css_provider_load_from_data(provider, css.data(), static_cast<gssize>(css.size()));
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The style context holds its own reference to the provider, so this one can be dropped.
    g_object_unref(provider);
}

bool addDisplayCss(std::string_view css) {
    // Keyed by the full sheet text: passing the same text again returns true without installing a
    // second copy.
    static std::set<std::string> installed;
    if (installed.count(std::string(css))) return true;
    GdkDisplay* display = gdk_display_get_default();
    // Without a display the sheet is not recorded, so a later call can still install it.
    if (!display) return false;
    installed.emplace(css);
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css.data(), static_cast<gssize>(css.size()));
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
    return true;
}

GtkWidget* scrollingMessage(GtkWidget* content, int maxHeight) {
    GtkWidget* scroller = gtk_scrolled_window_new();
    // Never scroll horizontally, so the content is laid out at the scroller's width; scroll
    // vertically only when needed.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    // The scroller asks for the content's natural height, capped by the maximum content height
    // when one is set.
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
    gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(scroller), TRUE);
    // Zero or a negative value leaves the height uncapped.
    if (maxHeight > 0) gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroller), maxHeight);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), content);
    gtk_widget_set_vexpand(scroller, TRUE);
    gtk_widget_add_css_class(scroller, "velmora-scrolling-message");
    return scroller;
}

void setAccessibleLabel(GtkWidget* widget, const std::string& label) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL, label.c_str(), -1);
}

void makeKeyboardControl(GtkWidget* widget, const std::string& label, std::function<void()> activate) {
    // The same text on every call, so the ring sheet is installed once for all keyboard controls.
    addDisplayCss(".velmora-keyboard-control:focus-visible { outline: 2px solid #3584e4; outline-offset: -3px; }");
    gtk_widget_add_css_class(widget, "velmora-keyboard-control");
    gtk_widget_set_focusable(widget, TRUE);
    setAccessibleLabel(widget, label);
    GtkEventController* keys = gtk_event_controller_key_new();
    g_signal_connect_data(keys, "key-pressed",
                          G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                                         gpointer data) -> gboolean {
                              // Returning FALSE for Ctrl or Alt combinations lets other handlers,
                              // such as shortcuts, see those keys.
                              if (state & (GDK_CONTROL_MASK | GDK_ALT_MASK)) return FALSE;
                              switch (keyval) {
                              case GDK_KEY_Return:
                              case GDK_KEY_KP_Enter:
                              case GDK_KEY_ISO_Enter:
                              case GDK_KEY_space:
                              case GDK_KEY_KP_Space: {
                                  // A copy: the action may remove the control.
                                  auto action = *static_cast<std::function<void()>*>(data);
                                  if (action) action();
                                  // TRUE stops the key from reaching other handlers once it has
                                  // activated the control.
                                  return TRUE;
                              }
                              default: return FALSE;
                              }
                          }),
                          new std::function<void()>(std::move(activate)),
                          [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
                          G_CONNECT_DEFAULT);
    // The widget takes over the controller's reference, so it is not unreffed here.
    gtk_widget_add_controller(widget, keys);
}

}  // namespace velmora
