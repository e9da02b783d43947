#include "frame/camera_capture_session.h"

#include <gdk/gdk.h>
#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <vector>

namespace velmora {

namespace {

}  // namespace

struct CameraCaptureSession::Frame {
    std::weak_ptr<bool> alive;
    CameraCaptureSession* session;
    std::vector<std::uint8_t> pixels;  // R, G, B, A; `stride` bytes a row
    int width, height, stride;
};

void CameraCaptureSession::deliverFrame(Frame& frame) {
    // A stopped session shows nothing new: its preview stays frozen.
    if (!isRunning()) return;
    // The picture owns the pixels; the decoder reads them while it lives.
    auto* pixels = new std::vector<std::uint8_t>(std::move(frame.pixels));
    GBytes* bytes = g_bytes_new_with_free_func(
        pixels->data(), pixels->size(), [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, pixels);
    GdkTexture* picture = gdk_memory_texture_new(frame.width, frame.height, GDK_MEMORY_R8G8B8A8, bytes,
                                                 static_cast<gsize>(frame.stride));
    g_bytes_unref(bytes);
    handlePictureFrame(picture, pixels->data(), frame.width, frame.height, frame.stride);
    g_object_unref(picture);
}

std::unique_ptr<CameraCaptureSession> CameraCaptureSession::open(const std::string& sourceDescription,
                                                                 std::string& failure) {
    static const bool initialised = [] {
        gst_init(nullptr, nullptr);
        return true;
    }();
    (void)initialised;
    std::string description = sourceDescription +
                              " ! videoconvert ! video/x-raw,format=RGBA ! appsink name=sink max-buffers=1 drop=true "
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

// Runs on GStreamer's streaming thread: copy the frame and hand it to the
// main loop.
GstFlowReturn CameraCaptureSession::onNewSample(GstElement* sink, gpointer data) {
    auto* self = static_cast<CameraCaptureSession*>(data);
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
    if (!sample) return GST_FLOW_OK;
    GstVideoInfo info;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) && buffer &&
        gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        auto* frame = new Frame{self->alive_, self, {}, GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info),
                                GST_VIDEO_INFO_PLANE_STRIDE(&info, 0)};
        const size_t size = static_cast<size_t>(frame->stride) * static_cast<size_t>(frame->height);
        if (map.size >= size) frame->pixels.assign(map.data, map.data + size);
        gst_buffer_unmap(buffer, &map);
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_DEFAULT,
            [](gpointer d) -> gboolean {
                auto* f = static_cast<Frame*>(d);
                auto alive = f->alive.lock();
                if (alive && *alive && !f->pixels.empty()) {
                    ++f->session->frames_;
                    f->session->deliverFrame(*f);
                }
                return G_SOURCE_REMOVE;
            },
            frame, [](gpointer d) { delete static_cast<Frame*>(d); });
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

}  // namespace velmora
