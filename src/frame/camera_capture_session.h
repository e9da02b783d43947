#pragma once
// Live frames from a camera: a GStreamer pipeline from a video source into an
// application sink, delivered to the capture session on the main loop as a
// picture for the preview (the newest frame only: a slow main loop drops
// frames instead of queueing them). The code scanner takes 8-bit RGBA frames
// and reads them for codes; the photo camera takes RGB frames, only shows
// them, and can keep one as a photo or record the stream as MJPEG in a
// QuickTime file.
#include "frame/code_scanner.h"

#include <gst/gst.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

typedef struct _GdkPixbuf GdkPixbuf;

namespace velmora {

struct VideoFrame;

struct CameraCaptureOptions {
    // Frame pixels: R, G, B for photos; R, G, B, A (the code reader's) otherwise.
    bool rgb = false;
    // Whether frames are read for codes, or only shown.
    bool readCodes = true;
    // Whether the frames can also be recorded (a branch after the source).
    bool recordable = false;
};

class CameraCaptureSession : public CodeCaptureSession {
public:
    // What went wrong with the camera while it ran (already logged).
    using FailureHandler = std::function<void(const std::string& description)>;
    // The end of a recording: true when its file is complete.
    using RecordingFinished = std::function<void(bool finished)>;

    // `sourceDescription` is a GStreamer launch description of the source
    // ("v4l2src device=/dev/video0", or a test source). Null, with `failure`
    // set, when the pipeline cannot be built.
    static std::unique_ptr<CameraCaptureSession> open(const std::string& sourceDescription, std::string& failure,
                                                      const CameraCaptureOptions& options = {});
    ~CameraCaptureSession() override;

    void startRunning() override;
    void stopRunning() override;

    // Runs when the source or the pipeline fails (it does not start, or
    // breaks while running). A failed recording alone ends only the recording.
    void setFailureHandler(FailureHandler handler) { failureHandler_ = std::move(handler); }

    // The newest frame delivered, as an image of its own (a new reference;
    // null before the first frame).
    GdkPixbuf* copyNewestFrame() const;

    // Starts recording the frames as MJPEG in QuickTime into `file`. False,
    // with `failure` set, when the session is not recordable, already
    // records, or the recording cannot start.
    bool startRecording(const std::filesystem::path& file, std::string& failure);
    // Ends the recording: `done` runs later, on the main loop, with true once
    // the file is complete, or false when it could not be finished (no frame
    // was recorded, or the recording failed). Nothing happens when there is no
    // recording under way.
    void stopRecording(RecordingFinished done);
    // Drops the recording under way without finishing its file.
    void abandonRecording();
    bool isRecording() const { return recording_ != nullptr; }

    // Frames delivered to the session so far (tests).
    int framesDelivered() const { return frames_; }
    // Frames that entered the recording under way.
    int framesRecorded() const;

private:
    struct Recording;

    CameraCaptureSession(GstElement* pipeline, const CameraCaptureOptions& options);
    static GstFlowReturn onNewSample(GstElement* sink, gpointer self);
    static gboolean onBusMessage(GstBus* bus, GstMessage* message, gpointer self);
    void deliverFrame(VideoFrame& frame);
    void finishRecording(bool finished);
    void dropRecordingBranch(Recording& recording);

    GstElement* pipeline_ = nullptr;
    CameraCaptureOptions options_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    guint busWatch_ = 0;
    FailureHandler failureHandler_;
    bool failed_ = false;  // a failure was reported
    int frames_ = 0;
    // The newest frame's pixels, shared with its picture.
    GBytes* newest_ = nullptr;
    int newestWidth_ = 0, newestHeight_ = 0, newestStride_ = 0;
    std::unique_ptr<Recording> recording_;
};

// Opens a photo-camera session (RGB frames, recordable, no code reading) on
// the default camera. Null, with `failure` describing why, when the machine
// has no camera or its frames cannot be captured here.
std::unique_ptr<CameraCaptureSession> openDefaultPhotoCameraSession(std::string& failure);

}  // namespace velmora
