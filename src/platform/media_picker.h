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

// What the user picked: a file on disk. Nothing when the picker was cancelled.
using MediaPicked = std::function<void(std::optional<std::filesystem::path> file)>;

class MediaPicker {
public:
    virtual ~MediaPicker() = default;
    // Whether a camera is there to take from.
    virtual bool hasCamera() = 0;
    // Shows the picker for `source` over `parent` (may be null); `done` runs
    // once, later, with the picked file or nothing.
    virtual void pick(MediaSource source, GtkWindow* parent, MediaPicked done) = 0;
};

// The desktop's picker: the library is a native file chooser starting in the
// XDG Pictures folder with an images filter and a videos filter. A camera is
// reported when GStreamer's device monitor finds a "Video/Source"; this build
// has no capture screen, so a camera pick falls back to the library.
class DesktopMediaPicker : public MediaPicker {
public:
    bool hasCamera() override;
    void pick(MediaSource source, GtkWindow* parent, MediaPicked done) override;
};

// For tests: answers each pick with the next scripted answer (a file, or
// nothing for a cancel), on a later loop turn, and records the sources asked for.
class ScriptedMediaPicker : public MediaPicker {
public:
    bool camera = false;
    std::deque<std::optional<std::filesystem::path>> answers;
    std::vector<MediaSource> asked;

    bool hasCamera() override { return camera; }
    void pick(MediaSource source, GtkWindow* parent, MediaPicked done) override;
};

// The process's picker (a DesktopMediaPicker until replaced).
MediaPicker& mediaPicker();
// Replaces it; null puts the desktop picker back.
void setMediaPicker(std::shared_ptr<MediaPicker> picker);

}  // namespace velmora
