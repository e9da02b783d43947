/*
 * Checks the drawer's pure geometry functions with fixed numbers for a 390-point container and the
 * default drawer width. The gesture tests use the fully open layout: the centre visible from 0 to
 * 150, the drawer from 150 to 390. The numeric tests then follow one pan through its stages: the
 * drag offset becomes an open fraction, the release velocity from the tracker and the fraction
 * decide where it settles, and the distance decides how long the animation runs. The same fraction
 * also gives the centre's offset and the drawer's parallax transform, which are checked to meet
 * edge to edge.
 */
#include "frame/drawer_geometry.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velmora::drawer;

namespace {
// The same width as the window in the controller test, so the numbers match across both files.
constexpr double kContainer = 390;
// The expectations below treat W as 240; for example, centreOffset(1, W) is −240.
constexpr double W = kRightDrawerWidth;
}  // namespace

TEST(DrawerGeometry, DrawerWidthIsTheMaximumWithinTheContainer) {
    // The result is the maximum capped at the container width and floored at 0, so a negative
    // container gives 0.
    EXPECT_EQ(drawerWidth(240, 390), 240);
    EXPECT_EQ(drawerWidth(240, 200), 200);
    EXPECT_EQ(drawerWidth(240, -5), 0);
}

TEST(DrawerGeometry, OpeningPanStartsOnlyInTheBezelBandOffTheBar) {
    struct Case {
        unsigned mask;
        double x;
        bool onBar;
        bool opens;
        const char* why;
    } cases[] = {
        {kOpenGestureBezelPanCentre, 389, false, true, "right at the edge"},
        {kOpenGestureBezelPanCentre, 370, false, true, "20 points from the edge"},
        {kOpenGestureBezelPanCentre, 369, false, false, "21 points from the edge"},
        {kOpenGestureBezelPanCentre, 100, false, false, "middle of the page"},
        {kOpenGestureBezelPanCentre, 385, true, false, "on the navigation bar"},
        {kOpenGestureNone, 385, false, false, "open gesture switched off"},
        {kCloseGesturePanOrTapCentre, 385, false, false, "close bits do not open"},
        {kOpenGestureBezelPanCentre | 1u, 385, false, true, "unknown bits are ignored"},
        {kOpenGestureBezelPanCentre, 391, false, false, "outside the container"},
    };
    // The bezel band is 20 points wide: 389 and 370 open, 369 does not. x 391 lies beyond the
    // container. An extra low bit beside the open bit changes nothing. Close bits alone never
    // open.
    for (const auto& c : cases) {
        EXPECT_EQ(opensByPan(c.mask, c.x, kContainer, c.onBar), c.opens) << c.why;
    }
}

TEST(DrawerGeometry, ClosingPanAndTapNeedTheirBitAndTheVisibleCentre) {
    // Fully open: the centre shows from 0 to 150, the drawer from 150 to 390.
    struct Case {
        unsigned mask;
        double x;
        bool onBar;
        bool pan, tap;
        const char* why;
    } cases[] = {
        {kCloseGesturePanOrTapCentre, 60, false, true, true, "on the centre's content"},
        {kCloseGesturePanOrTapCentre, 149, false, true, true, "at the centre's edge"},
        {kCloseGesturePanOrTapCentre, 150, false, false, false, "on the drawer"},
        {kCloseGesturePanOrTapCentre, 60, true, false, false, "on the navigation bar"},
        {kCloseGesturePanCentre, 60, false, true, false, "pan only"},
        {kCloseGestureTapCentre, 60, false, false, true, "tap only"},
        {kCloseGestureNone, 60, false, false, false, "close gestures off"},
    };
    // The visible centre ends at container − drawer width = 390 − 240 = 150. 149 is inside it, 150
    // is not. The pan and tap bits are checked independently, and the bar refuses both.
    for (const auto& c : cases) {
        EXPECT_EQ(closesByPan(c.mask, c.x, kContainer, W, c.onBar), c.pan) << c.why;
        EXPECT_EQ(closesByTap(c.mask, c.x, kContainer, W, c.onBar), c.tap) << c.why;
    }
    // Half open: the centre reaches to 270.
    EXPECT_TRUE(closesByTap(kCloseGesturePanOrTapCentre, 260, kContainer, W / 2, false));
    EXPECT_FALSE(closesByTap(kCloseGesturePanOrTapCentre, 280, kContainer, W / 2, false));
}

TEST(DrawerGeometry, PanIsClassifiedByItsLargerComponentAfterTheSlop) {
    struct Case {
        double dx, dy;
        PanAxis axis;
    } cases[] = {
        {0, 0, PanAxis::Undecided},   {-7, 3, PanAxis::Undecided}, {-8, 3, PanAxis::Horizontal},
        {12, -11, PanAxis::Horizontal}, {3, 9, PanAxis::Vertical}, {-10, -30, PanAxis::Vertical},
    };
    // The slop lies between (−7, 3), still Undecided, and (−8, 3), already Horizontal. Past it the
    // larger component wins: (12, −11) is Horizontal and (3, 9) is Vertical.
    for (const auto& c : cases) EXPECT_EQ(classifyPan(c.dx, c.dy), c.axis) << c.dx << "," << c.dy;
}

TEST(DrawerGeometry, DragOffsetGivesTheOpenFraction) {
    struct Case {
        double start, dx, fraction;
    } cases[] = {
        {0, -120, 0.5},
        {0, -240, 1},
        {0, 50, 0},                          // rightwards from closed stays closed
        {0, -340, (240 + 50) / 240.0},       // 100 past the width moves it 50
        {1, 120, 0.5},                       // closing pan from open
        {1, 400, 0},
        {1, -40, (240 + 20) / 240.0},        // pulled further open, with resistance
        {0.5, -60, 0.75},
    };
    for (const auto& c : cases) {
        // Dragging left opens by dx / W from the start fraction, floored at 0. Past 1 only half of
        // the excess counts. From 0 at −340: 240 + 100 / 2 = 290, giving 290 / 240. From 1 at −40:
        // 1 + 20 / 240. From 0.5 at −60: 0.5 + 60 / 240 = 0.75.
        EXPECT_NEAR(fractionForPan(c.start, c.dx, W), c.fraction, 1e-9) << c.start << " " << c.dx;
    }
    EXPECT_EQ(fractionForPan(0, -100, 0), 0) << "no width, no drawer";
}

TEST(DrawerGeometry, ReleaseSettlesByVelocityThenPosition) {
    struct Case {
        double fraction, velocity;
        bool open;
    } cases[] = {
        {0.6, 0, true},    {0.5, 0, false},  {0.4, 0, false},
        {0.1, -250, true},   // fast leftward flick opens even near closed
        {0.9, 250, false},   // fast rightward flick closes even near open
        {0.1, -199, false},  // below the threshold: position decides
        {0.9, 199, true},
        {1.2, 0, true},
    };
    for (const auto& c : cases) {
        // A speed of 250 px/s overrides position and 199 px/s does not, so the threshold lies
        // between them. By position, exactly 0.5 closes and anything above opens, including a
        // stretched 1.2.
        EXPECT_EQ(settlesOpen(c.fraction, c.velocity), c.open) << c.fraction << " " << c.velocity;
    }
}

TEST(DrawerGeometry, AnimationTimeFollowsTheDistanceAndAFastRelease) {
    // A full swing takes 0.25 s, and shorter distances scale with it: 0.5 to 1 takes 0.125 s.
    EXPECT_DOUBLE_EQ(animationSeconds(0, 1, W), 0.25);
    EXPECT_DOUBLE_EQ(animationSeconds(1, 0, W), 0.25);
    EXPECT_DOUBLE_EQ(animationSeconds(0.5, 1, W), 0.125);
    EXPECT_DOUBLE_EQ(animationSeconds(1, 1, W), 0) << "nothing to move";
    // 120 points at 1200 px/s: 0.1 s, quicker than the 0.125 s of a slow release.
    EXPECT_NEAR(animationSeconds(0.5, 1, W, -1200), 0.1, 1e-9);
    // Very fast: not below the minimum.
    EXPECT_DOUBLE_EQ(animationSeconds(0.5, 1, W, -10000), kMinimumAnimationSeconds);
    EXPECT_DOUBLE_EQ(animationSeconds(0.98, 1, W), kMinimumAnimationSeconds);
}

TEST(DrawerGeometry, AnimatedFractionRunsFromStartToTargetWithoutOvershoot) {
    // The result is clamped at the target once the elapsed time reaches the duration. A zero
    // duration gives the target at once.
    EXPECT_DOUBLE_EQ(animatedFraction(0, 1, 0, 0.25), 0);
    EXPECT_DOUBLE_EQ(animatedFraction(0, 1, 0.25, 0.25), 1);
    EXPECT_DOUBLE_EQ(animatedFraction(0, 1, 9, 0.25), 1);
    EXPECT_DOUBLE_EQ(animatedFraction(1, 0, 0.1, 0), 0) << "no duration: at the target";
    double last = 0;
    // Samples every 0.01 s over the whole 0.25 s must rise strictly and never pass 1.
    for (int i = 1; i <= 25; ++i) {
        double f = animatedFraction(0, 1, i * 0.01, 0.25);
        EXPECT_GT(f, last);
        EXPECT_LE(f, 1);
        last = f;
    }
    EXPECT_GT(animatedFraction(0, 1, 0.125, 0.25), 0.5) << "eases out: more than half way at half time";
}

TEST(DrawerGeometry, ParallaxMovesTheDrawerAtHalfSpeedThenStretchesIt) {
    struct Case {
        double p;
        DrawerTransform t;
    } cases[] = {
        {0, {120, 1}}, {0.5, {60, 1}}, {1, {0, 1}}, {1.5, {-120, 1.5}}, {1.25, {-60, 1.25}},
    };
    // Up to full open the drawer stands (1 − p) × W / 2 right of its rest place: 120 at 0 and 60
    // at 0.5. Past 1 it scales by p and moves left by (p − 1) × W: at 1.5 the scale is 1.5 and the
    // shift is −120.
    for (const auto& c : cases) {
        auto t = parallaxTransform(kParallaxFactor, c.p, W);
        EXPECT_NEAR(t.translateX, c.t.translateX, 1e-9) << c.p;
        EXPECT_NEAR(t.scaleX, c.t.scaleX, 1e-9) << c.p;
    }
    // Pulled past its width, the stretched drawer fills exactly the gap the
    // centre leaves: its left edge meets the centre's right edge and its right
    // edge stays at the container's edge.
    for (double p : {1.0, 1.1, 1.3, 1.8}) {
        auto t = parallaxTransform(kParallaxFactor, p, W);
        const double rest = kContainer - W;
        // Past full open, 150 − (p − 1) × 240 = 390 − 240p, which is exactly the centre's right
        // edge. Adding the scaled width 240p brings the drawer's right edge back to 390.
        EXPECT_NEAR(rest + t.translateX, kContainer + centreOffset(p, W), 1e-9) << p;
        EXPECT_NEAR(rest + t.translateX + t.scaleX * W, kContainer, 1e-9) << p;
    }
    // Before that its content lags behind the centre's edge, hidden under it.
    auto half = parallaxTransform(kParallaxFactor, 0.5, W);
    // At half open the centre's edge is at 270, while the drawer's content reaches 150 + 60 + 240
    // = 450.
    EXPECT_LT(kContainer + centreOffset(0.5, W), kContainer - W + half.translateX + W);
}

TEST(DrawerGeometry, CentreMovesLeftByTheVisibleDrawer) {
    // The offset is −p × W, and a negative fraction is floored to 0.
    EXPECT_EQ(centreOffset(0, W), 0);
    EXPECT_EQ(centreOffset(1, W), -240);
    EXPECT_EQ(centreOffset(0.25, W), -60);
    EXPECT_EQ(centreOffset(-1, W), 0);
}

TEST(DrawerGeometry, RightMenuSwitchSetsTheMasks) {
    auto shown = rightMenuGestureMasks(true);
    EXPECT_EQ(shown.open, 8u);
    EXPECT_EQ(shown.close, 36u);
    auto hidden = rightMenuGestureMasks(false);
    EXPECT_EQ(hidden.open, 0u);
    // With the menu switched off, close is nullopt, so the existing close mask is kept.
    EXPECT_FALSE(hidden.close.has_value()) << "closing gestures are left as they were";
}

TEST(DrawerGeometry, VelocityComesFromTheLastTenthOfASecond) {
    VelocityTracker v;
    EXPECT_EQ(v.velocity(), 0);
    v.add(1.00, 0);
    EXPECT_EQ(v.velocity(), 0) << "one sample";
    v.add(1.05, -20);
    v.add(1.10, -40);
    // Only samples within 0.1 s of the latest count. From 1.00 to 1.10 the finger moved −40
    // points, and −40 / 0.1 = −400.
    EXPECT_NEAR(v.velocity(), -400, 1e-6);
    // A slow start long ago does not dilute a fast finish.
    VelocityTracker w;
    w.add(0.0, 0);
    w.add(0.5, -5);
    w.add(0.55, -55);
    w.add(0.6, -105);
    // The window 0.5 to 0.6 holds −105 − (−5) = −100 points in 0.1 s, giving −1000. Including the
    // sample at 0.0 would give −175. At 0.9 no sample lies in the window, so the velocity is 0.
    EXPECT_NEAR(w.velocityAt(0.6), -1000, 1e-6);
    // A finger that rested before lifting releases with no speed.
    EXPECT_EQ(w.velocityAt(0.9), 0);
}
