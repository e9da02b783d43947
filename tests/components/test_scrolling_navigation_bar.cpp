// The scrolling navigation bar's rule, fed with scroll offsets: it takes the
// bar away when the page scrolls down past the bar's height, gives it back
// when the page scrolls up as far or reaches the top, and never moves a bar
// that someone else hid.
#include "components/scrolling_navigation_bar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velmora;

namespace {

struct Bar {
    bool hidden = false;
    std::vector<std::string> calls;  // "hide", "show", "show now" (not animated)
    ScrollingNavigationBar follower{[this](bool hide, bool animated) {
                                        hidden = hide;
                                        calls.push_back(hide ? "hide" : (animated ? "show" : "show now"));
                                    },
                                    [this] { return hidden; }};
};

}  // namespace

TEST(ScrollingNavigationBar, FollowsTheDirectionOfTheScroll) {
    struct Step {
        float offset;
        bool hidden;  // afterwards
    };
    const std::vector<Step> steps = {
        {30, false},   // not yet the bar's height
        {44, false},   // exactly the bar's height: stays
        {45, true},    // beyond it: goes
        {300, true},
        {270, true},   // up, but less than the bar's height
        {256, true},   // 44 up: not beyond
        {255, false},  // beyond: back
        {280, false},  // down again, not far enough from where it turned
        {301, true},   // 46 below the turn
        {-10, false},  // the top (bouncing past it too)
    };
    Bar bar;
    bar.follower.followScrollView(0);
    for (const Step& step : steps) {
        bar.follower.scrollViewDidScroll(step.offset);
        EXPECT_EQ(bar.hidden, step.hidden) << "at " << step.offset;
    }
    EXPECT_EQ(bar.calls, (std::vector<std::string>{"hide", "show", "hide", "show"}));
}

TEST(ScrollingNavigationBar, MovesOnlyWhileFollowingAndOnlyABarItTookAway) {
    Bar bar;
    bar.follower.scrollViewDidScroll(500);
    EXPECT_TRUE(bar.calls.empty()) << "not following yet";

    // Following from the middle of the page: distances count from there.
    bar.follower.followScrollView(500);
    bar.follower.scrollViewDidScroll(540);
    EXPECT_FALSE(bar.hidden);
    bar.follower.scrollViewDidScroll(600);
    EXPECT_TRUE(bar.hidden);

    // Appearing gives the bar back at once, without animation.
    bar.follower.showNavbar(false);
    EXPECT_EQ(bar.calls.back(), "show now");
    bar.follower.showNavbar(false);
    EXPECT_EQ(bar.calls.size(), 2u) << "nothing to give back twice";

    // A bar hidden by someone else stays hidden, whatever the scrolling.
    Bar hiddenElsewhere;
    hiddenElsewhere.hidden = true;
    hiddenElsewhere.follower.followScrollView(0);
    for (float y : {100.f, 400.f, 100.f, 0.f}) hiddenElsewhere.follower.scrollViewDidScroll(y);
    EXPECT_TRUE(hiddenElsewhere.calls.empty());
    EXPECT_TRUE(hiddenElsewhere.hidden);

    // Hidden by scrolling, then decided about elsewhere: not given back.
    bar.follower.scrollViewDidScroll(700);
    bar.follower.scrollViewDidScroll(800);
    ASSERT_TRUE(bar.hidden);
    bar.follower.barChangedElsewhere();
    bar.follower.scrollViewDidScroll(0);
    EXPECT_TRUE(bar.hidden);

    // Stopping gives back what it took, at once.
    bar.hidden = false;
    bar.follower.scrollViewDidScroll(100);
    bar.follower.scrollViewDidScroll(200);
    ASSERT_TRUE(bar.hidden);
    bar.follower.stopFollowingScrollView();
    EXPECT_FALSE(bar.hidden);
    EXPECT_EQ(bar.calls.back(), "show now");
    bar.follower.scrollViewDidScroll(900);
    EXPECT_FALSE(bar.hidden) << "no longer following";
}
