#include "components/toast.h"

#include "components/view_controller.h"
#include "platform/widget_style.h"

#include <vector>

namespace velmora {

namespace {

struct Glyph {
    std::size_t start;  // byte offset in the text
    std::size_t end;
    int columns;
};

std::vector<Glyph> glyphsOf(const std::string& text) {
    std::vector<Glyph> out;
    const char* begin = text.c_str();
    for (const char* p = begin; *p; p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        const int columns = g_unichar_iszerowidth(c) ? 0 : g_unichar_iswide(c) ? 2 : 1;
        const auto start = static_cast<std::size_t>(p - begin);
        out.push_back({start, static_cast<std::size_t>(g_utf8_next_char(p) - begin), columns});
    }
    return out;
}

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

std::string ellipsizeMiddle(std::string_view raw, int maxColumns) {
    std::string text(raw);
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
        text = valid;
        g_free(valid);
    }
    if (maxColumns <= 0) return {};
    const std::vector<Glyph> glyphs = glyphsOf(text);
    int total = 0;
    for (const Glyph& g : glyphs) total += g.columns;
    if (total <= maxColumns) return text;
    // One column goes to the ellipsis; the end gets the larger half, as the
    // extension is the part that tells files apart.
    const int room = maxColumns - 1;
    const int headRoom = room / 2;
    const int tailRoom = room - headRoom;
    std::size_t head = 0;  // glyphs kept at the start
    for (int used = 0; head < glyphs.size(); ++head) {
        if (glyphs[head].columns > 0 && used + glyphs[head].columns > headRoom) break;
        used += glyphs[head].columns;
    }
    std::size_t tail = glyphs.size();  // first glyph kept at the end
    for (int used = 0; tail > head; --tail) {
        const Glyph& g = glyphs[tail - 1];
        if (used + g.columns > tailRoom) break;
        used += g.columns;
    }
    // The end never starts with a mark that belonged to a cut character.
    while (tail < glyphs.size() && glyphs[tail].columns == 0) ++tail;
    std::string out = text.substr(0, head == 0 ? 0 : glyphs[head - 1].end);
    out += "\u2026";
    if (tail < glyphs.size()) out += text.substr(glyphs[tail].start);
    return out;
}

GtkWidget* showToast(GtkOverlay* overlay, const std::string& text) {
    if (!overlay) return nullptr;
    // 18-point text (points are pixels here), light on an opaque dark
    // ground: whatever the page behind it shows, the text keeps its contrast.
    // A light rim sets it off from a dark page, a shadow from a light one.
    addDisplayCss(".velmora-toast { background: #2b2b2b; color: white; border-radius: 10px; font-size: 18px;"
                  " border: 1px solid rgba(255,255,255,0.45); box-shadow: 0 2px 8px rgba(0,0,0,0.45);"
                  " padding: 4px 8px; }");
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_widget_add_css_class(label, kToastCssClass);
    gtk_widget_set_size_request(label, 160, 50);
    // A longer text wraps between words inside the toast's width rather
    // than widening it (a file name is cut to a line by ellipsizeMiddle).
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD);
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
