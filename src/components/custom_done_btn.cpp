/*
 * Builds the skip button as a GTK button over an overlay of a centred title and a red count label,
 * counting down with a one-second repeating timer from the given TimerSource. Each tick lowers the
 * count and its label; at 0 the completion handler runs and the timer stops, while a tap runs the
 * same handler without touching the count.
 */
#include "components/custom_done_btn.h"

#include "platform/widget_style.h"

#include <string>

namespace velmora {

std::shared_ptr<CustomDoneBtn> CustomDoneBtn::initWithFrame(const graphene_rect_t& frame, int seconds,
                                                            TimerSource& timers) {
    // Owned by a shared_ptr before setupView runs, since weak_from_this there would otherwise be
    // empty and the timer could never reach the button.
    std::shared_ptr<CustomDoneBtn> button(new CustomDoneBtn());
    button->setupView(seconds, timers);
    // The size is fixed; the given frame's centre stays.
    const float cx = frame.origin.x + frame.size.width / 2, cy = frame.origin.y + frame.size.height / 2;
    // With START alignment the margins place the button: a frame at x 100 with width 200 has
    // centre 200, so the start margin is 200 − 35 = 165; a centre left of 35 clamps to 0.
    gtk_widget_set_margin_start(button->button_, std::max(0, static_cast<int>(cx - kWidth / 2.0f)));
    gtk_widget_set_margin_top(button->button_, std::max(0, static_cast<int>(cy - kHeight / 2.0f)));
    return button;
}

CustomDoneBtn::~CustomDoneBtn() {
    timer_.stop();
    if (button_) {
        // Disconnects the clicked handler, which holds this raw, before dropping the reference
        // taken in setupView.
        g_signal_handlers_disconnect_by_data(button_, this);
        g_object_unref(button_);
    }
}

void CustomDoneBtn::setupView(int seconds, TimerSource& timers) {
    button_ = gtk_button_new();
    // Sinks the floating reference so the button outlives any parent that drops it; released in
    // the destructor.
    g_object_ref_sink(button_);
    gtk_widget_set_size_request(button_, kWidth, kHeight);
    gtk_widget_set_halign(button_, GTK_ALIGN_START);
    gtk_widget_set_valign(button_, GTK_ALIGN_START);
    gtk_widget_set_overflow(button_, GTK_OVERFLOW_HIDDEN);
    gtk_widget_add_css_class(button_, "velmora-skip");
    addWidgetCss(button_,
                 "button { background: rgba(0,0,0,0.4); border-radius: 6px; border: none; box-shadow: none;"
                 " padding: 0; min-height: 0; min-width: 0; background-image: none; }");
    // The title sits 10 px left of centre, leaving room for the count.
    GtkWidget* overlay = gtk_overlay_new();
    GtkWidget* title = gtk_label_new("跳过");
    addWidgetCss(title, "label { color: white; font-size: 14pt; }");
    gtk_widget_set_halign(title, GTK_ALIGN_CENTER);
    gtk_widget_set_margin_end(title, 20);
    gtk_overlay_set_child(GTK_OVERLAY(overlay), title);
    timeLab_ = gtk_label_new("");
    addWidgetCss(timeLab_, "label { color: red; font-size: 15pt; }");
    gtk_widget_set_halign(timeLab_, GTK_ALIGN_START);
    gtk_widget_set_valign(timeLab_, GTK_ALIGN_START);
    gtk_widget_set_margin_start(timeLab_, 47);
    gtk_widget_set_margin_top(timeLab_, 10);
    gtk_widget_set_size_request(timeLab_, 20, 15);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), timeLab_);
    gtk_button_set_child(GTK_BUTTON(button_), overlay);
    g_signal_connect(button_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                         static_cast<CustomDoneBtn*>(self)->doneBtnClick();
                     }),
                     this);

    fireTime_ = seconds;
    gtk_label_set_text(GTK_LABEL(timeLab_), std::to_string(fireTime_).c_str());
    // The timer holds the button only weakly: a button dropped by its owner
    // stops counting with it instead of running into freed memory.
    std::weak_ptr<CustomDoneBtn> weak = weak_from_this();
    timer_ = timers.startRepeating(1.0, [weak] {
        if (auto self = weak.lock()) self->timeFire();
    });
}

void CustomDoneBtn::timeFire() {
    // Starting from 3, the third tick shows 0 and fires; a start of 0 or less fires on the first
    // tick with a negative count.
    fireTime_ -= 1;
    gtk_label_set_text(GTK_LABEL(timeLab_), std::to_string(fireTime_).c_str());
    if (fireTime_ <= 0) {
        // Keep the button alive through its own handler, which may drop it.
        auto self = shared_from_this();
        if (completionHandler_) {
            // A copy, so a handler that replaces completionHandler_ keeps running on a live
            // function.
            auto handler = completionHandler_;
            handler();
        }
        timer_.stop();
    }
}

void CustomDoneBtn::doneBtnClick() {
    if (completionHandler_) {
        auto handler = completionHandler_;
        handler();
    }
}

}  // namespace velmora
