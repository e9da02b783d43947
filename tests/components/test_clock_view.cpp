/*
 * Tests the clock math, the stepping VqkClock and the ClockView that ticks it and shows it. A time
 * maps to a rotation of minus six degrees per minute, which is read back modulo 8640 (24 × 360),
 * so 0:01 reads as 8634 and 1:00 as 8280. ManualTimerSource drives every timer, so advancing it by
 * a number of seconds fires the ticks, animation steps and auto-hide in a fixed order. The view
 * ticks every 0.05 s: the first tick shows 0:00 and each later tick adds a minute. The view hides
 * itself 20 s after the last show. The drawn tests render into a GTK window and check pixel
 * colours at the hands and the cloud.
 */
#include "components/clock_view.h"

#include "components/loading_views.h"
#include "support/main_loop.h"
#include "support/temp_folder.h"

#include "support/widget_render.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

using namespace velmora;
using namespace velmora::clockmath;

namespace {

// Centre and radius of the loading clock: a 132 × 94.5 control made with a
// zero frame.
constexpr Point kCentre{66, 47.25};
// Negative, as radiusForFrame gives for a zero frame. The hands at 0.6 and 0.9 times this radius
// still end 12 and 18 points from the centre in the expected points below.
constexpr double kRadius = -20;
// Converts degrees to radians for the expected hand ends.
constexpr double kDeg = std::numbers::pi / 180;

void expectPoint(Point actual, Point expected, const std::string& what) {
    // A tolerance is used because the ends come from sine and cosine.
    EXPECT_NEAR(actual.x, expected.x, 1e-9) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-9) << what;
}

}  // namespace

TEST(ClockMath, RotationOfATime) {
    struct Case { double h, m, read; };
    // Each case is hour, minute and the expected reading. 6:39 is 399 minutes, and 399 × 6 = 2394
    // degrees back from 8640. 24:00 and 48:01 wrap to 0:00 and 0:01.
    const Case cases[] = {
        {0, 0, 0}, {0, 1, 8634}, {23, 59, 6}, {24, 0, 0}, {1, 0, 8280}, {3, 0, 7560}, {6, 39, 8640 - 2394}, {48, 1, 8634},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(readRotation(rotationForTime(c.h, c.m)), c.read) << c.h << ":" << c.m;
    }
    // readRotation wraps both ways: -30 becomes 8610, and 8645 becomes 5.
    EXPECT_DOUBLE_EQ(readRotation(-30), 8610);
    EXPECT_DOUBLE_EQ(readRotation(8640 + 5), 5);
}

TEST(ClockMath, TimeReadBackFromItsRotation) {
    for (long h = 0; h < 24; ++h) {
        for (long m = 0; m < 60; ++m) {
            const double r = rotationForTime(static_cast<double>(h), static_cast<double>(m));
            // Every minute of the day must read back as its own hour and minute.
            ASSERT_EQ(hourForRotation(r), h) << h << ":" << m;
            ASSERT_EQ(minuteForRotation(r), m) << h << ":" << m;  // never negative
        }
    }
}

TEST(ClockMath, HandEndsAtGivenTimes) {
    // Loading clock: hour hand 12 points, minute hand 18 points; y grows downwards.
    struct Case { long h, m; Point hour, minute; };
    // At 0:15 the hour hand is a quarter of its 30-degree hour on, so 7.5 degrees past straight
    // up. At 9:45 it is 292.5 degrees round, which is 22.5 degrees above the left horizontal.
    const Case cases[] = {
        {0, 0, {66, 35.25}, {66, 29.25}},   // both straight up
        {0, 15, {66 + 12 * std::sin(7.5 * kDeg), 47.25 - 12 * std::cos(7.5 * kDeg)}, {84, 47.25}},  // hour hand a quarter hour on
        {3, 0, {78, 47.25}, {66, 29.25}},   // hour hand right
        {6, 30, {66 - 12 * std::sin(15 * kDeg), 47.25 + 12 * std::cos(15 * kDeg)}, {66, 65.25}},
        {9, 45, {66 - 12 * std::cos(22.5 * kDeg), 47.25 - 12 * std::sin(22.5 * kDeg)}, {48, 47.25}},
    };
    for (const Case& c : cases) {
        // The hand angles are taken from the reading in [0, 8640), not from the raw rotation.
        const double t = readRotation(rotationForTime(static_cast<double>(c.h), static_cast<double>(c.m)));
        const std::string what = std::to_string(c.h) + ":" + std::to_string(c.m);
        expectPoint(handEnd(kCentre, 0.6 * kRadius, hourHandDegrees(t)), c.hour, what + " hour");
        expectPoint(handEnd(kCentre, 0.9 * kRadius, minuteHandDegrees(t)), c.minute, what + " minute");
    }
    // The minute hand moves in whole minutes: half a minute on still shows the minute before.
    EXPECT_DOUBLE_EQ(minuteHandDegrees(rotationForTime(0, 15.5)), minuteHandDegrees(rotationForTime(0, 15)));
}

TEST(ClockMath, RadiusStepsAndSnapDistance) {
    // The three expectations agree with half the smaller side less 20: 0 − 20 = −20, 94.5 / 2 − 20
    // = 27.25, and 100 / 2 − 20 = 30.
    EXPECT_EQ(radiusForFrame(0, 0), -20);
    EXPECT_EQ(radiusForFrame(132, 94.5), 27.25);
    EXPECT_EQ(radiusForFrame(100, 200), 30);
    // Each case moves 30 degrees towards the target, even past a near one: 0 towards −6 lands on
    // −30, 100 towards 200 lands on 130.
    EXPECT_DOUBLE_EQ(stepTowards(0, -6), -30);       // 0:00 → 0:01: backwards is shorter
    EXPECT_DOUBLE_EQ(stepTowards(100, 200), 130);
    EXPECT_DOUBLE_EQ(stepTowards(200, 100), 170);
    // The cases are the first minus the second, wrapped into [0, 8640) and truncated: −6 − (−30) =
    // 24, −6 − 0 wraps to 8634, and 6.9 becomes 6.
    EXPECT_EQ(truncatedDifference(-6, -30), 24);
    EXPECT_EQ(truncatedDifference(-6, 0), 8634);
    EXPECT_EQ(truncatedDifference(6.9, 0), 6);
}

TEST(VqkClock, OneMinuteFromMidnightTakesOneStepThenSnaps) {
    ManualTimerSource clock;
    VqkClock vqk(clock, 0, 0);
    EXPECT_EQ(vqk.radius(), -20);
    vqk.setBounds(132, 94.5);
    // setBounds leaves the radius as the constructor's zero frame gave it.
    EXPECT_EQ(vqk.radius(), -20);  // bounds do not recompute it
    int redraws = 0;
    vqk.setRedraw([&] { ++redraws; });

    // The move to 0:01 starts an animation but does not turn the clock yet.
    vqk.setHourMinuteAnimated(0, 1, true);
    EXPECT_TRUE(vqk.isAnimating());
    EXPECT_EQ(vqk.totalRotation(), 0);
    // A new target while animating is ignored, so the target stays at the −6 of 0:01.
    vqk.setHourMinuteAnimated(5, 0, true);  // dropped while moving
    EXPECT_EQ(vqk.targetRotation(), -6);

    // One step lands on −30, 24 degrees past the target, and the clock then snaps onto the target,
    // which reads 8634.
    clock.advance(VqkClock::kStepSeconds);
    EXPECT_FALSE(vqk.isAnimating());
    EXPECT_DOUBLE_EQ(readRotation(vqk.totalRotation()), 8634);
    EXPECT_EQ(vqk.hour(), 0);
    EXPECT_EQ(vqk.minute(), 1);
    // A finished animation leaves no timer running.
    EXPECT_EQ(clock.activeCount(), 0u);
    EXPECT_GE(redraws, 1);

    // A move of 6 degrees fits within one step, so no animation runs.
    vqk.setHourMinuteAnimated(0, 2, true);  // 6 degrees on: snaps at once
    EXPECT_FALSE(vqk.isAnimating());
    EXPECT_EQ(vqk.minute(), 2);
}

TEST(VqkClock, LongMovesStepThirtyDegreesAndJumpsWhenNotAnimated) {
    ManualTimerSource clock;
    VqkClock vqk(clock, 0, 0);
    vqk.setHourMinuteAnimated(0, 0, false);
    // 0:00 to 1:00 is 360 degrees backwards, so 12 steps of 30 reach it exactly.
    vqk.setHourMinuteAnimated(1, 0, true);  // 360° back: 12 steps of 30°
    int steps = 0;
    // The cap of 100 makes a stuck animation fail the test instead of looping forever.
    while (vqk.isAnimating() && steps < 100) {
        clock.advance(VqkClock::kStepSeconds);
        ++steps;
    }
    EXPECT_EQ(steps, 12);
    EXPECT_EQ(vqk.hour(), 1);
    EXPECT_EQ(vqk.minute(), 0);

    // Without animation the rotation is set at once to the unwrapped rotationForTime value, while
    // hour and minute are reported wrapped.
    vqk.setHourMinuteAnimated(25, -5, false);
    EXPECT_EQ(vqk.hour(), 1);  // (25 + 24) mod 24
    EXPECT_EQ(vqk.minute(), 55);
    EXPECT_EQ(vqk.totalRotation(), rotationForTime(25, -5));
}

TEST(ClockViewTicks, FirstTickShowsMidnightAndSixtyTicksLaterOneOClock) {
    ManualTimerSource clock;
    ClockView view(clock);
    view.showVqkClock();
    EXPECT_FALSE(view.hasClock());
    // The first tick comes 0.05 s after the show, not at once.
    clock.advance(0.05);
    ASSERT_TRUE(view.hasClock());
    EXPECT_EQ(view.clock()->totalRotation(), 0);
    EXPECT_EQ(view.vqkM(), 0);
    clock.advance(0.05);
    EXPECT_EQ(view.vqkM(), 1);
    EXPECT_TRUE(view.clock()->isAnimating());  // 0:00 → 0:01 is the one move that steps
    // 59 more ticks; the extra millisecond keeps rounding in the summed times from leaving the
    // last tick unfired.
    clock.advance(0.05 * 59 + 0.001);
    EXPECT_EQ(view.vqkH(), 1);
    EXPECT_EQ(view.vqkM(), 0);
    EXPECT_EQ(view.clock()->hour(), 1);
    EXPECT_EQ(view.clock()->minute(), 0);
    EXPECT_DOUBLE_EQ(readRotation(view.clock()->totalRotation()), 8280);
}

TEST(ClockViewTicks, HidesItselfTwentySecondsAfterTheLastShow) {
    ManualTimerSource clock;
    ClockView view(clock);
    view.showVqkClock();
    // 19.96 s covers ticks 1 to 399, and tick 399 shows 398 minutes, which is 6:38.
    clock.advance(19.96);
    ASSERT_TRUE(view.hasClock());
    EXPECT_EQ(view.vqkH(), 6);
    EXPECT_EQ(view.vqkM(), 38);
    // Passing 20 s fires the hide, which also stops the tick timer.
    clock.advance(0.05);
    EXPECT_FALSE(view.hasClock());
    EXPECT_FALSE(view.isTicking());
    EXPECT_EQ(clock.activeCount(), 0u);

    // Two shows within 20 s: one tick, and the hide comes 20 s after the second.
    view.showVqkClock();
    clock.advance(10);
    // The second show reuses the running tick and moves the hide to 30 s.
    view.showVqkClock();
    EXPECT_EQ(clock.activeCount(), 2u);  // the tick and the pending hide
    clock.advance(19.9);
    EXPECT_TRUE(view.hasClock());
    // Just past 30 s the clock is gone and no hide is left pending.
    clock.advance(0.2);
    EXPECT_FALSE(view.hasClock());
    EXPECT_FALSE(view.autoHidePending());
}

TEST(ClockViewTicks, DismissThenShowStartsAgainAtMidnight) {
    ManualTimerSource clock;
    ClockView view(clock);
    view.showVqkClock();
    clock.advance(2.5);
    // 2.5 s is tick 50, which shows 49 minutes.
    ASSERT_EQ(view.vqkM(), 49);
    view.dismissView();
    EXPECT_FALSE(view.hasClock());
    EXPECT_FALSE(view.isTicking());
    EXPECT_FALSE(view.isShown());
    // A show after dismissal starts again from 0:00 on its next tick.
    view.showVqkClock();
    clock.advance(0.05);
    EXPECT_EQ(view.vqkH(), 0);
    EXPECT_EQ(view.vqkM(), 0);
    clock.advance(19.9);
    EXPECT_TRUE(view.hasClock());  // the first show's hide (due at 20 s) was cancelled
}

// ---- drawn under Xvfb ------------------------------------------------------

namespace {

// Pixels holds a downloaded texture with four bytes per pixel, in GDK's default memory layout of
// blue, green, red and alpha.
struct Pixels {
    int width = 0, height = 0;
    std::vector<guchar> data;
    // r, g, b of a pixel (premultiplied against an opaque window: plain values).
    std::array<int, 3> at(int x, int y) const {
        const guchar* p = &data[static_cast<size_t>(y) * width * 4 + static_cast<size_t>(x) * 4];
        // Bytes 2, 1 and 0 are therefore red, green and blue.
        return {p[2], p[1], p[0]};
    }
};

Pixels download(GdkTexture* texture) {
    Pixels px;
    px.width = gdk_texture_get_width(texture);
    px.height = gdk_texture_get_height(texture);
    px.data.resize(static_cast<size_t>(px.width) * px.height * 4);
    // The stride is width × 4, so rows are packed with no padding, matching the index used in at.
    gdk_texture_download(texture, px.data.data(), static_cast<gsize>(px.width) * 4);
    return px;
}

struct Window {
    GtkWidget* window = nullptr;
    GtkWidget* overlay = nullptr;
    Window(int w, int h) {
        // GTK must be initialised before any widget is made.
        gtk_init();
        window = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window), w, h);
        overlay = gtk_overlay_new();
        // The page is painted white, so any pixel the clock leaves alone reads 255, 255, 255.
        GtkWidget* page = gtk_drawing_area_new();  // a plain white page under the clock
        gtk_drawing_area_set_draw_func(
            GTK_DRAWING_AREA(page),
            [](GtkDrawingArea*, cairo_t* cr, int, int, gpointer) {
                cairo_set_source_rgb(cr, 1, 1, 1);
                cairo_paint(cr);
            },
            nullptr, nullptr);
        gtk_overlay_set_child(GTK_OVERLAY(overlay), page);
        gtk_window_set_child(GTK_WINDOW(window), overlay);
        gtk_window_present(GTK_WINDOW(window));
        // Waits until the overlay is mapped and laid out, so the positions and captures below see
        // real sizes.
        test::runUntil([&] { return gtk_widget_get_mapped(overlay) && gtk_widget_get_width(overlay) > 0; });
    }
    // Destroying the window is the event the cloud test relies on to stop the clock.
    ~Window() { gtk_window_destroy(GTK_WINDOW(window)); }
};

// The clock's centre in the overlay's coordinates.
Point clockCentre(GtkWidget* clockWidget, GtkWidget* overlay) {
    double x = 0, y = 0;
    // Point 60, 60 of the clock widget is taken as its centre and mapped into overlay coordinates.
    gtk_widget_translate_coordinates(clockWidget, overlay, 60, 60, &x, &y);
    return {x, y};
}

void expectGrey(const Pixels& px, double x, double y, int level, const char* what) {
    // Coordinates are truncated to a whole pixel, and each channel may differ from the expected
    // grey by up to 4 levels.
    auto c = px.at(static_cast<int>(x), static_cast<int>(y));
    EXPECT_NEAR(c[0], level, 4) << what;
    EXPECT_NEAR(c[1], level, 4) << what;
    EXPECT_NEAR(c[2], level, 4) << what;
}

}  // namespace

TEST(ClockViewDrawn, HandsAtThreeOClockOverTheStandInCloud) {
    test::AppSandbox sandbox;  // a bundle without "cloud.png"
    Window w(390, 400);
    ManualTimerSource clock;
    ClockView view(clock);
    view.showOn(GTK_OVERLAY(w.overlay));
    clock.advance(0.05 * 181 + 0.001);  // tick 1 is 0:00, tick 181 is 3:00
    ASSERT_EQ(view.vqkH(), 3);
    ASSERT_EQ(view.vqkM(), 0);
    // Waits a few frames so the clock has been drawn before the capture.
    test::waitFrames(w.overlay, 3);

    auto texture = captureView(w.overlay, GRAPHENE_RECT_INIT(0, 0, 390, 400));
    ASSERT_TRUE(texture);
    // Saved as PNG so the rendering can be inspected.
    gdk_texture_save_to_png(texture.get(), test::picturePath("velmora-clock-3h00.png").c_str());
    Pixels px = download(texture.get());
    Point c = clockCentre(view.widget(), w.overlay);
    // In a 390 × 400 window the clock sits at the middle, 195, 200.
    EXPECT_NEAR(c.x, 195, 1);
    EXPECT_NEAR(c.y, 200, 1);
    // kHandGrey is a level from 0 to 1; times 255 it gives the byte expected on the hands.
    const int hand = static_cast<int>(std::lround(VqkClock::kHandGrey * 255));
    // At 3:00 a point 9 right of centre lies on the 12-point hour hand, and a point 15 above lies
    // on the 18-point minute hand.
    expectGrey(px, c.x + 9, c.y, hand, "hour hand points right");
    expectGrey(px, c.x, c.y - 15, hand, "minute hand points up");
    auto cloud = px.at(static_cast<int>(c.x - 9), static_cast<int>(c.y));
    // Left of centre there is no hand at 3:00, only the cloud, whose blue exceeds its red.
    EXPECT_LT(cloud[0], 150) << "cloud left of the centre, no hand";
    EXPECT_GT(cloud[2], cloud[0]);
    // 80 to the right is outside the clock, where the white page shows.
    expectGrey(px, c.x + 80, c.y, 255, "nothing outside the clock");

    view.dismissView();
    test::waitFrames(w.overlay, 3);
    auto after = captureView(w.overlay, GRAPHENE_RECT_INIT(0, 0, 390, 400));
    Pixels empty = download(after.get());
    // After dismissal the white page shows where the hour hand was.
    expectGrey(empty, c.x + 9, c.y, 255, "dismissed: gone");
}

TEST(ClockViewDrawn, UsesTheBundleCloudAndStopsWhenItsWindowGoes) {
    test::AppSandbox sandbox;
    {
        // A plain magenta 88 × 63 cloud.png goes into the bundle, so its pixels can be told from
        // the page and the hands.
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 88, 63);
        cairo_t* cr = cairo_create(s);
        cairo_set_source_rgb(cr, 1, 0, 1);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_write_to_png(s, (sandbox.bundle() / "cloud.png").c_str());
        cairo_surface_destroy(s);
    }
    ManualTimerSource clock;
    ClockView view(clock);
    {
        Window w(300, 300);
        view.showOn(GTK_OVERLAY(w.overlay));
        clock.advance(0.05 * 16 + 0.001);  // 0:15
        test::waitFrames(w.overlay, 3);
        auto texture = captureView(w.overlay, GRAPHENE_RECT_INIT(0, 0, 300, 300));
        ASSERT_TRUE(texture);
        gdk_texture_save_to_png(texture.get(), test::picturePath("velmora-clock-0h15-cloud.png").c_str());
        Pixels px = download(texture.get());
        Point c = clockCentre(view.widget(), w.overlay);
        const int hand = static_cast<int>(std::lround(VqkClock::kHandGrey * 255));
        // At 0:15 the minute hand points right, and 14 lies within its 18 points.
        expectGrey(px, c.x + 14, c.y, hand, "minute hand points right");
        auto cloud = px.at(static_cast<int>(c.x - 30), static_cast<int>(c.y + 20));
        // Exact magenta shows that the bundle image is drawn unchanged at that point.
        EXPECT_EQ(cloud, (std::array<int, 3>{255, 0, 255}));
        auto outside = px.at(static_cast<int>(c.x - 50), static_cast<int>(c.y));
        EXPECT_EQ(outside, (std::array<int, 3>{255, 255, 255}));
        ASSERT_TRUE(view.isTicking());
    }
    // The window is gone: the clock stops ticking (what the destruction
    // queued runs now).
    test::drainPending();
    // Once the work queued by the window's destruction has run, the clock has stopped ticking and
    // is gone.
    EXPECT_FALSE(view.isTicking());
    EXPECT_FALSE(view.hasClock());
}

TEST(ClockViewDrawn, SharedViewComesToTheFrontOnEveryShow) {
    Window w(300, 300);
    // show places the shared instance returned by shareCView on the overlay.
    ClockView::show(GTK_OVERLAY(w.overlay));
    GtkWidget* shared = ClockView::shareCView().widget();
    EXPECT_EQ(gtk_widget_get_parent(shared), w.overlay);
    GtkWidget* other = gtk_label_new("over the clock");
    // An overlay child added later sits above the clock.
    gtk_overlay_add_overlay(GTK_OVERLAY(w.overlay), other);
    EXPECT_NE(gtk_widget_get_next_sibling(shared), nullptr);
    // Showing again makes the shared widget the last child, on top of the overlay.
    ClockView::show(GTK_OVERLAY(w.overlay));
    EXPECT_EQ(gtk_widget_get_next_sibling(shared), nullptr);
    EXPECT_TRUE(ClockView::shareCView().isTicking());
    EXPECT_TRUE(gtk_widget_get_visible(shared));
    // dismiss hides the shared widget and stops its tick.
    ClockView::dismiss();
    EXPECT_FALSE(gtk_widget_get_visible(shared));
    EXPECT_FALSE(ClockView::shareCView().isTicking());
}
