#include "frame/camera_capture_session.h"

#include "platform/media_playback.h"

#include <gst/app/gstappsink.h>

#include <vector>

namespace velmora {

std::unique_ptr<CameraCaptureSession> CameraCaptureSession::open(const std::string& sourceDescription,
                                                                 std::string& failure) {
    static const bool initialised = [] {
        gst_init(nullptr, nullptr);
        return true;
    }();
    (void)initialised;
    std::string description = sourceDescription +
                              " ! videoconvert ! video/x-raw,format=GRAY8 ! appsink name=sink max-buffers=1 drop=true "
                              "emit-signals=true sync=false";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline || error) {
        failure = std::string("camera pipeline: ") + (error ? error->message : "cannot be built");
        g_clear_error(&error);
        if (pipeline) gst_object_unref(pipeline);
        return nullptr;
    }
    return std::unique_ptr<CameraCaptureSession>(new CameraCaptureSession(pipeline));
}

CameraCaptureSession::CameraCaptureSession(GstElement* pipeline) : pipeline_(pipeline) {
    if (GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline_), "sink")) {
        g_signal_connect(sink, "new-sample", G_CALLBACK(onNewSample), this);
        gst_object_unref(sink);
    }
}

CameraCaptureSession::~CameraCaptureSession() {
    *alive_ = false;
    if (pipeline_) {
        // Stopping joins the streaming thread, so no sample callback runs
        // after this; frames already posted to the main loop see `alive_`.
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        if (GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline_), "sink")) {
            g_signal_handlers_disconnect_by_data(sink, this);
            gst_object_unref(sink);
        }
        gst_object_unref(pipeline_);
    }
}

void CameraCaptureSession::startRunning() {
    CodeCaptureSession::startRunning();
    if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        g_warning("camera: the video source does not start");
    }
}

void CameraCaptureSession::stopRunning() {
    CodeCaptureSession::stopRunning();
    gst_element_set_state(pipeline_, GST_STATE_PAUSED);
}

// Runs on GStreamer's streaming thread: copy the grey frame and hand it to
// the main loop.
GstFlowReturn CameraCaptureSession::onNewSample(GstElement* sink, gpointer data) {
    auto* self = static_cast<CameraCaptureSession*>(data);
    forwardAppSinkFrame(sink, self->alive_, [self](VideoFrame& frame) {
        ++self->frames_;
        self->handleGrayFrame(frame.pixels.data(), frame.width, frame.height, frame.stride);
    });
    return GST_FLOW_OK;
}

}  // namespace velmora
