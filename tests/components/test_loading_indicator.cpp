/*
 * Tests LoadingIndicator's rules and behaviour against FakePage, which serves as both its host and
 * its views and writes every view call to a log as one text line. Each test builds a Fixture,
 * fills the page's StringsXmlBase copy (returned by ssBase) and the fresh one (returned by
 * freshConfiguration), then drives the indicator with show and hide calls, legacy or modern
 * progress reports and page events, and compares the log. A ManualTimerSource moves time only when
 * a test calls advance, so slow-load reminder timing is checked exactly. The free rule functions
 * are checked directly from tables.
 */
#include "components/loading_indicator.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace velmora;

namespace {

// Formats with %g so log lines compare as exact text: 20 gives "20", 0.5 gives "0.5", and 128/255
// gives "0.501961" with six significant digits.
std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// The page and its indicator views in one: answers from fields, every call
// written to `log`.
struct FakePage : LoadingIndicatorHost, LoadingIndicatorViews {
    // Hiding, and whether a reminder is armed at all, go by this copy.
    StringsXmlBase page;   // ssBase
    // Showing, the threshold, RemindTime and the progress bar's look go by this one.
    StringsXmlBase fresh;  // what a fresh read gives
    // Reported as isHideHud; when true the indicator shows nothing, but the reminder still runs.
    bool hideHud = false;
    bool refreshing = false;
    bool navHidden = false;
    std::vector<std::string> log;
    // Holds only the callback from the latest showReminderAlert, so a test can answer after the
    // indicator is gone.
    std::function<void(ReminderChoice)> alertAnswer;
    int alerts = 0;

    const StringsXmlBase& ssBase() const override { return page; }
    StringsXmlBase freshConfiguration() const override { return fresh; }
    bool isHideHud() const override { return hideHud; }
    bool isRefreshing() const override { return refreshing; }
    // Clears `refreshing` as well as logging, so tests can check that hiding ended
    // pull-to-refresh.
    void endRefreshing() override {
        refreshing = false;
        log.push_back("endRefreshing");
    }
    void removePreloadScreen() override { log.push_back("removePreload"); }
    void setReloadCoverShown(bool shown) override { log.push_back(shown ? "cover:on" : "cover:off"); }
    bool isNavigationBarHidden() const override { return navHidden; }
    void stopLoading() override { log.push_back("stopLoading"); }
    void reloadPage() override { log.push_back("reloadPage"); }

    void showClock() override { log.push_back("showClock"); }
    void dismissClock() override { log.push_back("dismissClock"); }
    void showTextOverlay(const std::string& text) override { log.push_back("showText:" + text); }
    void hideTextOverlay() override { log.push_back("hideText"); }
    void showAnimatedFrames(const std::vector<std::string>& names) override {
        std::string s = "showFrames:";
        for (const auto& n : names) s += n + ",";
        log.push_back(s);
    }
    void dismissAnimatedFrames() override { log.push_back("dismissFrames"); }
    // Logs the bar's top offset and colour channels (0 to 1 each); #FF8000, for example, logs as
    // "1,0.501961,0".
    void buildProgressBar(const ProgressBarLook& look) override {
        log.push_back("buildBar:top=" + num(look.top) + " rgb=" + num(look.colour.red) + "," + num(look.colour.green) + "," +
                      num(look.colour.blue));
    }
    void attachProgressBar() override { log.push_back("attachBar"); }
    void detachProgressBar() override { log.push_back("detachBar"); }
    void setProgress(double progress, bool animated) override {
        log.push_back("progress:" + num(progress) + (animated ? " animated" : ""));
    }
    // Counts every request, and a later request replaces the stored callback.
    void showReminderAlert(const ReminderAlertTexts& t, std::function<void(ReminderChoice)> onChoice) override {
        ++alerts;
        log.push_back("alert:" + t.title + "|" + t.message + "|" + t.cancelButton + "|" + t.otherButton);
        alertAnswer = std::move(onChoice);
    }

    // The log without progress lines (most tests look at the indicators).
    std::vector<std::string> indicatorLog() const {
        // Keeps every line except those starting with "progress:" or "buildBar:"; rfind(prefix, 0)
        // == 0 is a prefix test.
        std::vector<std::string> out;
        for (const auto& l : log)
            if (l.rfind("progress:", 0) != 0 && l.rfind("buildBar:", 0) != 0) out.push_back(l);
        return out;
    }
};

// Text lookup for the tests: the key comes back in brackets, so "[hudLoading]" in a log shows
// which key was looked up.
std::string bracketed(const std::string& key) { return "[" + key + "]"; }

// One FakePage is passed as both host and views. It and the clock are declared before the
// indicator, so they outlive it, and the indicator is held by pointer so a test can destroy it
// mid-run with reset().
struct Fixture {
    FakePage page;
    ManualTimerSource clock;
    std::unique_ptr<LoadingIndicator> indicator =
        std::make_unique<LoadingIndicator>(page, page, bracketed, clock);
};

using Log = std::vector<std::string>;
// The log of hiding when the page copy's loader type is "0": preload removed, clock dismissed,
// then refreshing ended.
const Log kHideClock = {"removePreload", "dismissClock", "endRefreshing"};

}  // namespace

// Absent, zero, negative, non-numeric or empty values give the 0.8 default; anything else is the
// percent over 100, with a leading space and a trailing % accepted and no cap: "150" gives 1.5.
TEST(LoadingRules, ThresholdFromRemindPercent) {
    struct Case { std::optional<std::string> percent; double threshold; };
    const Case cases[] = {
        {std::nullopt, 0.8}, {"50", 0.5}, {"0", 0.8}, {"-5", 0.8}, {"abc", 0.8}, {"", 0.8},
        {"12.5", 0.125},     {"80%", 0.8}, {"150", 1.5}, {" 30", 0.3},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(remindThreshold(c.percent), c.threshold) << c.percent.value_or("(absent)");
}

TEST(LoadingRules, ReminderDelayKindsAndBarPlacement) {
    // Absent, non-numeric and negative delays give 0; "2.5s" gives 2.5, so trailing text after the
    // number is ignored.
    EXPECT_EQ(remindDelaySeconds(std::nullopt), 0);
    EXPECT_EQ(remindDelaySeconds("10"), 10);
    EXPECT_EQ(remindDelaySeconds("2.5s"), 2.5);
    EXPECT_EQ(remindDelaySeconds("x"), 0);
    EXPECT_EQ(remindDelaySeconds("-3"), 0);

    // The type must match exactly: "0 " with a trailing space is none, unlike the lenient percent
    // parsing.
    EXPECT_EQ(loaderKind("0"), LoaderKind::clock);
    EXPECT_EQ(loaderKind("1"), LoaderKind::textOverlay);
    EXPECT_EQ(loaderKind("2"), LoaderKind::none);
    EXPECT_EQ(loaderKind("3"), LoaderKind::animatedFrames);
    EXPECT_EQ(loaderKind("0 "), LoaderKind::none);
    EXPECT_EQ(loaderKind(std::nullopt), LoaderKind::none);

    EXPECT_EQ(animatedFrameNames(), (std::vector<std::string>{"gifhuds01", "gifhuds02", "gifhuds03", "gifhuds04"}));

    struct Case { std::optional<std::string> adapt; bool navHidden; double top; };
    // The top offset is 20 only when the adapt value is "1" and the navigation bar is hidden;
    // every other case gives 0.
    const Case tops[] = {{"1", true, 20}, {"1", false, 0}, {"0", true, 0}, {std::nullopt, true, 0}};
    for (const Case& c : tops) {
        StringsXmlBase config;
        config.set_adaptIOS7Nav(c.adapt);
        EXPECT_EQ(progressBarTop(config, c.navHidden), c.top);
    }
    struct OnPage { std::optional<std::string> type, close; bool on; };
    // The bar sits on the page only for loader type "2" with IsCloseLoad "1"; an absent
    // IsCloseLoad does not count as "1".
    const OnPage onPage[] = {{"2", "1", true}, {"2", "0", false}, {"0", "1", false}, {"2", std::nullopt, false}};
    for (const OnPage& c : onPage) {
        StringsXmlBase config;
        config.set_loaderImageType(c.type);
        config.set_isCloseLoad(c.close);
        EXPECT_EQ(progressBarOnPage(config), c.on);
    }
}

// Types 2, 4 and absent show nothing, and the text overlay gets its text from the hudLoading key.
TEST(LoadingIndicatorShow, IndicatorByLoaderImageType) {
    struct Case { std::optional<std::string> type; Log expected; };
    const Case cases[] = {
        {"0", {"showClock"}},
        {"1", {"showText:[hudLoading]"}},
        {"2", {}},
        {"3", {"showFrames:gifhuds01,gifhuds02,gifhuds03,gifhuds04,"}},
        {"4", {}},
        {std::nullopt, {}},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.page.fresh.set_loaderImageType(c.type);
        f.page.page.set_loaderImageType("2");  // showing reads the fresh configuration, not the page's copy
        f.indicator->showVqkClock();
        EXPECT_EQ(f.page.log, c.expected) << c.type.value_or("(absent)");
    }
}

// Only IsCloseLoad "0" switches the indicator off; an absent or other value leaves it on. The
// launch cover (isHideHud) and an active pull-to-refresh each suppress it too.
TEST(LoadingIndicatorShow, SwitchedOffHiddenForLaunchCoversOrDuringPullToRefresh) {
    struct Case { const char* what; std::optional<std::string> closeLoad; bool hideHud; bool refreshing; bool shows; };
    const Case cases[] = {
        {"IsCloseLoad 0", "0", false, false, false},
        {"IsCloseLoad 1", "1", false, false, true},
        {"IsCloseLoad absent", std::nullopt, false, false, true},
        {"IsCloseLoad other", "x", false, false, true},
        {"launch cover", "1", true, false, false},
        {"pull-to-refresh", "1", false, true, false},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.page.fresh.set_loaderImageType("0");
        f.page.fresh.set_isCloseLoad(c.closeLoad);
        f.page.hideHud = c.hideHud;
        f.page.refreshing = c.refreshing;
        f.indicator->showVqkClock();
        EXPECT_EQ(f.page.log, c.shows ? Log{"showClock"} : Log{}) << c.what;
    }
}

// Whatever the type, hiding removes the preload screen first and ends refreshing last, and only
// the dismiss call in between depends on the page copy's type.
TEST(LoadingIndicatorHide, HidesByThePageCopyAndEndsRefreshing) {
    struct Case { std::optional<std::string> pageType; Log expected; };
    const Case cases[] = {
        {"0", {"removePreload", "dismissClock", "endRefreshing"}},
        {"1", {"removePreload", "hideText", "endRefreshing"}},
        {"2", {"removePreload", "endRefreshing"}},
        {"3", {"removePreload", "dismissFrames", "endRefreshing"}},
        {std::nullopt, {"removePreload", "endRefreshing"}},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.page.page.set_loaderImageType(c.pageType);
        f.page.fresh.set_loaderImageType("1");  // hiding goes by the page's copy
        f.page.refreshing = true;
        f.indicator->hideVqkClock();
        EXPECT_EQ(f.page.log, c.expected) << c.pageType.value_or("(absent)");
        EXPECT_FALSE(f.page.refreshing);
    }
}

TEST(LoadingIndicatorHide, AnIndicatorShownUnderAnotherConfigurationIsStillHidden) {
    // The configuration file changed between show and hide: the text overlay
    // that was shown must not stay on the window for good.
    Fixture f;
    f.page.fresh.set_loaderImageType("1");
    f.page.page.set_loaderImageType("0");
    f.indicator->showVqkClock();
    f.indicator->hideVqkClock();
    // Hiding dismisses the page copy's kind (clock) and also the text overlay that was actually
    // shown.
    EXPECT_EQ(f.page.log, (Log{"showText:[hudLoading]", "removePreload", "dismissClock", "hideText", "endRefreshing"}));
    f.page.log.clear();
    f.indicator->hideVqkClock();  // once hidden, only the configured kind again
    EXPECT_EQ(f.page.log, kHideClock);
}

// The page copy's RemindState "1" and the fresh RemindTime arm the reminder on legacyLoadStarted.
// With "50" the threshold is 0.5: 0.49 shows, 0.5 hides and stops the reminder. With "150" even
// 1.0 is below 1.5 and shows. A report of exactly 0 hides but keeps the reminder, and a negative
// report touches no indicator.
TEST(LoadingIndicatorLegacy, ShowHideTableAgainstTheThreshold) {
    struct Case { std::optional<std::string> percent; float p; const char* expect; };
    const Case cases[] = {
        {"50", 0.49f, "show"},       {"50", 0.5f, "hide+stop"},       {"50", 0.0f, "hide"},
        {std::nullopt, 0.79f, "show"}, {std::nullopt, 0.8f, "hide+stop"}, {"0", 0.8f, "hide+stop"},
        {"150", 1.0f, "show"},       {std::nullopt, -0.1f, "none"},     {std::nullopt, 1.0f, "hide+stop"},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.page.fresh.set_loaderImageType("0");
        f.page.page.set_loaderImageType("0");
        f.page.fresh.set_RemindPercent(c.percent);
        f.page.page.set_RemindState("1");
        f.page.fresh.set_RemindTime("10");
        f.indicator->legacyLoadStarted();
        ASSERT_TRUE(f.indicator->reminderRunning());
        f.indicator->legacyProgress(c.p);
        const std::string what = std::string(c.percent.value_or("(absent)")) + " at " + num(c.p);
        const std::string expect = c.expect;
        Log expected;
        if (expect == "show") expected = {"showClock"};
        if (expect == "hide" || expect == "hide+stop") expected = kHideClock;
        EXPECT_EQ(f.page.indicatorLog(), expected) << what;
        // Only a report that reaches the threshold cancels the reminder.
        EXPECT_EQ(f.indicator->reminderRunning(), expect != "hide+stop") << what;
        // The bar always follows, animated.
        ASSERT_FALSE(f.page.log.empty());
        // The bar update is the last call of every report, after any indicator change.
        EXPECT_EQ(f.page.log.back(), "progress:" + num(c.p) + " animated") << what;
    }
}

// Nothing is deduplicated: each report under the threshold calls show again.
TEST(LoadingIndicatorLegacy, EveryReportBelowTheThresholdAsksAgain) {
    Fixture f;
    f.page.fresh.set_loaderImageType("0");
    for (float p : {0.1f, 0.2f, 0.3f}) f.indicator->legacyProgress(p);
    EXPECT_EQ(f.page.indicatorLog(), (Log{"showClock", "showClock", "showClock"}));
}

// `flag` is modernProgress's in-out flag. True marks an allowed navigation start, which shows the
// indicator and arms the reminder, and the call then clears it. A report at the threshold hides,
// keeps the flag, and turns the reload cover off, or on when failLoad is set. A report with the
// flag false and below the threshold does nothing.
TEST(LoadingIndicatorModern, ShowHideTable) {
    struct Case {
        const char* what;
        bool backForward;
        double p;
        bool failLoad;
        Log expected;
        bool flagAfter;
        bool reminder;
    };
    const Case cases[] = {
        {"allowed navigation starts", true, 0.1, false, {"showClock"}, false, true},
        {"progress 0 counts as started", true, 0.0, false, {"showClock"}, false, true},
        {"back/forward step shows nothing", false, 0.1, false, {}, false, false},
        {"threshold hides, cover off", false, 0.8, false, {"removePreload", "dismissClock", "endRefreshing", "cover:off"}, false, false},
        {"failed load: cover on", false, 0.9, true, {"removePreload", "dismissClock", "endRefreshing", "cover:on"}, false, false},
        {"flag kept at the threshold", true, 0.8, false, {"removePreload", "dismissClock", "endRefreshing", "cover:off"}, true, false},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.page.fresh.set_loaderImageType("0");
        f.page.page.set_loaderImageType("0");
        f.page.page.set_RemindState("1");
        f.page.fresh.set_RemindTime("10");
        bool flag = c.backForward;
        f.indicator->modernProgress(c.p, flag, c.failLoad);
        EXPECT_EQ(f.page.indicatorLog(), c.expected) << c.what;
        EXPECT_EQ(flag, c.flagAfter) << c.what;
        EXPECT_EQ(f.indicator->reminderRunning(), c.reminder) << c.what;
        // The first report builds the bar before setting its value; with nothing configured the
        // top is 0 and the colour black.
        EXPECT_EQ(f.page.log.front(), "buildBar:top=0 rgb=0,0,0") << c.what;
        EXPECT_EQ(f.page.log.at(1), "progress:" + num(c.p) + " animated") << c.what;
    }
}

// Later reports with the flag already cleared neither show again nor restart the timer, so it
// fires 10 s after the first report (4 + 6).
TEST(LoadingIndicatorModern, OneIndicatorAndOneReminderPerAllowedNavigation) {
    Fixture f;
    f.page.fresh.set_loaderImageType("1");
    f.page.page.set_RemindState("1");
    f.page.fresh.set_RemindTime("10");
    bool flag = true;
    f.indicator->modernProgress(0.1, flag, false);
    f.clock.advance(4);
    f.indicator->modernProgress(0.3, flag, false);  // no new start: the reminder keeps its time
    f.indicator->modernProgress(0.5, flag, false);
    EXPECT_EQ(f.page.indicatorLog(), (Log{"showText:[hudLoading]"}));
    f.clock.advance(6);
    EXPECT_EQ(f.page.alerts, 1);
}

// RemindState is set on the fresh copy only, so nothing is armed even after 60 s.
TEST(LoadingIndicatorModern, ReminderNeedsRemindStateOfThePageCopy) {
    Fixture f;
    f.page.fresh.set_RemindState("1");  // only the page's copy counts
    f.page.fresh.set_RemindTime("1");
    bool flag = true;
    f.indicator->modernProgress(0.1, flag, false);
    f.clock.advance(60);
    EXPECT_FALSE(f.indicator->reminderRunning());
    EXPECT_EQ(f.page.alerts, 0);
}

// Both paths are checked: nothing at 9.99 s and one alert at exactly 10 s. After firing the
// reminder no longer runs, and more progress of the same load never arms it again.
TEST(SlowLoadReminder, FiresOnceAfterRemindTime) {
    for (bool modern : {false, true}) {
        Fixture f;
        f.page.page.set_RemindState("1");
        f.page.fresh.set_RemindTime("10");
        bool flag = true;
        if (modern) f.indicator->modernProgress(0.2, flag, false);
        else f.indicator->legacyLoadStarted();
        f.clock.advance(9.99);
        EXPECT_EQ(f.page.alerts, 0) << modern;
        f.clock.advance(0.01);
        EXPECT_EQ(f.page.alerts, 1) << modern;
        // Each alert text comes from the lookup, keyed goodInfo, loadingMoreTime, try_again and
        // continueWait.
        EXPECT_EQ(f.page.log.back(), "alert:[goodInfo]|[loadingMoreTime]|[try_again]|[continueWait]");
        EXPECT_FALSE(f.indicator->reminderRunning());
        f.clock.advance(1000);
        if (modern) f.indicator->modernProgress(0.4, flag, false);  // more progress of the same load
        else f.indicator->legacyProgress(0.4f);
        f.clock.advance(1000);
        EXPECT_EQ(f.page.alerts, 1) << modern;
    }
}

// Each event, 5 s into a 10 s reminder, cancels it: no alert follows and no timer is left pending
// (activeCount 0).
TEST(SlowLoadReminder, NeverAfterTheLoadEndedThePageLeftOrTheThresholdWasReached) {
    struct Case { const char* what; std::function<void(LoadingIndicator&)> event; };
    const Case cases[] = {
        {"load finished", [](LoadingIndicator& i) { i.loadFinished(); }},
        {"load failed", [](LoadingIndicator& i) { i.loadFailed(); }},
        {"threshold (legacy)", [](LoadingIndicator& i) { i.legacyProgress(0.9f); }},
        {"threshold (modern)", [](LoadingIndicator& i) { bool flag = false; i.modernProgress(0.9, flag, false); }},
        {"page appeared", [](LoadingIndicator& i) { i.pageDidAppear(); }},
        {"page leaving", [](LoadingIndicator& i) { i.pageWillDisappear(); }},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.page.page.set_RemindState("1");
        f.page.fresh.set_RemindTime("10");
        f.indicator->legacyLoadStarted();
        f.clock.advance(5);
        c.event(*f.indicator);
        f.clock.advance(60);
        EXPECT_EQ(f.page.alerts, 0) << c.what;
        EXPECT_EQ(f.clock.activeCount(), 0u) << c.what;
    }
}

// Destroying the indicator cancels its pending timer.
TEST(SlowLoadReminder, NeverForAPageThatIsGone) {
    Fixture f;
    f.page.page.set_RemindState("1");
    f.page.fresh.set_RemindTime("10");
    f.indicator->legacyLoadStarted();
    f.indicator.reset();
    f.clock.advance(60);
    EXPECT_EQ(f.page.alerts, 0);
}

// The callback the views still hold must not reach the destroyed indicator or call the host.
TEST(SlowLoadReminder, AnswerArrivingAfterThePageWentAwayDoesNothing) {
    Fixture f;
    f.page.page.set_RemindState("1");
    f.indicator->legacyLoadStarted();
    f.clock.advance(0);  // RemindTime absent: at once
    ASSERT_EQ(f.page.alerts, 1);
    f.indicator.reset();
    f.page.log.clear();
    f.page.alertAnswer(ReminderChoice::tryAgain);
    EXPECT_TRUE(f.page.log.empty());
}

// A second start at 8 s re-arms from zero, so the alert comes at 18 s, not at 10 s. With
// RemindState "0", a start arms nothing.
TEST(SlowLoadReminder, NewLoadStartReplacesTheRunningReminder) {
    Fixture f;
    f.page.page.set_RemindState("1");
    f.page.fresh.set_RemindTime("10");
    f.indicator->legacyLoadStarted();
    f.clock.advance(8);
    f.indicator->legacyLoadStarted();
    f.clock.advance(8);
    EXPECT_EQ(f.page.alerts, 0);
    f.clock.advance(2);
    EXPECT_EQ(f.page.alerts, 1);
    f.page.page.set_RemindState("0");
    f.indicator->legacyLoadStarted();  // switched off: the next load arms nothing
    f.clock.advance(60);
    EXPECT_EQ(f.page.alerts, 1);
}

// An active pull-to-refresh is ended just before the alert is shown.
TEST(SlowLoadReminder, PullToRefreshEndsBeforeTheAlertShows) {
    Fixture f;
    f.page.page.set_RemindState("1");
    f.page.fresh.set_RemindTime("3");
    f.indicator->legacyLoadStarted();
    f.page.refreshing = true;
    f.clock.advance(3);
    EXPECT_EQ(f.page.log, (Log{"endRefreshing", "alert:[goodInfo]|[loadingMoreTime]|[try_again]|[continueWait]"}));
}

// continueWait calls nothing; tryAgain calls stopLoading, then reloadPage.
TEST(SlowLoadReminder, TryAgainStopsThenReloadsAndContinueWaitDoesNothing) {
    Fixture f;
    f.page.page.set_RemindState("1");
    f.indicator->legacyLoadStarted();
    f.clock.advance(0);
    ASSERT_TRUE(f.page.alertAnswer);
    f.page.log.clear();
    f.page.alertAnswer(ReminderChoice::continueWait);
    EXPECT_TRUE(f.page.log.empty());
    f.page.alertAnswer(ReminderChoice::tryAgain);
    EXPECT_EQ(f.page.log, (Log{"stopLoading", "reloadPage"}));
}

// The launch cover suppresses the indicator but not the reminder.
TEST(SlowLoadReminder, RunsWhileTheLaunchCoverHidesTheIndicator) {
    Fixture f;
    f.page.hideHud = true;
    f.page.fresh.set_loaderImageType("0");
    f.page.page.set_RemindState("1");
    f.page.fresh.set_RemindTime("10");
    bool flag = true;
    f.indicator->modernProgress(0.1, flag, false);
    EXPECT_EQ(f.page.indicatorLog(), Log{});
    f.clock.advance(10);
    EXPECT_EQ(f.page.alerts, 1);
}

// IsCloseLoad "0" blocks only the indicator: the bar is built once, and it takes both the legacy
// float value and the modern double.
TEST(ProgressBar, MovesEvenWithTheIndicatorSwitchedOff) {
    Fixture f;
    f.page.fresh.set_isCloseLoad("0");
    f.page.fresh.set_loaderImageType("0");
    f.indicator->legacyProgress(0.3f);
    bool flag = true;
    f.indicator->modernProgress(0.6, flag, false);
    EXPECT_EQ(f.page.log, (Log{"buildBar:top=0 rgb=0,0,0", "progress:" + num(0.3f) + " animated", "progress:0.6 animated"}));
}

// Type "2" with IsCloseLoad "1" puts the bar on the page. It is built once, on the first
// appearance, with top 20 (the adapt value is set and the navigation bar hidden) and #FF8000. It
// is attached on each appearance and detached when the page leaves. The later nav-bar change has
// no effect because the built bar is reused.
TEST(ProgressBar, OnThePageOnlyWhenConfiguredAndBuiltOnceWithItsLook) {
    Fixture f;
    f.page.fresh.set_loaderImageType("2");
    f.page.fresh.set_isCloseLoad("1");
    f.page.fresh.set_adaptIOS7Nav("1");
    f.page.fresh.set_ProgressViewColor("#FF8000");
    f.page.navHidden = true;
    f.indicator->pageDidAppear();
    f.indicator->legacyProgress(0.5f);
    f.indicator->pageWillDisappear();
    f.page.navHidden = false;  // the look is fixed when the bar is built
    f.indicator->pageDidAppear();
    const Log& log = f.page.log;
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], "buildBar:top=20 rgb=1,0.501961,0");
    EXPECT_EQ(log[1], "attachBar");
    EXPECT_EQ(std::count(log.begin(), log.end(), "attachBar"), 2);
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("buildBar", 0) == 0; }), 1);
    EXPECT_NE(std::find(log.begin(), log.end(), "detachBar"), log.end());

    // Neither a different type nor IsCloseLoad "0" ever attaches the bar.
    for (auto [type, close] : {std::pair{"0", "1"}, std::pair{"2", "0"}}) {
        Fixture g;
        g.page.fresh.set_loaderImageType(type);
        g.page.fresh.set_isCloseLoad(close);
        g.indicator->pageDidAppear();
        EXPECT_EQ(std::count(g.page.log.begin(), g.page.log.end(), "attachBar"), 0) << type << close;
    }
}

TEST(LoadingIndicatorConfiguration, ReadsTheBundleConfigurationByDefault) {
    test::AppSandbox sandbox;
    sandbox.writeBundleFile("strings.xml",
                            "<resources><string name=\"LoaderImageType\">1</string>"
                            "<string name=\"RemindPercent\">40</string></resources>");
    // Keeps FakePage's logging but calls the base host's freshConfiguration.
    struct DefaultConfigPage : FakePage {
        StringsXmlBase freshConfiguration() const override { return LoadingIndicatorHost::freshConfiguration(); }
    } page;
    ManualTimerSource clock;
    LoadingIndicator indicator(page, page, bracketed, clock);
    indicator.legacyProgress(0.39f);
    indicator.legacyProgress(0.41f);
    EXPECT_EQ(page.indicatorLog(), (Log{"showText:[hudLoading]", "removePreload", "hideText", "endRefreshing"}));
}
