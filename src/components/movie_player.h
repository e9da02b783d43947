#pragma once
// A video player that covers a whole overlay (the app window, "full
// screen"): the picture fitted with its aspect kept on black, and a Done
// button; Escape is the same as Done. It plays as soon as it is made; at the
// end of the video the last frame stays until Done.
//
// GStreamer playbin; video frames go through an appsink into a GtkPicture,
// audio to the sink of mediaSinks() (tests use fakesink).
#include <gst/gst.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

namespace velmora {

class MoviePlayer {
public:
    // A player for `address`, not yet shown. Null (and a log line) when
    // GStreamer cannot build the pipeline.
    static std::unique_ptr<MoviePlayer> make(const std::string& address);
    // Stops the pipeline and takes the view off.
    ~MoviePlayer();
    MoviePlayer(const MoviePlayer&) = delete;
    MoviePlayer& operator=(const MoviePlayer&) = delete;

    // Shows the view on `overlay`, over everything, and starts playing.
    void presentFullScreen(GtkOverlay* overlay);
    bool isFullScreen() const;
    // Stops the pipeline (NULL state) and takes the view off.
    void stop();
    // Done and Escape: leaves full screen, then tells `onExitFullScreen`.
    void exitFullScreen();
    std::function<void()> onExitFullScreen;

    GtkWidget* view() const { return view_; }
    GtkWidget* picture() const { return picture_; }
    GtkWidget* doneButton() const { return done_; }
    GstElement* pipeline() const { return pipeline_; }
    // Frames that reached the picture.
    int framesShown() const { return frames_; }
    // The video has played to its end (its last frame stays shown).
    bool reachedEnd() const { return reachedEnd_; }

private:
    MoviePlayer() = default;
    static GstFlowReturn onNewSample(GstElement* sink, gpointer self);
    static gboolean onBusMessage(GstBus* bus, GstMessage* message, gpointer self);

    GstElement* pipeline_ = nullptr;
    guint busWatch_ = 0;
    GtkWidget* view_ = nullptr;  // one reference of our own
    GtkWidget* picture_ = nullptr;
    GtkWidget* done_ = nullptr;
    int frames_ = 0;
    bool reachedEnd_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::shared_ptr<void> volumeToken_;
};

}  // namespace velmora
