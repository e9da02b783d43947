/*
 * Animates a loading clock whose two hands turn over a cloud image. The clockmath functions work
 * on one rotation number, −(360·hours + 6·minutes) degrees, normalised by readRotation into [0,
 * kDayDegrees); from it they derive the shown time, the hand angles and the 30-degree animation
 * steps. VqkClock keeps a current and a target rotation and either snaps to the target or steps
 * towards it on a repeating timer, calling its redraw hook after each change. ClockView is a
 * process-wide drawing area on a window overlay: while it is shown, a tick timer advances its
 * clock by one minute, and the clock is dropped and drawn blank when it is hidden, auto-hidden or
 * taken out of its window.
 */
#include "components/clock_view.h"

#include "components/view_controller.h"
#include "platform/app_folders.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace velmora {

namespace clockmath {
namespace {
double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }
// Remainder that is never negative.
double positiveRemainder(double x, double m) {
    // fmod keeps the dividend's sign, so fmod(−59, 60) is −59, which is lifted to 1. The last line
    // catches r + m rounding up to exactly m for a tiny negative r, such as −1e−17 with m = 60,
    // and returns 0 instead.
    double r = std::fmod(x, m);
    if (r < 0) r += m;
    return r >= m ? 0.0 : r;
}
}  // namespace

// Two fmods are needed because fmod keeps the sign. The inner one brings any rotation into
// (−kDayDegrees, kDayDegrees), adding kDayDegrees makes it positive, and the outer one wraps it
// into [0, kDayDegrees).
double readRotation(double rotation) { return std::fmod(std::fmod(rotation, kDayDegrees) + kDayDegrees, kDayDegrees); }

// One hour is a full 360-degree turn and one minute is 6 degrees, negated: 1:05 gives −390.
double rotationForTime(double hours, double minutes) { return -(360.0 * hours + 6.0 * minutes); }

// t / −360 counts hours backwards, adding 24 lifts the value, and the positive remainder wraps it
// into 0–23. For example, t = 0 gives 24 mod 24 = 0.
long hourForRotation(double rotation) {
    const double t = readRotation(rotation);
    return static_cast<long>(std::floor(positiveRemainder(t / -360.0 + 24.0, 24.0)));
}

long minuteForRotation(double rotation) {
    // A plain floating remainder of (T / −6 + 60) is negative for almost every
    // angle (0:01 would read −59); the time shown is its positive remainder.
    const double t = readRotation(rotation);
    return static_cast<long>(std::floor(positiveRemainder(t / -6.0 + 60.0, 60.0)));
}

// The difference is truncated towards zero, so 29.9 degrees counts as 29. Anything under 30 in
// magnitude is less than one step of stepTowards.
long truncatedDifference(double targetRotation, double currentRotation) {
    return static_cast<long>(std::trunc(readRotation(targetRotation) - readRotation(currentRotation)));
}

// Moves one 30-degree step, five minutes of time, the shorter way round; a tie goes backwards. The
// result can be negative (t = 0 stepping back gives −30), and every reader passes it through
// readRotation first.
double stepTowards(double currentRotation, double targetRotation) {
    const double t = readRotation(currentRotation);
    const double target = readRotation(targetRotation);
    const double forward = readRotation(target - t + kDayDegrees);
    const double backward = readRotation(t - target + kDayDegrees);
    const double step = forward < backward ? 30.0 : -30.0;
    return std::fmod(t + step, kDayDegrees);
}

// One hour of rotation (360 degrees) turns the hour hand 30 degrees; subtracting 90 shifts where
// the zero angle points.
double hourHandDegrees(double rotation) { return std::fmod(readRotation(rotation) / 12.0, 360.0) - 90.0; }

// Rounds the minute hand up to a whole 6-degree minute mark: a remainder of 33 gives ceil(5.5) · 6
// = 36, so the result is −54.
double minuteHandDegrees(double rotation) {
    const double t = readRotation(rotation);
    return std::ceil(std::fmod(t + kDayDegrees, 360.0) / 6.0) * 6.0 - 90.0;
}

// Angles run counter-clockwise from the positive x axis. y is subtracted because cairo's y grows
// downwards, so 90 degrees points up.
Point handEnd(Point centre, double length, double degrees) {
    const double a = radians(degrees);
    return {centre.x + length * std::cos(a), centre.y - length * std::sin(a)};
}

// Half the smaller side less a 20-point margin: a 100 × 80 frame gives 40 − 20 = 20.
double radiusForFrame(double width, double height) { return std::min(width / 2.0, height / 2.0) - 20.0; }

}  // namespace clockmath

// ---- VqkClock --------------------------------------------------------------

VqkClock::VqkClock(TimerSource& timers, double frameWidth, double frameHeight) : timers_(timers) {
    // setFrame also computes the radius, which setBounds leaves unchanged.
    setFrame(frameWidth, frameHeight);
}

// Stops the step timer so its callback, which captures this, cannot run after destruction.
VqkClock::~VqkClock() { timer_.stop(); }

void VqkClock::setFrame(double width, double height) {
    width_ = width;
    height_ = height;
    radius_ = clockmath::radiusForFrame(width, height);
    redraw();
}

void VqkClock::setBounds(double width, double height) {
    width_ = width;
    height_ = height;
    redraw();
}

void VqkClock::setHourMinuteAnimated(long hour, long minute, bool animated) {
    // A call made during an animation is dropped, not queued: the clock finishes the old target
    // first.
    if (isAnimating_) return;
    targetRotation_ = clockmath::rotationForTime(static_cast<double>(hour + hourOffset_), static_cast<double>(minute + minuteOffset_));
    if (animated) {
        isAnimating_ = true;
        // Within five minutes (under 30 degrees) the clock jumps at once; otherwise animationStep
        // runs every kStepSeconds until it is that close. isAnimating_ is set before snap(), which
        // clears it again.
        if (std::labs(clockmath::truncatedDifference(targetRotation_, totalRotation_)) < 30) {
            snap();
        } else {
            timer_ = timers_.startRepeating(kStepSeconds, [this] { animationStep(); });
        }
    } else {
        // This path sets the shown time directly instead of reading it back from the rotation.
        // Adding 60 and 24 keeps small negative offsets in range: minute 59 with an offset of 2
        // gives 121 % 60 = 1.
        minute_ = (minute + minuteOffset_ + 60) % 60;
        hour_ = (hour + hourOffset_ + 24) % 24;
        totalRotation_ = targetRotation_;
        redraw();
    }
}

void VqkClock::recomputeTime() {
    hour_ = clockmath::hourForRotation(totalRotation_);
    minute_ = clockmath::minuteForRotation(totalRotation_);
}

void VqkClock::snap() {
    // Stopping the timer first means that a snap from inside animationStep ends the repetition.
    // isAnimating_ is cleared last, after the redraw.
    timer_.stop();
    totalRotation_ = targetRotation_;
    recomputeTime();
    redraw();
    isAnimating_ = false;
}

void VqkClock::animationStep() {
    // Hour and minute are read back from the rotation after each step, so the drawn hands pass
    // through the times in between.
    totalRotation_ = clockmath::stepTowards(totalRotation_, targetRotation_);
    recomputeTime();
    if (std::labs(clockmath::truncatedDifference(targetRotation_, totalRotation_)) < 30) {
        snap();
    } else {
        redraw();
    }
}

void VqkClock::redraw() {
    // Without a redraw hook, changes are kept but nothing is repainted until the owner draws
    // again.
    if (redraw_) redraw_();
}

namespace {
// The cloud behind the hands when the bundle has no "cloud.png": three lobes
// on a rounded base, one opaque shape filling the same 88 × 63 box.
void drawStandInCloud(cairo_t* cr, double x, double y) {
    constexpr double pi = std::numbers::pi;
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_set_source_rgb(cr, 0.45, 0.60, 0.78);
    // The winding rule makes the overlapping lobes and the base fill as one solid shape; with
    // even-odd, the overlaps would become holes.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_new_path(cr);
    cairo_arc(cr, 26, 38, 16, 0, 2 * pi);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 46, 28, 22, 0, 2 * pi);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 65, 39, 15, 0, 2 * pi);
    // The base: a rounded bar from x 8 to 80, y 36 to 58.
    const double r = 11, left = 8, right = 80, top = 36, bottom = 58;
    cairo_new_sub_path(cr);
    // Four quarter arcs run clockwise from the top-right corner, and cairo joins each to the last
    // with a straight edge, which forms the bar's sides.
    cairo_arc(cr, right - r, top + r, r, -pi / 2, 0);
    cairo_arc(cr, right - r, bottom - r, r, 0, pi / 2);
    cairo_arc(cr, left + r, bottom - r, r, pi / 2, pi);
    cairo_arc(cr, left + r, top + r, r, pi, 3 * pi / 2);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_restore(cr);
}
}  // namespace

void VqkClock::draw(cairo_t* cr, cairo_surface_t* cloud) const {
    const clockmath::Point c{width_ / 2.0, height_ / 2.0};
    // The 88 × 63 box is centred on c: 44 is half the width, and 31 is 63 / 2 rounded down.
    const double cloudX = c.x - 44, cloudY = c.y - 31;
    // A cloud surface in an error state falls back to the drawn cloud. A good surface with no
    // pixels draws no cloud at all.
    if (cloud && cairo_surface_status(cloud) == CAIRO_STATUS_SUCCESS) {
        const int iw = cairo_image_surface_get_width(cloud);
        const int ih = cairo_image_surface_get_height(cloud);
        if (iw > 0 && ih > 0) {
            cairo_save(cr);
            cairo_translate(cr, cloudX, cloudY);
            // Stretches an image of any size into the box: a 176 × 126 PNG is drawn at half scale.
            cairo_scale(cr, 88.0 / iw, 63.0 / ih);
            cairo_set_source_surface(cr, cloud, 0, 0);
            cairo_paint(cr);
            cairo_restore(cr);
        }
    } else {
        drawStandInCloud(cr, cloudX, cloudY);
    }

    const double t = clockmath::readRotation(totalRotation_);
    cairo_save(cr);
    cairo_set_source_rgba(cr, kHandGrey, kHandGrey, kHandGrey, 1.0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);

    cairo_set_line_width(cr, kHandThickness);
    // The hour hand is 0.6 of the radius and the minute hand 0.9; both start at the centre with
    // the same width and butt caps.
    const auto hourEnd = clockmath::handEnd(c, 0.6 * radius_, clockmath::hourHandDegrees(t));
    cairo_move_to(cr, c.x, c.y);
    cairo_line_to(cr, hourEnd.x, hourEnd.y);
    cairo_stroke(cr);

    cairo_set_line_width(cr, kHandThickness);
    const auto minuteEnd = clockmath::handEnd(c, 0.9 * radius_, clockmath::minuteHandDegrees(t));
    cairo_move_to(cr, c.x, c.y);
    cairo_line_to(cr, minuteEnd.x, minuteEnd.y);
    cairo_stroke(cr);

    // The dot: the ellipse in (c.x − 1, c.y − 2, 3, 3).
    cairo_new_path(cr);
    cairo_arc(cr, c.x + 0.5, c.y - 0.5, 1.5, 0, 2 * std::numbers::pi);
    cairo_fill(cr);
    cairo_restore(cr);
}

// ---- ClockView -------------------------------------------------------------

ClockView::ClockView(TimerSource& timers) : timers_(timers) {}

// The timers are stopped first, so no tick or auto-hide lands on a half-destroyed object. The
// parent handler is disconnected before removeFromOverlay, so the removal does not call
// onParentChanged. The draw func is cleared so GTK stops calling back into this.
ClockView::~ClockView() {
    vqkTimer_.stop();
    autoHide_.stop();
    clock_.reset();
    if (widget_) {
        if (parentHandler_) g_signal_handler_disconnect(widget_, parentHandler_);
        gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(widget_), nullptr, nullptr, nullptr);
        removeFromOverlay(widget_);
        g_object_unref(widget_);
    }
    if (cloud_) cairo_surface_destroy(cloud_);
}

ClockView& ClockView::shareCView() {
    static ClockView* shared = new ClockView(TimerSource::mainLoop());  // lives as long as the process
    return *shared;
}

void ClockView::show(GtkOverlay* windowOverlay) { shareCView().showOn(windowOverlay); }
void ClockView::dismiss() { shareCView().dismissView(); }

GtkWidget* ClockView::widget() {
    // The widget is built once, on first use; the sunk reference keeps it alive while it moves
    // between overlays.
    if (widget_) return widget_;
    widget_ = gtk_drawing_area_new();
    g_object_ref_sink(widget_);
    gtk_widget_set_name(widget_, "loading-clock");
    gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(widget_), static_cast<int>(kViewSize));
    gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(widget_), static_cast<int>(kViewSize));
    gtk_widget_set_halign(widget_, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(widget_, GTK_ALIGN_CENTER);
    // The clock only shows progress: the page under it stays usable.
    gtk_widget_set_can_target(widget_, FALSE);
    // A widget created after show() or dismiss() starts in the state that shown_ already records.
    gtk_widget_set_visible(widget_, shown_);
    gtk_drawing_area_set_draw_func(
        GTK_DRAWING_AREA(widget_),
        [](GtkDrawingArea*, cairo_t* cr, int, int, gpointer self) { static_cast<ClockView*>(self)->drawContent(cr); },
        this, nullptr);
    // The handler id is kept so the destructor can disconnect it.
    parentHandler_ = g_signal_connect(widget_, "notify::parent", G_CALLBACK(&ClockView::onParentChanged), this);
    return widget_;
}

void ClockView::onParentChanged(GObject* widget, GParamSpec*, gpointer data) {
    auto* self = static_cast<ClockView*>(data);
    // Taken out of its window (the window went away): nothing left to tick for.
    if (!self->reparenting_ && !gtk_widget_get_parent(GTK_WIDGET(widget))) self->hideVqkClock();
}

void ClockView::showOn(GtkOverlay* windowOverlay) {
    if (windowOverlay) {
        GtkWidget* view = widget();
        GtkWidget* parent = gtk_widget_get_parent(view);
        // Added again on every show, which brings it to the front.
        if (parent != GTK_WIDGET(windowOverlay) || gtk_widget_get_next_sibling(view) != nullptr) {
            // detachFromParent fires notify::parent with no parent, and this flag keeps
            // onParentChanged from stopping the clock during the move.
            reparenting_ = true;
            detachFromParent(view);
            gtk_overlay_add_overlay(windowOverlay, view);
            reparenting_ = false;
        }
    } else {
        // Even without an overlay, the view is marked shown and the timers start.
        g_warning("loading clock: no window to show it in");
    }
    shown_ = true;
    if (widget_) gtk_widget_set_visible(widget_, TRUE);
    showVqkClock();
}

void ClockView::dismissView() {
    shown_ = false;
    if (widget_) gtk_widget_set_visible(widget_, FALSE);
    hideVqkClock();
}

void ClockView::showVqkClock() {
    // The tick timer starts only if it is not already running, so a repeated show keeps the
    // current count. The auto-hide one-shot is started again on every show.
    if (!vqkTimer_.isRunning()) vqkTimer_ = timers_.startRepeating(kTickSeconds, [this] { cloudReloadClock(); });
    autoHide_ = timers_.startOneShot(kAutoHideSeconds, [this] { hideVqkClock(); });
}

void ClockView::hideVqkClock() {
    // Dropping the clock makes the next clock start at 0:00, and the queued draw paints the view
    // blank, because drawContent draws nothing without a clock. shown_ and the widget's visibility
    // are left alone.
    if (clock_) {
        clock_.reset();
        if (widget_) gtk_widget_queue_draw(widget_);
    }
    vqkTimer_.stop();
}

VqkClock& ClockView::vqkClock() {
    if (!clock_) {
        // The clock is made with a 0 × 0 frame, so its radius comes from radiusForFrame(0, 0).
        // setBounds then gives it the drawing size without changing that radius.
        clock_ = std::make_unique<VqkClock>(timers_, 0.0, 0.0);
        clock_->setBounds(kClockWidth, kClockHeight);
        clock_->setRedraw([this] {
            if (widget_) gtk_widget_queue_draw(widget_);
        });
        // This reset undoes the increment that cloudReloadClock made just before, so a new clock's
        // first tick shows 0:00 and the next shows 0:01.
        vqkH_ = 0;
        vqkM_ = 0;
        // A new clock shows 0:00. A clock already there redraws itself when
        // its hands move: a redraw here on every tick would paint the window
        // once more per tick with nothing changed.
        if (widget_) gtk_widget_queue_draw(widget_);
    }
    return *clock_;
}

void ClockView::cloudReloadClock() {
    // vqkH_ keeps counting past 23; wrapping is left to the rotation maths.
    vqkM_ += 1;
    if (vqkM_ == 60) {
        vqkM_ = 0;
        vqkH_ += 1;
    }
    VqkClock& clock = vqkClock();  // a new clock resets the counters to 0:00
    // A one-minute step moves the target by 6 degrees, under the 30-degree threshold. The clock
    // therefore snaps at once, unless the normalised difference crosses readRotation's wrap point.
    clock.setHourMinuteAnimated(vqkH_, vqkM_, true);
}

void ClockView::drawContent(cairo_t* cr) {
    if (!clock_) return;
    if (!cloudLoaded_) {
        cloudLoaded_ = true;
        const auto path = appFolders().bundle / "cloud.png";
        if (std::filesystem::exists(path)) {
            // cairo returns an error surface, not null, when loading fails, and that surface still
            // has to be destroyed.
            cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
            if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
                cloud_ = s;
            } else {
                g_warning("loading clock: cannot read %s", path.c_str());
                cairo_surface_destroy(s);
            }
        }
    }
    cairo_save(cr);
    // The clock's centre on the view's centre; it overhangs the view left and right.
    cairo_translate(cr, kViewSize / 2 - clock_->width() / 2, kViewSize / 2 - clock_->height() / 2);
    clock_->draw(cr, cloud_);
    cairo_restore(cr);
}

}  // namespace velmora
