#pragma once
// Images packaged in the app bundle, loaded for cairo drawing. An image is
// named without extension, as the configuration names it ("db_1"); the file
// may be "NAME.png", "NAME@2x.png", "NAME@3x.png" or "NAME.jpg" in the bundle
// folder, and its size in points is its pixel size divided by that scale.
#include "components/draw_values.h"

#include <cairo.h>

#include <filesystem>
#include <memory>
#include <string>

namespace velmora {

class BundleImage {
public:
    ~BundleImage();
    BundleImage(const BundleImage&) = delete;
    BundleImage& operator=(const BundleImage&) = delete;

    // The image named `name` in the bundle folder, or nothing when no file of
    // that name can be read (logged once per call, nothing else happens).
    static std::shared_ptr<const BundleImage> named(const std::string& name);
    // An image file of the given pixels-per-point scale, or nothing.
    static std::shared_ptr<const BundleImage> fromFile(const std::filesystem::path& file, double scale = 1);
    // A `width` × `height` point image filled with one colour.
    static std::shared_ptr<const BundleImage> filledWithColour(const Rgba& colour, double width = 1, double height = 1);
    // Takes over a cairo image surface of the given scale (reference adopted).
    static std::shared_ptr<const BundleImage> adopt(cairo_surface_t* surface, double scale = 1);

    double width() const { return width_; }   // points
    double height() const { return height_; }  // points
    double scale() const { return scale_; }
    cairo_surface_t* surface() const { return surface_; }

    // Draws the image stretched into `rect`.
    void draw(cairo_t* cr, const Rect& rect) const;
    // Fills `rect` with the image stretched so that its cap insets (top, left,
    // bottom, right, in points) keep their size and only the middle stretches.
    void drawWithCapInsets(cairo_t* cr, const Rect& rect, double top, double left, double bottom, double right) const;
    // A repeating pattern of the image at its point size, anchored at the
    // drawing's origin. The caller owns the pattern.
    cairo_pattern_t* newRepeatingPattern() const;
    // A pattern that paints the image into `rect` (for masks), no repeat.
    cairo_pattern_t* newPatternIn(const Rect& rect) const;

private:
    BundleImage(cairo_surface_t* surface, double scale);
    cairo_surface_t* surface_ = nullptr;
    double scale_ = 1;
    double width_ = 0, height_ = 0;
};

// The file that `named` would read for `name`, or an empty path.
std::filesystem::path bundleImageFile(const std::string& name, double* scale = nullptr);

}  // namespace velmora
