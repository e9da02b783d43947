/*
 * Keeps the app-wide playback volume and its observers, the sink factories and one lazily made
 * AudioManager in function-local statics, and moves decoded video frames from GStreamer threads
 * onto the main loop. setAppPlaybackVolume clamps the value, stores it and calls every live
 * observer; each AudioManager registers one such observer when it is built, so its playbin follows
 * the volume. AudioManager::play builds the playbin on first use. Its bus watch later sets the
 * pipeline back to NULL on an error or end of stream, after which pause and resume do nothing
 * until the next play.
 */
#include "platform/media_playback.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <list>

namespace velmora {

namespace {

// Starts at full volume until setAppPlaybackVolume is called.
double& volumeSlot() {
    static double volume = 1.0;
    return volume;
}

using VolumeObservers = std::list<std::weak_ptr<std::function<void(double)>>>;
// Holds weak references only, so an observer lives as long as the token that observePlaybackVolume
// returned for it.
VolumeObservers& volumeObservers() {
    static VolumeObservers observers;
    return observers;
}

std::unique_ptr<AudioManager>& audioSlot() {
    static std::unique_ptr<AudioManager> manager;
    return manager;
}

}  // namespace

MediaSinks& mediaSinks() {
    static MediaSinks sinks;
    return sinks;
}

void ensureGstreamer() {
    if (!gst_is_initialized()) gst_init(nullptr, nullptr);
}

// The copy is made here, on the streaming thread, because the buffer is unmapped and the sample
// released before this returns; the Delivery carries the copy to the default main context and is
// deleted by the destroy function whether or not the callback ran.
void forwardAppSinkFrame(GstElement* appsink, std::weak_ptr<bool> alive, std::function<void(VideoFrame&)> use) {
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(appsink));
    if (!sample) return;
    GstVideoInfo info;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) && buffer &&
        gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        struct Delivery {
            std::weak_ptr<bool> alive;
            std::function<void(VideoFrame&)> use;
            VideoFrame frame;
        };
        auto* delivery = new Delivery{std::move(alive), std::move(use),
                                      {{}, GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info),
                                       GST_VIDEO_INFO_PLANE_STRIDE(&info, 0)}};
        VideoFrame& frame = delivery->frame;
        // Bytes of the first plane are stride times height, e.g. 640x480 RGBA with stride 2560
        // gives 1,228,800; negative values count as 0. When the mapped buffer is smaller, pixels
        // stays empty and the callback below skips `use`.
        const size_t size = static_cast<size_t>(std::max(frame.stride, 0)) * static_cast<size_t>(std::max(frame.height, 0));
        if (map.size >= size) frame.pixels.assign(map.data, map.data + size);
        gst_buffer_unmap(buffer, &map);
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* d = static_cast<Delivery*>(data);
                // `alive` is checked on the main loop at delivery time, so a player that went away
                // or cleared its flag after the frame was pulled gets nothing.
                auto held = d->alive.lock();
                if (held && *held && !d->frame.pixels.empty()) d->use(d->frame);
                return G_SOURCE_REMOVE;
            },
            delivery, [](gpointer data) { delete static_cast<Delivery*>(data); });
    }
    gst_sample_unref(sample);
}

double appPlaybackVolume() { return volumeSlot(); }

void setAppPlaybackVolume(double volume) {
    // NaN and infinities become 0, then the range is clamped: 1.5 becomes 1 and -0.2 becomes 0.
    volumeSlot() = std::clamp(std::isfinite(volume) ? volume : 0.0, 0.0, 1.0);
    auto& observers = volumeObservers();
    // Each live observer hears the stored value; entries whose tokens were dropped are erased
    // during the same walk.
    for (auto it = observers.begin(); it != observers.end();) {
        if (auto observer = it->lock()) {
            (*observer)(volumeSlot());
            ++it;
        } else {
            it = observers.erase(it);
        }
    }
}

double volumeFromText(std::string_view text) {
    // The number at the start of the text, as the platform reads a double.
    size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t' || text[start] == '\n')) ++start;
    std::string_view rest = text.substr(start);
    // from_chars takes no leading plus sign, so it is dropped here; only spaces, tabs and newlines
    // are skipped before it. " +0.5x" reads 0.5, "-3" clamps to 0, and text with no number, "nan"
    // or "inf" gives 0.
    if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
    double value = 0;
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (error != std::errc() || !std::isfinite(value)) return 0.0;
    return std::clamp(value, 0.0, 1.0);
}

std::shared_ptr<void> observePlaybackVolume(std::function<void(double)> observer) {
    // The returned pointer owns the function while the list keeps only a weak reference, so
    // dropping the token stops the calls and the entry is pruned at the next volume change.
    auto holder = std::make_shared<std::function<void(double)>>(std::move(observer));
    volumeObservers().push_back(holder);
    return holder;
}

AudioManager& AudioManager::shared() {
    auto& slot = audioSlot();
    // Made on the first call and again after resetShared, which destroys the previous manager.
    if (!slot) slot.reset(new AudioManager());
    return *slot;
}

void AudioManager::resetShared() { audioSlot().reset(); }

AudioManager::AudioManager() {
    // The observer captures this; volumeToken_ is a member, so the observer is dropped together
    // with the manager.
    volumeToken_ = observePlaybackVolume([this](double volume) {
        if (playbin_) g_object_set(playbin_, "volume", volume, nullptr);
    });
}

AudioManager::~AudioManager() {
    if (busWatch_) g_source_remove(busWatch_);
    if (playbin_) {
        gst_element_set_state(playbin_, GST_STATE_NULL);
        gst_object_unref(playbin_);
    }
}

void AudioManager::play(const std::string& address) {
    ensureGstreamer();
    // The playbin and its bus watch are made once; later plays reuse them.
    if (!playbin_) {
        playbin_ = gst_element_factory_make("playbin", "velmora-audio");
        if (!playbin_) {
            g_warning("audio: GStreamer has no playbin");
            return;
        }
        // Takes the factory's floating reference, which the destructor's gst_object_unref
        // releases.
        gst_object_ref_sink(playbin_);
        // Audio only: no video window for a stream that carries pictures.
        if (GstElement* none = gst_element_factory_make("fakesink", nullptr)) g_object_set(playbin_, "video-sink", none, nullptr);
        if (mediaSinks().audio) {
            // A null from the sink factory leaves playbin to choose its own audio sink.
            if (GstElement* sink = mediaSinks().audio()) g_object_set(playbin_, "audio-sink", sink, nullptr);
        }
        GstBus* bus = gst_element_get_bus(playbin_);
        busWatch_ = gst_bus_add_watch(bus, onBusMessage, this);
        gst_object_unref(bus);
    }
    // Stopping first makes the new uri replace the current stream; the volume is read from the app
    // setting on every play.
    gst_element_set_state(playbin_, GST_STATE_NULL);
    g_object_set(playbin_, "uri", address.c_str(), "volume", appPlaybackVolume(), nullptr);
    if (gst_element_set_state(playbin_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        g_message("There has been an error playing the remote file: cannot start %s", address.c_str());
    }
}

void AudioManager::stop() {
    if (playbin_) gst_element_set_state(playbin_, GST_STATE_NULL);
}

void AudioManager::pause() {
    // A stopped or ended pipeline stays stopped: pause and resume act only after play and before a
    // stop, error or end of stream.
    if (playbin_ && state() != GST_STATE_NULL) gst_element_set_state(playbin_, GST_STATE_PAUSED);
}

void AudioManager::resume() {
    if (playbin_ && state() != GST_STATE_NULL) gst_element_set_state(playbin_, GST_STATE_PLAYING);
}

GstState AudioManager::state() const {
    if (!playbin_) return GST_STATE_NULL;
    GstState current = GST_STATE_NULL, pending = GST_STATE_VOID_PENDING;
    gst_element_get_state(playbin_, &current, &pending, 0);
    // With a zero timeout this does not wait. While a change is still in progress the target state
    // is reported, so state() reads PLAYING right after play(), even before the stream starts.
    return pending != GST_STATE_VOID_PENDING ? pending : current;
}

gint64 AudioManager::position() const {
    gint64 position = -1;
    if (!playbin_ || !gst_element_query_position(playbin_, GST_FORMAT_TIME, &position)) return -1;
    return position;
}

double AudioManager::volume() const {
    double volume = appPlaybackVolume();
    // The playbin's own volume when there is one, otherwise the app setting.
    if (playbin_) g_object_get(playbin_, "volume", &volume, nullptr);
    return volume;
}

gboolean AudioManager::onBusMessage(GstBus*, GstMessage* message, gpointer data) {
    auto* self = static_cast<AudioManager*>(data);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        std::string description = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        g_message("There has been an error playing the remote file: %s", description.c_str());
        // After an error or end of stream the pipeline goes to NULL, so state() reports NULL and
        // pause or resume do nothing until the next play.
        gst_element_set_state(self->playbin_, GST_STATE_NULL);
        if (self->onError) self->onError(description);
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
        gst_element_set_state(self->playbin_, GST_STATE_NULL);
    }
    // Keeps the watch for the pipeline's later plays.
    return G_SOURCE_CONTINUE;
}

}  // namespace velmora
