#include "components/toast.h"

#include "platform/widget_style.h"
#include "components/view_controller.h"

namespace velmora {

namespace {

constexpr gint64 kFadeInUs = 1000000;
constexpr gint64 kFadeOutUs = 3000000;

gboolean fade(GtkWidget* label, GdkFrameClock* clock, gpointer data) {
    const gint64 start = *static_cast<gint64*>(data);
    const gint64 elapsed = gdk_frame_clock_get_frame_time(clock) - start;
    if (elapsed < kFadeInUs) {
        gtk_widget_set_opacity(label, static_cast<double>(elapsed) / kFadeInUs);
        return G_SOURCE_CONTINUE;
    }
    if (elapsed < kFadeInUs + kFadeOutUs) {
        gtk_widget_set_opacity(label, 1.0 - static_cast<double>(elapsed - kFadeInUs) / kFadeOutUs);
        return G_SOURCE_CONTINUE;
    }
    removeFromOverlay(label);
    return G_SOURCE_REMOVE;
}

}  // namespace

GtkWidget* showToast(GtkOverlay* overlay, const std::string& text) {
    if (!overlay) return nullptr;
    // 18-point text (points are pixels here) on white; a border and a shadow
    // set it off from a white page.
    addDisplayCss(".velmora-toast { background: white; color: black; border-radius: 10px; font-size: 18px;"
                  " border: 1px solid rgba(0,0,0,0.25); box-shadow: 0 2px 8px rgba(0,0,0,0.35);"
                  " padding: 4px 8px; }");
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_widget_add_css_class(label, kToastCssClass);
    gtk_widget_set_size_request(label, 160, 50);
    // A longer text wraps inside the toast's width rather than widening it.
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 12);
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
    gtk_widget_set_halign(label, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(label, GTK_ALIGN_CENTER);
    gtk_widget_set_overflow(label, GTK_OVERFLOW_HIDDEN);
    gtk_widget_set_can_target(label, FALSE);
    gtk_widget_set_opacity(label, 0);
    gtk_overlay_add_overlay(overlay, label);
    auto* start = new gint64(-1);
    gtk_widget_add_tick_callback(
        label,
        [](GtkWidget* w, GdkFrameClock* clock, gpointer data) -> gboolean {
            auto* s = static_cast<gint64*>(data);
            if (*s < 0) *s = gdk_frame_clock_get_frame_time(clock);
            return fade(w, clock, data);
        },
        start, [](gpointer data) { delete static_cast<gint64*>(data); });
    return label;
}

}  // namespace velmora
