#pragma once
// The popup presenter's decisions, without any widget: the four slide
// animations by their type numbers, which close animation and which swipe
// direction a page's animation code selects, where a popup stands during a
// slide, and when a pointer path counts as a swipe.
//
// A popup always covers the whole window: its frame is the window's frame,
// moved by an offset counted in window widths and heights while it slides.
#include <optional>
#include <string_view>

namespace velmora::popup {

// The presenter's animation types. Each names the way the popup moves: shown
// with a type, the popup comes in from the edge opposite its movement; closed
// with it, the popup leaves across the edge it moves towards.
enum class PopupAnimation {
    SlideUp = 1,     // in from the bottom / out at the top
    SlideDown = 4,   // in from the top / out at the bottom
    SlideRight = 6,  // in from the left / out to the right
    SlideLeft = 7,   // in from the right / out to the left
};

// The animation of a type number; nothing for numbers the presenter has no
// animation for.
std::optional<PopupAnimation> animationForType(int type);
int typeNumber(PopupAnimation animation);
// The way back: the exit that leaves across the edge `entrance` came in by
// (in from the bottom → out at the bottom).
PopupAnimation reverseOf(PopupAnimation entrance);

// A page's close code (the integer value of the text): 0 slides the popup
// out to the right, 2 to the bottom, 3 to the top, any other value (1, 5,
// "", "abc" …) to the left.
PopupAnimation closeAnimationForCode(std::string_view closeCode);

// Directions of a swipe, on screen (y grows downwards).
enum class SwipeDirection { Right, Left, Up, Down };
// The swipe that closes a popup page, from the second text of the page
// animation pair (integer value): 1 left, 2 down, 3 up, any other right.
SwipeDirection swipeDirectionForCode(std::string_view animationCode);

// ---- where the popup stands --------------------------------------------------

// Offset of the popup from its rest place, in window widths (dx) and window
// heights (dy); {0, 0} is at rest, covering the window.
struct UnitOffset {
    double dx = 0;
    double dy = 0;
    bool operator==(const UnitOffset&) const = default;
};

// Where a popup shown with `animation` starts (just outside the window).
UnitOffset entryOffset(PopupAnimation animation);
// Where a popup closed with `animation` ends (just outside the window).
UnitOffset exitOffset(PopupAnimation animation);

// A rectangle relative to the window's top left corner.
struct Frame {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Frame&) const = default;
};
// The popup's frame in a window of the given size: the window's own size,
// moved by the offset.
Frame popupFrame(UnitOffset offset, double windowWidth, double windowHeight);

// Length of a whole slide.
inline constexpr double kSlideSeconds = 0.3;

enum class SlidePhase { Showing, Closing };
// The share of the way done `elapsed` seconds into a slide of `duration`:
// showing decelerates into place, closing accelerates away. 0 before the
// start, 1 from the end on; 1 at once for a slide without duration.
double slideProgress(SlidePhase phase, double elapsedSeconds, double durationSeconds);
// The offset a share `progress` (0…1) of the way from `from` to `to`.
UnitOffset offsetAt(UnitOffset from, UnitOffset to, double progress);

// ---- swipes --------------------------------------------------------------------

// A swipe is a quick, straight stroke: it must travel kSwipeMinimumDistance
// along its direction, at no less than kSwipeMinimumSpeed on average, and
// never stray across it by more than kSwipeMaximumSlant of its travel.
inline constexpr double kSwipeMinimumDistance = 50;  // px
inline constexpr double kSwipeMinimumSpeed = 250;    // px/s, averaged from the touch down
inline constexpr double kSwipeMaximumSlant = 0.5;    // across / along: about 27 degrees
inline constexpr double kSwipeSlop = 10;             // px of travel before the path is judged

enum class SwipeVerdict { Possible, Recognized, Failed };

// Judges a stroke by its travel (dx, dy) from the touch down, `seconds`
// after it. Recognized and Failed are final for the stroke.
SwipeVerdict judgeSwipe(SwipeDirection direction, double dx, double dy, double seconds);

// Follows one stroke after another: a stroke is judged at every move and at
// its release; once recognised or failed it stays so until the next begin.
class SwipeTracker {
public:
    explicit SwipeTracker(SwipeDirection direction) : direction_(direction) {}

    SwipeDirection direction() const { return direction_; }
    void begin(double seconds);
    // The verdict after this move. Moves without a begin are ignored (Failed).
    SwipeVerdict update(double dx, double dy, double seconds);
    // A release: a stroke still possible then is judged a last time, and
    // fails when it is not a swipe.
    SwipeVerdict end(double dx, double dy, double seconds);
    void cancel();
    SwipeVerdict verdict() const { return verdict_; }
    bool isTracking() const { return tracking_; }

private:
    SwipeDirection direction_;
    bool tracking_ = false;
    double startSeconds_ = 0;
    SwipeVerdict verdict_ = SwipeVerdict::Failed;
};

}  // namespace velmora::popup
