#pragma once
// The camera screen a page's upload opens on "拍照": the camera's live
// picture, a shutter that keeps the picture on show as a photo, a record
// button that records a video until it is pressed again, and "取消". It
// covers the whole window. The photo (JPEG) or video (MJPEG in QuickTime)
// is a temporary file handed on like a picked one; cancel, Escape or a
// camera that fails close the screen and answer nothing.
#include "frame/camera_capture_session.h"
#include "platform/media_picker.h"
#include "platform/timer_source.h"

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace velmora {

class CameraCaptureScreen : public std::enable_shared_from_this<CameraCaptureScreen> {
public:
    // Opens the camera session the screen shows; null, with `failure` set,
    // when there is no camera to open.
    using SessionOpener = std::function<std::unique_ptr<CameraCaptureSession>(std::string& failure)>;

    // Shows the screen over everything in `host` on the session `opener`
    // opens (the default camera when empty); `done` runs once, later, with a
    // temporary file or nothing. Where the camera cannot be opened, the screen
    // does not show, the log says why, and `done` gets nothing. The screen
    // keeps itself until it closes.
    static std::shared_ptr<CameraCaptureScreen> present(GtkOverlay* host, SessionOpener opener, MediaPicked done,
                                                        TimerSource& timers = TimerSource::mainLoop());
    // The screen on show, if any (tests and diagnostics).
    static std::shared_ptr<CameraCaptureScreen> shown();
    ~CameraCaptureScreen();
    CameraCaptureScreen(const CameraCaptureScreen&) = delete;
    CameraCaptureScreen& operator=(const CameraCaptureScreen&) = delete;

    // What the buttons do.
    // Keeps the picture on show as a photo and closes with it.
    void takePhoto();
    // Starts a recording, or ends the one under way and closes with it.
    void toggleRecording();
    // Closes without an answer (a recording under way is dropped).
    void cancel();

    bool isOpen() const { return open_; }
    bool isRecording() const { return session_ && session_->isRecording(); }
    // A recording is being finished.
    bool isFinishing() const { return finishing_; }
    CameraCaptureSession* session() const { return session_.get(); }
    GtkWidget* view() const { return root_; }
    GtkWidget* previewView() const { return preview_; }
    GtkWidget* shutterButton() const { return shutter_; }
    GtkWidget* recordButton() const { return record_; }
    GtkWidget* cancelButton() const { return cancel_; }
    // The recording time shown ("00:07").
    std::string recordingTimeText() const;

private:
    CameraCaptureScreen(MediaPicked done, TimerSource& timers);
    void build();
    void onFrame(GdkTexture* picture);
    void onCameraFailure(const std::string& description);
    void onRecordingFinished(bool finished);
    void updateControls();
    void showRecordingTime();
    // Takes the screen off the window and answers (once).
    void close(std::optional<PickedMedia> answer);
    std::filesystem::path newCaptureFile(const char* extension);

    MediaPicked done_;
    TimerSource& timers_;
    std::shared_ptr<CameraCaptureScreen> self_;  // alive while open
    std::unique_ptr<CameraCaptureSession> session_;
    bool open_ = false;
    bool hasFrame_ = false;
    bool finishing_ = false;
    std::filesystem::path recordingFile_;
    Timer recordingClock_;
    int recordingSeconds_ = 0;

    GtkWidget* root_ = nullptr;  // our reference
    GtkWidget* preview_ = nullptr;
    GtkWidget* spinner_ = nullptr;
    GtkWidget* timeLabel_ = nullptr;
    GtkWidget* shutter_ = nullptr;
    GtkWidget* record_ = nullptr;
    GtkWidget* cancel_ = nullptr;
};

}  // namespace velmora
