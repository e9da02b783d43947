#include "components/progress_hud.h"

#include "platform/widget_style.h"

namespace velmora {

namespace {

constexpr const char* kKey = "velmora-progress-hud";

constexpr const char* kStyles = R"(
.velmora-progress-hud {
  background-color: rgba(0, 0, 0, 0.78);
  border-radius: 10px;
  padding: 16px 22px;
}
.velmora-progress-hud label { color: #ffffff; }
.velmora-progress-hud .velmora-progress-mark { font-size: 28px; font-weight: bold; }
)";

}  // namespace

TimerSource*& ProgressHud::timers() {
    static TimerSource* source = &TimerSource::mainLoop();
    return source;
}

ProgressHud& ProgressHud::on(GtkOverlay* windowOverlay) {
    auto* existing = static_cast<ProgressHud*>(g_object_get_data(G_OBJECT(windowOverlay), kKey));
    if (existing) return *existing;
    auto* made = new ProgressHud(windowOverlay);
    g_object_set_data_full(G_OBJECT(windowOverlay), kKey, made, [](gpointer p) { delete static_cast<ProgressHud*>(p); });
    return *made;
}

ProgressHud::ProgressHud(GtkOverlay* windowOverlay) : overlay_(windowOverlay) {
    addDisplayCss(kStyles);
    box_ = GTK_WIDGET(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 8)));
    gtk_widget_set_name(box_, "progress-hud");
    gtk_widget_add_css_class(box_, "velmora-progress-hud");
    gtk_widget_set_halign(box_, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(box_, GTK_ALIGN_CENTER);
    gtk_widget_set_can_target(box_, FALSE);
    mark_ = gtk_label_new(nullptr);
    gtk_widget_add_css_class(mark_, "velmora-progress-mark");
    label_ = gtk_label_new(nullptr);
    gtk_label_set_wrap(GTK_LABEL(label_), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label_), 18);
    gtk_label_set_justify(GTK_LABEL(label_), GTK_JUSTIFY_CENTER);
    gtk_box_append(GTK_BOX(box_), mark_);
    gtk_box_append(GTK_BOX(box_), label_);
}

ProgressHud::~ProgressHud() {
    hideTimer_.stop();
    g_object_unref(box_);
}

void ProgressHud::showSuccess(const std::string& text) { show(Kind::Success, text); }
void ProgressHud::showError(const std::string& text) { show(Kind::Error, text); }

void ProgressHud::show(Kind kind, const std::string& text) {
    kind_ = kind;
    gtk_label_set_text(GTK_LABEL(mark_), kind == Kind::Success ? "\u2713" : "\u2715");
    gtk_label_set_text(GTK_LABEL(label_), text.c_str());
    GtkWidget* parent = gtk_widget_get_parent(box_);
    if (parent && GTK_IS_OVERLAY(parent)) gtk_overlay_remove_overlay(GTK_OVERLAY(parent), box_);
    gtk_overlay_add_overlay(overlay_, box_);
    hideTimer_ = timers()->startOneShot(kShowSeconds, [this] { dismiss(); });
}

void ProgressHud::dismiss() {
    hideTimer_.stop();
    kind_ = Kind::None;
    GtkWidget* parent = gtk_widget_get_parent(box_);
    if (parent && GTK_IS_OVERLAY(parent)) gtk_overlay_remove_overlay(GTK_OVERLAY(parent), box_);
}

bool ProgressHud::isShown() const { return gtk_widget_get_parent(box_) != nullptr; }

std::string ProgressHud::text() const { return gtk_label_get_text(GTK_LABEL(label_)); }

}  // namespace velmora
