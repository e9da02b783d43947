#include "frame/camera_capture_session.h"

#include <gdk/gdk.h>
#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <mutex>
#include <vector>

namespace velmora {

struct CameraCaptureSession::Frame {
    std::vector<std::uint8_t> pixels;  // R, G, B, A; `stride` bytes a row
    int width = 0, height = 0, stride = 0;
};

// Where the streaming thread leaves the newest frame for the main loop. At
// most one delivery is posted at a time; a frame that arrives before it ran
// replaces the one waiting, so a slow decode drops frames instead of
// queueing them. Shared with the posted delivery, which may outlive the
// session (then it finds no session and does nothing).
struct CameraCaptureSession::Mailbox {
    std::mutex mutex;
    std::unique_ptr<Frame> newest;  // under `mutex`
    bool posted = false;            // under `mutex`
    CameraCaptureSession* session;  // main thread only; null once the session is gone
    std::weak_ptr<Mailbox> self;
};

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

CameraCaptureSession::CameraCaptureSession(GstElement* pipeline)
    : pipeline_(pipeline), mailbox_(std::make_shared<Mailbox>()) {
    mailbox_->session = this;
    mailbox_->self = mailbox_;
    if (GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline_), "sink")) {
        g_signal_connect(sink, "new-sample", G_CALLBACK(onNewSample), mailbox_.get());
        gst_object_unref(sink);
    }
}

CameraCaptureSession::~CameraCaptureSession() {
    mailbox_->session = nullptr;
    if (pipeline_) {
        // Stopping joins the streaming thread, so no sample callback runs
        // after this; a delivery already posted finds no session.
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        if (GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline_), "sink")) {
            g_signal_handlers_disconnect_by_data(sink, mailbox_.get());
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

void CameraCaptureSession::deliverFrame(Frame& frame) {
    ++frames_;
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

// Runs on GStreamer's streaming thread: copy the frame into the mailbox and,
// unless a delivery is already on its way, post one to the main loop. Never
// runs GTK or the session here (a context the main thread is not iterating
// at that moment must not take the call over on this thread).
GstFlowReturn CameraCaptureSession::onNewSample(GstElement* sink, gpointer data) {
    auto* mailbox = static_cast<Mailbox*>(data);
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
    if (!sample) return GST_FLOW_OK;
    GstVideoInfo info;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) && buffer &&
        gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        auto frame = std::make_unique<Frame>();
        frame->width = GST_VIDEO_INFO_WIDTH(&info);
        frame->height = GST_VIDEO_INFO_HEIGHT(&info);
        frame->stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
        const size_t size = static_cast<size_t>(frame->stride) * static_cast<size_t>(frame->height);
        if (map.size >= size) frame->pixels.assign(map.data, map.data + size);
        gst_buffer_unmap(buffer, &map);
        if (!frame->pixels.empty()) {
            std::lock_guard<std::mutex> lock(mailbox->mutex);
            mailbox->newest = std::move(frame);
            if (!mailbox->posted) {
                mailbox->posted = true;
                // The session keeps the mailbox until the streaming thread
                // has stopped; the posted delivery holds its own share.
                auto* shared = new std::shared_ptr<Mailbox>(mailbox->self.lock());
                g_idle_add_full(
                    G_PRIORITY_DEFAULT,
                    [](gpointer d) -> gboolean {
                        const std::shared_ptr<Mailbox>& box = *static_cast<std::shared_ptr<Mailbox>*>(d);
                        std::unique_ptr<Frame> newest;
                        {
                            std::lock_guard<std::mutex> lock(box->mutex);
                            newest = std::move(box->newest);
                            box->posted = false;
                        }
                        if (newest && box->session) box->session->deliverFrame(*newest);
                        return G_SOURCE_REMOVE;
                    },
                    shared, [](gpointer d) { delete static_cast<std::shared_ptr<Mailbox>*>(d); });
            }
        }
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

}  // namespace velmora
