#pragma once
// Rendering widgets to pixels in tests: GTK set up once for the process, a
// widget's drawing rendered through its window's renderer into a texture,
// PNG output for eyeballing, and pixel probes.
#include <gtk/gtk.h>

#include <chrono>

#include <functional>
#include <string>

namespace velmora::test {

// gtk_init once, with the cairo renderer so that pixels do not depend on the
// GL driver. False when there is no display.
bool ensureGtk();

// Where a test saves a picture for looking at: the folder named by
// VELMORA_TEST_PICTURES when it is set, else the test process's own temporary
// folder, which goes with the process. Never the system's temporary folder.
std::string picturePath(const std::string& fileName);

struct Pixel {
    int red = 0, green = 0, blue = 0, alpha = 0;  // 0…255, not premultiplied
};

// An owning texture with pixel access.
class RenderedImage {
public:
    RenderedImage() = default;
    explicit RenderedImage(GdkTexture* adopted);
    ~RenderedImage();
    RenderedImage(RenderedImage&& other) noexcept;
    RenderedImage& operator=(RenderedImage&& other) noexcept;
    RenderedImage(const RenderedImage&) = delete;
    RenderedImage& operator=(const RenderedImage&) = delete;

    explicit operator bool() const { return texture_ != nullptr; }
    int width() const;
    int height() const;
    Pixel at(int x, int y) const;
    bool savePng(const std::string& path) const;

private:
    GdkTexture* texture_ = nullptr;
    guchar* data_ = nullptr;
    gsize stride_ = 0;
};

// The widget's drawing (with its children) at its allocated size, rendered by
// the renderer of its window. The widget must be mapped.
RenderedImage renderWidget(GtkWidget* widget);

// The widget's drawing once `drawn` holds for it, looked at after each frame
// of its clock; the last one taken when it never does. A web view's frames
// come from the web process some window frames after it is shown again or
// resized, so a fixed count of frames may still show it undrawn.
RenderedImage renderOnceDrawn(GtkWidget* widget, const std::function<bool(const RenderedImage&)>& drawn);

// A cairo image surface read back as a pixel.
Pixel surfacePixel(cairo_surface_t* surface, int x, int y);

// The widget's click gesture (the first one it has), or nullptr.
GtkGesture* clickGestureOf(GtkWidget* widget);

// Iterates the main loop until the widget's frame clock has ticked `frames` times.
void waitFrames(GtkWidget* widget, int frames);
// Waits until `widget`'s frame clock has drawn a frame whose frame time is
// `span` past the frame time of the first frame drawn after the call: every
// animation driven by that clock that started before the call and lasts no
// longer than `span` has seen its last frame by then.
void waitFrameTimeSpan(GtkWidget* widget, std::chrono::microseconds span);

// Largest channel difference between a pixel and an expected colour.
int pixelDistance(const Pixel& p, int red, int green, int blue);

}  // namespace velmora::test
