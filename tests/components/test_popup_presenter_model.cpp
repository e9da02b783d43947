// The popup presenter's tables, slide arithmetic and swipe decisions.
#include "components/popup_presenter_model.h"
#include "pages/navigation_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velmora;
using namespace velmora::popup;

TEST(PopupAnimationTypes, OnlyTheFourTypeNumbersHaveAnAnimation) {
    EXPECT_EQ(animationForType(1), PopupAnimation::SlideUp);
    EXPECT_EQ(animationForType(4), PopupAnimation::SlideDown);
    EXPECT_EQ(animationForType(6), PopupAnimation::SlideRight);
    EXPECT_EQ(animationForType(7), PopupAnimation::SlideLeft);
    for (int other : {0, 2, 3, 5, 8, -1, 100}) EXPECT_FALSE(animationForType(other)) << other;
    for (int type : {1, 4, 6, 7}) EXPECT_EQ(typeNumber(*animationForType(type)), type);
}

TEST(PopupAnimationTypes, EntranceComesFromTheEdgeOppositeTheMovementAndExitLeavesAcrossIt) {
    struct Case {
        int type;
        UnitOffset entry;  // where a popup shown with the type starts
        UnitOffset exit;   // where a popup closed with it ends
        int reverseType;
    };
    const std::vector<Case> cases = {
        {1, {0, 1}, {0, -1}, 4},   // in from the bottom, out at the top
        {4, {0, -1}, {0, 1}, 1},   // in from the top, out at the bottom
        {6, {-1, 0}, {1, 0}, 7},   // in from the left, out to the right
        {7, {1, 0}, {-1, 0}, 6},   // in from the right, out to the left
    };
    for (const auto& c : cases) {
        const auto animation = *animationForType(c.type);
        EXPECT_EQ(entryOffset(animation), c.entry) << c.type;
        EXPECT_EQ(exitOffset(animation), c.exit) << c.type;
        EXPECT_EQ(typeNumber(reverseOf(animation)), c.reverseType) << c.type;
    }
}

TEST(PopupAnimationTypes, NewWindowPopupModesEnterFromTheTopAndFromTheBottom) {
    // Mode 2 shows the popup with type 4, mode 3 with type 1.
    auto top = newWindowModeFor("2");
    ASSERT_TRUE(top);
    auto fromTop = animationForType(popupAnimationType(*top));
    ASSERT_TRUE(fromTop);
    EXPECT_EQ(entryOffset(*fromTop), (UnitOffset{0, -1}));

    auto bottom = newWindowModeFor("3");
    ASSERT_TRUE(bottom);
    auto fromBottom = animationForType(popupAnimationType(*bottom));
    ASSERT_TRUE(fromBottom);
    EXPECT_EQ(entryOffset(*fromBottom), (UnitOffset{0, 1}));
}

TEST(PopupCodes, CloseCodeChoosesTheSlideOut) {
    struct Case {
        const char* code;
        int type;
        UnitOffset exit;
    };
    const std::vector<Case> cases = {
        {"0", 6, {1, 0}},     // to the right
        {"2", 4, {0, 1}},     // to the bottom
        {"3", 1, {0, -1}},    // to the top
        {"1", 7, {-1, 0}},    // any other: to the left
        {"5", 7, {-1, 0}},
        {"-2", 7, {-1, 0}},
        {"", 6, {1, 0}},      // no number reads as 0
        {"abc", 6, {1, 0}},
        {" 2", 4, {0, 1}},    // the number at the start of the text
        {"3x", 1, {0, -1}},
        {"2.9", 4, {0, 1}},   // the integer value
    };
    for (const auto& c : cases) {
        const auto animation = closeAnimationForCode(c.code);
        EXPECT_EQ(typeNumber(animation), c.type) << '"' << c.code << '"';
        EXPECT_EQ(exitOffset(animation), c.exit) << '"' << c.code << '"';
    }
}

TEST(PopupCodes, SecondAnimationTextChoosesTheSwipeDirection) {
    struct Case {
        const char* code;
        SwipeDirection direction;
    };
    const std::vector<Case> cases = {
        {"1", SwipeDirection::Left}, {"2", SwipeDirection::Down}, {"3", SwipeDirection::Up},
        {"0", SwipeDirection::Right}, {"4", SwipeDirection::Right}, {"", SwipeDirection::Right},
        {"x", SwipeDirection::Right}, {"2abc", SwipeDirection::Down},
    };
    for (const auto& c : cases) EXPECT_EQ(swipeDirectionForCode(c.code), c.direction) << '"' << c.code << '"';
}

TEST(PopupCodes, SwipeAndSlideOutAgreeForTheCodesOneToThree) {
    // The start-up value "1": a leftward swipe slides the popup out to the
    // left; "2": downward and out at the bottom; "3": upward and out at the top.
    EXPECT_EQ(swipeDirectionForCode("1"), SwipeDirection::Left);
    EXPECT_EQ(exitOffset(closeAnimationForCode("1")), (UnitOffset{-1, 0}));
    EXPECT_EQ(swipeDirectionForCode("2"), SwipeDirection::Down);
    EXPECT_EQ(exitOffset(closeAnimationForCode("2")), (UnitOffset{0, 1}));
    EXPECT_EQ(swipeDirectionForCode("3"), SwipeDirection::Up);
    EXPECT_EQ(exitOffset(closeAnimationForCode("3")), (UnitOffset{0, -1}));
    // "0" swipes right and slides out to the right; other values swipe right
    // but slide out to the left, as the two tables have it.
    EXPECT_EQ(swipeDirectionForCode("0"), SwipeDirection::Right);
    EXPECT_EQ(exitOffset(closeAnimationForCode("0")), (UnitOffset{1, 0}));
    EXPECT_EQ(swipeDirectionForCode("5"), SwipeDirection::Right);
    EXPECT_EQ(exitOffset(closeAnimationForCode("5")), (UnitOffset{-1, 0}));
}

TEST(PopupFrame, CoversTheWindowMovedByWholeWindowSizes) {
    EXPECT_EQ(popupFrame({0, 0}, 390, 844), (Frame{0, 0, 390, 844}));
    EXPECT_EQ(popupFrame(entryOffset(PopupAnimation::SlideDown), 390, 844), (Frame{0, -844, 390, 844}));
    EXPECT_EQ(popupFrame(entryOffset(PopupAnimation::SlideUp), 390, 844), (Frame{0, 844, 390, 844}));
    EXPECT_EQ(popupFrame(exitOffset(PopupAnimation::SlideRight), 390, 844), (Frame{390, 0, 390, 844}));
    EXPECT_EQ(popupFrame(exitOffset(PopupAnimation::SlideLeft), 390, 844), (Frame{-390, 0, 390, 844}));
    EXPECT_EQ(popupFrame({0.25, -0.5}, 400, 800), (Frame{100, -400, 400, 800}));
    // A window that has no size yet gives an empty frame, never a negative one.
    EXPECT_EQ(popupFrame({1, 0}, -5, 0), (Frame{0, 0, 0, 0}));
}

TEST(PopupSlide, ProgressRunsFromZeroToOneShowingDeceleratingAndClosingAccelerating) {
    for (auto phase : {SlidePhase::Showing, SlidePhase::Closing}) {
        EXPECT_EQ(slideProgress(phase, -1, 0.3), 0);
        EXPECT_EQ(slideProgress(phase, 0, 0.3), 0);
        EXPECT_EQ(slideProgress(phase, 0.3, 0.3), 1);
        EXPECT_EQ(slideProgress(phase, 5, 0.3), 1);
        EXPECT_EQ(slideProgress(phase, 0, 0), 1) << "no duration: done at once";
        double last = 0;
        for (double t = 0.01; t < 0.3; t += 0.01) {
            const double p = slideProgress(phase, t, 0.3);
            EXPECT_GT(p, last);
            EXPECT_LT(p, 1);
            last = p;
        }
    }
    EXPECT_GT(slideProgress(SlidePhase::Showing, 0.15, 0.3), 0.5) << "the entrance slows into place";
    EXPECT_LT(slideProgress(SlidePhase::Closing, 0.15, 0.3), 0.5) << "the exit speeds away";
}

TEST(PopupSlide, OffsetFollowsTheProgressFromStartToEnd) {
    const UnitOffset from = entryOffset(PopupAnimation::SlideDown);  // {0, -1}
    EXPECT_EQ(offsetAt(from, {}, 0), from);
    EXPECT_EQ(offsetAt(from, {}, 0.25), (UnitOffset{0, -0.75}));
    EXPECT_EQ(offsetAt(from, {}, 1), (UnitOffset{}));
    EXPECT_EQ(offsetAt(from, {}, 2), (UnitOffset{})) << "clamped";
    EXPECT_EQ(offsetAt(from, {}, -1), from) << "clamped";
    // An exit from where an interrupted entrance stood.
    EXPECT_EQ(offsetAt({0, -0.4}, exitOffset(PopupAnimation::SlideUp), 0.5), (UnitOffset{0, -0.7}));
    // Frame of that offset in a 390 × 844 window.
    EXPECT_EQ(popupFrame(offsetAt(from, {}, 0.5), 390, 844), (Frame{0, -422, 390, 844}));
}

TEST(PopupSwipe, DecisionTable) {
    struct Case {
        SwipeDirection direction;
        double dx, dy, seconds;
        SwipeVerdict verdict;
        const char* why;
    };
    using D = SwipeDirection;
    using V = SwipeVerdict;
    const std::vector<Case> cases = {
        {D::Left, -80, 5, 0.1, V::Recognized, "quick straight stroke to the left"},
        {D::Right, 80, -5, 0.1, V::Recognized, "to the right"},
        {D::Down, 3, 120, 0.15, V::Recognized, "down"},
        {D::Up, -3, -120, 0.15, V::Recognized, "up"},
        {D::Left, -50, 0, 0.2, V::Recognized, "exactly the distance at exactly the speed"},
        {D::Left, -80, 5, 0, V::Recognized, "a stroke within one event time"},
        {D::Left, 80, 5, 0.1, V::Failed, "the wrong way"},
        {D::Down, 3, -120, 0.15, V::Failed, "up is not down"},
        {D::Left, -5, 3, 0.05, V::Possible, "not yet judged within the slop"},
        {D::Left, -40, 5, 0.05, V::Possible, "not far enough yet"},
        {D::Left, -80, 45, 0.1, V::Failed, "too slanted"},
        {D::Left, -80, 40, 0.1, V::Recognized, "slant at the limit"},
        {D::Left, -3, 30, 0.1, V::Failed, "a vertical stroke is no leftward swipe"},
        {D::Left, -60, 0, 0.5, V::Failed, "too slow: a drag, not a swipe"},
        {D::Down, 0, 0, 0.1, V::Possible, "no travel"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(judgeSwipe(c.direction, c.dx, c.dy, c.seconds), c.verdict) << c.why;
}

TEST(PopupSwipe, TrackerJudgesEachStrokeOnceAndStartsAfreshOnBegin) {
    SwipeTracker tracker(SwipeDirection::Left);
    EXPECT_EQ(tracker.update(-80, 0, 1.0), SwipeVerdict::Failed) << "moves without a begin count for nothing";

    tracker.begin(10.0);
    EXPECT_EQ(tracker.update(-4, 1, 10.01), SwipeVerdict::Possible);
    EXPECT_EQ(tracker.update(-30, 2, 10.05), SwipeVerdict::Possible);
    EXPECT_EQ(tracker.update(-70, 4, 10.1), SwipeVerdict::Recognized);
    EXPECT_EQ(tracker.update(-70, 90, 10.2), SwipeVerdict::Recognized) << "final for the stroke";
    EXPECT_EQ(tracker.end(-70, 90, 10.2), SwipeVerdict::Recognized);
    EXPECT_FALSE(tracker.isTracking());

    // A stroke that strays sideways first fails for good, even if it then
    // turns into a leftward swipe.
    tracker.begin(20.0);
    EXPECT_EQ(tracker.update(-5, 20, 20.02), SwipeVerdict::Failed);
    EXPECT_EQ(tracker.update(-200, 20, 20.1), SwipeVerdict::Failed);

    // A stroke still possible at its release is judged with its final travel.
    tracker.begin(30.0);
    EXPECT_EQ(tracker.update(-20, 0, 30.03), SwipeVerdict::Possible);
    EXPECT_EQ(tracker.end(-90, 0, 30.08), SwipeVerdict::Recognized);
    tracker.begin(40.0);
    EXPECT_EQ(tracker.update(-20, 0, 40.03), SwipeVerdict::Possible);
    EXPECT_EQ(tracker.end(-30, 0, 40.05), SwipeVerdict::Failed) << "released short of the distance";

    // A cancelled stroke fails.
    tracker.begin(50.0);
    tracker.update(-20, 0, 50.03);
    tracker.cancel();
    EXPECT_EQ(tracker.verdict(), SwipeVerdict::Failed);
}
