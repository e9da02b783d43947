/*
 * Implements the drawer's geometry as stateless functions: hit tests for opening and closing
 * gestures, pan axis classification, drag-to-fraction mapping with resistance past full width, the
 * release decision, eased animation timing, and where the centre and drawer stand at a fraction.
 * Only VelocityTracker keeps state: a short window of (time, x) samples, so the release speed
 * reflects recent motion rather than the whole drag.
 */
#include "frame/drawer_geometry.h"

#include <algorithm>
#include <cmath>

namespace velmora::drawer {

// Clamps the maximum to the container, then to zero; e.g. maximum 240 in a 200-wide container
// gives 200, and a negative container width gives 0.
double drawerWidth(double maximumWidth, double containerWidth) {
    return std::max(0.0, std::min(maximumWidth, containerWidth));
}

bool opensByPan(unsigned openMask, double startX, double containerWidth, bool onNavigationBar,
                double bezelWidth) {
    if (!(openMask & kOpenGestureBezelPanCentre) || onNavigationBar) return false;
    if (startX < 0 || startX > containerWidth) return false;
    // The band is inclusive at its inner edge; e.g. width 400, bezel 20: startX 385 leaves 15 and
    // opens, 380 leaves exactly 20 and opens, 370 does not.
    return containerWidth - startX <= bezelWidth;
}

namespace {
bool onVisibleCentre(double x, double containerWidth, double visibleDrawerWidth) {
    // The visible centre is [0, W − visible); e.g. W 400 with 240 showing: x 159 closes, 160 lies
    // on the drawer and does not.
    return x >= 0 && x < containerWidth - visibleDrawerWidth;
}
}  // namespace

bool closesByPan(unsigned closeMask, double startX, double containerWidth, double visibleDrawerWidth,
                 bool onNavigationBar) {
    if (!(closeMask & kCloseGesturePanCentre) || onNavigationBar) return false;
    return onVisibleCentre(startX, containerWidth, visibleDrawerWidth);
}

bool closesByTap(unsigned closeMask, double x, double containerWidth, double visibleDrawerWidth,
                 bool onNavigationBar) {
    if (!(closeMask & kCloseGestureTapCentre) || onNavigationBar) return false;
    return onVisibleCentre(x, containerWidth, visibleDrawerWidth);
}

PanAxis classifyPan(double dx, double dy, double slop) {
    double ax = std::fabs(dx), ay = std::fabs(dy);
    // Ties go horizontal; e.g. dx 6, dy 5 stays Undecided under slop 8, while dx 9, dy 9 is
    // Horizontal.
    if (std::max(ax, ay) < slop) return PanAxis::Undecided;
    return ax >= ay ? PanAxis::Horizontal : PanAxis::Vertical;
}

double fractionForPan(double startFraction, double dx, double width) {
    if (!(width > 0)) return 0;
    // Leftward travel (negative dx) adds to the visible width; e.g. start 1, width 240, dx −60
    // gives 300 visible, stretched to 240 + 60·0.5 = 270, so 1.125.
    double visible = startFraction * width - dx;
    if (visible <= 0) return 0;
    if (visible > width) visible = width + (visible - width) * kStretchResistance;
    return visible / width;
}

bool settlesOpen(double fraction, double velocityX) {
    // Velocity wins over position: a fast rightward release closes even at 0.9 open.
    if (velocityX <= -kSettleVelocity) return true;
    if (velocityX >= kSettleVelocity) return false;
    return fraction > 0.5;
}

double animationSeconds(double fromFraction, double toFraction, double width, double velocityX) {
    double travel = std::fabs(toFraction - fromFraction);
    if (travel <= 0 || !(width > 0)) return 0;
    // Base time scales with travel, capped at full travel; e.g. 0→1 over 240 px takes 0.25 s, but
    // a −1200 px/s release gives 240/1200 = 0.2 s, and a 1.125→1 snap back (0.03 s) is raised to
    // 0.08.
    double seconds = kFullTravelSeconds * std::min(travel, 1.0);
    double speed = std::fabs(velocityX);
    if (speed >= kSettleVelocity) seconds = std::min(seconds, travel * width / speed);
    return std::max(seconds, kMinimumAnimationSeconds);
}

double easeOutCubic(double t) {
    t = std::clamp(t, 0.0, 1.0);
    double u = 1 - t;
    return 1 - u * u * u;
}

double animatedFraction(double from, double to, double elapsedSeconds, double durationSeconds) {
    // Returning `to` exactly once time is up lets the last frame land on the target without
    // rounding error.
    if (!(durationSeconds > 0) || elapsedSeconds >= durationSeconds) return to;
    return from + (to - from) * easeOutCubic(elapsedSeconds / durationSeconds);
}

double centreOffset(double fraction, double width) { return -std::max(0.0, fraction) * width; }

DrawerTransform parallaxTransform(double factor, double fraction, double width) {
    double p = std::max(0.0, fraction);
    if (p <= 1) {
        if (!(factor > 0)) factor = 1;
        // For p ≤ 1 and a non-negative width, d is always the width; e.g. width 240, factor 2, p
        // 0.5 gives (240 − 120)/2 = 60, and p 1 gives 0. A non-positive factor falls back to 1.
        double d = std::max(width, width * p);
        return {(d - d * p) / factor, 1};
    }
    // Stretch by p about the middle (the left edge moves left by W(p−1)/2),
    // then move left by another W(p−1)/2.
    return {-width * (p - 1), p};
}

GestureMasks rightMenuGestureMasks(bool menuShown) {
    if (menuShown) return {kOpenGestureBezelPanCentre, kCloseGesturePanOrTapCentre};
    // Leaving close empty keeps whatever close mask was in force.
    return {kOpenGestureNone, std::nullopt};
}

void VelocityTracker::add(double timeSeconds, double x) {
    // Old samples drop only while more than two remain, so a slow drag still yields a speed from
    // its last two samples.
    samples_.emplace_back(timeSeconds, x);
    while (samples_.size() > 2 && timeSeconds - samples_.front().first > 0.1) samples_.pop_front();
}

double VelocityTracker::velocity() const {
    if (samples_.size() < 2) return 0;
    double dt = samples_.back().first - samples_.front().first;
    if (!(dt > 0)) return 0;
    // Speed across the window; e.g. (0.00 s, 100) and (0.05 s, 70) give −600 px/s, a leftward
    // opening flick.
    return (samples_.back().second - samples_.front().second) / dt;
}

double VelocityTracker::velocityAt(double nowSeconds) const {
    // A pointer that rested more than 0.1 s before release reports 0, so the drawer settles by
    // position.
    if (samples_.empty() || nowSeconds - samples_.back().first > 0.1) return 0;
    return velocity();
}

}  // namespace velmora::drawer
