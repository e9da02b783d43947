/*
 * Routes picture and video picking through a replaceable process-wide MediaPicker. The desktop
 * picker hands camera requests to a capture screen when it has one, and otherwise opens a native
 * file chooser whose response turns the chosen GFile into a local path and calls the callback
 * once. The scripted picker records each request and replays queued answers on a later idle turn,
 * so its callback never runs inside pick.
 */
#include "platform/media_picker.h"

#include "platform/gobject_ptr.h"

#include <gst/gst.h>

namespace velmora {

namespace {

std::shared_ptr<MediaPicker>& currentPicker() {
    // Created on first use; setMediaPicker replaces it.
    static std::shared_ptr<MediaPicker> picker = std::make_shared<DesktopMediaPicker>();
    return picker;
}

// The answer waits for an idle turn of the default context, so done runs after pick returns; an
// empty callback is skipped.
void answerLater(MediaPicked done, std::optional<PickedMedia> file) {
    struct Later {
        MediaPicked done;
        std::optional<PickedMedia> file;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
            auto* later = static_cast<Later*>(data);
            if (later->done) later->done(later->file);
            return G_SOURCE_REMOVE;
        },
        new Later{std::move(done), std::move(file)}, [](gpointer data) { delete static_cast<Later*>(data); });
}

void onChooserResponse(GtkNativeDialog* dialog, int response, gpointer data) {
    std::optional<PickedMedia> file;
    if (response == GTK_RESPONSE_ACCEPT) {
        GObjectPtr<GFile> chosen(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)));
        if (chosen) {
            // g_file_get_path gives null for a file with no local path, which leaves the answer
            // empty.
            std::unique_ptr<char, GFreeDeleter> path(g_file_get_path(chosen.get()));
            if (path) file = PickedMedia(std::filesystem::path(path.get()));
        }
    }
    // Moving the callback out before the unref keeps it alive even if dropping the dialog frees
    // the signal data, whose notifier deletes this slot.
    auto* done = static_cast<MediaPicked*>(data);
    MediaPicked callback = std::move(*done);
    *done = nullptr;
    g_object_unref(dialog);  // the chooser's own reference, taken at its creation
    // A cancelled chooser, or one whose file has no local path, still answers, with an empty file.
    if (callback) callback(file);
}

}  // namespace

DesktopMediaPicker::DesktopMediaPicker(CameraCaptureProvider captureScreen, std::function<bool()> cameraPresent)
    : captureScreen_(std::move(captureScreen)), cameraPresent_(std::move(cameraPresent)) {}

bool DesktopMediaPicker::deviceMonitorFindsCamera() {
    // GStreamer is initialised on demand, so the probe works before anything else has set it up.
    if (!gst_is_initialized()) gst_init(nullptr, nullptr);
    GObjectPtr<GstDeviceMonitor> monitor(gst_device_monitor_new());
    gst_device_monitor_add_filter(monitor.get(), "Video/Source", nullptr);
    // A monitor that fails to start counts as no camera.
    if (!gst_device_monitor_start(monitor.get())) return false;
    GList* devices = gst_device_monitor_get_devices(monitor.get());
    const bool found = devices != nullptr;
    g_list_free_full(devices, gst_object_unref);
    gst_device_monitor_stop(monitor.get());
    return found;
}

bool DesktopMediaPicker::hasCamera() {
    // Without a capture screen no camera is offered, whatever the hardware; a given probe replaces
    // the device monitor.
    if (!captureScreen_) return false;
    return cameraPresent_ ? cameraPresent_() : deviceMonitorFindsCamera();
}

void DesktopMediaPicker::pick(MediaSource source, GtkWindow* parent, MediaPicked done) {
    if (source == MediaSource::Camera) {
        if (captureScreen_) {
            captureScreen_(parent, std::move(done));
            return;
        }
        // Camera requests with no capture screen fall through to the file chooser below.
        g_message("media picker: no capture screen here; choosing from the library");
    }
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new("上传图片", parent, GTK_FILE_CHOOSER_ACTION_OPEN,
                                                                nullptr, nullptr);
    GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
    if (const char* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES)) {
        GObjectPtr<GFile> folder(g_file_new_for_path(pictures));
        gtk_file_chooser_set_current_folder(fc, folder.get(), nullptr);
    }
    // The chooser takes its own reference on each filter, so ours is dropped at once.
    GtkFileFilter* images = gtk_file_filter_new();
    gtk_file_filter_set_name(images, "Images");
    gtk_file_filter_add_pixbuf_formats(images);
    gtk_file_chooser_add_filter(fc, images);
    g_object_unref(images);
    GtkFileFilter* videos = gtk_file_filter_new();
    gtk_file_filter_set_name(videos, "Videos");
    gtk_file_filter_add_mime_type(videos, "video/*");
    gtk_file_chooser_add_filter(fc, videos);
    g_object_unref(videos);

    // The callback lives on the heap as the signal's data; the closure notifier deletes it when
    // the handler is disconnected.
    auto* pending = new MediaPicked(std::move(done));
    g_signal_connect_data(chooser, "response", G_CALLBACK(onChooserResponse), pending,
                          [](gpointer data, GClosure*) { delete static_cast<MediaPicked*>(data); }, GConnectFlags(0));
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void ScriptedMediaPicker::pick(MediaSource source, GtkWindow*, MediaPicked done) {
    // Every request is recorded, even when no answer is queued; the answer is then empty.
    asked.push_back(source);
    std::optional<PickedMedia> answer;
    if (!answers.empty()) {
        answer = std::move(answers.front());
        answers.pop_front();
    }
    answerLater(std::move(done), std::move(answer));
}

MediaPicker& mediaPicker() { return *currentPicker(); }

void setMediaPicker(std::shared_ptr<MediaPicker> picker) {
    // Passing null installs a fresh desktop picker rather than leaving the slot empty.
    currentPicker() = picker ? std::move(picker) : std::make_shared<DesktopMediaPicker>();
}

}  // namespace velmora
