#pragma once
// The loading clock: a small analogue clock over a cloud picture in the middle
// of the window, whose hands race at one clock minute per tick while a page
// loads. `ClockView` is the one shared holder of the indicator and runs its
// tick; `VqkClock` keeps the time as a rotation angle, moves its hands towards
// a requested time and draws them. The angle arithmetic is in `clockmath`.
#include "platform/timer_source.h"

#include <cairo.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

namespace clockmath {

// A whole day of hour-hand turns: 24 × 360 degrees.
inline constexpr double kDayDegrees = 8640.0;

// A stored rotation read in [0, 8640).
double readRotation(double rotation);
// The rotation of h hours and m minutes: −(360 h + 6 m) degrees.
double rotationForTime(double hours, double minutes);
// The time shown by a rotation: hours in [0, 24), minutes in [0, 60).
long hourForRotation(double rotation);
long minuteForRotation(double rotation);
// The whole-degree difference target − current, both read in [0, 8640) and
// truncated towards zero; a move shorter than 30 degrees snaps.
long truncatedDifference(double targetRotation, double currentRotation);
// One animation step of 30 degrees from `current` towards `target`, the
// shorter way round (backwards on a tie); the result may be negative.
double stepTowards(double currentRotation, double targetRotation);

// Screen angles of the hands (degrees, measured as in `handEnd`): the hour
// hand ((T / 12) mod 360) − 90; the minute hand in whole minutes,
// ⌈((T + 8640) mod 360) / 6⌉ × 6 − 90; T the rotation read in [0, 8640).
double hourHandDegrees(double rotation);
double minuteHandDegrees(double rotation);

struct Point {
    double x = 0, y = 0;
};
// End of a hand of `length` (a signed length: the loading clock's radius is
// negative) at `degrees` from `centre`, y downwards:
// (c.x + length cos a, c.y − length sin a).
Point handEnd(Point centre, double length, double degrees);

// Radius from a frame: min(width / 2, height / 2) − 20.
double radiusForFrame(double width, double height);

}  // namespace clockmath

// The clock control: time as a rotation, moved towards each requested time in
// 30° steps of 1/60 s, drawn in its own coordinates (y downwards).
class VqkClock {
public:
    // The hand step period: the single-precision value of 1/60 s.
    static constexpr double kStepSeconds = static_cast<double>(1.0f / 60.0f);

    VqkClock(TimerSource& timers, double frameWidth, double frameHeight);
    ~VqkClock();
    VqkClock(const VqkClock&) = delete;
    VqkClock& operator=(const VqkClock&) = delete;

    // The frame sets size and radius; bounds set the size only.
    void setFrame(double width, double height);
    void setBounds(double width, double height);
    // Ignored while a move runs; otherwise moves (animated) or jumps to the time.
    void setHourMinuteAnimated(long hour, long minute, bool animated);

    long hour() const { return hour_; }
    long minute() const { return minute_; }
    double totalRotation() const { return totalRotation_; }
    double targetRotation() const { return targetRotation_; }
    double radius() const { return radius_; }
    bool isAnimating() const { return isAnimating_; }
    double width() const { return width_; }
    double height() const { return height_; }

    // Called whenever the hands moved.
    void setRedraw(std::function<void()> redraw) { redraw_ = std::move(redraw); }

    // Draws the cloud (`cloud` may be null: a drawn cloud stands in), the two
    // hands and the centre dot, in the clock's coordinates.
    void draw(cairo_t* cr, cairo_surface_t* cloud) const;

    // White level 0.878, opaque; 3 points.
    static constexpr double kHandGrey = 0.878;
    static constexpr double kHandThickness = 3.0;

private:
    void snap();
    void animationStep();
    void recomputeTime();
    void redraw();

    TimerSource& timers_;
    long minute_ = 0, hour_ = 0;
    long hourOffset_ = 0, minuteOffset_ = 0;
    double totalRotation_ = 0;
    double targetRotation_ = 0;
    double radius_ = 0;
    double width_ = 0, height_ = 0;
    bool isAnimating_ = false;
    Timer timer_;
    std::function<void()> redraw_;
};

// The shared loading-clock view: 120 × 120 points, centred over the window,
// without background; empty except while the clock runs.
class ClockView {
public:
    static constexpr double kTickSeconds = 0.05;
    static constexpr double kAutoHideSeconds = 20.0;
    static constexpr double kViewSize = 120.0;
    // The clock inside the view: 132 × 94.5 centred on (60, 60).
    static constexpr double kClockWidth = 132.0;
    static constexpr double kClockHeight = 94.5;

    explicit ClockView(TimerSource& timers = TimerSource::mainLoop());
    ~ClockView();
    ClockView(const ClockView&) = delete;
    ClockView& operator=(const ClockView&) = delete;

    // The one shared instance (main-loop timers), made on first use and kept
    // for the life of the process.
    static ClockView& shareCView();
    // Puts the shared view on top of `windowOverlay` (the window's overlay),
    // unhides it and starts the clock.
    static void show(GtkOverlay* windowOverlay);
    // Hides the shared view and stops the clock.
    static void dismiss();

    // The same on this instance.
    void showOn(GtkOverlay* windowOverlay);
    void dismissView();

    // Starts the tick (when not running) and moves the automatic hide to 20 s from now.
    void showVqkClock();
    // Drops the clock and stops the tick; the view stays where it is, empty.
    void hideVqkClock();
    // The tick: one clock minute on.
    void cloudReloadClock();
    // The clock, made on demand (a new one starts at 0:00).
    VqkClock& vqkClock();

    bool hasClock() const { return clock_ != nullptr; }
    const VqkClock* clock() const { return clock_.get(); }
    int vqkH() const { return vqkH_; }
    int vqkM() const { return vqkM_; }
    bool isTicking() const { return vqkTimer_.isRunning(); }
    bool autoHidePending() const { return autoHide_.isRunning(); }
    bool isShown() const { return shown_; }

    // The 120 × 120 view, made on first use (needs GTK initialised).
    GtkWidget* widget();
    // Draws the view's content (the clock, when there is one) at view size.
    void drawContent(cairo_t* cr);

private:
    static void onParentChanged(GObject* widget, GParamSpec*, gpointer self);

    TimerSource& timers_;
    int vqkH_ = 0, vqkM_ = 0;
    std::unique_ptr<VqkClock> clock_;
    Timer vqkTimer_;
    Timer autoHide_;
    bool shown_ = false;
    bool reparenting_ = false;
    GtkWidget* widget_ = nullptr;  // one strong reference while we hold it
    gulong parentHandler_ = 0;
    cairo_surface_t* cloud_ = nullptr;
    bool cloudLoaded_ = false;
};

}  // namespace velmora
