/*
 * Reads the orientation gdk-pixbuf recorded from a file's EXIF tag and produces new, caller-owned
 * bitmaps: a stretched resize, or an upright copy built from GDK rotations and flips.
 */
#include "components/image_helpers.h"

#include <glib.h>

#include <charconv>
#include <cstring>

namespace velmora {

std::optional<ImageOrientation> orientationFromExif(int exifValue) {
    switch (exifValue) {
    case 1: return ImageOrientation::Up;
    case 3: return ImageOrientation::Down;
    case 8: return ImageOrientation::Left;
    case 6: return ImageOrientation::Right;
    case 2: return ImageOrientation::UpMirrored;
    case 4: return ImageOrientation::DownMirrored;
    case 5: return ImageOrientation::LeftMirrored;
    case 7: return ImageOrientation::RightMirrored;
    default: return std::nullopt;
    }
}

ImageOrientation orientationOf(GdkPixbuf* image) {
    const char* option = image ? gdk_pixbuf_get_option(image, "orientation") : nullptr;
    if (!option) return ImageOrientation::Up;
    int value = 0;
    const char* end = option + std::strlen(option);
    auto [ptr, ec] = std::from_chars(option, end, value);
    std::optional<ImageOrientation> orientation;
    // The whole option must be a number: "6" gives Right, while "6a", "" or "9" are logged and
    // treated as Up. A null image or a file without the option gives Up without a warning.
    if (ec == std::errc() && ptr == end) orientation = orientationFromExif(value);
    if (!orientation) {
        g_warning("Invalid image orientation \"%s\"", option);
        return ImageOrientation::Up;
    }
    return *orientation;
}

GdkPixbuf* scaleToSize(GdkPixbuf* image, int width, int height) {
    if (!image || width < 1 || height < 1) return nullptr;
    // Returns a new reference the caller must unref.
    return gdk_pixbuf_scale_simple(image, width, height, GDK_INTERP_BILINEAR);
}

namespace {

// rotate() with GDK's angle, keeping ownership simple.
GdkPixbuf* rotated(GdkPixbuf* image, GdkPixbufRotation angle) { return gdk_pixbuf_rotate_simple(image, angle); }

GdkPixbuf* flippedThenRelease(GdkPixbuf* image, bool horizontal) {
    GdkPixbuf* out = gdk_pixbuf_flip(image, horizontal);
    // Releases the rotated intermediate so only the flipped result reaches the caller.
    g_object_unref(image);
    return out;
}

}  // namespace

GdkPixbuf* fixOrientation(GdkPixbuf* image, ImageOrientation orientation) {
    if (!image) return nullptr;
    // Where the source position (u, v) of a w × h bitmap lands:
    switch (orientation) {
    // Copied, so every case hands back a new bitmap and the input stays untouched.
    case ImageOrientation::Up: return gdk_pixbuf_copy(image);
    case ImageOrientation::Down: return rotated(image, GDK_PIXBUF_ROTATE_UPSIDEDOWN);       // (w-u, h-v)
    case ImageOrientation::Left: return rotated(image, GDK_PIXBUF_ROTATE_COUNTERCLOCKWISE);  // (v, w-u)
    case ImageOrientation::Right: return rotated(image, GDK_PIXBUF_ROTATE_CLOCKWISE);       // (h-v, u)
    case ImageOrientation::UpMirrored: return gdk_pixbuf_flip(image, TRUE);                 // (w-u, v)
    case ImageOrientation::DownMirrored: return gdk_pixbuf_flip(image, FALSE);              // (u, h-v)
    case ImageOrientation::LeftMirrored:                                                    // (h-v, w-u)
        // Mirrored quarter turns rotate first, then flip horizontally; either way a w × h source
        // becomes h × w.
        return flippedThenRelease(rotated(image, GDK_PIXBUF_ROTATE_COUNTERCLOCKWISE), TRUE);
    case ImageOrientation::RightMirrored:                                                   // (v, u)
        return flippedThenRelease(rotated(image, GDK_PIXBUF_ROTATE_CLOCKWISE), TRUE);
    }
    // Reached only for a value cast into the enum outside its eight members.
    g_warning("Invalid image orientation %d", static_cast<int>(orientation));
    return gdk_pixbuf_copy(image);
}

// Combines the two steps: a file tagged 8 (Left) comes back rotated counter-clockwise.
GdkPixbuf* fixOrientation(GdkPixbuf* image) { return fixOrientation(image, orientationOf(image)); }

}  // namespace velmora
