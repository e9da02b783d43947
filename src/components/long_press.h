#pragma once
// A long press that the widget's own controllers cannot prevent: a
// capture-phase controller of raw pointer events (it sees the press before
// the widget does and never consumes it) and a one-shot timer. It begins after `duration`
// unless the pointer moves more than `allowedMovement` pixels or is released.
#include <gtk/gtk.h>

#include <functional>
#include <memory>

namespace velmora {

class UnpreventableUILongPressGestureRecognizer {
public:
    // The press began, at (x, y) in the widget.
    using Began = std::function<void(double x, double y)>;

    UnpreventableUILongPressGestureRecognizer(GtkWidget* widget, Began began, guint durationMs = 1000,
                                              double allowedMovement = 20);
    ~UnpreventableUILongPressGestureRecognizer();
    UnpreventableUILongPressGestureRecognizer(const UnpreventableUILongPressGestureRecognizer&) = delete;
    UnpreventableUILongPressGestureRecognizer& operator=(const UnpreventableUILongPressGestureRecognizer&) = delete;

    // The same path as a real press held still at (x, y) (GTK tests cannot
    // make pointer events): begins at once.
    void simulateLongPress(double x, double y);

    // Pointer reports, as the gesture gives them (public for the signal glue).
    void pressed(double x, double y);
    void movedTo(double x, double y);
    void released();
    void controllerGone() { drag_ = nullptr; }

private:
    void stopTimer();

    GtkWidget* widget_;
    GtkEventController* drag_ = nullptr;  // owned by the widget
    Began began_;
    guint durationMs_;
    double allowed_;
    guint timer_ = 0;
    double x_ = 0, y_ = 0;
};

}  // namespace velmora
