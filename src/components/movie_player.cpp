/*
 * Builds a GStreamer playbin whose video frames are shown in a GtkPicture, inside an overlay view
 * with a Done button. `make` assembles the pipeline: either the video sink from `mediaSinks()` or
 * a videoconvert→RGBA appsink whose new-sample signal reaches `onNewSample`. It also sets up the
 * bus watch, the volume observer and the widgets. `presentFullScreen` adds the view to an overlay
 * and sets PLAYING; `exitFullScreen` and the destructor both go through `stop`. Each frame is
 * copied on the streaming thread and handed to the main loop by `forwardAppSinkFrame`, which gets
 * the shared `alive_` flag that the destructor clears first.
 */
#include "components/movie_player.h"

#include "components/view_controller.h"
#include "platform/media_playback.h"
#include "platform/widget_style.h"

#include <gst/app/gstappsink.h>

namespace velmora {

namespace {

// Both classes sit under the view's own CSS classes: a black stage, and a Done button with a 12px
// margin on a translucent grey backing.
const char* const kStyles =
    ".velmora-movie { background-color: #000000; }"
    ".velmora-movie-done { margin: 12px; color: #ffffff; background: rgba(60,60,60,0.8); border-radius: 6px; }";

}  // namespace

// The player exists before the pipeline, so every early `return nullptr` destroys a half-built
// player. The destructor copes with a null `pipeline_` or `view_`.
std::unique_ptr<MoviePlayer> MoviePlayer::make(const std::string& address) {
    ensureGstreamer();
    std::unique_ptr<MoviePlayer> player(new MoviePlayer());
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    if (!playbin) {
        g_warning("video: GStreamer has no playbin");
        return nullptr;
    }
    // `playbin` is sunk and owned here; the destructor unrefs it.
    player->pipeline_ = GST_ELEMENT(gst_object_ref_sink(playbin));
    GstElement* videoSink = nullptr;
    // When a test video sink is supplied, no appsink is made and `onNewSample` is never connected,
    // so `framesShown` stays 0.
    if (mediaSinks().video) {
        videoSink = mediaSinks().video();
    } else {
        GError* error = nullptr;
        // `max-buffers=1 drop=true` keeps only the newest frame, so a busy main loop drops old
        // frames instead of queueing them. `sync=true` paces delivery to the pipeline clock. TRUE
        // ghosts the bin's unlinked pads so it can act as a sink.
        videoSink = gst_parse_bin_from_description(
            "videoconvert ! video/x-raw,format=RGBA ! appsink name=frames max-buffers=1 drop=true sync=true", TRUE,
            &error);
        if (!videoSink) {
            g_warning("video: no frame sink: %s", error ? error->message : "");
            if (error) g_error_free(error);
            return nullptr;
        }
        // `gst_bin_get_by_name` returns a new reference, which is released once the signal is
        // wired. `emit-signals` must be on, or new-sample never fires.
        GstElement* appsink = gst_bin_get_by_name(GST_BIN(videoSink), "frames");
        g_object_set(appsink, "emit-signals", TRUE, nullptr);
        g_signal_connect(appsink, "new-sample", G_CALLBACK(onNewSample), player.get());
        gst_object_unref(appsink);
    }
    if (videoSink) g_object_set(playbin, "video-sink", videoSink, nullptr);
    if (mediaSinks().audio) {
        if (GstElement* sink = mediaSinks().audio()) g_object_set(playbin, "audio-sink", sink, nullptr);
    }
    // The volume starts at the app's current level, and the observer below keeps it in step
    // afterwards.
    g_object_set(playbin, "uri", address.c_str(), "volume", appPlaybackVolume(), nullptr);
    GstBus* bus = gst_element_get_bus(playbin);
    // The watch id is kept so the destructor can remove it before the player is freed.
    player->busWatch_ = gst_bus_add_watch(bus, onBusMessage, player.get());
    gst_object_unref(bus);
    MoviePlayer* raw = player.get();
    // The raw pointer is captured, not the unique_ptr, and the callback checks `pipeline_` before
    // using it.
    player->volumeToken_ = observePlaybackVolume([raw](double volume) {
        if (raw->pipeline_) g_object_set(raw->pipeline_, "volume", volume, nullptr);
    });

    addDisplayCss(kStyles);
    GtkWidget* view = gtk_overlay_new();
    // Sinking gives the player its own reference, so the view survives being taken off the overlay
    // by `stop` and can be shown again.
    player->view_ = GTK_WIDGET(g_object_ref_sink(view));
    gtk_widget_add_css_class(view, "velmora-movie");
    gtk_widget_set_hexpand(view, TRUE);
    gtk_widget_set_vexpand(view, TRUE);
    gtk_widget_set_focusable(view, TRUE);
    player->picture_ = gtk_picture_new();
    gtk_picture_set_content_fit(GTK_PICTURE(player->picture_), GTK_CONTENT_FIT_CONTAIN);
    gtk_overlay_set_child(GTK_OVERLAY(view), player->picture_);
    player->done_ = gtk_button_new_with_label("Done");
    gtk_widget_add_css_class(player->done_, "velmora-movie-done");
    gtk_widget_set_halign(player->done_, GTK_ALIGN_START);
    gtk_widget_set_valign(player->done_, GTK_ALIGN_START);
    gtk_overlay_add_overlay(GTK_OVERLAY(view), player->done_);
    // The unary `+` turns the capture-free lambda into the plain function pointer that
    // `G_CALLBACK` needs.
    g_signal_connect(player->done_, "clicked",
                     G_CALLBACK(+[](GtkButton*, gpointer self) { static_cast<MoviePlayer*>(self)->exitFullScreen(); }),
                     raw);
    // Escape leaves full screen, wherever the focus is inside the player.
    GSimpleActionGroup* actions = g_simple_action_group_new();
    GSimpleAction* done = g_simple_action_new("done", nullptr);
    g_signal_connect(done, "activate",
                     G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer self) {
                         static_cast<MoviePlayer*>(self)->exitFullScreen();
                     }),
                     raw);
    g_action_map_add_action(G_ACTION_MAP(actions), G_ACTION(done));
    g_object_unref(done);
    // The shortcut's named action "player.done" resolves through this group, which is inserted as
    // "player" on the view. The local references are dropped because the widget and the map now
    // hold their own.
    gtk_widget_insert_action_group(view, "player", G_ACTION_GROUP(actions));
    g_object_unref(actions);
    GtkEventController* shortcuts = gtk_shortcut_controller_new();
    // With managed scope, the shortcut is handed to the shortcut manager of an ancestor rather
    // than being handled only by the view's own key events.
    gtk_shortcut_controller_set_scope(GTK_SHORTCUT_CONTROLLER(shortcuts), GTK_SHORTCUT_SCOPE_MANAGED);
    gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(shortcuts),
                                         gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape, GdkModifierType(0)),
                                                          gtk_named_action_new("player.done")));
    gtk_widget_add_controller(view, shortcuts);
    return player;
}

MoviePlayer::~MoviePlayer() {
    *alive_ = false;
    stop();
    // Removing the watch first means `onBusMessage` never runs with a dangling `self`.
    if (busWatch_) g_source_remove(busWatch_);
    if (pipeline_) {
        // No frame may arrive for a player that is gone.
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_object_unref(pipeline_);
    }
    if (view_) g_object_unref(view_);
}

void MoviePlayer::presentFullScreen(GtkOverlay* overlay) {
    if (!overlay || !view_) return;
    // The view is added only when it has no parent, so calling this again just refocuses Done and
    // re-sets PLAYING. The existing parent is not checked against `overlay`.
    if (!gtk_widget_get_parent(view_)) gtk_overlay_add_overlay(overlay, view_);
    gtk_widget_grab_focus(done_);
    // Only a synchronous failure is caught here; errors found later arrive on the bus and are
    // handled in `onBusMessage`.
    if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        g_message("video: cannot play");
    }
}

// Being full screen means having a parent, whatever state the pipeline is in.
bool MoviePlayer::isFullScreen() const { return view_ && gtk_widget_get_parent(view_); }

void MoviePlayer::stop() {
    if (pipeline_) gst_element_set_state(pipeline_, GST_STATE_NULL);
    detachFromParent(view_);
}

// The guard makes a second Done or Escape after `stop` a no-op, so `onExitFullScreen` is called at
// most once per presentation.
void MoviePlayer::exitFullScreen() {
    if (!isFullScreen()) return;
    stop();
    if (onExitFullScreen) {
        // The copy keeps the function alive even if the observer destroys this player, and
        // `onExitFullScreen` with it. Nothing touches `this` after `notify()`.
        auto notify = onExitFullScreen;  // the observer may drop this player
        notify();
    }
}

// Runs on GStreamer's streaming thread: copy the frame and hand it to the main loop.
GstFlowReturn MoviePlayer::onNewSample(GstElement* sink, gpointer data) {
    auto* self = static_cast<MoviePlayer*>(data);
    forwardAppSinkFrame(sink, self->alive_, [self](VideoFrame& frame) {
        // The pixel vector is moved to the heap and owned by the GBytes, whose free function
        // deletes it once the texture releases the bytes. The pixels are moved, not copied.
        auto* pixels = new std::vector<std::uint8_t>(std::move(frame.pixels));
        GBytes* bytes = g_bytes_new_with_free_func(pixels->data(), pixels->size(),
                                                   [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
                                                   pixels);
        // The frame's own stride is passed on, since rows may be longer than width × 4 bytes.
        GdkTexture* texture = gdk_memory_texture_new(frame.width, frame.height, GDK_MEMORY_R8G8B8A8, bytes,
                                                     static_cast<gsize>(frame.stride));
        g_bytes_unref(bytes);
        // The picture keeps its own reference to the paintable, so the local one is dropped.
        gtk_picture_set_paintable(GTK_PICTURE(self->picture_), GDK_PAINTABLE(texture));
        g_object_unref(texture);
        ++self->frames_;
    });
    return GST_FLOW_OK;
}

gboolean MoviePlayer::onBusMessage(GstBus*, GstMessage* message, gpointer data) {
    auto* self = static_cast<MoviePlayer*>(data);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        g_message("video: cannot play: %s", error ? error->message : "unknown error");
        if (error) g_error_free(error);
        // On an error the pipeline goes to NULL, but the view stays up until Done.
        gst_element_set_state(self->pipeline_, GST_STATE_NULL);
    }
    // At the end the pipeline stays where it is: the last frame stays shown.
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) self->reachedEnd_ = true;
    // CONTINUE keeps the watch alive until the destructor removes it.
    return G_SOURCE_CONTINUE;
}

}  // namespace velmora
