#pragma once
// The QR and bar-code scanner screen: a scanning frame with a line running
// down it over the camera's picture. The first code read goes back to the
// page that asked for it, or opens as a page when it is a web address, or is
// shown in an alert.
//
// With a camera, its live picture fills the screen under the frame while the
// line moves and the frames are read. Where there is no camera (these
// machines), the screen shows the frame and the moving line and reads
// nothing; frames can still be handed in through handleFrame when a capture
// session was opened (tests install an opener whose session takes handed
// frames, or one on a GStreamer test source).
#include "frame/code_scanner.h"
#include "frame/side_super_view_controller.h"
#include "platform/timer_source.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

namespace velmora {

class HwReaderViewController : public SideSuperViewController {
public:
    using CompletionHandler = std::function<void(const std::string& text)>;

    // `timers` drives the scanning line (the main loop's by default).
    explicit HwReaderViewController(TimerSource& timers = TimerSource::mainLoop());
    ~HwReaderViewController() override;

    // Set by a page that wants the text back, right after creation.
    void setCompletionHandler(CompletionHandler handler) { completionHandler_ = std::move(handler); }
    bool hasCompletionHandler() const { return static_cast<bool>(completionHandler_); }

    // How the screen opens its capture session (process-wide; null restores
    // the default, which opens the machine's camera).
    static void setCaptureSessionOpener(CaptureSessionOpener opener);

    // Sets up the camera: a capture session and its preview, or, without a
    // camera, a log line and nothing else.
    void readQRcode();
    // Starts the capture session (when there is one) and the line timer.
    void startReader();
    // One step of the scanning line.
    void updateLineLoc();
    // The codes read from one frame (the capture session's delivery).
    void captureOutput(const std::vector<ScannedCode>& codes);

    // A camera frame: shown as the preview and read while the session runs.
    // Dropped when there is no capture session.
    void handleFrame(GdkTexture* frame);

    // State, for tests and diagnostics.
    CodeCaptureSession* session() const { return session_.get(); }
    const std::string& cameraFailure() const { return cameraFailure_; }
    bool isLineTimerRunning() const { return timer_.isRunning(); }
    double lineY() const { return lineY_; }
    // Height of the scanning frame (its allocated height, or its requested
    // one before it is laid out).
    double centerHeight() const;
    GtkWidget* centerImageView() const { return centerImageView_; }
    GtkWidget* lineImgView() const { return lineImgView_; }
    GtkWidget* previewView() const { return preview_; }
    // The alert for a text that is no address (null until shown).
    GtkWidget* alertView() const { return alert_; }
    bool isAlertShown() const;
    // Closes the alert as the user would: "try_again" or cancel.
    void answerAlert(bool tryAgain);

    static constexpr double kLineStepSeconds = 0.01;
    static constexpr int kFrameSize = 240;

    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

protected:
    GtkWidget* loadView() override;
    void viewDidLoad() override;

private:
    void showAlert(const std::string& text);
    void openAsPage(const std::string& text);

    TimerSource& timers_;
    CompletionHandler completionHandler_;
    std::shared_ptr<CodeCaptureSession> session_;  // shared: a delivery may end the screen
    std::string cameraFailure_;
    Timer timer_;
    double lineY_ = 0;

    GtkWidget* root_ = nullptr;  // overlay: preview, frame, alert
    GtkWidget* preview_ = nullptr;
    GtkWidget* centerImageView_ = nullptr;
    GtkWidget* lineLayer_ = nullptr;  // GtkFixed over the frame image
    GtkWidget* lineImgView_ = nullptr;
    GtkWidget* alert_ = nullptr;
    GtkWidget* alertMessage_ = nullptr;
};

}  // namespace velmora
