/*
 * Feeds the page's scroll offsets into a small state machine. It hides the bar through setHidden_
 * and records in collapsed_ that it did so, which is why showNavbar only gives back a bar this
 * object took away.
 */
#include "components/scrolling_navigation_bar.h"

namespace velmora {

ScrollingNavigationBar::ScrollingNavigationBar(SetBarHidden setHidden, IsBarHidden isHidden)
    : setHidden_(std::move(setHidden)), isHidden_(std::move(isHidden)) {}

void ScrollingNavigationBar::followScrollView(float offset) {
    following_ = true;
    last_ = anchor_ = offset;
    direction_ = 0;
}

void ScrollingNavigationBar::stopFollowingScrollView() {
    showNavbar(false);
    following_ = false;
}

void ScrollingNavigationBar::scrollViewDidScroll(float offset) {
    if (!following_) return;
    const int direction = offset > last_ ? 1 : (offset < last_ ? -1 : 0);
    // A turn in direction moves the anchor to the turning point. Example: scrolling down from 0 to
    // 100 hides the bar (100 − 0 > 44); scrolling back up, the anchor is 100 and the bar returns
    // once the offset drops below 56.
    if (direction != 0 && direction != direction_) {
        anchor_ = last_;
        direction_ = direction;
    }
    last_ = offset;
    if (offset <= 0) {
        // Back at the top: the bar belongs there.
        showNavbar(true);
        return;
    }
    if (direction_ > 0 && !collapsed_ && offset - anchor_ > kTravel && offset > kTravel) {
        // This returns before collapsed_ is set, so a bar hidden elsewhere is never counted as
        // taken.
        if (isHidden_ && isHidden_()) return;  // hidden by someone else: not ours to move
        collapsed_ = true;
        if (setHidden_) setHidden_(true, true);
    } else if (direction_ < 0 && collapsed_ && anchor_ - offset > kTravel) {
        showNavbar(true);
    }
}

void ScrollingNavigationBar::showNavbar(bool animated) {
    if (!collapsed_) return;
    collapsed_ = false;
    if (setHidden_) setHidden_(false, animated);
}

}  // namespace velmora
