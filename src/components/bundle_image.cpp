/*
 * Loads images from the app bundle folder into cairo image surfaces and draws them at point size.
 * bundleImageFile finds a file by trying suffixes in turn, named passes it to fromFile, which
 * decodes through a GdkTexture, and filledWithColour paints a plain surface; both end in adopt,
 * whose BundleImage owns the surface and destroys it. Width and height are the pixel size divided
 * by the scale, and every drawing method maps those points back to pixels.
 */
#include "components/bundle_image.h"

#include "platform/app_folders.h"

#include <gdk/gdk.h>

#include <algorithm>
#include <array>

namespace velmora {
namespace fs = std::filesystem;

// A scale of zero or less becomes 1, so the divisions below never divide by zero; a 60 × 40 pixel
// image at scale 2 is 30 × 20 points.
BundleImage::BundleImage(cairo_surface_t* surface, double scale) : surface_(surface), scale_(scale > 0 ? scale : 1) {
    width_ = cairo_image_surface_get_width(surface_) / scale_;
    height_ = cairo_image_surface_get_height(surface_) / scale_;
}

BundleImage::~BundleImage() {
    if (surface_) cairo_surface_destroy(surface_);
}

fs::path bundleImageFile(const std::string& name, double* scale) {
    if (name.empty()) return {};
    const fs::path bundle = appFolders().bundle;
    struct Candidate {
        std::string suffix;
        double scale;
    };
    static const std::array<Candidate, 5> candidates{{
        {"", 1}, {".png", 1}, {"@2x.png", 2}, {"@3x.png", 3}, {".jpg", 1}}};
    for (const auto& c : candidates) {
        // The bare name only counts when it carries an extension of its own.
        if (c.suffix.empty() && fs::path(name).extension().empty()) continue;
        fs::path file = bundle / (name + c.suffix);
        // The error_code form makes a missing or unreadable path count as not found instead of
        // throwing.
        std::error_code ec;
        if (fs::is_regular_file(file, ec)) {
            if (scale) *scale = c.scale;
            return file;
        }
    }
    return {};
}

std::shared_ptr<const BundleImage> BundleImage::named(const std::string& name) {
    double scale = 1;
    fs::path file = bundleImageFile(name, &scale);
    if (file.empty()) {
        if (!name.empty()) g_debug("no bundle image named \"%s\"", name.c_str());
        return nullptr;
    }
    return fromFile(file, scale);
}

std::shared_ptr<const BundleImage> BundleImage::fromFile(const fs::path& file, double scale) {
    GFile* gfile = g_file_new_for_path(file.c_str());
    GError* error = nullptr;
    GdkTexture* texture = gdk_texture_new_from_file(gfile, &error);
    g_object_unref(gfile);
    if (!texture) {
        g_warning("cannot read image %s: %s", file.c_str(), error ? error->message : "unknown error");
        g_clear_error(&error);
        return nullptr;
    }
    int w = gdk_texture_get_width(texture);
    int h = gdk_texture_get_height(texture);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    // cairo reports a failed creation, such as a size it cannot hold, through the surface's status
    // rather than a null pointer, so the status is checked.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        g_warning("cannot hold image %s (%d × %d)", file.c_str(), w, h);
        cairo_surface_destroy(surface);
        g_object_unref(texture);
        return nullptr;
    }
    // The flush before writing straight into the pixel data and the mark_dirty after it are
    // cairo's rule for outside writes, so it drops any cached copy.
    cairo_surface_flush(surface);
    // The texture's default download format is cairo's premultiplied ARGB32.
    gdk_texture_download(texture, cairo_image_surface_get_data(surface),
                         static_cast<gsize>(cairo_image_surface_get_stride(surface)));
    cairo_surface_mark_dirty(surface);
    g_object_unref(texture);
    return adopt(surface, scale);
}

std::shared_ptr<const BundleImage> BundleImage::filledWithColour(const Rgba& colour, double width, double height) {
    // Sizes are truncated and kept at one pixel or more: a request of 10.7 × 0 gives a 10 × 1
    // surface.
    int w = std::max(1, static_cast<int>(width));
    int h = std::max(1, static_cast<int>(height));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgba(cr, colour.red, colour.green, colour.blue, colour.alpha);
    // SOURCE stores the colour as it is, translucent alpha included, instead of blending it over
    // the surface.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    return adopt(surface, 1);
}

std::shared_ptr<const BundleImage> BundleImage::adopt(cairo_surface_t* surface, double scale) {
    if (!surface) return nullptr;
    return std::shared_ptr<const BundleImage>(new BundleImage(surface, scale));
}

void BundleImage::draw(cairo_t* cr, const Rect& rect) const {
    // An empty rect or a zero-size image draws nothing; save and restore keep the caller's source.
    if (rect.isEmpty() || width_ <= 0 || height_ <= 0) return;
    cairo_save(cr);
    cairo_pattern_t* pattern = newPatternIn(rect);
    cairo_set_source(cr, pattern);
    cairo_rectangle(cr, rect.x, rect.y, rect.width, rect.height);
    cairo_fill(cr);
    cairo_pattern_destroy(pattern);
    cairo_restore(cr);
}

cairo_pattern_t* BundleImage::newPatternIn(const Rect& rect) const {
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface_);
    cairo_matrix_t m;
    // Pattern space is image pixels; user space is points.
    const double sx = rect.width > 0 ? (width_ * scale_) / rect.width : 1;
    const double sy = rect.height > 0 ? (height_ * scale_) / rect.height : 1;
    cairo_matrix_init_scale(&m, sx, sy);
    cairo_matrix_translate(&m, -rect.x, -rect.y);
    cairo_pattern_set_matrix(pattern, &m);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_NONE);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
    return pattern;
}

// Tiles start at the user origin at the image's point size; the caller owns the pattern and must
// destroy it.
cairo_pattern_t* BundleImage::newRepeatingPattern() const {
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface_);
    cairo_matrix_t m;
    cairo_matrix_init_scale(&m, scale_, scale_);
    cairo_pattern_set_matrix(pattern, &m);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    return pattern;
}

void BundleImage::drawWithCapInsets(cairo_t* cr, const Rect& rect, double top, double left, double bottom,
                                    double right) const {
    if (rect.isEmpty() || width_ <= 0 || height_ <= 0) return;
    // Source columns and rows (points in the image) and their places in rect.
    top = std::clamp(top, 0.0, height_);
    bottom = std::clamp(bottom, 0.0, height_ - top);
    left = std::clamp(left, 0.0, width_);
    right = std::clamp(right, 0.0, width_ - left);
    const std::array<double, 4> srcX{0, left, width_ - right, width_};
    const std::array<double, 4> srcY{0, top, height_ - bottom, height_};
    // max keeps the edges in order when the rect is narrower than left plus right: width 10 with
    // both insets 6 gives columns 6, 0 and 4 points wide.
    const std::array<double, 4> dstX{rect.x, rect.x + left, std::max(rect.x + left, rect.maxX() - right), rect.maxX()};
    const std::array<double, 4> dstY{rect.y, rect.y + top, std::max(rect.y + top, rect.maxY() - bottom), rect.maxY()};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const double sw = srcX[col + 1] - srcX[col], sh = srcY[row + 1] - srcY[row];
            const double dw = dstX[col + 1] - dstX[col], dh = dstY[row + 1] - dstY[row];
            if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) continue;
            cairo_save(cr);
            cairo_rectangle(cr, dstX[col], dstY[row], dw, dh);
            cairo_clip(cr);
            cairo_translate(cr, dstX[col], dstY[row]);
            // Scales source pixels to destination points, so corners whose cells match their
            // insets draw at natural size while edges and the centre stretch.
            cairo_scale(cr, dw / (sw * scale_), dh / (sh * scale_));
            cairo_translate(cr, -srcX[col] * scale_, -srcY[row] * scale_);
            cairo_set_source_surface(cr, surface_, 0, 0);
            // PAD repeats edge pixels, so filtering at a cell's clip edge does not fade into
            // transparency.
            cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
            cairo_paint(cr);
            cairo_restore(cr);
        }
    }
}

}  // namespace velmora
