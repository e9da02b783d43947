#pragma once
// The GTK side of the page's loading indicators: the thin progress bar, the
// window text overlay, the animated-frames overlay, the slow-load reminder
// alert, and the page snapshot `captureView`. Each is placed in an overlay the
// caller gives: the page's overlay (whose main child is the web view) for the
// progress bar, the window's overlay for everything that covers the window.
#include "components/loading_indicator.h"
#include "platform/gobject_ptr.h"
#include "platform/timer_source.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

// The load-progress bar: a bar of `kProgressBarHeight` points across the
// page, `look.top` points below the top of the web view, filled to the
// progress in `look.colour`. A finished load (progress 1) fills the bar and
// then fades it out; the next progress below 1 shows it again.
class ProgressBarView {
public:
    explicit ProgressBarView(const ProgressBarLook& look);
    ~ProgressBarView();
    ProgressBarView(const ProgressBarView&) = delete;
    ProgressBarView& operator=(const ProgressBarView&) = delete;

    GtkWidget* widget() const { return widget_; }
    const ProgressBarLook& look() const { return look_; }

    // Puts the bar on top of `pageOverlay` (moving it from any other place);
    // `detach` takes it off.
    void attach(GtkOverlay* pageOverlay);
    void detach();
    bool isAttached() const;

    void setProgress(double progress, bool animated);
    double progress() const { return target_; }
    // What is drawn now (the fill fraction and the bar's opacity).
    double displayedProgress() const { return displayed_; }
    double barOpacity() const { return opacity_; }

    static constexpr double kFillSeconds = 0.27;
    static constexpr double kFadeDelaySeconds = 0.1;
    static constexpr double kFadeSeconds = 0.27;

private:
    static gboolean onTick(GtkWidget* widget, GdkFrameClock* clock, gpointer self);
    void draw(cairo_t* cr, int width, int height) const;
    void startAnimation();
    void stopAnimation();

    ProgressBarLook look_;
    GtkWidget* widget_ = nullptr;  // one strong reference
    double target_ = 0;
    double displayed_ = 0;
    double opacity_ = 1;
    // Animation state (frame-clock microseconds).
    double fromProgress_ = 0;
    gint64 animationStart_ = -1;
    guint tickId_ = 0;
};

// The window text overlay: a small centred rounded box with a spinner and a
// text, over the window; the window under it stays usable. One per window
// overlay, shared by everything that shows it there.
class WindowTextOverlay {
public:
    static WindowTextOverlay& on(GtkOverlay* windowOverlay);

    void show(const std::string& text);
    void hide();
    bool isShown() const;
    std::string text() const;
    GtkWidget* widget() const { return box_; }

    ~WindowTextOverlay();

private:
    explicit WindowTextOverlay(GtkOverlay* windowOverlay);
    GtkOverlay* overlay_;  // owns us
    GtkWidget* box_ = nullptr;
    GtkWidget* spinner_ = nullptr;
    GtkWidget* label_ = nullptr;
};

// The animated-frames overlay: the named bundle images shown in turn in the
// middle of the window; a spinner when none of them can be read. One per
// window overlay.
class AnimatedFramesOverlay {
public:
    static AnimatedFramesOverlay& on(GtkOverlay* windowOverlay);

    void show(const std::vector<std::string>& imageNames);
    void dismiss();
    bool isShown() const;
    std::size_t frameCount() const { return frames_.size(); }
    std::size_t currentFrame() const { return current_; }
    bool showsSpinner() const;
    GtkWidget* widget() const { return box_; }

    static constexpr double kFrameSeconds = 0.12;

    ~AnimatedFramesOverlay();

private:
    explicit AnimatedFramesOverlay(GtkOverlay* windowOverlay);
    void nextFrame();

    GtkOverlay* overlay_;  // owns us
    GtkWidget* box_ = nullptr;
    GtkWidget* picture_ = nullptr;
    GtkWidget* spinner_ = nullptr;
    std::vector<GObjectPtr<GdkTexture>> frames_;
    std::size_t current_ = 0;
    Timer frameTimer_;
};

// The path of a bundle image by name ("gifhuds01" → <bundle>/gifhuds01.png,
// or @2x/@3x, .gif, .jpg variants); empty when there is none.
std::string bundleImagePath(const std::string& name);

// The page's indicators in GTK, as driven by `LoadingIndicator`.
class LoadingViews : public LoadingIndicatorViews {
public:
    // `pageOverlay`: the page's overlay over its web view (progress bar).
    // `windowOverlay`: the window's overlay (clock, text and frames overlays, alert).
    LoadingViews(GtkOverlay* pageOverlay, GtkOverlay* windowOverlay);
    ~LoadingViews() override;
    LoadingViews(const LoadingViews&) = delete;
    LoadingViews& operator=(const LoadingViews&) = delete;

    void showClock() override;
    void dismissClock() override;
    void showTextOverlay(const std::string& text) override;
    void hideTextOverlay() override;
    void showAnimatedFrames(const std::vector<std::string>& imageNames) override;
    void dismissAnimatedFrames() override;
    void buildProgressBar(const ProgressBarLook& look) override;
    void attachProgressBar() override;
    void detachProgressBar() override;
    void setProgress(double progress, bool animated) override;
    void showReminderAlert(const ReminderAlertTexts& texts, std::function<void(ReminderChoice)> onChoice) override;

    // The page's `progressView` (null until built).
    ProgressBarView* progressView() const { return progressView_.get(); }
    // The reminder alert (`timeoutAlertView`): null until first shown. Its
    // buttons are named "try_again" and "continueWait".
    GtkWidget* reminderAlert() const { return alert_; }
    bool reminderAlertShown() const;
    // Closes the alert as if the user had picked `choice`.
    void answerReminderAlert(ReminderChoice choice);

private:
    void buildAlert();
    void closeAlert();

    GtkOverlay* pageOverlay_;    // weak: cleared when it goes
    GtkOverlay* windowOverlay_;  // weak: cleared when it goes
    std::unique_ptr<ProgressBarView> progressView_;
    GtkWidget* alert_ = nullptr;  // one strong reference once built
    GtkWidget* alertTitle_ = nullptr;
    GtkWidget* alertMessage_ = nullptr;
    GtkWidget* alertCancel_ = nullptr;
    GtkWidget* alertOther_ = nullptr;
    std::function<void(ReminderChoice)> onChoice_;
};

// A snapshot of what `view` shows, cut to `frame` (in the view's own
// coordinates, scale 1): the view is drawn as it was last put on screen, its
// children where they stand, and the part of `frame` inside the view is
// returned. Null (with a warning) when the view is not on screen or the
// rectangle misses it.
GObjectPtr<GdkTexture> captureView(GtkWidget* view, const graphene_rect_t& frame);

}  // namespace velmora
