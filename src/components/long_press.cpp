/*
 * Turns raw pointer events from a capture-phase legacy controller into long-press callbacks.
 * `onEvent` keeps only press, motion and release events, maps their surface position into the
 * widget's coordinates and calls `pressed`, `movedTo` or `released`. `pressed` starts a one-shot
 * timeout of `durationMs_` that calls `began_` with the press point; moving farther than
 * `allowed_` from that point, or releasing, removes the timer first. The controller belongs to the
 * widget, so a weak reference clears `drag_` when the controller goes, and the destructor only
 * disconnects from it while it remains.
 */
#include "components/long_press.h"

#include <cmath>

namespace velmora {

namespace {

using Recognizer = UnpreventableUILongPressGestureRecognizer;

// The controller went with its widget before us.
void forgetController(gpointer self, GObject*) { static_cast<Recognizer*>(self)->controllerGone(); }

// Raw pointer events, seen before the widget's own controllers and never
// consumed: nothing the widget does can deny them to us.
gboolean onEvent(GtkEventControllerLegacy* controller, GdkEvent* event, gpointer self) {
    auto* recognizer = static_cast<Recognizer*>(self);
    const GdkEventType type = gdk_event_get_event_type(event);
    // Scroll, key, crossing and other events are ignored here and keep propagating.
    if (type != GDK_BUTTON_PRESS && type != GDK_TOUCH_BEGIN && type != GDK_MOTION_NOTIFY &&
        type != GDK_TOUCH_UPDATE && type != GDK_BUTTON_RELEASE && type != GDK_TOUCH_END && type != GDK_TOUCH_CANCEL) {
        return FALSE;
    }
    double x = 0, y = 0;
    GtkWidget* widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
    // The event position is in surface coordinates. Subtracting the native's surface transform
    // gives the native widget's coordinates, and `gtk_widget_compute_point` then maps them into
    // the widget. If that mapping fails, the unmapped values are kept.
    if (gdk_event_get_position(event, &x, &y)) {
        // Surface coordinates into the widget's own.
        GtkNative* native = gtk_widget_get_native(widget);
        double nx = 0, ny = 0;
        gtk_native_get_surface_transform(native, &nx, &ny);
        graphene_point_t in{static_cast<float>(x - nx), static_cast<float>(y - ny)}, out;
        if (gtk_widget_compute_point(GTK_WIDGET(native), widget, &in, &out)) {
            x = out.x;
            y = out.y;
        }
    }
    switch (type) {
    case GDK_BUTTON_PRESS:
    case GDK_TOUCH_BEGIN: recognizer->pressed(x, y); break;
    case GDK_MOTION_NOTIFY:
    case GDK_TOUCH_UPDATE: recognizer->movedTo(x, y); break;
    // Button release, touch end and touch cancel all end up here, and each one cancels a pending
    // press.
    default: recognizer->released(); break;
    }
    // Always FALSE, so the widget's own controllers still get every event.
    return FALSE;
}

}  // namespace

UnpreventableUILongPressGestureRecognizer::UnpreventableUILongPressGestureRecognizer(GtkWidget* widget, Began began,
                                                                                     guint durationMs,
                                                                                     double allowedMovement)
    : widget_(widget), began_(std::move(began)), durationMs_(durationMs), allowed_(allowedMovement) {
    // With a null widget no controller is made, so only `simulateLongPress` can fire `began_`.
    if (!widget_) return;
    drag_ = gtk_event_controller_legacy_new();
    gtk_event_controller_set_propagation_phase(drag_, GTK_PHASE_CAPTURE);
    g_signal_connect(drag_, "event", G_CALLBACK(onEvent), this);
    // `forgetController` nulls `drag_` if the widget drops the controller first, so the destructor
    // never touches a freed controller.
    g_object_weak_ref(G_OBJECT(drag_), forgetController, this);
    gtk_widget_add_controller(widget_, drag_);
}

UnpreventableUILongPressGestureRecognizer::~UnpreventableUILongPressGestureRecognizer() {
    stopTimer();
    if (drag_) {
        g_signal_handlers_disconnect_by_data(drag_, this);
        g_object_weak_unref(G_OBJECT(drag_), forgetController, this);
    }
}

void UnpreventableUILongPressGestureRecognizer::stopTimer() {
    // Zero means no pending timeout. The timeout callback zeroes `timer_` itself, so an id that
    // has already fired is never removed.
    if (timer_) g_source_remove(timer_);
    timer_ = 0;
}

void UnpreventableUILongPressGestureRecognizer::pressed(double x, double y) {
    stopTimer();
    x_ = x;
    y_ = y;
    // The callback gets `this` as its data. The destructor's `stopTimer` removes a pending
    // timeout, so the callback cannot run after the recognizer is gone.
    timer_ = g_timeout_add(durationMs_, [](gpointer data) -> gboolean {
        auto* self = static_cast<Recognizer*>(data);
        self->timer_ = 0;
        if (self->began_) self->began_(self->x_, self->y_);
        return G_SOURCE_REMOVE;
    }, this);
}

void UnpreventableUILongPressGestureRecognizer::movedTo(double x, double y) {
    // Moves are checked only while the timer is pending. Example: pressed at (10,10) with allowed
    // 20, a move to (22,26) is exactly 20 away and keeps the press, while (23,26) is about 20.8
    // away and cancels it.
    if (timer_ && std::hypot(x - x_, y - y_) > allowed_) stopTimer();
}

void UnpreventableUILongPressGestureRecognizer::released() { stopTimer(); }

void UnpreventableUILongPressGestureRecognizer::simulateLongPress(double x, double y) {
    stopTimer();
    if (began_) began_(x, y);
}

}  // namespace velmora
