/*
 * Implements the pull-to-refresh header's state machine and its helpers. The scroll view reports
 * each offset or drag change to contentOffsetDidChange. That moves normal↔pulling while dragging
 * and pulling→refreshing on release. setState updates the look, runs the begin action, schedules
 * the delayed return to normal, and then hands the change to the subclass's stateDidChange. The
 * header subclass opens the scroll view's top inset by 64 points while refreshing, puts it back
 * afterwards, and records and stores the finish time for the last-update label. Both delays run on
 * the TimerSource.
 */
#include "components/zv_refresh.h"

#include "platform/user_defaults.h"

#include <glib.h>

#include <cmath>
#include <ctime>

namespace velmora {

// Worked values: offset −40 gives (40−15)/50 = 0.5; −15 gives 0; −5 gives −0.2, which the ring
// draws as nothing; −65 gives 1; anything past 65 is clamped to 1.
float zvRingProgress(double offsetY) {
    const float m = std::fabs(static_cast<float>(offsetY));
    if (m > 65.0f) return 1.0f;
    return (m - 15.0f) / 50.0f;
}

void drawCircleView(cairo_t* cr, double width, double height, float progress) {
    // Written as a negated comparison so that NaN is rejected too.
    if (!(progress > 0.0f)) return;
    const double radius = width / 2 - 3;
    if (radius <= 0) return;
    const double start = -G_PI / 3;
    // Progress 1 sweeps 11π/6 and leaves a 30° gap; progress 0.5 ends at −π/3 + 11π/12 = 7π/12.
    const double end = start + static_cast<double>(progress) * 11 * G_PI / 6;
    cairo_save(cr);
    cairo_set_source_rgba(cr, 0.5, 0.5, 0.5, 1.0);
    cairo_set_line_width(cr, 1.0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_new_path(cr);
    // cairo's angles grow clockwise on screen (y downwards), as the ring's do.
    cairo_arc(cr, width / 2, height / 2, radius, start, end);
    cairo_stroke(cr);
    cairo_restore(cr);
}

std::string zvLastUpdateText(std::int64_t timeSeconds, std::int64_t nowSeconds, const std::string& endRefeshText,
                             const std::string& today, const std::string& separator) {
    // When GLib cannot represent either time it returns null, and the result stays an empty
    // string.
    GDateTime* time = g_date_time_new_from_unix_local(timeSeconds);
    GDateTime* now = g_date_time_new_from_unix_local(nowSeconds);
    std::string out;
    if (time && now) {
        const char* format = "%Y-%m-%d %H:%M";
        bool isToday = false;
        // Same-day is only tested within the same year; a different year keeps the full format. On
        // the same day the line is endRefeshText + separator + today + " " + "09:05".
        if (g_date_time_get_year(time) == g_date_time_get_year(now)) {
            isToday = g_date_time_get_month(time) == g_date_time_get_month(now) &&
                      g_date_time_get_day_of_month(time) == g_date_time_get_day_of_month(now);
            format = isToday ? "%H:%M" : "%m-%d %H:%M";
        }
        if (char* text = g_date_time_format(time, format)) {
            out = endRefeshText + separator + (isToday ? today + " " : std::string()) + text;
            g_free(text);
        }
    }
    if (time) g_date_time_unref(time);
    if (now) g_date_time_unref(now);
    return out;
}

double zvRestoredTopInset(double recordedTop, double currentTop) {
    // Worked values: (0, x) gives 0; (20, 84) gives 20; (80, 80) gives 16; (40, 40) would lower to
    // −24, so it gives 40.
    if (recordedTop == 0) return 0;
    if (recordedTop != currentTop) return recordedTop;
    const double lowered = currentTop - ZvRefreshViewHeight;
    return lowered < 0 ? currentTop : lowered;
}

// ---------------------------------------------------------------------------
// ZvRefreshBaseView

ZvRefreshBaseView::ZvRefreshBaseView(ZvRefreshHeaderLook& look, TimerSource& timers,
                                     std::optional<std::string> refresImageType)
    : look_(look), timers_(timers), plainArrow_(refresImageType && *refresImageType == "0") {
    // Created in the normal state, with the arrow shown and an empty ring
    // (no subclass effects yet: nothing is attached).
    state_ = ZvRefreshStateNormal;
    look_.setArrowVisible(true);
    look_.setRingProgress(0.0f);
    pullToRefreshText_ = ZvRefreshHeaderPullToRefresh;
    releaseToRefreshText_ = ZvRefreshHeaderReleaseToRefresh;
    refreshingText_ = ZvRefreshHeaderRefreshing;
    look_.setStatusText(pullToRefreshText_);
}

// With no scroll view the recorded inset is 0.
void ZvRefreshBaseView::recordInset() { recordedTop_ = scrollView_ ? scrollView_->zv_contentInsetTop() : 0; }

void ZvRefreshBaseView::attachTo(ZvRefreshScrollView* scrollView) {
    scrollView_ = scrollView;
    recordInset();
}

// State 0 and any unknown state map to an empty text.
const std::string& ZvRefreshBaseView::textFor(int state) const {
    static const std::string none;
    switch (state) {
    case ZvRefreshStatePulling:
        return releaseToRefreshText_;
    case ZvRefreshStateNormal:
        return pullToRefreshText_;
    case ZvRefreshStateRefreshing:
        return refreshingText_;
    default:
        return none;
    }
}

void ZvRefreshBaseView::setState(int state) {
    if (state == state_) return;
    const int old = state_;
    // The inset is recorded only when leaving a non-refreshing state. The baseline taken before
    // the header opens therefore survives the refresh and is used to close it.
    if (old != ZvRefreshStateRefreshing) recordInset();
    // state_ is set before the action runs, so an action that calls endRefreshing at once sees
    // state 3 and schedules the end.
    state_ = state;
    bool returning = false;
    if (state == ZvRefreshStateRefreshing) {
        if (!plainArrow_) look_.setArrowVisible(false);
        if (beginRefreshingAction_) {
            // The action may end the refresh or remove the header's page:
            // call a copy.
            auto action = beginRefreshingAction_;
            action();
        }
        look_.setRingSpinning(true);
    } else if (state == ZvRefreshStateNormal && old == ZvRefreshStateRefreshing) {
        returning = true;
        // For the 0.4 s return, the arrow and the pull text come back only when the timer fires.
        // Meanwhile endingRefresh_ makes offset changes ignored, so the inset animation cannot
        // drive the ring or the state.
        endingRefresh_ = true;
        returnTimer_ = timers_.startOneShot(ZvRefreshSlowAnimationDuration, [this] {
            look_.setArrowVisible(true);
            look_.setStatusText(pullToRefreshText_);
            endingRefresh_ = false;
        });
    } else if (state == ZvRefreshStateNormal) {
        look_.setArrowVisible(true);
        look_.setRingProgress(0.0f);
    }
    if (!returning) look_.setStatusText(textFor(state));
    stateDidChange(old, state);
}

void ZvRefreshBaseView::contentOffsetDidChange() {
    // The ring is updated before the threshold tests, so it follows every offset outside a
    // refresh.
    if (hidden_ || state_ == ZvRefreshStateRefreshing || endingRefresh_ || !scrollView_) return;
    const double y = scrollView_->zv_contentOffsetY();
    look_.setRingProgress(zvRingProgress(y));
    // With a top inset of 20, rest is y = −20 and the threshold is −84. Dragging below −84 enters
    // pulling, and dragging back to −84 or above returns to normal. Letting go while pulling,
    // still below −20, starts the refresh.
    const double h = -recordedTop_;
    if (y >= h) return;
    if (scrollView_->isDragging()) {
        const double threshold = h - ZvRefreshViewHeight;
        if (state_ == ZvRefreshStateNormal && y < threshold) {
            setState(ZvRefreshStatePulling);
        } else if (state_ == ZvRefreshStatePulling && y >= threshold) {
            setState(ZvRefreshStateNormal);
        }
    } else if (state_ == ZvRefreshStatePulling) {
        setState(ZvRefreshStateRefreshing);
    }
}

void ZvRefreshBaseView::endRefreshing() {
    // Only a refresh under way ends: an end asked while none runs (every
    // finished load asks) must not cut short a pull that starts within the
    // next 0.3 s.
    if (state_ != ZvRefreshStateRefreshing || endTimer_.isRunning()) return;
    endTimer_ = timers_.startOneShot(ZvRefreshEndDelay, [this] {
        setState(ZvRefreshStateNormal);
        look_.setRingSpinning(false);
    });
}

void ZvRefreshBaseView::setPullToRefreshText(const std::string& text) {
    pullToRefreshText_ = text;
    // During the return delay the label keeps the refreshing text; the return timer shows the new
    // text when it fires.
    if (state_ == ZvRefreshStateNormal && !endingRefresh_) look_.setStatusText(text);
}

void ZvRefreshBaseView::setReleaseToRefreshText(const std::string& text) {
    releaseToRefreshText_ = text;
    if (state_ == ZvRefreshStatePulling) look_.setStatusText(text);
}

void ZvRefreshBaseView::setRefreshingText(const std::string& text) {
    refreshingText_ = text;
    if (state_ == ZvRefreshStateRefreshing) look_.setStatusText(text);
}

// ---------------------------------------------------------------------------
// ZvRefreshHeaderView

ZvRefreshHeaderView::ZvRefreshHeaderView(ZvRefreshHeaderLook& look, TimerSource& timers,
                                         std::optional<std::string> refresImageType, std::string endRefeshText,
                                         std::function<std::int64_t()> nowSeconds)
    : ZvRefreshBaseView(look, timers, std::move(refresImageType)),
      endRefeshText_(std::move(endRefeshText)),
      nowSeconds_(nowSeconds ? std::move(nowSeconds) : [] { return static_cast<std::int64_t>(std::time(nullptr)); }) {
    // Only a number counts as a stored time.
    if (auto stored = UserDefaults::standard().objectForKey(ZvRefreshHeaderTimeKey);
        stored && stored->is_number()) {
        // A fractional stored value is truncated toward zero; a non-finite one leaves the time
        // unset.
        const double seconds = stored->get<double>();
        if (std::isfinite(seconds)) {
            lastUpdateTime_ = static_cast<std::int64_t>(seconds);
            updateTimeLabel();
        }
    }
}

void ZvRefreshHeaderView::setLastUpdateTime(std::int64_t timeSeconds) {
    lastUpdateTime_ = timeSeconds;
    UserDefaults::standard().setObject(ZvRefreshHeaderTimeKey, timeSeconds);
    updateTimeLabel();
}

void ZvRefreshHeaderView::updateTimeLabel() {
    // The current time is read on each call, so whether a time counts as today is decided at that
    // moment.
    if (!lastUpdateTime_) return;
    look_.setLastUpdateText(zvLastUpdateText(*lastUpdateTime_, nowSeconds_(), endRefeshText_, today_, separator_));
}

ZvTimeTexts zvTimeTexts(const LocalizedStrings& strings) {
    // The language of the table that supplies "endRefesh" is used, else the table's own. "zh" and
    // any "zh-…" tag count as Chinese, while "en" gets "Today" and ": ". Entries in that language
    // override either default.
    std::string language = strings.languageOf("endRefesh");
    if (language.empty()) language = strings.language();
    const bool chinese = language == "zh" || language.rfind("zh-", 0) == 0;
    ZvTimeTexts texts{chinese ? "今天" : "Today", chinese ? "：" : ": "};
    if (auto today = strings.textIn(language, "refreshToday")) texts.today = *today;
    if (auto separator = strings.textIn(language, "refreshTimeSeparator")) texts.separator = *separator;
    return texts;
}

void ZvRefreshHeaderView::setTimeTexts(std::string today, std::string separator) {
    today_ = std::move(today);
    separator_ = std::move(separator);
    updateTimeLabel();
}

void ZvRefreshHeaderView::stateDidChange(int oldState, int newState) {
    ZvRefreshScrollView* scroll = scrollView();
    // Without a scroll view only the finish time is recorded; there is no inset to move.
    if (!scroll) {
        if (newState == ZvRefreshStateNormal && oldState == ZvRefreshStateRefreshing) setLastUpdateTime(nowSeconds_());
        return;
    }
    if (newState == ZvRefreshStateRefreshing) {
        // With a recorded inset of 20, the inset goes to 84 and the offset to −84 over 0.25 s,
        // keeping the 64-point header in view while it refreshes.
        const double top = recordedTopInset() + ZvRefreshViewHeight;
        scroll->animateInset(top, -top, ZvRefreshFastAnimationDuration);
    } else if (newState == ZvRefreshStateNormal && oldState == ZvRefreshStateRefreshing) {
        setLastUpdateTime(nowSeconds_());
        // The offset is left to follow the inset as it closes over 0.4 s.
        scroll->animateInset(zvRestoredTopInset(recordedTopInset(), scroll->zv_contentInsetTop()), std::nullopt,
                             ZvRefreshSlowAnimationDuration);
    }
}

}  // namespace velmora
