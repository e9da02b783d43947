#include "platform/widget_style.h"

#include <set>
#include <string>

namespace velmora {

void addWidgetCss(GtkWidget* widget, std::string_view css) {
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css.data(), static_cast<gssize>(css.size()));
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

bool addDisplayCss(std::string_view css) {
    static std::set<std::string> installed;
    if (installed.count(std::string(css))) return true;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return false;
    installed.emplace(css);
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css.data(), static_cast<gssize>(css.size()));
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
    return true;
}

}  // namespace velmora
