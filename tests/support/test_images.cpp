/*
 * Encodes a one-colour image as PNG bytes in memory using GdkPixbuf.
 */
#include "support/test_images.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace velmora::test {

std::string pngOf(int width, int height, std::uint32_t rgba) {
    GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
    // The pixbuf has an alpha channel, so the low byte of rgba is the opacity.
    gdk_pixbuf_fill(image, rgba);
    gchar* buffer = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(image, &buffer, &size, "png", nullptr, nullptr);
    std::string bytes(buffer, size);
    g_free(buffer);
    g_object_unref(image);
    return bytes;
}

}  // namespace velmora::test
