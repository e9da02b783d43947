/*
 * Pure helpers behind the popup presenter, with no GTK: they map numeric and text codes to slide
 * animations and swipe directions, give the unit offsets a popup enters from and leaves to, place
 * the popup's frame in a window, ease slide progress and interpolate offsets. judgeSwipe rates one
 * stroke's travel and time against direction, slop, slant, distance and speed limits. SwipeTracker
 * keeps one stroke's verdict: begin resets it to Possible, updates re-judge only while it is
 * Possible, and end or cancel turn a leftover Possible into Failed.
 */
#include "components/popup_presenter_model.h"

#include "platform/text_values.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora::popup {

// Only 1, 4, 6 and 7 map to an animation; any other number gives no value.
std::optional<PopupAnimation> animationForType(int type) {
    switch (type) {
    case 1: return PopupAnimation::SlideUp;
    case 4: return PopupAnimation::SlideDown;
    case 6: return PopupAnimation::SlideRight;
    case 7: return PopupAnimation::SlideLeft;
    default: return std::nullopt;
    }
}

int typeNumber(PopupAnimation animation) { return static_cast<int>(animation); }

// Each slide's opposite; the final return covers a value outside the enum.
PopupAnimation reverseOf(PopupAnimation entrance) {
    switch (entrance) {
    case PopupAnimation::SlideUp: return PopupAnimation::SlideDown;
    case PopupAnimation::SlideDown: return PopupAnimation::SlideUp;
    case PopupAnimation::SlideRight: return PopupAnimation::SlideLeft;
    case PopupAnimation::SlideLeft: return PopupAnimation::SlideRight;
    }
    return PopupAnimation::SlideDown;
}

// Reads the code through textIntValue; any value other than 0, 2 or 3 gives SlideLeft.
PopupAnimation closeAnimationForCode(std::string_view closeCode) {
    switch (textIntValue(closeCode)) {
    case 0: return PopupAnimation::SlideRight;
    case 2: return PopupAnimation::SlideDown;
    case 3: return PopupAnimation::SlideUp;
    default: return PopupAnimation::SlideLeft;
    }
}

// Any value other than 1, 2 or 3 gives Right.
SwipeDirection swipeDirectionForCode(std::string_view animationCode) {
    switch (textIntValue(animationCode)) {
    case 1: return SwipeDirection::Left;
    case 2: return SwipeDirection::Down;
    case 3: return SwipeDirection::Up;
    default: return SwipeDirection::Right;
    }
}

// Units of the window size: SlideUp starts at {0, 1}, one full height below, and moves up to rest.
UnitOffset entryOffset(PopupAnimation animation) {
    switch (animation) {
    case PopupAnimation::SlideUp: return {0, 1};
    case PopupAnimation::SlideDown: return {0, -1};
    case PopupAnimation::SlideRight: return {-1, 0};
    case PopupAnimation::SlideLeft: return {1, 0};
    }
    return {};
}

UnitOffset exitOffset(PopupAnimation animation) {
    const UnitOffset entry = entryOffset(animation);
    // The mirror of the entry offset: SlideDown enters from {0, -1} and so exits to {0, 1}.
    return {-entry.dx, -entry.dy};
}

Frame popupFrame(UnitOffset offset, double windowWidth, double windowHeight) {
    // Negative sizes are treated as zero.
    const double w = std::max(0.0, windowWidth);
    const double h = std::max(0.0, windowHeight);
    return {offset.dx * w, offset.dy * h, w, h};
}

// Showing eases out and Closing eases in: duration 0.3 and elapsed 0.15 give t = 0.5, progress
// 0.875 when showing and 0.125 when closing. No duration, or elapsed at or past it, gives 1.
double slideProgress(SlidePhase phase, double elapsedSeconds, double durationSeconds) {
    if (!(durationSeconds > 0) || elapsedSeconds >= durationSeconds) return 1;
    if (!(elapsedSeconds > 0)) return 0;
    const double t = elapsedSeconds / durationSeconds;
    if (phase == SlidePhase::Showing) {
        const double u = 1 - t;
        return 1 - u * u * u;  // ease out
    }
    return t * t * t;  // ease in
}

UnitOffset offsetAt(UnitOffset from, UnitOffset to, double progress) {
    const double p = std::clamp(progress, 0.0, 1.0);
    if (p >= 1) return to;
    return {from.dx + (to.dx - from.dx) * p, from.dy + (to.dy - from.dy) * p};
}

// Travel is split into a part along the direction and a part across it. Inside the slop it stays
// Possible; backwards travel or too steep a slant fails; short of the minimum distance it stays
// Possible; beyond it, speed decides, with no elapsed time counting as infinite speed.
SwipeVerdict judgeSwipe(SwipeDirection direction, double dx, double dy, double seconds) {
    if (!std::isfinite(dx) || !std::isfinite(dy)) return SwipeVerdict::Failed;
    double along = 0, across = 0;
    switch (direction) {
    case SwipeDirection::Right: along = dx, across = dy; break;
    case SwipeDirection::Left: along = -dx, across = dy; break;
    case SwipeDirection::Down: along = dy, across = dx; break;
    case SwipeDirection::Up: along = -dy, across = dx; break;
    }
    across = std::fabs(across);
    if (std::max(std::fabs(along), across) < kSwipeSlop) return SwipeVerdict::Possible;
    if (along <= 0 || across > along * kSwipeMaximumSlant) return SwipeVerdict::Failed;
    if (along < kSwipeMinimumDistance) return SwipeVerdict::Possible;
    const double speed = seconds > 0 ? along / seconds : std::numeric_limits<double>::infinity();
    return speed >= kSwipeMinimumSpeed ? SwipeVerdict::Recognized : SwipeVerdict::Failed;
}

void SwipeTracker::begin(double seconds) {
    tracking_ = true;
    startSeconds_ = seconds;
    verdict_ = SwipeVerdict::Possible;
}

SwipeVerdict SwipeTracker::update(double dx, double dy, double seconds) {
    if (!tracking_) return verdict_;
    // Time is measured from begin; a decided verdict is kept for the rest of the stroke.
    if (verdict_ == SwipeVerdict::Possible) verdict_ = judgeSwipe(direction_, dx, dy, seconds - startSeconds_);
    return verdict_;
}

SwipeVerdict SwipeTracker::end(double dx, double dy, double seconds) {
    if (!tracking_) return verdict_;
    update(dx, dy, seconds);
    tracking_ = false;
    // A stroke that ends undecided is not a swipe.
    if (verdict_ == SwipeVerdict::Possible) verdict_ = SwipeVerdict::Failed;
    return verdict_;
}

void SwipeTracker::cancel() {
    tracking_ = false;
    if (verdict_ == SwipeVerdict::Possible) verdict_ = SwipeVerdict::Failed;
}

}  // namespace velmora::popup
