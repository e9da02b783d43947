/*
 * Shows short-lived HUD cards on a GtkOverlay and finds them again. show builds a card, tags it
 * with its kind and a copy of its text as object data, adds it to the overlay and starts a
 * one-shot timer. When that timer fires it starts a repeating fade that lowers the card's opacity
 * step by step until the card is removed. Both timers reach the card only through weak references,
 * so a card destroyed early is skipped. messagesOn reads the tags back from the overlay's
 * children.
 */
#include "components/progress_hud.h"

#include "app/app_delegate.h"
#include "components/view_controller.h"
#include "platform/widget_style.h"

namespace velmora {

namespace {

// Kind tag: 1 for success, 2 for error. A missing tag reads as 0, which is how messagesOn tells
// HUD cards apart from the overlay's other children.
constexpr const char* kKind = "velmora-hud-kind";
constexpr const char* kText = "velmora-hud-text";
constexpr unsigned kFadeSteps = 8;

const char* const kStyles =
    ".velmora-hud { background-color: rgba(0,0,0,0.78); border-radius: 10px; padding: 14px 18px; }"
    ".velmora-hud label { color: #ffffff; font-size: 15px; }"
    ".velmora-hud-mark { font-size: 26px; font-weight: bold; }";


// One fade step; the card is held weakly, so a card whose overlay went is left alone.
gboolean fadeStep(gpointer data) {
    auto* weak = static_cast<GWeakRef*>(data);
    auto* card = static_cast<GtkWidget*>(g_weak_ref_get(weak));
    if (!card) return G_SOURCE_REMOVE;
    // Each step takes away 1/8 of full opacity, every kFadeMs / kFadeSteps = 50 ms: 1 → 0.875 → …
    // → 0.125 → about 0. The eighth step therefore removes the card 400 ms after the fade began,
    // and the 0.001 margin absorbs rounding left by the repeated subtraction.
    double opacity = gtk_widget_get_opacity(card) - 1.0 / kFadeSteps;
    bool done = opacity <= 0.001;
    if (done) removeFromOverlay(card);
    else gtk_widget_set_opacity(card, opacity);
    // g_weak_ref_get handed back a strong reference, which is released here on both paths.
    g_object_unref(card);
    return done ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

void freeWeak(gpointer data) {
    auto* weak = static_cast<GWeakRef*>(data);
    g_weak_ref_clear(weak);
    delete weak;
}

GWeakRef* weakTo(GtkWidget* card) {
    auto* weak = new GWeakRef;
    g_weak_ref_init(weak, card);
    return weak;
}

}  // namespace

GtkWidget* ProgressHud::show(GtkOverlay* overlay, Kind kind, const std::string& text) {
    g_message("hud %s: %s", kind == Kind::Success ? "success" : "error", text.c_str());
    if (!overlay) return nullptr;
    addDisplayCss(kStyles);
    GtkWidget* card = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_widget_add_css_class(card, "velmora-hud");
    gtk_widget_set_halign(card, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(card, GTK_ALIGN_CENTER);
    // The card takes no pointer input, so clicks reach the page beneath it.
    gtk_widget_set_can_target(card, FALSE);
    GtkWidget* mark = gtk_label_new(kind == Kind::Success ? "\u2713" : "\u2715");
    gtk_widget_add_css_class(mark, "velmora-hud-mark");
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 20);
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
    gtk_box_append(GTK_BOX(card), mark);
    gtk_box_append(GTK_BOX(card), label);
    g_object_set_data(G_OBJECT(card), kKind, GINT_TO_POINTER(kind == Kind::Success ? 1 : 2));
    g_object_set_data_full(G_OBJECT(card), kText, g_strdup(text.c_str()), g_free);
    gtk_overlay_add_overlay(overlay, card);

    // After kShownMs the one-shot timer hands over to a new fade timer with its own weak
    // reference. freeWeak releases each reference when its source is removed.
    g_timeout_add_full(G_PRIORITY_DEFAULT, kShownMs, [](gpointer data) -> gboolean {
        auto* card = static_cast<GtkWidget*>(g_weak_ref_get(static_cast<GWeakRef*>(data)));
        if (card) {
            g_timeout_add_full(G_PRIORITY_DEFAULT, kFadeMs / kFadeSteps, fadeStep, weakTo(card), freeWeak);
            g_object_unref(card);
        }
        return G_SOURCE_REMOVE;
    }, weakTo(card), freeWeak);
    return card;
}

GtkWidget* ProgressHud::showSuccess(const std::string& text) {
    return show(AppDelegate::shared().windowOverlay, Kind::Success, text);
}

GtkWidget* ProgressHud::showError(const std::string& text) {
    return show(AppDelegate::shared().windowOverlay, Kind::Error, text);
}

std::vector<ProgressHud::Shown> ProgressHud::messagesOn(GtkOverlay* overlay) {
    std::vector<Shown> out;
    if (!overlay) return out;
    for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(overlay)); child;
         child = gtk_widget_get_next_sibling(child)) {
        int kind = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(child), kKind));
        if (!kind) continue;
        const char* text = static_cast<const char*>(g_object_get_data(G_OBJECT(child), kText));
        out.push_back({kind == 1 ? Kind::Success : Kind::Error, text ? text : ""});
    }
    return out;
}

}  // namespace velmora
