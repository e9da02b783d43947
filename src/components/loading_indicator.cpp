/*
 * Decides from the page's configuration which loading indicator to show and when, and drives the
 * progress bar and the slow-load reminder. Progress from either web engine is compared with a
 * threshold: below it the configured indicator shows, at or above it the indicators hide. Each
 * kind shown is recorded so hideVqkClock dismisses it along with the configured one. The reminder
 * is a one-shot timer owned here; when it fires, the views show an alert whose try-again choice
 * stops and reloads the page.
 */
#include "components/loading_indicator.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velmora {

double remindThreshold(const std::optional<std::string>& remindPercent) {
    const double percent = textDoubleValue(remindPercent);
    // "85" gives 0.85; a value of 0 or below gives 0.8.
    return percent > 0 ? percent / 100.0 : 0.8;
}

double remindDelaySeconds(const std::optional<std::string>& remindTime) {
    const double seconds = textDoubleValue(remindTime);
    // Non-positive values become 0, which the one-shot timer receives as is.
    return seconds > 0 ? seconds : 0.0;
}

LoaderKind loaderKind(const std::optional<std::string>& loaderImageType) {
    if (textIs(loaderImageType, "0")) return LoaderKind::clock;
    if (textIs(loaderImageType, "1")) return LoaderKind::textOverlay;
    if (textIs(loaderImageType, "3")) return LoaderKind::animatedFrames;
    return LoaderKind::none;  // "2" (the progress bar only) and anything else
}

bool progressBarOnPage(const StringsXmlBase& config) {
    return textIs(config.loaderImageType(), "2") && textIs(config.isCloseLoad(), "1");
}

double progressBarTop(const StringsXmlBase& config, bool navigationBarHidden) {
    return navigationBarHidden && textIs(config.adaptIOS7Nav(), "1") ? 20.0 : 0.0;
}

std::vector<std::string> animatedFrameNames() {
    std::vector<std::string> names;
    for (int i = 1; i <= 4; ++i) {
        char name[16];
        // Gives gifhuds01 through gifhuds04 in that order.
        std::snprintf(name, sizeof name, "gifhuds0%d", i);
        names.emplace_back(name);
    }
    return names;
}

LoadingIndicator::LoadingIndicator(LoadingIndicatorHost& host, LoadingIndicatorViews& views, LocalizedLookup localized,
                                   TimerSource& timers)
    : host_(host), views_(views), localized_(std::move(localized)), timers_(timers) {
    // Without a lookup the keys themselves are shown.
    if (!localized_) localized_ = [](const std::string& key) { return key; };
}

LoadingIndicator::~LoadingIndicator() {
    // The reminder never fires for a page that is gone.
    timeOutTimer_.stop();
}

void LoadingIndicator::showVqkClock() {
    const StringsXmlBase fresh = host_.freshConfiguration();
    // An isCloseLoad of "0" or a host that hides its HUD shows nothing.
    if (textIs(fresh.isCloseLoad(), "0") || host_.isHideHud()) return;
    // With or without a web view: a pull-to-refresh shows its own indicator.
    if (host_.isRefreshing()) return;
    showKind(loaderKind(fresh.loaderImageType()));
}

void LoadingIndicator::showKind(LoaderKind kind) {
    switch (kind) {
    case LoaderKind::clock:
        views_.showClock();
        break;
    case LoaderKind::textOverlay:
        views_.showTextOverlay(localized_("hudLoading"));
        break;
    case LoaderKind::animatedFrames:
        views_.showAnimatedFrames(animatedFrameNames());
        break;
    case LoaderKind::none:
        return;
    }
    // Each kind is recorded once, however often it is shown.
    if (std::find(shownKinds_.begin(), shownKinds_.end(), kind) == shownKinds_.end()) shownKinds_.push_back(kind);
}

void LoadingIndicator::hideVqkClock() {
    host_.removePreloadScreen();
    std::vector<LoaderKind> kinds = std::move(shownKinds_);
    // Cleared after the move, since a moved-from vector's contents are unspecified.
    shownKinds_.clear();
    const LoaderKind configured = loaderKind(host_.ssBase().loaderImageType());
    // The configured kind goes first when it was not shown: with the clock configured and only the
    // text overlay shown, the clock is dismissed, then the overlay.
    if (std::find(kinds.begin(), kinds.end(), configured) == kinds.end()) kinds.insert(kinds.begin(), configured);
    for (LoaderKind kind : kinds) {
        switch (kind) {
        case LoaderKind::clock: views_.dismissClock(); break;
        case LoaderKind::textOverlay: views_.hideTextOverlay(); break;
        case LoaderKind::animatedFrames: views_.dismissAnimatedFrames(); break;
        case LoaderKind::none: break;
        }
    }
    host_.endRefreshing();
}

void LoadingIndicator::ensureProgressBar(const StringsXmlBase& fresh) {
    if (progressBarBuilt_) return;
    progressBarBuilt_ = true;
    // Top 20 only with the navigation bar hidden and adaptIOS7Nav "1"; otherwise 0.
    views_.buildProgressBar({progressBarTop(fresh, host_.isNavigationBarHidden()), colourFromText(fresh.ProgressViewColor())});
}

void LoadingIndicator::legacyProgress(float progress) {
    g_debug("==progress===%f", static_cast<double>(progress));
    g_debug("page load progress (legacy engine): %.0f %%", static_cast<double>(progress) * 100);
    const StringsXmlBase fresh = host_.freshConfiguration();
    const double threshold = remindThreshold(fresh.RemindPercent());
    const double p = progress;  // the float as it came, compared in double
    // With threshold 0.8: 0 hides, 0.5 shows, 0.8 hides and stops the reminder; a negative value
    // changes neither indicator nor reminder but still sets the bar.
    if (p == 0) {
        hideVqkClock();
    } else if (p > 0 && p < threshold) {
        showVqkClock();
    } else if (p >= threshold) {
        hideVqkClock();
        stopReminder();
    }
    ensureProgressBar(fresh);
    views_.setProgress(p, true);
}

void LoadingIndicator::modernProgress(double progress, bool& isWkWebViewBackForward, bool isWkWebViewFailLoad) {
    const StringsXmlBase fresh = host_.freshConfiguration();
    ensureProgressBar(fresh);
    views_.setProgress(progress, true);
    g_debug("-----%f", progress);
    g_debug("page load progress: %.0f %%", progress * 100);
    const double threshold = remindThreshold(fresh.RemindPercent());
    // Only the first report below the threshold after the flag is set shows the indicator and
    // restarts the reminder, since the flag is cleared here.
    if (progress >= 0 && progress < threshold && isWkWebViewBackForward) {
        showVqkClock();
        isWkWebViewBackForward = false;
        stopReminder();
        if (textIs(host_.ssBase().RemindState(), "1")) startReminderWith(fresh);
    }
    if (progress >= threshold) {
        stopReminder();
        hideVqkClock();
        // The reload cover follows whether the load failed.
        host_.setReloadCoverShown(isWkWebViewFailLoad);
    }
}

void LoadingIndicator::legacyLoadStarted() {
    stopReminder();
    // RemindState comes from ssBase, while the delay comes from the fresh configuration.
    if (textIs(host_.ssBase().RemindState(), "1")) startReminder();
}

void LoadingIndicator::loadFinished() { stopReminder(); }

void LoadingIndicator::loadFailed() {
    stopReminder();
    hideVqkClock();
}

void LoadingIndicator::pageDidAppear() {
    const StringsXmlBase fresh = host_.freshConfiguration();
    // The bar is attached only for loader type "2" with isCloseLoad "1".
    if (progressBarOnPage(fresh)) {
        ensureProgressBar(fresh);
        views_.attachProgressBar();
    }
    stopReminder();
}

void LoadingIndicator::pageWillDisappear() {
    stopReminder();
    hideVqkClock();
    // Only a bar already built is detached.
    if (progressBarBuilt_) views_.detachProgressBar();
}

void LoadingIndicator::startReminder() { startReminderWith(host_.freshConfiguration()); }

void LoadingIndicator::startReminderWith(const StringsXmlBase& fresh) {
    // One reminder at most: a new one replaces a running one. The timer is
    // one-shot and owned here, so it fires once and never after the page is gone.
    timeOutTimer_ = timers_.startOneShot(remindDelaySeconds(fresh.RemindTime()), [this] { timeOutShowAlert(); });
}

void LoadingIndicator::stopReminder() { timeOutTimer_.stop(); }

ReminderAlertTexts LoadingIndicator::reminderAlertTexts() const {
    // Four localized keys in the order of ReminderAlertTexts' fields.
    return {localized_("goodInfo"), localized_("loadingMoreTime"), localized_("try_again"), localized_("continueWait")};
}

void LoadingIndicator::timeOutShowAlert() {
    timeOutTimer_.stop();
    if (host_.isRefreshing()) host_.endRefreshing();
    // The callback checks a weak copy of alive_ before touching this, so a choice made after
    // alive_'s owners let go does nothing.
    std::weak_ptr<int> alive = alive_;
    views_.showReminderAlert(reminderAlertTexts(), [this, alive](ReminderChoice choice) {
        if (alive.expired()) return;  // the page went away while the alert was up
        reminderChoice(choice);
    });
}

void LoadingIndicator::reminderChoice(ReminderChoice choice) {
    if (choice != ReminderChoice::tryAgain) return;  // "continueWait" only closes the alert
    // Stop first: a plain reload request is ignored while the page still loads,
    // which left "try again" doing nothing on exactly the slow loads it is for.
    host_.stopLoading();
    host_.reloadPage();
}

}  // namespace velmora
