/*
 * Styles the sharing SDK's screen. Before it shows, the header bar's buttons are recoloured, its
 * title is replaced by a new bold white label, and its background picture is set; before it turns,
 * only the picture is redone. The picture's name comes from navigationBarImageName, the file is
 * looked up in the bundle, and it is applied as CSS through a file URI.
 */
#include "components/share_appearance_delegate.h"

#include "components/bundle_image.h"
#include "platform/widget_style.h"

namespace velmora {

std::string navigationBarImageName(bool tablet, bool landscape, double screenHeight) {
    if (tablet) return landscape ? "iPadLandscapeNavigationBarBG.png" : "iPadNavigationBarBG.png";
    if (!landscape) return "iPhoneNavigationBarBG.png";
    // Only a landscape screen exactly 568 high gets the -568h picture; any other height, including
    // 0, gets the plain one.
    return screenHeight == 568 ? "iPhoneLandscapeNavigationBarBG-568h.png" : "iPhoneLandscapeNavigationBarBG.png";
}

namespace {

bool isLandscape(GtkWidget* screen) {
    // A square screen counts as portrait.
    return gtk_widget_get_width(screen) > gtk_widget_get_height(screen);
}

double screenHeight(GtkWidget* screen) {
    GdkDisplay* display = gtk_widget_get_display(screen);
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(gtk_widget_get_native(screen)));
    GdkMonitor* monitor = surface ? gdk_display_get_monitor_at_surface(display, surface) : nullptr;
    // Without a surface or a monitor the height is 0.
    if (!monitor) return 0;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    return area.height;
}

}  // namespace

void ShareAppearanceDelegate::viewWillShow(GtkWidget* screen) {
    if (!GTK_IS_WINDOW(screen)) return;
    GtkWidget* bar = gtk_window_get_titlebar(GTK_WINDOW(screen));
    if (GTK_IS_HEADER_BAR(bar)) {
        // White button titles, a bold 18 pt white title.
        addWidgetCss(bar, "button, button label { color: white; }");
        const char* title = gtk_window_get_title(GTK_WINDOW(screen));
        GtkWidget* label = gtk_label_new(title ? title : "");
        addWidgetCss(label, "label { color: white; font-weight: bold; font-size: 18pt; background: transparent; }");
        gtk_header_bar_set_title_widget(GTK_HEADER_BAR(bar), label);
    }
    applyBackground(screen, isLandscape(screen));
}

void ShareAppearanceDelegate::viewWillRotate(GtkWidget* screen, int orientation) {
    if (!GTK_IS_WINDOW(screen)) return;
    // Any orientation other than 1 is treated as portrait.
    applyBackground(screen, orientation == 1);
}

void ShareAppearanceDelegate::applyBackground(GtkWidget* screen, bool landscape) {
    // The name is recorded before any check, so lastImageName shows the choice even when there is
    // no title bar or no picture. The tablet argument is always false here.
    lastImageName_ = navigationBarImageName(false, landscape, screenHeight(screen));
    GtkWidget* bar = gtk_window_get_titlebar(GTK_WINDOW(screen));
    if (!bar) return;
    std::filesystem::path file = bundleImageFile(lastImageName_);
    if (file.empty()) {
        g_message("share screen: no picture %s in the bundle", lastImageName_.c_str());
        return;
    }
    gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    if (!uri) return;
    addWidgetCss(bar, std::string("headerbar { background: url(\"") + uri + "\"); background-size: cover; }");
    g_free(uri);
}

}  // namespace velmora
