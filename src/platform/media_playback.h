#pragma once
// Audio and video playback through GStreamer: the app's playback volume,
// the sinks the players use (tests put fakesink in), and the process-wide
// audio manager that streams one address at a time (souphttpsrc for http
// and https). Bus messages are handled on the main loop.
#include <gst/gst.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Makes players' sinks; an empty function leaves playbin's own choice.
struct MediaSinks {
    std::function<GstElement*()> audio;
    std::function<GstElement*()> video;
};
MediaSinks& mediaSinks();

// The app's playback volume, 0…1, applied to the audio manager and to every
// video player, now and later.
double appPlaybackVolume();
void setAppPlaybackVolume(double volume);
// A text read as a volume: its number, locale-independently, clamped to
// 0…1; a text that is not a number reads as 0.
double volumeFromText(std::string_view text);
// Hears volume changes until the returned token goes.
std::shared_ptr<void> observePlaybackVolume(std::function<void(double)> observer);

// Makes GStreamer ready (once).
void ensureGstreamer();

// One video frame copied out of an application sink: the first plane.
struct VideoFrame {
    std::vector<std::uint8_t> pixels;
    int width = 0;
    int height = 0;
    int stride = 0;
};
// For an appsink's "new-sample" handler (a streaming thread): pulls the
// sample, copies its first plane and hands it to `use` on the main loop,
// if `alive` still holds and is true then.
void forwardAppSinkFrame(GstElement* appsink, std::weak_ptr<bool> alive, std::function<void(VideoFrame&)> use);

class AudioManager {
public:
    static AudioManager& shared();
    // Stops and drops the pipeline (tests).
    static void resetShared();
    ~AudioManager();

    // Streams `address`, replacing what plays now.
    void play(const std::string& address);
    void stop();
    void pause();
    void resume();

    // The pipeline (null before the first play).
    GstElement* pipeline() const { return playbin_; }
    GstState state() const;
    // Position in nanoseconds, or -1.
    gint64 position() const;
    double volume() const;

    // What the player's status reports as an error (already logged).
    std::function<void(const std::string& description)> onError;

private:
    AudioManager();
    static gboolean onBusMessage(GstBus* bus, GstMessage* message, gpointer self);

    GstElement* playbin_ = nullptr;
    guint busWatch_ = 0;
    std::shared_ptr<void> volumeToken_;
};

}  // namespace velmora
