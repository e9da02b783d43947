#pragma once
// The arithmetic and the gesture decisions of the side-drawer container,
// without any widget: which pans and taps move the right drawer, how far a
// drag has opened it, where it settles when the finger lifts, how long the
// animation runs and where the centre and the drawer stand at a given open
// fraction. The container widget only feeds these with pointer positions.
//
// Coordinates are in the container's space, x to the right. The open fraction
// p is the visible width of the right drawer over the drawer width: 0 closed,
// 1 fully open, above 1 while pulled beyond its width.
#include <cstddef>
#include <deque>
#include <optional>
#include <utility>

namespace velmora::drawer {

inline constexpr double kRightDrawerWidth = 240;  // maximum width of the right drawer
inline constexpr double kBezelWidth = 20;         // band along the centre's right edge that opens it
inline constexpr double kParallaxFactor = 2;      // the drawer content slides at half the centre's speed
inline constexpr double kPanSlop = 8;             // travel before a pan counts as horizontal or vertical
inline constexpr double kSettleVelocity = 200;    // px/s: a faster release settles by its direction
inline constexpr double kFullTravelSeconds = 0.25;
inline constexpr double kMinimumAnimationSeconds = 0.08;
inline constexpr double kStretchResistance = 0.5;  // share of the drag that moves the drawer past its width

// Gesture masks, as the pages set them: open mask 8 = a pan from the bezel of
// the centre; close mask 36 = a pan (4) or a tap (32) on the centre. Other
// bits are ignored.
inline constexpr unsigned kOpenGestureNone = 0;
inline constexpr unsigned kOpenGestureBezelPanCentre = 8;
inline constexpr unsigned kCloseGestureNone = 0;
inline constexpr unsigned kCloseGesturePanCentre = 4;
inline constexpr unsigned kCloseGestureTapCentre = 32;
inline constexpr unsigned kCloseGesturePanOrTapCentre = kCloseGesturePanCentre | kCloseGestureTapCentre;

// Widgets that carry this style class are navigation bars: pans and taps that
// start on them never open or close the drawer.
inline constexpr const char* kNavigationBarStyleClass = "velmora-navigation-bar";
// Back buttons of navigation bars carry this class: the desktop's back keys
// press the one on screen.
inline constexpr const char* kBackButtonStyleClass = "velmora-back-button";
// A back button that also answers Escape (the side screens' way back to the
// main frame; a page's history back keeps Escape for the page).
inline constexpr const char* kEscapeBackStyleClass = "velmora-escape-back";
// A page's view carries this class and a "page.reload" action, which the
// desktop's reload keys activate on the page on screen.
inline constexpr const char* kPageStyleClass = "velmora-page";
inline constexpr const char* kPageReloadAction = "page.reload";

// Drawer width in a container of the given width: the maximum, never wider
// than the container, never negative.
double drawerWidth(double maximumWidth, double containerWidth);

// Closed drawer: does a pan that starts at x open it? Only with the bezel bit,
// only inside the container and within the bezel band along its right edge,
// never on a navigation bar.
bool opensByPan(unsigned openMask, double startX, double containerWidth, bool onNavigationBar,
                double bezelWidth = kBezelWidth);
// Open drawer: does a pan or a tap that starts at x close it? Only on the part
// of the centre still in view (left of the drawer), never on a navigation bar.
bool closesByPan(unsigned closeMask, double startX, double containerWidth, double visibleDrawerWidth,
                 bool onNavigationBar);
bool closesByTap(unsigned closeMask, double x, double containerWidth, double visibleDrawerWidth,
                 bool onNavigationBar);

enum class PanAxis { Undecided, Horizontal, Vertical };
// A pan becomes horizontal or vertical once it has travelled `slop` points,
// by its larger component.
PanAxis classifyPan(double dx, double dy, double slop = kPanSlop);

// Open fraction after dragging by dx (negative = leftwards, which opens the
// right drawer) from a pan that began at `startFraction`. Past the full width
// the drawer follows at `kStretchResistance`; never below 0.
double fractionForPan(double startFraction, double dx, double width);

// At release: a release faster than kSettleVelocity settles by its direction
// (leftwards opens); a slower one by position (open when more than half shows).
bool settlesOpen(double fraction, double velocityX);

// Animation time from one fraction to another: kFullTravelSeconds for the whole
// width, proportionally less for part of it, quicker when a fast release
// carries it, but not below kMinimumAnimationSeconds (0 when nothing moves).
double animationSeconds(double fromFraction, double toFraction, double width, double velocityX = 0);

double easeOutCubic(double t);  // t clamped to 0…1
// The fraction `elapsed` seconds into an animation from `from` to `to`.
double animatedFraction(double from, double to, double elapsedSeconds, double durationSeconds);

// Horizontal offset of the centre at a fraction: it moves left by the drawer's
// visible width.
double centreOffset(double fraction, double width);

// Where the right drawer's view stands, relative to its rest place at the
// container's right edge: x' = translateX + scaleX · x for x in the drawer.
struct DrawerTransform {
    double translateX = 0;
    double scaleX = 1;
    bool operator==(const DrawerTransform&) const = default;
};
// The parallax visual state: up to fully open the drawer's view is moved right
// by (D − D·p) / factor, D the larger of the width and the visible width; past
// it the view is stretched by p about its middle and moved left by W(p − 1)/2,
// so its right edge stays at the container's edge.
DrawerTransform parallaxTransform(double factor, double fraction, double width);

// Masks the pages set for the right menu switch: shown → open by bezel pan,
// close by pan or tap; hidden → no open gesture, close gestures left as they are.
struct GestureMasks {
    unsigned open = kOpenGestureNone;
    std::optional<unsigned> close;  // nothing: leave unchanged
};
GestureMasks rightMenuGestureMasks(bool menuShown);

// Horizontal speed of a pointer from its recent positions (the last 100 ms).
class VelocityTracker {
public:
    void reset() { samples_.clear(); }
    void add(double timeSeconds, double x);
    double velocity() const;  // px/s; 0 without two samples apart in time
    // The speed at a release at `nowSeconds`: 0 when the pointer rested for
    // more than 100 ms before it.
    double velocityAt(double nowSeconds) const;

private:
    std::deque<std::pair<double, double>> samples_;
};

}  // namespace velmora::drawer
