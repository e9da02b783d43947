#pragma once
// Image preparation for uploads: redraw at an exact size, and redraw upright
// from the orientation a camera wrote into the file.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <optional>

namespace velmora {

// The eight ways a stored bitmap can be meant to be displayed.
enum class ImageOrientation {
    Up = 0,
    Down = 1,
    Left = 2,
    Right = 3,
    UpMirrored = 4,
    DownMirrored = 5,
    LeftMirrored = 6,
    RightMirrored = 7,
};

// The orientation of an EXIF orientation tag value (1..8); nothing for any
// other value.
std::optional<ImageOrientation> orientationFromExif(int exifValue);
// The orientation gdk-pixbuf read from the file ("orientation" option);
// Up when the file carries none or an unknown one (logged).
ImageOrientation orientationOf(GdkPixbuf* image);

// A new bitmap of exactly width × height pixels, stretched as needed (the
// aspect ratio is not kept). Null for a size below 1.
GdkPixbuf* scaleToSize(GdkPixbuf* image, int width, int height);

// A new bitmap holding the picture as it is displayed with `orientation`,
// stored upright. An orientation outside the eight is logged ("Invalid image
// orientation") and treated as Up.
GdkPixbuf* fixOrientation(GdkPixbuf* image, ImageOrientation orientation);
// The same with the orientation the file carries.
GdkPixbuf* fixOrientation(GdkPixbuf* image);

}  // namespace velmora
