/*
 * A full-window capture screen laid over a host overlay: it opens a camera session, shows its live
 * frames, and answers its MediaPicked callback with a saved photo, a recorded video or nothing.
 * The screen keeps itself alive through self_ while shown; the buttons, the Escape key, the
 * recording clock and the session reach it only through weak pointers, so they do nothing once it
 * is gone. open_, hasFrame_, finishing_ and the session's recording state decide which actions
 * run, and updateControls mirrors them on the widgets. close is the single exit: it stops the
 * session, removes the widgets and calls the callback once.
 */
#include "frame/camera_capture_screen.h"

#include "components/view_controller.h"
#include "platform/app_folders.h"
#include "platform/gobject_ptr.h"
#include "platform/later_turn.h"
#include "platform/widget_style.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace velmora {

namespace {

// Added for the whole display; every rule is scoped under the velmora-camera class of the screen's
// root.
constexpr const char* kCameraCss =
    ".velmora-camera { background: black; }"
    ".velmora-camera .velmora-camera-bar { background: #0b0b0b; }"
    ".velmora-camera .velmora-camera-time { color: white; font-size: 17px; font-weight: 600;"
    "  font-feature-settings: \"tnum\"; padding: 3px 10px; border-radius: 6px; }"
    ".velmora-camera .velmora-camera-time.recording { background: #e5352b; }"
    ".velmora-camera button { background: none; background-image: none; box-shadow: none; border: none;"
    "  outline: none; padding: 0; min-height: 0; min-width: 0; }"
    ".velmora-camera button.velmora-camera-cancel { color: white; font-size: 18px; padding: 10px 14px; }"
    ".velmora-camera button.velmora-camera-cancel:hover { color: #d8d8d8; }"
    // Shutter and record: a white ring around a disc.
    ".velmora-camera button.velmora-camera-round { min-width: 66px; min-height: 66px; border-radius: 9999px;"
    "  border: 5px solid white; padding: 4px; }"
    ".velmora-camera button.velmora-camera-round:disabled { opacity: 0.35; }"
    ".velmora-camera .velmora-camera-shutter .velmora-camera-disc { background: white; border-radius: 9999px;"
    "  min-width: 58px; min-height: 58px; }"
    ".velmora-camera .velmora-camera-shutter:active .velmora-camera-disc { background: #c8c8c8; }"
    // Record: smaller, a red disc that turns into a stop square while recording.
    ".velmora-camera button.velmora-camera-record { min-width: 46px; min-height: 46px; border-width: 3px;"
    "  padding: 4px; }"
    ".velmora-camera .velmora-camera-record .velmora-camera-disc { background: #e5352b; border-radius: 9999px;"
    "  min-width: 38px; min-height: 38px; }"
    ".velmora-camera .velmora-camera-record:active .velmora-camera-disc { background: #b8261e; }"
    ".velmora-camera .velmora-camera-record.recording .velmora-camera-disc { border-radius: 5px;"
    "  min-width: 20px; min-height: 20px; }";

// Heights in pixels of the top bar and of the controls bar.
constexpr int kBarHeight = 52;
constexpr int kControlsHeight = 150;

// The screen shown now; weak, so it never keeps a screen alive, and each present replaces it.
std::weak_ptr<CameraCaptureScreen>& shownSlot() {
    static std::weak_ptr<CameraCaptureScreen> screen;
    return screen;
}

void removeFile(const std::filesystem::path& file) {
    // An empty path stands for no file, as newCaptureFile returns on failure.
    if (file.empty()) return;
    std::error_code ec;
    // The error_code overload: a file already gone or not removable raises nothing.
    std::filesystem::remove(file, ec);
}

using WeakScreen = std::weak_ptr<CameraCaptureScreen>;

// Handed to one "clicked" handler on the heap and deleted by the closure's destroy notifier.
struct Click {
    WeakScreen screen;
    void (*fn)(CameraCaptureScreen&);
};

void connectClick(GtkWidget* button, WeakScreen screen, void (*fn)(CameraCaptureScreen&)) {
    g_signal_connect_data(
        button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
            auto* click = static_cast<Click*>(data);
            // Once the screen is destroyed the lock fails and the click does nothing.
            if (auto s = click->screen.lock()) click->fn(*s);
        }),
        new Click{std::move(screen), fn}, [](gpointer data, GClosure*) { delete static_cast<Click*>(data); },
        GConnectFlags(0));
}

// A dark bar across the screen, with room for a start, centre and end widget.
GtkWidget* barOfHeight(int height) {
    GtkWidget* bar = gtk_center_box_new();
    gtk_widget_add_css_class(bar, "velmora-camera-bar");
    // -1 keeps the natural width; only the height is fixed.
    gtk_widget_set_size_request(bar, -1, height);
    return bar;
}

// A round button: a ring with a disc inside.
GtkWidget* roundButton(const char* kind, const char* tooltip) {
    GtkWidget* button = gtk_button_new();
    gtk_widget_add_css_class(button, "velmora-camera-round");
    gtk_widget_add_css_class(button, kind);
    gtk_widget_set_halign(button, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
    gtk_widget_set_tooltip_text(button, tooltip);
    // The button shows no text, so the tooltip also serves as its accessible label.
    gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL, tooltip, -1);
    GtkWidget* disc = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_add_css_class(disc, "velmora-camera-disc");
    gtk_widget_set_halign(disc, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(disc, GTK_ALIGN_CENTER);
    gtk_button_set_child(GTK_BUTTON(button), disc);
    return button;
}

}  // namespace

std::shared_ptr<CameraCaptureScreen> CameraCaptureScreen::present(GtkOverlay* host, SessionOpener opener,
                                                                  MediaPicked done, TimerSource& timers) {
    // The answer goes out on a later turn, so the caller never sees its callback run inside
    // present.
    auto answerNothing = [&done] {
        onLaterTurn([done = std::move(done)] {
            if (done) done(std::nullopt);
        }, "camera answer");
    };
    if (!host) {
        g_warning("camera: no window to show the capture screen in");
        answerNothing();
        return nullptr;
    }
    std::string failure;
    // Without an opener the default photo camera session is used; `failure` receives the reason
    // when none opens.
    std::unique_ptr<CameraCaptureSession> session = opener ? opener(failure) : openDefaultPhotoCameraSession(failure);
    if (!session) {
        g_warning("camera: the camera cannot be opened (%s); no capture screen",
                  failure.empty() ? "no camera" : failure.c_str());
        answerNothing();
        return nullptr;
    }

    // Owned by a shared_ptr before build, because build takes weak_from_this, which is empty until
    // then.
    std::shared_ptr<CameraCaptureScreen> screen(new CameraCaptureScreen(std::move(done), timers));
    screen->session_ = std::move(session);
    screen->build();
    gtk_overlay_add_overlay(host, screen->root_);
    // self_ keeps the screen alive while shown even if the caller drops the returned pointer;
    // close releases it.
    screen->self_ = screen;
    screen->open_ = true;
    shownSlot() = screen;

    WeakScreen weak = screen;
    screen->session_->setPreviewHandler([weak](GdkTexture* picture) {
        if (auto s = weak.lock()) s->onFrame(picture);
    });
    screen->session_->setFailureHandler([weak](const std::string& description) {
        if (auto s = weak.lock()) s->onCameraFailure(description);
    });
    // Started only after both handlers are set, so the first frame and any failure reach the
    // screen.
    screen->session_->startRunning();
    gtk_widget_grab_focus(screen->root_);
    return screen;
}

std::shared_ptr<CameraCaptureScreen> CameraCaptureScreen::shown() {
    auto screen = shownSlot().lock();
    // A screen that has closed is not reported, even while something still holds it.
    return screen && screen->isOpen() ? screen : nullptr;
}

CameraCaptureScreen::CameraCaptureScreen(MediaPicked done, TimerSource& timers)
    : done_(std::move(done)), timers_(timers) {}

CameraCaptureScreen::~CameraCaptureScreen() {
    // The clock and the session go first, so nothing writes the recording file or touches the
    // widgets while they are torn down.
    recordingClock_.stop();
    session_.reset();
    removeFile(recordingFile_);
    if (root_) {
        removeFromOverlay(root_);
        // Drops the reference taken by g_object_ref_sink in build.
        g_object_unref(root_);
    }
}

void CameraCaptureScreen::build() {
    addDisplayCss(kCameraCss);
    WeakScreen weak = weak_from_this();

    root_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // The screen owns a reference to its root, so the widgets outlive their removal from the
    // overlay until the destructor.
    g_object_ref_sink(root_);
    gtk_widget_set_name(root_, "camera-capture-screen");
    gtk_widget_add_css_class(root_, "velmora-camera");
    gtk_widget_set_hexpand(root_, TRUE);
    gtk_widget_set_vexpand(root_, TRUE);
    gtk_widget_set_focusable(root_, TRUE);

    // Top bar: the recording time while recording.
    GtkWidget* bar = barOfHeight(kBarHeight);
    timeLabel_ = gtk_label_new("00:00");
    gtk_widget_add_css_class(timeLabel_, "velmora-camera-time");
    gtk_widget_set_valign(timeLabel_, GTK_ALIGN_CENTER);
    // Hidden until a recording starts; updateControls shows it.
    gtk_widget_set_visible(timeLabel_, FALSE);
    gtk_center_box_set_center_widget(GTK_CENTER_BOX(bar), timeLabel_);
    gtk_box_append(GTK_BOX(root_), bar);

    // The live picture, whole (a photo keeps all of it), with a spinner
    // until the first frame arrives.
    GtkWidget* stage = gtk_overlay_new();
    gtk_widget_set_vexpand(stage, TRUE);
    // The stage clips the picture and spinner to its own area.
    gtk_widget_set_overflow(stage, GTK_OVERFLOW_HIDDEN);
    preview_ = gtk_picture_new();
    gtk_widget_set_name(preview_, "camera-preview");
    gtk_picture_set_can_shrink(GTK_PICTURE(preview_), TRUE);
    // CONTAIN shows the whole frame, scaled to fit, with bars where the aspect ratios differ.
    gtk_picture_set_content_fit(GTK_PICTURE(preview_), GTK_CONTENT_FIT_CONTAIN);
    gtk_widget_set_vexpand(preview_, TRUE);
    gtk_overlay_set_child(GTK_OVERLAY(stage), preview_);
    spinner_ = gtk_spinner_new();
    gtk_widget_set_size_request(spinner_, 36, 36);
    gtk_widget_set_halign(spinner_, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(spinner_, GTK_ALIGN_CENTER);
    gtk_spinner_start(GTK_SPINNER(spinner_));
    addWidgetCss(spinner_, "spinner { color: white; }");
    gtk_overlay_add_overlay(GTK_OVERLAY(stage), spinner_);
    gtk_box_append(GTK_BOX(root_), stage);

    // The controls: cancel, the shutter in the middle, record.
    GtkWidget* controls = barOfHeight(kControlsHeight);
    cancel_ = gtk_button_new_with_label("取消");
    gtk_widget_add_css_class(cancel_, "velmora-camera-cancel");
    gtk_widget_set_valign(cancel_, GTK_ALIGN_CENTER);
    gtk_widget_set_margin_start(cancel_, 18);
    connectClick(cancel_, weak, [](CameraCaptureScreen& s) { s.cancel(); });
    gtk_center_box_set_start_widget(GTK_CENTER_BOX(controls), cancel_);
    shutter_ = roundButton("velmora-camera-shutter", "拍照");
    connectClick(shutter_, weak, [](CameraCaptureScreen& s) { s.takePhoto(); });
    gtk_center_box_set_center_widget(GTK_CENTER_BOX(controls), shutter_);
    record_ = roundButton("velmora-camera-record", "录像");
    gtk_widget_set_margin_end(record_, 26);
    connectClick(record_, weak, [](CameraCaptureScreen& s) { s.toggleRecording(); });
    gtk_center_box_set_end_widget(GTK_CENTER_BOX(controls), record_);
    gtk_box_append(GTK_BOX(root_), controls);

    GtkEventController* keys = gtk_event_controller_key_new();
    g_signal_connect_data(
        keys, "key-pressed",
        G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType, gpointer data) -> gboolean {
            // Other keys are left to other handlers; Escape is consumed even when the screen is
            // gone.
            if (keyval != GDK_KEY_Escape) return FALSE;
            if (auto s = static_cast<WeakScreen*>(data)->lock()) s->cancel();
            return TRUE;
        }),
        new WeakScreen(weak), [](gpointer data, GClosure*) { delete static_cast<WeakScreen*>(data); },
        GConnectFlags(0));
    gtk_widget_add_controller(root_, keys);
    // Shutter and record start insensitive: hasFrame_ is still false.
    updateControls();
}

void CameraCaptureScreen::onFrame(GdkTexture* picture) {
    // Frames that arrive after close are ignored.
    if (!open_) return;
    gtk_picture_set_paintable(GTK_PICTURE(preview_), GDK_PAINTABLE(picture));
    // Only the first frame stops the spinner and enables the controls.
    if (!hasFrame_) {
        hasFrame_ = true;
        gtk_spinner_stop(GTK_SPINNER(spinner_));
        gtk_widget_set_visible(spinner_, FALSE);
        updateControls();
    }
}

void CameraCaptureScreen::updateControls() {
    const bool recording = isRecording();
    // The shutter is off while recording, but record stays on so the same button stops it; both
    // are off while a recording finishes.
    gtk_widget_set_sensitive(shutter_, open_ && hasFrame_ && !recording && !finishing_);
    gtk_widget_set_sensitive(record_, open_ && hasFrame_ && !finishing_);
    if (recording) gtk_widget_add_css_class(record_, "recording");
    else gtk_widget_remove_css_class(record_, "recording");
    gtk_widget_set_tooltip_text(record_, recording ? "停止" : "录像");
    // The time stays visible while finishing, without the red recording style.
    gtk_widget_set_visible(timeLabel_, recording || finishing_);
    if (recording) gtk_widget_add_css_class(timeLabel_, "recording");
    else gtk_widget_remove_css_class(timeLabel_, "recording");
}

std::string CameraCaptureScreen::recordingTimeText() const { return gtk_label_get_text(GTK_LABEL(timeLabel_)); }

void CameraCaptureScreen::showRecordingTime() {
    char text[16];
    // Minutes are taken modulo 100 so each field has two digits; 125 seconds shows "02:05".
    std::snprintf(text, sizeof text, "%02d:%02d", recordingSeconds_ / 60 % 100, recordingSeconds_ % 60);
    gtk_label_set_text(GTK_LABEL(timeLabel_), text);
}

std::filesystem::path CameraCaptureScreen::newCaptureFile(const char* extension) {
    std::filesystem::path folder = appFolders().temporary;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // g_mkstemp_full fills in the six X characters even though the extension follows them.
    std::string name = (folder / "camera-XXXXXX").string() + extension;
    // The file is made readable and writable by its owner only.
    int fd = g_mkstemp_full(name.data(), O_RDWR, 0600);
    if (fd < 0) {
        g_warning("camera: no file can be made in %s: %s", folder.c_str(), g_strerror(errno));
        return {};
    }
    ::close(fd);
    return name;
}

void CameraCaptureScreen::takePhoto() {
    // No photo while closed, finishing or recording.
    if (!open_ || finishing_ || isRecording()) return;
    // The copied frame is released by GObjectPtr on every return path.
    GObjectPtr<GdkPixbuf> frame(session_->copyNewestFrame());
    if (!frame) {
        g_message("camera: no picture yet to take");
        return;
    }
    std::filesystem::path file = newCaptureFile(".jpg");
    if (file.empty()) return;
    GError* error = nullptr;
    // Saved as JPEG at quality 95; on failure the reserved file is deleted and the screen stays
    // open.
    if (!gdk_pixbuf_save(frame.get(), file.c_str(), "jpeg", &error, "quality", "95", nullptr)) {
        g_warning("camera: the photo cannot be saved: %s", error ? error->message : "unknown error");
        g_clear_error(&error);
        removeFile(file);
        return;
    }
    g_message("camera: took a photo of %dx%d", gdk_pixbuf_get_width(frame.get()), gdk_pixbuf_get_height(frame.get()));
    // The screen closes with the saved file as its answer.
    close(PickedMedia(file, true));
}

void CameraCaptureScreen::toggleRecording() {
    // Neither starting nor stopping is possible before the first frame or while a recording is
    // finishing.
    if (!open_ || finishing_ || !hasFrame_) return;
    if (!isRecording()) {
        std::filesystem::path file = newCaptureFile(".mov");
        if (file.empty()) return;
        std::string failure;
        if (!session_->startRecording(file, failure)) {
            g_warning("camera: cannot record: %s", failure.c_str());
            removeFile(file);
            return;
        }
        // Kept only after recording starts, so a failed start cleans up its own file.
        recordingFile_ = file;
        recordingSeconds_ = 0;
        showRecordingTime();
        WeakScreen weak = weak_from_this();
        // Ticks once a second for the elapsed time; weak, so a tick after destruction does
        // nothing.
        recordingClock_ = timers_.startRepeating(1.0, [weak] {
            if (auto s = weak.lock()) {
                ++s->recordingSeconds_;
                s->showRecordingTime();
            }
        });
        updateControls();
        return;
    }
    // finishing_ disables both buttons until the session reports back; the clock stops, so the
    // time shown freezes.
    finishing_ = true;
    recordingClock_.stop();
    updateControls();
    WeakScreen weak = weak_from_this();
    session_->stopRecording([weak](bool finished) {
        if (auto s = weak.lock()) s->onRecordingFinished(finished);
    });
}

void CameraCaptureScreen::onRecordingFinished(bool finished) {
    finishing_ = false;
    // Taken out of the member, so close cannot delete a file that has been handed out as the
    // answer.
    std::filesystem::path file = std::move(recordingFile_);
    recordingFile_.clear();
    // The screen closed while the recording finished, and no one is waiting for the file, so it is
    // deleted.
    if (!open_) {
        removeFile(file);
        return;
    }
    if (!finished) {
        // Too short to hold a frame, or broken: the user can record again.
        g_warning("camera: the video could not be finished; nothing is sent");
        removeFile(file);
        updateControls();
        return;
    }
    close(PickedMedia(file, true));
}

void CameraCaptureScreen::cancel() {
    // A cancel after close does nothing.
    if (!open_) return;
    g_message("camera: capture cancelled");
    close(std::nullopt);
}

void CameraCaptureScreen::onCameraFailure(const std::string& description) {
    if (!open_) return;
    g_warning("camera: the camera failed (%s); the capture screen closes without a picture", description.c_str());
    // The screen answers nothing, as a cancel does.
    close(std::nullopt);
}

void CameraCaptureScreen::close(std::optional<PickedMedia> answer) {
    // A second call does nothing, so the callback is answered at most once.
    if (!open_) return;
    open_ = false;
    recordingClock_.stop();
    if (session_) {
        // A recording still in progress is abandoned rather than finished.
        if (session_->isRecording()) session_->abandonRecording();
        // Handlers are cleared so no further frame or failure reaches the screen.
        session_->setPreviewHandler(nullptr);
        session_->setFailureHandler(nullptr);
        session_->stopRunning();
        // Ended on a later turn: this may run inside one of the session's own calls.
        std::shared_ptr<CameraCaptureSession> ending(std::move(session_));
        onLaterTurn([ending] {}, "camera session end");
    }
    // Deletes an unfinished recording's file; a finished one was taken out before this call.
    removeFile(recordingFile_);
    recordingFile_.clear();
    finishing_ = false;
    removeFromOverlay(root_);
    // Moved out and cleared before the call, so a re-entry into close from inside the callback
    // cannot answer twice.
    MediaPicked done = std::move(done_);
    done_ = nullptr;
    // keep holds the screen alive until close returns; after that, the screen is destroyed if no
    // one else owns it.
    std::shared_ptr<CameraCaptureScreen> keep = std::move(self_);
    if (done) done(std::move(answer));
}

}  // namespace velmora
