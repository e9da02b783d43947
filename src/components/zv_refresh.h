#pragma once
// Pull-to-refresh, the part without GTK: the refresh header's states and what
// they do to the scroll view they sit on, the ring's progress and drawing,
// and the last-refresh label. The header is driven by the scroll view's
// vertical offset and whether the user is dragging; its delays run on a
// `TimerSource`, so the whole machine is exercised against a hand-driven
// clock.
//
// States: 1 pulling (letting go starts a refresh), 2 normal, 3 refreshing.
#include "platform/localized_strings.h"
#include "platform/timer_source.h"

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace velmora {

inline constexpr double ZvRefreshViewHeight = 64.0;
inline constexpr double ZvRefreshFastAnimationDuration = 0.25;
inline constexpr double ZvRefreshSlowAnimationDuration = 0.4;
inline constexpr double ZvRefreshEndDelay = 0.3;
inline constexpr const char* ZvRefreshHeaderPullToRefresh = "下拉可以刷新";
inline constexpr const char* ZvRefreshHeaderReleaseToRefresh = "松开立即刷新";
inline constexpr const char* ZvRefreshHeaderRefreshing = "正在刷新...";
inline constexpr const char* ZvRefreshHeaderTimeKey = "ZvRefreshHeaderView";

enum ZvRefreshState : int { ZvRefreshStatePulling = 1, ZvRefreshStateNormal = 2, ZvRefreshStateRefreshing = 3 };

// The scroll view as the header sees it: its top inset, its vertical offset
// (negative while the content is pulled down) and whether a finger (or a
// touchpad gesture, or a wheel burst) is on it.
class ZvRefreshScrollView {
public:
    virtual ~ZvRefreshScrollView() = default;
    virtual double zv_contentInsetTop() const = 0;
    virtual double zv_contentOffsetY() const = 0;
    virtual bool isDragging() const = 0;
    // Moves the top inset (and, when given, the vertical offset) to the
    // values over `seconds`.
    virtual void animateInset(double topInset, std::optional<double> offsetY, double seconds) = 0;
};

// What the header shows; the GTK header draws it, tests record it.
class ZvRefreshHeaderLook {
public:
    virtual ~ZvRefreshHeaderLook() = default;
    virtual void setStatusText(const std::string& text) = 0;
    virtual void setArrowVisible(bool visible) = 0;
    virtual void setRingProgress(float progress) = 0;
    // The ring's quarter-turn animation: 11 turns of 0.25 s, then it rests;
    // false removes it (the ring turns back).
    virtual void setRingSpinning(bool spinning) = 0;
    virtual void setLastUpdateText(const std::string& text) = 0;
};

// The ring's progress for a vertical offset: 1 past 65 points, else
// (m − 15) / 50 with m the offset's magnitude. Not clamped below.
float zvRingProgress(double offsetY);

// The ring: a grey (0.5) arc of width 1 with round caps, centre (w/2, h/2),
// radius w/2 − 3, from −π/3 sweeping progress × 11π/6 clockwise on screen.
// A progress of 0 or less draws nothing (rather than the arc the long way
// round, which flashed an almost full ring at the start of every pull).
void drawCircleView(cairo_t* cr, double width, double height, float progress);

// "endRefesh" text + "：" + the time: "今天 HH:mm" on the same day, "MM-dd
// HH:mm" in the same year, "yyyy-MM-dd HH:mm" otherwise, in local time.
// `today` and `separator` replace "今天" and "：", so that the whole line
// can come from one strings table.
std::string zvLastUpdateText(std::int64_t timeSeconds, std::int64_t nowSeconds, const std::string& endRefeshText,
                             const std::string& today = "今天", const std::string& separator = "：");

// The word for today and the separator of the time line, from the strings
// table that gives "endRefesh" ("refreshToday", "refreshTimeSeparator"), so
// the whole line is in one language. A table without them gets that
// language's own: "今天" and "：" for Chinese, "Today" and ": " otherwise.
struct ZvTimeTexts {
    std::string today;
    std::string separator;
    bool operator==(const ZvTimeTexts&) const = default;
};
ZvTimeTexts zvTimeTexts(const LocalizedStrings& strings);

// The restored top inset when a refresh ends: 0 stays 0; an inset changed by
// someone else during the refresh goes back to the recorded one; otherwise
// the 64 points come off again — but never below 0 (content under the top
// edge, and GTK refuses negative margins): then the inset stays.
double zvRestoredTopInset(double recordedTop, double currentTop);

class ZvRefreshBaseView {
public:
    // `refresImageType` is the configuration's `RefresImageType`, read once
    // per header: "0" shows the plain 26×17 arrow (kept while refreshing)
    // and no ring; anything else the 11×10 arrow in the ring.
    ZvRefreshBaseView(ZvRefreshHeaderLook& look, TimerSource& timers, std::optional<std::string> refresImageType);
    virtual ~ZvRefreshBaseView() = default;
    ZvRefreshBaseView(const ZvRefreshBaseView&) = delete;
    ZvRefreshBaseView& operator=(const ZvRefreshBaseView&) = delete;

    // Attaches to `scrollView` (null detaches) and records its inset.
    void attachTo(ZvRefreshScrollView* scrollView);
    ZvRefreshScrollView* scrollView() const { return scrollView_; }

    // What entering state 3 calls; empty: a target that does not answer the
    // action, and the header stays refreshing until the page ends it.
    void setBeginRefreshingAction(std::function<void()> action) { beginRefreshingAction_ = std::move(action); }

    // Follows one change of the scroll view's offset or dragging.
    void contentOffsetDidChange();

    void setState(int state);
    int state() const { return state_; }
    bool isRefreshing() const { return state_ == ZvRefreshStateRefreshing; }
    bool endingRefresh() const { return endingRefresh_; }
    // 0.3 s later: state 2 and the ring's animation removed.
    void endRefreshing();

    // Offset changes are ignored while the header is hidden.
    void setHidden(bool hidden) { hidden_ = hidden; }

    void setPullToRefreshText(const std::string& text);
    void setReleaseToRefreshText(const std::string& text);
    void setRefreshingText(const std::string& text);

    bool showsRing() const { return !plainArrow_; }
    bool plainArrow() const { return plainArrow_; }
    // The arrow's size in points: 26×17 plain, 11×10 in the ring.
    double arrowWidth() const { return plainArrow_ ? 26 : 11; }
    double arrowHeight() const { return plainArrow_ ? 17 : 10; }
    const char* arrowImageName() const { return plainArrow_ ? "icon_default_arrow" : "icon_arrow"; }
    double recordedTopInset() const { return recordedTop_; }

protected:
    // The subclass's effects of a state change, after the base's.
    virtual void stateDidChange(int oldState, int newState) = 0;
    ZvRefreshHeaderLook& look_;
    TimerSource& timers_;

private:
    const std::string& textFor(int state) const;
    void recordInset();

    bool plainArrow_;
    ZvRefreshScrollView* scrollView_ = nullptr;
    std::function<void()> beginRefreshingAction_;
    int state_ = 0;
    bool endingRefresh_ = false;
    bool hidden_ = false;
    double recordedTop_ = 0;
    std::string pullToRefreshText_, releaseToRefreshText_, refreshingText_;
    Timer endTimer_, returnTimer_;
};

class ZvRefreshHeaderView final : public ZvRefreshBaseView {
public:
    // `nowSeconds` gives the current time (seconds since the epoch); tests
    // fix it. `endRefeshText` is the localized "endRefesh".
    ZvRefreshHeaderView(ZvRefreshHeaderLook& look, TimerSource& timers, std::optional<std::string> refresImageType,
                        std::string endRefeshText, std::function<std::int64_t()> nowSeconds = {});

    // Remembers the time, stores it under "ZvRefreshHeaderView" in the user
    // defaults (seconds since the epoch, a JSON number) and updates the label.
    void setLastUpdateTime(std::int64_t timeSeconds);
    std::optional<std::int64_t> lastUpdateTime() const { return lastUpdateTime_; }
    // The label from the remembered time; without one it stays as it is.
    void updateTimeLabel();
    // The word for today and the separator after "endRefesh", from the same
    // strings table as it (the defaults are "今天" and "：").
    void setTimeTexts(std::string today, std::string separator);

private:
    void stateDidChange(int oldState, int newState) override;
    std::string endRefeshText_;
    std::string today_ = "今天", separator_ = "：";
    std::function<std::int64_t()> nowSeconds_;
    std::optional<std::int64_t> lastUpdateTime_;
};

}  // namespace velmora
