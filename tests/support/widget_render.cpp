/*
 * Sets GTK up once per process, renders a widget's snapshot through its window's renderer into a
 * texture, and reads pixels from it. RenderedImage owns that texture and a downloaded copy of its
 * bytes. Pixel reads from textures and from cairo surfaces both go through fromPremultipliedBgra.
 * Tests are paced on a widget's frame clock. renderOnceDrawn combines these: it waits for a frame,
 * renders, and repeats until a predicate accepts the image.
 */
#include "support/widget_render.h"

#include "support/main_loop.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace velmora::test {
namespace {

Pixel fromPremultipliedBgra(const guchar* p) {
    // Cairo's ARGB32 in memory on a little-endian machine: B, G, R, A.
    Pixel px;
    px.alpha = p[3];
    // Undoes premultiplication with rounding and clamps the result to 255: a stored 64 at alpha
    // 128 gives (64*255+64)/128 = 128, and alpha 0 gives 0.
    auto un = [&](int c) { return px.alpha ? std::min(255, (c * 255 + px.alpha / 2) / px.alpha) : 0; };
    px.red = un(p[2]);
    px.green = un(p[1]);
    px.blue = un(p[0]);
    return px;
}

}  // namespace

bool ensureGtk() {
    // The static lambda runs once, so the first result, failure included, is returned to every
    // later caller.
    static const bool ok = [] {
        // FALSE keeps any value already in the environment, so a run can still choose another
        // renderer.
        g_setenv("GSK_RENDERER", "cairo", FALSE);
        g_setenv("NO_AT_BRIDGE", "1", FALSE);
        return static_cast<bool>(gtk_init_check());
    }();
    return ok;
}

std::string picturePath(const std::string& fileName) {
    const char* chosen = g_getenv("VELMORA_TEST_PICTURES");
    // An empty VELMORA_TEST_PICTURES counts as unset and falls back to g_get_tmp_dir().
    const std::string folder = chosen && *chosen ? chosen : g_get_tmp_dir();
    g_mkdir_with_parents(folder.c_str(), 0700);
    return folder + "/" + fileName;
}

RenderedImage::RenderedImage(GdkTexture* adopted) : texture_(adopted) {
    if (!texture_) return;
    // The rows are packed tightly at four bytes per pixel, which is the layout at() reads from.
    stride_ = static_cast<gsize>(gdk_texture_get_width(texture_)) * 4;
    data_ = static_cast<guchar*>(g_malloc(stride_ * static_cast<gsize>(gdk_texture_get_height(texture_))));
    // gdk_texture_download writes the default premultiplied native-endian format, the same layout
    // as cairo's ARGB32, so one decoder serves both sources.
    gdk_texture_download(texture_, data_, stride_);
}

RenderedImage::~RenderedImage() {
    g_free(data_);
    if (texture_) g_object_unref(texture_);
}

RenderedImage::RenderedImage(RenderedImage&& other) noexcept
    : texture_(std::exchange(other.texture_, nullptr)),
      data_(std::exchange(other.data_, nullptr)),
      stride_(other.stride_) {}

// Swapping hands this object's old texture and buffer to `other`, whose destructor frees them.
RenderedImage& RenderedImage::operator=(RenderedImage&& other) noexcept {
    std::swap(texture_, other.texture_);
    std::swap(data_, other.data_);
    std::swap(stride_, other.stride_);
    return *this;
}

int RenderedImage::width() const { return texture_ ? gdk_texture_get_width(texture_) : 0; }
int RenderedImage::height() const { return texture_ ? gdk_texture_get_height(texture_) : 0; }

Pixel RenderedImage::at(int x, int y) const {
    // An empty image or a point outside it yields an all-zero, fully transparent Pixel.
    if (!data_ || x < 0 || y < 0 || x >= width() || y >= height()) return {};
    return fromPremultipliedBgra(data_ + static_cast<gsize>(y) * stride_ + static_cast<gsize>(x) * 4);
}

bool RenderedImage::savePng(const std::string& path) const {
    return texture_ && gdk_texture_save_to_png(texture_, path.c_str());
}

RenderedImage renderWidget(GtkWidget* widget) {
    const int width = gtk_widget_get_width(widget);
    const int height = gtk_widget_get_height(widget);
    GtkNative* native = gtk_widget_get_native(widget);
    // A widget with no size or no native ancestor yields an empty image, which tests as false.
    if (width <= 0 || height <= 0 || !native) return RenderedImage();
    GskRenderer* renderer = gtk_native_get_renderer(native);
    if (!renderer) return RenderedImage();
    GdkPaintable* paintable = gtk_widget_paintable_new(widget);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, width, height);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    g_object_unref(paintable);
    if (!node) return RenderedImage();
    graphene_rect_t viewport;
    graphene_rect_init(&viewport, 0, 0, static_cast<float>(width), static_cast<float>(height));
    // The viewport starts at the origin and has the widget's size, so the texture has the widget's
    // allocated size.
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &viewport);
    gsk_render_node_unref(node);
    return RenderedImage(texture);
}

Pixel surfacePixel(cairo_surface_t* surface, int x, int y) {
    // Flushing first makes pending cairo drawing land in the memory read below.
    cairo_surface_flush(surface);
    if (x < 0 || y < 0 || x >= cairo_image_surface_get_width(surface) || y >= cairo_image_surface_get_height(surface))
        return {};
    const guchar* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    return fromPremultipliedBgra(data + y * stride + x * 4);
}

int pixelDistance(const Pixel& p, int red, int green, int blue) {
    // Alpha is ignored; for example, (250, 10, 0) against (255, 0, 0) gives max(5, 10, 0) = 10.
    return std::max({std::abs(p.red - red), std::abs(p.green - green), std::abs(p.blue - blue)});
}

GtkGesture* clickGestureOf(GtkWidget* widget) {
    GListModel* controllers = gtk_widget_observe_controllers(widget);
    GtkGesture* found = nullptr;
    for (guint i = 0; i < g_list_model_get_n_items(controllers) && !found; ++i) {
        auto* c = static_cast<GObject*>(g_list_model_get_item(controllers, i));
        if (GTK_IS_GESTURE_CLICK(c)) found = GTK_GESTURE(c);
        // g_list_model_get_item returns a new reference, which is dropped here; the widget still
        // holds the gesture that is returned.
        g_object_unref(c);
    }
    g_object_unref(controllers);
    return found;
}

RenderedImage renderOnceDrawn(GtkWidget* widget, const std::function<bool(const RenderedImage&)>& drawn) {
    RenderedImage shot;
    runUntil([&] {
        waitFrames(widget, 1);
        shot = renderWidget(widget);
        // An empty render counts as not drawn, so the loop keeps trying after each frame.
        return shot && drawn(shot);
    });
    return shot;
}

void waitFrames(GtkWidget* widget, int frames) {
    int seen = 0;
    // The tick callback counts into the local `seen`, so it has to be removed before this function
    // returns.
    guint id = gtk_widget_add_tick_callback(
        widget,
        [](GtkWidget*, GdkFrameClock*, gpointer n) -> gboolean {
            ++*static_cast<int*>(n);
            return G_SOURCE_CONTINUE;
        },
        &seen, nullptr);
    runUntil([&] { return seen >= frames; }, std::chrono::seconds(5));
    gtk_widget_remove_tick_callback(widget, id);
}

void waitFrameTimeSpan(GtkWidget* widget, std::chrono::microseconds span) {
    struct Span {
        gint64 first = -1;
        gint64 last = -1;
    } seen;
    guint id = gtk_widget_add_tick_callback(
        widget,
        [](GtkWidget*, GdkFrameClock* clock, gpointer data) -> gboolean {
            auto* s = static_cast<Span*>(data);
            s->last = gdk_frame_clock_get_frame_time(clock);
            if (s->first < 0) s->first = s->last;
            return G_SOURCE_CONTINUE;
        },
        &seen, nullptr);
    // Frame times are in microseconds, the same unit as span.count(); for a 300 ms span the wait
    // ends once last - first reaches 300000.
    runUntil([&] { return seen.first >= 0 && seen.last - seen.first >= span.count(); });
    gtk_widget_remove_tick_callback(widget, id);
}

}  // namespace velmora::test
