#pragma once
// The two covers that can lie over the window right after start-up: the
// launch advertisement (the picture an earlier launch stored, with a skip
// button, opening the advertised page when tapped) and the preload screen
// (the launch picture with a spinner or a turning image, until the first page
// has loaded). While either is in the window, the delegate's `isHideHud`
// keeps the page's loading indicator away.
#include "components/bundle_image.h"
#include "components/custom_done_btn.h"
#include "platform/timer_source.h"

#include <gtk/gtk.h>

#include <memory>

namespace velmora {

class LaunchCovers {
public:
    // The app's covers, on the main loop's timers.
    static LaunchCovers& shared();
    // Drops the shared covers (tests); the next shared() makes new ones.
    static void resetShared();

    explicit LaunchCovers(TimerSource& timers = TimerSource::mainLoop());
    ~LaunchCovers();
    LaunchCovers(const LaunchCovers&) = delete;
    LaunchCovers& operator=(const LaunchCovers&) = delete;

    // Shows the stored advertisement, if any, and always starts the refresh
    // for the next launch.
    void launchImageAd();
    void launchImgViewRemove();
    void openAdLink();

    // Shows the preload screen unless `PreloadState` is "0".
    void prepLoading();
    void prepLoadingImgRemove();

    // For tests and the eye.
    GtkWidget* launchImgView() const { return launchImgView_; }
    GtkWidget* prepLoadingImgView() const { return prepLoadingImgView_; }
    bool advertisementShown() const;
    bool preloadShown() const;
    CustomDoneBtn* skipButton() const { return skipButton_.get(); }
    // Whether the turning image's frame-clock rotation is running.
    bool isRotating() const { return rotationTick_ != 0; }
    double rotationDegrees() const { return rotationDegrees_; }
    // The turning image's picture, loaded with the screen.
    const BundleImage* turningImage() const { return turningPicture_.get(); }

    // The image turns 5° every 0.01 s.
    static constexpr double kRotationDegreesPerSecond = 500.0;

private:
    void recomputeHideHud();
    void startRotation();
    void stopRotation();
    static gboolean rotate(GtkWidget* widget, GdkFrameClock* clock, gpointer data);

    TimerSource& timers_;
    GtkWidget* launchImgView_ = nullptr;       // overlay: picture + skip button (we keep a reference)
    GtkWidget* prepLoadingImgView_ = nullptr;  // overlay: picture + spinner or turning image
    GtkWidget* turningImage_ = nullptr;
    std::shared_ptr<const BundleImage> turningPicture_;
    std::shared_ptr<CustomDoneBtn> skipButton_;
    Timer launchTimer_, preloadTimer_;
    guint rotationTick_ = 0;
    gint64 rotationStartUs_ = -1;
    double rotationDegrees_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace velmora
