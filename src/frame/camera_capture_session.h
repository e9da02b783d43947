#pragma once
// Live frames for the code scanner: a GStreamer pipeline from a video source
// into an application sink, converted to 8-bit RGBA, delivered to the capture
// session on the main loop as a picture for the preview and pixels for the
// decoder (the newest frame only: a slow decode drops frames instead of
// queueing them).
#include "frame/code_scanner.h"

#include <gst/gst.h>

#include <memory>
#include <string>

namespace velmora {

struct VideoFrame;

class CameraCaptureSession : public CodeCaptureSession {
public:
    // `sourceDescription` is a GStreamer launch description of the source
    // ("v4l2src device=/dev/video0", or a test source). Null, with `failure`
    // set, when the pipeline cannot be built.
    static std::unique_ptr<CameraCaptureSession> open(const std::string& sourceDescription, std::string& failure);
    ~CameraCaptureSession() override;

    void startRunning() override;
    void stopRunning() override;

    // Frames delivered to the session so far (tests).
    int framesDelivered() const { return frames_; }

private:
    explicit CameraCaptureSession(GstElement* pipeline);
    static GstFlowReturn onNewSample(GstElement* sink, gpointer self);
    void deliverFrame(VideoFrame& frame);

    GstElement* pipeline_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    int frames_ = 0;
};

}  // namespace velmora
