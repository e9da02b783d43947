#pragma once
// The scrolling navigation bar: while it follows a page's scrolling, the
// navigation bar goes away when the page scrolls down (content moves up) and
// comes back when it scrolls up or reaches the top. It only ever takes back
// a bar that it took away itself, so a bar hidden by the configuration or a
// page command stays hidden.
//
// A plain state machine fed with the page's vertical scroll offsets; the
// bar itself is reached through the callback.
#include <functional>

namespace velmora {

class ScrollingNavigationBar {
public:
    // Hides or shows the bar; `animated` as the caller asks.
    using SetBarHidden = std::function<void(bool hidden, bool animated)>;
    using IsBarHidden = std::function<bool()>;

    // How far the page must scroll in one direction before the bar moves: the
    // bar's own height, in points.
    static constexpr float kTravel = 44;

    ScrollingNavigationBar(SetBarHidden setHidden, IsBarHidden isHidden);

    // Starts following, with the page at `offset`.
    void followScrollView(float offset);
    // Stops following and gives back a bar it took away (not animated).
    void stopFollowingScrollView();
    bool isFollowing() const { return following_; }

    // A new scroll offset of the page.
    void scrollViewDidScroll(float offset);
    // Gives back a bar taken away by scrolling.
    void showNavbar(bool animated);
    // Forgets that the bar was taken away (someone else decided about it).
    void barChangedElsewhere() { collapsed_ = false; }
    bool isCollapsed() const { return collapsed_; }

private:
    SetBarHidden setHidden_;
    IsBarHidden isHidden_;
    bool following_ = false;
    bool collapsed_ = false;
    float last_ = 0;    // the last offset reported
    float anchor_ = 0;  // where the current direction of travel began
    int direction_ = 0; // +1 down, -1 up, 0 none yet
};

}  // namespace velmora
