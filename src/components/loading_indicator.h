#pragma once
// The loading indicators of one page: which indicator shows while a page
// loads, when it hides, the thin progress bar, and the slow-load reminder.
// No GTK here: the page answers questions and carries out actions through
// `LoadingIndicatorHost`, the indicators are drawn by a `LoadingIndicatorViews`
// (the GTK one is `LoadingViews`), and time comes from a `TimerSource`.
#include "config/strings_xml.h"
#include "platform/text_values.h"
#include "platform/timer_source.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// Text of a key of the app's localized strings table.
using LocalizedLookup = std::function<std::string(const std::string& key)>;

// ---- Pure rules ----------------------------------------------------------

// The progress at which the indicator hides and the reminder stops:
// `RemindPercent` / 100 when it reads as a number above 0, else 0.8.
double remindThreshold(const std::optional<std::string>& remindPercent);

// Seconds from the start of a load to the reminder (`RemindTime` read as a
// number; absent, not a number or negative: 0, i.e. at once).
double remindDelaySeconds(const std::optional<std::string>& remindTime);

// What `LoaderImageType` shows.
enum class LoaderKind { none, clock, textOverlay, animatedFrames };
LoaderKind loaderKind(const std::optional<std::string>& loaderImageType);

// The progress bar sits on the page (rather than only being fed progress) when
// `LoaderImageType` is "2" and `IsCloseLoad` is "1".
bool progressBarOnPage(const StringsXmlBase& config);

// Distance of the progress bar from the top of the web view: 20 when the
// navigation bar is hidden and `adaptIOS7Nav` is "1", else 0.
double progressBarTop(const StringsXmlBase& config, bool navigationBarHidden);

// Height of the progress bar.
inline constexpr double kProgressBarHeight = 3.0;

// The images of the animated overlay: "gifhuds01" … "gifhuds04".
std::vector<std::string> animatedFrameNames();

// ---- The collaborators ---------------------------------------------------

// The reminder alert's texts (already localized) and the user's answers.
struct ReminderAlertTexts {
    std::string title;         // "goodInfo"
    std::string message;       // "loadingMoreTime"
    std::string cancelButton;  // "try_again"
    std::string otherButton;   // "continueWait"
};
enum class ReminderChoice { tryAgain, continueWait };

// Look of the progress bar, fixed when it is first used.
struct ProgressBarLook {
    double top = 0;  // from the top of the web view
    Rgb colour;
};

// The indicators themselves (GTK: LoadingViews; tests: a recorder).
class LoadingIndicatorViews {
public:
    virtual ~LoadingIndicatorViews() = default;
    virtual void showClock() = 0;
    virtual void dismissClock() = 0;
    virtual void showTextOverlay(const std::string& text) = 0;
    virtual void hideTextOverlay() = 0;
    virtual void showAnimatedFrames(const std::vector<std::string>& imageNames) = 0;
    virtual void dismissAnimatedFrames() = 0;

    // Called once, before the first of the three below.
    virtual void buildProgressBar(const ProgressBarLook& look) = 0;
    virtual void attachProgressBar() = 0;
    virtual void detachProgressBar() = 0;
    virtual void setProgress(double progress, bool animated) = 0;

    // Shows the page's one reminder alert (again, if it is already up: still
    // one alert). `onChoice` is called with the button the user picked; the
    // alert closes itself.
    virtual void showReminderAlert(const ReminderAlertTexts& texts, std::function<void(ReminderChoice)> onChoice) = 0;
};

// What the page answers and does for its indicators.
class LoadingIndicatorHost {
public:
    virtual ~LoadingIndicatorHost() = default;
    // The page's own configuration copy (`ssBase`).
    virtual const StringsXmlBase& ssBase() const = 0;
    // A freshly read configuration.
    virtual StringsXmlBase freshConfiguration() const { return StringsXML::getStringXmlBase(); }
    // The application's `isHideHud`: the launch advertisement or the preload
    // screen is on screen.
    virtual bool isHideHud() const = 0;
    // The refresh header of the page's web view is refreshing (false without
    // a web view or a header).
    virtual bool isRefreshing() const = 0;
    virtual void endRefreshing() = 0;
    // Removes the preload screen if it is still shown.
    virtual void removePreloadScreen() = 0;
    // Shows or hides the tap-to-reload cover.
    virtual void setReloadCoverShown(bool shown) = 0;
    virtual bool isNavigationBarHidden() const = 0;
    // The reminder's "try again": first `stopLoading`, then `reloadPage`, which
    // reloads the current address (or loads the start address when nothing is
    // loaded) without the "nothing while loading" rule of `reloadOrStop`.
    virtual void stopLoading() = 0;
    virtual void reloadPage() = 0;
};

// ---- The state machine ---------------------------------------------------

class LoadingIndicator {
public:
    // `host` and `views` must outlive the indicator.
    LoadingIndicator(LoadingIndicatorHost& host, LoadingIndicatorViews& views, LocalizedLookup localized,
                     TimerSource& timers = TimerSource::mainLoop());
    ~LoadingIndicator();
    LoadingIndicator(const LoadingIndicator&) = delete;
    LoadingIndicator& operator=(const LoadingIndicator&) = delete;

    // Shows the configured indicator (unless switched off, hidden for the
    // launch covers, or a pull-to-refresh is under way).
    void showVqkClock();
    // Hides it, removes the preload screen and ends a pull-to-refresh.
    void hideVqkClock();

    // Progress reports: the legacy engine's (from its load-progress proxy) and
    // the modern engine's "estimated-progress". The modern one consumes the
    // page's `isWkWebViewBackForward` flag and reads `isWkWebViewFailLoad`.
    void legacyProgress(float progress);
    void modernProgress(double progress, bool& isWkWebViewBackForward, bool isWkWebViewFailLoad);

    // Load events.
    void legacyLoadStarted();  // arms the reminder when `RemindState` is "1"
    void loadFinished();       // both engines
    // A legacy failure, or a modern provisional failure other than an
    // unsupported address (which leaves indicator and reminder alone).
    void loadFailed();

    // Page life cycle.
    void pageDidAppear();      // stops the reminder; puts the progress bar on the page when configured
    void pageWillDisappear();  // stops the reminder, hides the indicator, takes the progress bar off

    // The reminder (`timeOutTimer`).
    void startReminder();  // (re)starts it with `RemindTime` of the fresh configuration
    void stopReminder();   // stops and forgets it
    bool reminderRunning() const { return timeOutTimer_.isRunning(); }
    void timeOutShowAlert();
    void reminderChoice(ReminderChoice choice);

    // The texts of the reminder alert.
    ReminderAlertTexts reminderAlertTexts() const;

private:
    void ensureProgressBar(const StringsXmlBase& fresh);
    void startReminderWith(const StringsXmlBase& fresh);
    void showKind(LoaderKind kind);

    LoadingIndicatorHost& host_;
    LoadingIndicatorViews& views_;
    LocalizedLookup localized_;
    TimerSource& timers_;
    Timer timeOutTimer_;
    bool progressBarBuilt_ = false;
    // Kinds shown and not hidden since, so that a configuration that changed
    // between show and hide cannot leave an indicator on screen.
    std::vector<LoaderKind> shownKinds_;
    // Alive while the indicator is: the alert's answer may come after the page is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace velmora
