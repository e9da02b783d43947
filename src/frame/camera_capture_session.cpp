#include "frame/camera_capture_session.h"

#include "platform/later_turn.h"
#include "platform/media_playback.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <gst/app/gstappsink.h>

#include <vector>

namespace velmora {

// A recording under way: a branch from the tee after the source to a
// QuickTime file. The branch is a bin of its own, added while the camera
// runs and taken out again once its file is finished.
struct CameraCaptureSession::Recording {
    GstElement* bin = nullptr;     // our reference; also held by the pipeline while added
    GstPad* teePad = nullptr;      // the tee's request pad feeding the bin
    std::filesystem::path file;
    std::shared_ptr<std::atomic<int>> frames = std::make_shared<std::atomic<int>>(0);
    // Alive while this recording is the session's: a late end-of-stream of
    // an earlier recording finds it gone.
    std::shared_ptr<bool> token = std::make_shared<bool>(true);
    RecordingFinished done;
    bool stopping = false;
};

namespace {

constexpr const char* kRecordingBranch = "queue ! videoconvert ! jpegenc ! qtmux ! filesink name=record-file";

bool isInside(GstObject* object, GstElement* bin) {
    for (GstObject* o = object; o; o = GST_OBJECT_PARENT(o)) {
        if (o == GST_OBJECT(bin)) return true;
    }
    return false;
}

}  // namespace

std::unique_ptr<CameraCaptureSession> CameraCaptureSession::open(const std::string& sourceDescription,
                                                                 std::string& failure,
                                                                 const CameraCaptureOptions& options) {
    ensureGstreamer();
    // A recordable camera splits after the source: the preview on one
    // branch, a recording (when there is one) on others.
    std::string description = sourceDescription;
    if (options.recordable) description += " ! tee name=camera-tee allow-not-linked=true ! queue leaky=downstream max-size-buffers=2";
    description += std::string(" ! videoconvert ! video/x-raw,format=") + (options.rgb ? "RGB" : "RGBA") +
                   " ! appsink name=sink max-buffers=1 drop=true emit-signals=true sync=false";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline || error) {
        failure = std::string("camera pipeline: ") + (error ? error->message : "cannot be built");
        g_clear_error(&error);
        if (pipeline) gst_object_unref(pipeline);
        return nullptr;
    }
    return std::unique_ptr<CameraCaptureSession>(new CameraCaptureSession(pipeline, options));
}

CameraCaptureSession::CameraCaptureSession(GstElement* pipeline, const CameraCaptureOptions& options)
    : pipeline_(pipeline), options_(options) {
    if (GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline_), "sink")) {
        g_signal_connect(sink, "new-sample", G_CALLBACK(onNewSample), this);
        gst_object_unref(sink);
    }
    if (GstBus* bus = gst_element_get_bus(pipeline_)) {
        busWatch_ = gst_bus_add_watch(bus, onBusMessage, this);
        gst_object_unref(bus);
    }
}

CameraCaptureSession::~CameraCaptureSession() {
    *alive_ = false;
    if (busWatch_) g_source_remove(busWatch_);
    if (pipeline_) {
        // Stopping joins the streaming threads, so no sample callback runs
        // after this; frames already posted to the main loop see `alive_`.
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        if (recording_) dropRecordingBranch(*recording_);
        if (GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline_), "sink")) {
            g_signal_handlers_disconnect_by_data(sink, this);
            gst_object_unref(sink);
        }
        gst_object_unref(pipeline_);
    }
    if (newest_) g_bytes_unref(newest_);
}

void CameraCaptureSession::startRunning() {
    CodeCaptureSession::startRunning();
    if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        g_warning("camera: the video source does not start");
        // The bus normally carries the reason; without one the failure is reported here.
        onLaterTurnWhile(alive_, [this] {
            if (failed_) return;
            failed_ = true;
            if (failureHandler_) {
                FailureHandler handler = failureHandler_;
                handler("the video source does not start");
            }
        }, "camera failure report");
    }
}

void CameraCaptureSession::stopRunning() {
    CodeCaptureSession::stopRunning();
    gst_element_set_state(pipeline_, GST_STATE_PAUSED);
}

gboolean CameraCaptureSession::onBusMessage(GstBus*, GstMessage* message, gpointer data) {
    auto* self = static_cast<CameraCaptureSession*>(data);
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR) return G_SOURCE_CONTINUE;
    GError* error = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    std::string description = error ? error->message : "unknown error";
    if (debug) g_debug("camera: %s", debug);
    g_clear_error(&error);
    g_free(debug);
    if (self->recording_ && isInside(GST_MESSAGE_SRC(message), self->recording_->bin)) {
        // The recording broke (its file cannot be written, say): the camera goes on.
        g_warning("camera: the recording failed: %s", description.c_str());
        self->finishRecording(false);
        return G_SOURCE_CONTINUE;
    }
    if (!isInside(GST_MESSAGE_SRC(message), self->pipeline_)) {
        // From a recording already taken out (one that could not start): said when it was refused.
        g_message("camera: the recording failed: %s", description.c_str());
        return G_SOURCE_CONTINUE;
    }
    // One failure is reported; what the pipeline says after it is detail.
    if (self->failed_) {
        g_debug("camera: %s", description.c_str());
        return G_SOURCE_CONTINUE;
    }
    self->failed_ = true;
    g_warning("camera: %s", description.c_str());
    if (self->failureHandler_) {
        // The handler may end the session, and with it this watch.
        FailureHandler handler = self->failureHandler_;
        handler(description);
    }
    return G_SOURCE_CONTINUE;
}

// Runs on GStreamer's streaming thread: the frame goes on to the main loop.
GstFlowReturn CameraCaptureSession::onNewSample(GstElement* sink, gpointer data) {
    auto* self = static_cast<CameraCaptureSession*>(data);
    forwardAppSinkFrame(sink, self->alive_, [self](VideoFrame& frame) { self->deliverFrame(frame); });
    return GST_FLOW_OK;
}

void CameraCaptureSession::deliverFrame(VideoFrame& frame) {
    ++frames_;
    // A stopped session shows nothing new: its preview stays frozen.
    if (!isRunning()) return;
    // The picture owns the pixels; the decoder reads them while it lives.
    auto* pixels = new std::vector<std::uint8_t>(std::move(frame.pixels));
    GBytes* bytes = g_bytes_new_with_free_func(
        pixels->data(), pixels->size(), [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, pixels);
    GdkTexture* picture = gdk_memory_texture_new(frame.width, frame.height,
                                                 options_.rgb ? GDK_MEMORY_R8G8B8 : GDK_MEMORY_R8G8B8A8, bytes,
                                                 static_cast<gsize>(frame.stride));
    if (newest_) g_bytes_unref(newest_);
    newest_ = bytes;  // our reference
    newestWidth_ = frame.width;
    newestHeight_ = frame.height;
    newestStride_ = frame.stride;
    if (options_.readCodes && !options_.rgb) {
        handlePictureFrame(picture, pixels->data(), frame.width, frame.height, frame.stride);
    } else {
        handlePreviewFrame(picture);
    }
    g_object_unref(picture);
}

GdkPixbuf* CameraCaptureSession::copyNewestFrame() const {
    if (!newest_ || newestWidth_ <= 0 || newestHeight_ <= 0) return nullptr;
    return gdk_pixbuf_new_from_bytes(newest_, GDK_COLORSPACE_RGB, !options_.rgb, 8, newestWidth_, newestHeight_,
                                     newestStride_);
}

int CameraCaptureSession::framesRecorded() const { return recording_ ? recording_->frames->load() : 0; }

bool CameraCaptureSession::startRecording(const std::filesystem::path& file, std::string& failure) {
    if (!options_.recordable) {
        failure = "this camera session does not record";
        return false;
    }
    if (recording_) {
        failure = "a recording is already under way";
        return false;
    }
    GstElement* tee = gst_bin_get_by_name(GST_BIN(pipeline_), "camera-tee");
    if (!tee) {
        failure = "the camera has no recording branch";
        return false;
    }
    GError* error = nullptr;
    GstElement* bin = gst_parse_bin_from_description(kRecordingBranch, TRUE, &error);
    if (!bin || error) {
        failure = std::string("recording: ") + (error ? error->message : "cannot be built");
        g_clear_error(&error);
        if (bin) gst_object_unref(bin);
        gst_object_unref(tee);
        return false;
    }
    // The path is set as a property, never spliced into a launch description.
    GstElement* fileSink = gst_bin_get_by_name(GST_BIN(bin), "record-file");
    // Not waiting to preroll: the branch joins a camera that is already playing.
    g_object_set(fileSink, "location", file.c_str(), "async", FALSE, nullptr);

    auto recording = std::make_unique<Recording>();
    recording->bin = GST_ELEMENT(gst_object_ref_sink(bin));
    recording->file = file;

    // Frames entering the recording are counted on the streaming thread.
    GstPad* entry = gst_element_get_static_pad(bin, "sink");
    gst_pad_add_probe(
        entry, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer counter) -> GstPadProbeReturn {
            ++**static_cast<std::shared_ptr<std::atomic<int>>*>(counter);
            return GST_PAD_PROBE_OK;
        },
        new std::shared_ptr<std::atomic<int>>(recording->frames),
        [](gpointer counter) { delete static_cast<std::shared_ptr<std::atomic<int>>*>(counter); });

    // The file is complete once the end of the stream has passed the muxer
    // and reached the file: the session hears of it on the main loop.
    GstPad* fileEntry = gst_element_get_static_pad(fileSink, "sink");
    struct EndWatch {
        std::weak_ptr<bool> session;
        std::weak_ptr<bool> recording;
        CameraCaptureSession* self;
    };
    gst_pad_add_probe(
        fileEntry, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) -> GstPadProbeReturn {
            GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
            if (!event || GST_EVENT_TYPE(event) != GST_EVENT_EOS) return GST_PAD_PROBE_OK;
            auto* watch = static_cast<EndWatch*>(data);
            std::weak_ptr<bool> recording = watch->recording;
            CameraCaptureSession* self = watch->self;
            onLaterTurnWhile(watch->session, [recording, self] {
                if (!recording.expired()) self->finishRecording(true);
            }, "recording end");
            return GST_PAD_PROBE_OK;
        },
        new EndWatch{alive_, recording->token, this}, [](gpointer data) { delete static_cast<EndWatch*>(data); });
    gst_object_unref(fileEntry);
    gst_object_unref(fileSink);

    gst_bin_add(GST_BIN(pipeline_), bin);
    recording_ = std::move(recording);
    // The file opens as the branch starts: a file that cannot be written
    // fails here, before any frame is sent its way.
    if (!gst_element_sync_state_with_parent(bin) ||
        gst_element_get_state(bin, nullptr, nullptr, 0) == GST_STATE_CHANGE_FAILURE) {
        failure = "recording: " + file.string() + " cannot be written";
        dropRecordingBranch(*recording_);
        recording_.reset();
        gst_object_unref(entry);
        gst_object_unref(tee);
        return false;
    }
    recording_->teePad = gst_element_request_pad_simple(tee, "src_%u");
    if (!recording_->teePad || gst_pad_link(recording_->teePad, entry) != GST_PAD_LINK_OK) {
        failure = "recording: the branch cannot be linked";
        dropRecordingBranch(*recording_);
        recording_.reset();
        gst_object_unref(entry);
        gst_object_unref(tee);
        return false;
    }
    gst_object_unref(entry);
    gst_object_unref(tee);
    g_message("camera: recording into %s", file.c_str());
    return true;
}

void CameraCaptureSession::stopRecording(RecordingFinished done) {
    if (!recording_ || recording_->stopping) return;
    recording_->done = std::move(done);
    recording_->stopping = true;
    if (recording_->frames->load() == 0) {
        // Nothing went in: there is no file to finish.
        std::weak_ptr<bool> token = recording_->token;
        onLaterTurnWhile(alive_, [this, token] {
            if (!token.expired()) finishRecording(false);
        }, "recording end");
        return;
    }
    // Cut the branch off the tee between two frames, then let the end of the
    // stream run through it: the muxer writes its index and the file is whole.
    gst_pad_add_probe(
        recording_->teePad, GST_PAD_PROBE_TYPE_IDLE,
        [](GstPad* teePad, GstPadProbeInfo*, gpointer) -> GstPadProbeReturn {
            if (GstPad* peer = gst_pad_get_peer(teePad)) {
                gst_pad_unlink(teePad, peer);
                gst_pad_send_event(peer, gst_event_new_eos());
                gst_object_unref(peer);
            }
            return GST_PAD_PROBE_REMOVE;
        },
        nullptr, nullptr);
}

void CameraCaptureSession::abandonRecording() {
    if (!recording_) return;
    dropRecordingBranch(*recording_);
    recording_.reset();
}

void CameraCaptureSession::finishRecording(bool finished) {
    if (!recording_) return;
    std::unique_ptr<Recording> ended = std::move(recording_);
    // Closing the file flushes what the muxer wrote.
    dropRecordingBranch(*ended);
    if (!finished) g_message("camera: the recording %s was not finished", ended->file.c_str());
    if (ended->done) ended->done(finished);
}

void CameraCaptureSession::dropRecordingBranch(Recording& r) {
    GstElement* tee = gst_bin_get_by_name(GST_BIN(pipeline_), "camera-tee");
    if (r.teePad) {
        if (GstPad* peer = gst_pad_get_peer(r.teePad)) {
            gst_pad_unlink(r.teePad, peer);
            gst_object_unref(peer);
        }
        if (tee) gst_element_release_request_pad(tee, r.teePad);
        gst_object_unref(r.teePad);
        r.teePad = nullptr;
    }
    if (tee) gst_object_unref(tee);
    if (r.bin) {
        gst_element_set_state(r.bin, GST_STATE_NULL);
        if (GST_OBJECT_PARENT(r.bin) == GST_OBJECT(pipeline_)) gst_bin_remove(GST_BIN(pipeline_), r.bin);
        gst_object_unref(r.bin);
        r.bin = nullptr;
    }
}

std::unique_ptr<CameraCaptureSession> openDefaultPhotoCameraSession(std::string& failure) {
    const auto device = findDefaultVideoDevice(failure);
    if (device.empty()) return nullptr;
    return CameraCaptureSession::open("v4l2src device=" + device.string(), failure,
                                      {.rgb = true, .readCodes = false, .recordable = true});
}

}  // namespace velmora
