#pragma once
// Picking a photo or video for a page: from the library (a file chooser in
// the Pictures folder, filtered to images and videos) or from a camera.
// The page asks through the process's picker; tests put a scripted one in
// its place so that no dialog opens.
#include <gtk/gtk.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

enum class MediaSource { Library, Camera };

// What the user picked: a file on disk.
struct PickedMedia {
    PickedMedia(std::filesystem::path file, bool temporary = false) : file(std::move(file)), temporary(temporary) {}
    std::filesystem::path file;
    // Made for this pick (a photo or a recording from the camera): whoever
    // takes it removes the file once done with it.
    bool temporary = false;
};

// Nothing when the picker was cancelled.
using MediaPicked = std::function<void(std::optional<PickedMedia> picked)>;

class MediaPicker {
public:
    virtual ~MediaPicker() = default;
    // Whether a camera is there to take from.
    virtual bool hasCamera() = 0;
    // Shows the picker for `source` over `parent` (may be null); `done` runs
    // once, later, with the picked file or nothing.
    virtual void pick(MediaSource source, GtkWindow* parent, MediaPicked done) = 0;
};

// The screen that takes a photo or records a video, shown over `parent`
// (may be null). It answers like a pick, once and later: a temporary file,
// or nothing when it was cancelled or the camera failed. The layers above
// provide it (the platform knows no screens).
using CameraCaptureProvider = std::function<void(GtkWindow* parent, MediaPicked done)>;

// The desktop's picker: the library is a native file chooser starting in the
// XDG Pictures folder with an images filter and a videos filter. The camera
// is the capture screen it is given; there is a camera when the screen was
// given and `cameraPresent` says so (by default: GStreamer's device monitor
// finds a "Video/Source").
class DesktopMediaPicker : public MediaPicker {
public:
    explicit DesktopMediaPicker(CameraCaptureProvider captureScreen = {}, std::function<bool()> cameraPresent = {});
    bool hasCamera() override;
    void pick(MediaSource source, GtkWindow* parent, MediaPicked done) override;

    // Whether GStreamer's device monitor finds a video source.
    static bool deviceMonitorFindsCamera();

private:
    CameraCaptureProvider captureScreen_;
    std::function<bool()> cameraPresent_;
};

// For tests: answers each pick with the next scripted answer (a file, or
// nothing for a cancel), on a later loop turn, and records the sources asked for.
class ScriptedMediaPicker : public MediaPicker {
public:
    bool camera = false;
    std::deque<std::optional<PickedMedia>> answers;
    std::vector<MediaSource> asked;

    bool hasCamera() override { return camera; }
    void pick(MediaSource source, GtkWindow* parent, MediaPicked done) override;
};

// The process's picker (a DesktopMediaPicker without a camera until replaced;
// the app's start-up gives it the capture screen).
MediaPicker& mediaPicker();
// Replaces it; null puts the desktop picker without a camera back.
void setMediaPicker(std::shared_ptr<MediaPicker> picker);

}  // namespace velmora
