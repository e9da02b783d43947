#pragma once
// Pull-to-refresh on GTK: `ZvRefreshScrollContainer` wraps a page's web view
// and plays the scroll view the refresh header sits on. The web view scrolls
// itself, so the container pulls only while the page reports that it is at
// the top: then a touch drag or a touchpad's continuous scroll moves the web
// view down and the header into view, and letting go past the threshold
// refreshes. A mouse wheel never pulls: its notches are ordinary scrolling,
// and three of them at the top of a page must not reload it (and lose what
// was typed there).
//
// Layout: the 64-point header at y = (top inset + pull) − 64, the web view at
// y = top inset + pull, both clipped to the container.
#include "components/zv_refresh.h"
#include "platform/timer_source.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

class ZvRefreshHeaderWidget;

class ZvRefreshScrollContainer final : public ZvRefreshScrollView {
public:
    // Wraps `content` (the web view), which becomes the container's child.
    explicit ZvRefreshScrollContainer(GtkWidget* content, TimerSource& timers = TimerSource::mainLoop());
    ~ZvRefreshScrollContainer() override;
    ZvRefreshScrollContainer(const ZvRefreshScrollContainer&) = delete;
    ZvRefreshScrollContainer& operator=(const ZvRefreshScrollContainer&) = delete;

    GtkWidget* widget() const { return widget_; }

    // ---- The scroll-view extension the pages use -------------------------
    // Makes the header on first call (the configuration is read then, once
    // per header); later calls only replace the action.
    void addHeaderWithTarget(std::function<void()> action);
    void removeHeader();
    void headerEndRefreshing();
    bool isHeaderRefreshing() const;
    void setHeaderPullToRefreshText(const std::string& text);
    void setHeaderReleaseToRefreshText(const std::string& text);
    void setHeaderRefreshingText(const std::string& text);
    bool hasHeader() const { return header_ != nullptr; }
    // The header's state machine (null without a header).
    ZvRefreshHeaderView* header() const;

    // The colour the header is seen on (the page's backdrop, 0…1 each), so
    // its lines stay readable: near-white on a dark one, near-black on a
    // light one (the default is the dark backdrop pages start with).
    void setHeaderBackdrop(double red, double green, double blue);

    // Whether the page is scrolled to its top (reported by the page).
    void setPageAtTop(bool atTop) { pageAtTop_ = atTop; }
    bool pageAtTop() const { return pageAtTop_; }

    // A touchpad scroll reported in wheel-notch units (X11) pulls this many
    // points per unit.
    static constexpr double kWheelNotchPull = 24.0;
    // A touchpad scroll whose driver reports no end (X11) counts as let go
    // this long after its last movement.
    static constexpr double kWheelLiftDelay = 0.25;

    // Whether a scroll from a device of `source` may pull: a touchpad's or a
    // touch screen's, never a mouse wheel's of any resolution (a fine wheel
    // reports its steps as a touchpad does; only its device tells them
    // apart). Without a device (a scroll not from an input event) the
    // container goes by the scroll's own begin and end.
    static bool scrollSourceMayPull(std::optional<GdkInputSource> source);
    // The kind of device a scroll came from. Wayland names the scrolling
    // device itself; X11 names only the seat's logical pointer, which says
    // "mouse" whatever moved it: then a seat whose pointing devices are all
    // mice is a mouse, and one with a touchpad or touch screen counts as
    // that (a mouse on such a seat is not told apart there).
    static GdkInputSource scrollSource(GdkInputSource eventDevice, bool logicalPointer,
                                       const std::vector<GdkInputSource>& seatDevices);

    // ---- Input, as the event controllers deliver it ----------------------
    // A vertical scroll of `dy` (negative: towards the top) in `unit`;
    // returns whether the container took it. Only a continuous scroll (one
    // between scrollBegan and scrollEnded) of a device that may pull pulls.
    bool scrolled(double dy, GdkScrollUnit unit);
    void scrollBegan();
    void scrollEnded();
    // A touch drag: `offsetY` since it began (positive: downwards).
    void touchDragged(double offsetY);
    void touchEnded();

    double pull() const { return pull_; }

    // ZvRefreshScrollView
    double zv_contentInsetTop() const override { return topInset_; }
    double zv_contentOffsetY() const override { return -(topInset_ + pull_); }
    bool isDragging() const override { return dragging_; }
    void animateInset(double topInset, std::optional<double> offsetY, double seconds) override;

private:
    bool canPull() const;
    void setPull(double pull);
    void feed();
    void lift();
    void animateTo(double topInset, double pull, double seconds);
    static gboolean tick(GtkWidget* widget, GdkFrameClock* clock, gpointer data);

    GtkWidget* widget_ = nullptr;   // the container (owned)
    GtkWidget* content_ = nullptr;  // the web view
    TimerSource& timers_;
    std::unique_ptr<ZvRefreshHeaderWidget> header_;
    bool pageAtTop_ = true;
    bool dragging_ = false;
    bool continuousScroll_ = false;  // between scroll-begin and scroll-end
    bool darkBackdrop_ = true;
    double topInset_ = 0, pull_ = 0;
    double touchStartPull_ = 0;
    Timer wheelLift_;
    // The running animation.
    struct Animation {
        double fromInset, toInset, fromPull, toPull, seconds;
        gint64 startUs = -1;
    };
    std::optional<Animation> animation_;
    guint tickId_ = 0;
};

// The ring on its own (a 30×30 drawing area), exposed for tests.
GtkWidget* circleViewNew();
void circleViewSetProgress(GtkWidget* circle, float progress);

}  // namespace velmora
