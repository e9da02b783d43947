// Image preparation (upright redraw, exact-size redraw) and the share
// screens' navigation-bar picture.
#include "components/image_helpers.h"
#include "components/share_appearance_delegate.h"
#include "platform/gobject_ptr.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

using namespace velmora;

namespace {

// A 3 × 2 bitmap whose every pixel is distinct: red = 10·u + 1, green = 10·v + 1.
GdkPixbuf* asymmetric3x2() {
    // With no alpha and 8 bits per sample the bitmap has 3 bytes per pixel, which is why the
    // column step below is u * 3; rows are stepped by the rowstride, which may hold padding beyond
    // 3 * 3 bytes.
    GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 3, 2);
    guchar* pixels = gdk_pixbuf_get_pixels(image);
    const int stride = gdk_pixbuf_get_rowstride(image);
    for (int v = 0; v < 2; ++v) {
        for (int u = 0; u < 3; ++u) {
            guchar* p = pixels + v * stride + u * 3;
            // Red encodes the column and green the row, so the pixel at u = 2, v = 1 holds red 21
            // and green 11, and no two pixels share a colour.
            p[0] = static_cast<guchar>(10 * u + 1);
            p[1] = static_cast<guchar>(10 * v + 1);
            p[2] = 0;
        }
    }
    // The caller owns the returned reference; the tests hand it straight to a GObjectPtr.
    return image;
}

// The source position (u, v) of the pixel at (x, y).
std::pair<int, int> sourceAt(GdkPixbuf* image, int x, int y) {
    // The channel count is read from the image rather than fixed at 3, so a result that gained an
    // alpha channel is still addressed correctly.
    const guchar* p = gdk_pixbuf_get_pixels(image) + y * gdk_pixbuf_get_rowstride(image) +
                      x * gdk_pixbuf_get_n_channels(image);
    // Inverts the encoding of asymmetric3x2: red 21 and green 11 give back (2, 1); a pixel blended
    // from neighbours would decode to a wrong position.
    return {(p[0] - 1) / 10, (p[1] - 1) / 10};
}

}  // namespace

TEST(ViewHelpersImages, FixOrientationPlacesEveryPixelAsTheOrientationTable) {
    // Source (u, v) of a w × h (3 × 2) bitmap lands at the given position;
    // coordinates count pixels, so "w − u" is w − 1 − u here.
    struct Case {
        ImageOrientation orientation;
        int width, height;
        // Maps a source position to the position it is expected to occupy in the redrawn bitmap.
        std::pair<int, int> (*lands)(int u, int v);
    };
    // w and h are const ints with constant initialisers, so the captureless lambdas below can read
    // them and still convert to the plain function pointer in Case.
    const int w = 3, h = 2;
    // Worked row, Right: the result is 2 wide and 3 tall, and source (0, 0) lands at (h − 1 − 0,
    // 0) = (1, 0); the rotated and transposing cases swap width and height, the others keep 3 × 2.
    const std::vector<Case> cases = {
        {ImageOrientation::Up, 3, 2, [](int u, int v) { return std::pair{u, v}; }},
        {ImageOrientation::Down, 3, 2, [](int u, int v) { return std::pair{w - 1 - u, h - 1 - v}; }},
        {ImageOrientation::Left, 2, 3, [](int u, int v) { return std::pair{v, w - 1 - u}; }},
        {ImageOrientation::Right, 2, 3, [](int u, int v) { return std::pair{h - 1 - v, u}; }},
        {ImageOrientation::UpMirrored, 3, 2, [](int u, int v) { return std::pair{w - 1 - u, v}; }},
        {ImageOrientation::DownMirrored, 3, 2, [](int u, int v) { return std::pair{u, h - 1 - v}; }},
        {ImageOrientation::LeftMirrored, 2, 3, [](int u, int v) { return std::pair{h - 1 - v, w - 1 - u}; }},
        {ImageOrientation::RightMirrored, 2, 3, [](int u, int v) { return std::pair{v, u}; }},
    };
    // All eight cases redraw the same source, so every case after the first relies on
    // fixOrientation leaving its input as it was.
    GObjectPtr<GdkPixbuf> source(asymmetric3x2());
    for (const Case& c : cases) {
        GObjectPtr<GdkPixbuf> upright(fixOrientation(source.get(), c.orientation));
        // ASSERT ends the test on a null result, because the size and pixel reads below would
        // dereference it.
        ASSERT_TRUE(upright);
        const int o = static_cast<int>(c.orientation);
        ASSERT_EQ(gdk_pixbuf_get_width(upright.get()), c.width) << o;
        ASSERT_EQ(gdk_pixbuf_get_height(upright.get()), c.height) << o;
        // Every one of the 6 source pixels is checked in each case, 48 checks in all.
        for (int v = 0; v < h; ++v) {
            for (int u = 0; u < w; ++u) {
                auto [x, y] = c.lands(u, v);
                EXPECT_EQ(sourceAt(upright.get(), x, y), std::pair(u, v)) << "orientation " << o << " (" << u << ","
                                                                         << v << ")";
            }
        }
    }
}

TEST(ViewHelpersImages, ExifValuesMapToTheEightOrientations) {
    // The keys are the EXIF Orientation tag values 1 to 8; the mirrored variants are 2, 4, 5 and
    // 7.
    const std::array<std::pair<int, ImageOrientation>, 8> table = {{
        {1, ImageOrientation::Up},
        {3, ImageOrientation::Down},
        {8, ImageOrientation::Left},
        {6, ImageOrientation::Right},
        {2, ImageOrientation::UpMirrored},
        {4, ImageOrientation::DownMirrored},
        {5, ImageOrientation::LeftMirrored},
        {7, ImageOrientation::RightMirrored},
    }};
    for (auto [exif, orientation] : table) EXPECT_EQ(orientationFromExif(exif), orientation) << exif;
    // Values outside 1 to 8 yield an empty result rather than a fallback orientation.
    EXPECT_FALSE(orientationFromExif(0));
    EXPECT_FALSE(orientationFromExif(9));
}

TEST(ViewHelpersImages, APortraitCameraPhotoComesOutUpright) {
    GObjectPtr<GdkPixbuf> photo(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 3000, 2000));
    // 0x808080ff is read as RRGGBBAA: mid grey, fully opaque.
    gdk_pixbuf_fill(photo.get(), 0x808080ff);
    // The one-argument fixOrientation reads this "orientation" option; 6 maps to Right, which
    // swaps the sides, so 3000 × 2000 must come out 2000 × 3000.
    gdk_pixbuf_set_option(photo.get(), "orientation", "6");
    GObjectPtr<GdkPixbuf> upright(fixOrientation(photo.get()));
    ASSERT_TRUE(upright);
    EXPECT_EQ(gdk_pixbuf_get_width(upright.get()), 2000);
    EXPECT_EQ(gdk_pixbuf_get_height(upright.get()), 3000);
}

TEST(ViewHelpersImages, AnUnknownOrientationIsLoggedAndTreatedAsUp) {
    GObjectPtr<GdkPixbuf> source(asymmetric3x2());
    // 9 is outside 1 to 8; the output is expected to equal an Up redraw, same 3 × 2 size and pixel
    // (2, 1) still at (2, 1).
    gdk_pixbuf_set_option(source.get(), "orientation", "9");
    // The warning must not abort the test program (warnings are not fatal here).
    GObjectPtr<GdkPixbuf> upright(fixOrientation(source.get()));
    ASSERT_TRUE(upright);
    EXPECT_EQ(gdk_pixbuf_get_width(upright.get()), 3);
    EXPECT_EQ(sourceAt(upright.get(), 2, 1), std::pair(2, 1));
    // 42 matches no enumerator; the explicit orientation path also falls back to Up, so the height
    // stays 2.
    GObjectPtr<GdkPixbuf> cast(fixOrientation(source.get(), static_cast<ImageOrientation>(42)));
    ASSERT_TRUE(cast);
    EXPECT_EQ(gdk_pixbuf_get_height(cast.get()), 2);
}

TEST(ViewHelpersImages, ScaleToSizeStretchesToExactlyThatSize) {
    GObjectPtr<GdkPixbuf> square(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 1000, 1000));
    gdk_pixbuf_fill(square.get(), 0x336699ff);
    // The 1000 × 1000 square becomes 300 × 200: the aspect ratio is not kept.
    GObjectPtr<GdkPixbuf> scaled(scaleToSize(square.get(), 300, 200));
    ASSERT_TRUE(scaled);
    EXPECT_EQ(gdk_pixbuf_get_width(scaled.get()), 300);
    EXPECT_EQ(gdk_pixbuf_get_height(scaled.get()), 200);
    // A zero width yields a null pointer, so nothing is allocated for that call.
    EXPECT_FALSE(scaleToSize(square.get(), 0, 200));
}

TEST(ViewHelpersAppearance, NavigationBarPictureTable) {
    struct Case {
        bool tablet, landscape;
        double height;
        const char* name;
    };
    // Phone portrait gives the same name at heights 568 and 844, while phone landscape at 568 gets
    // the -568h name and at 667 the plain landscape name.
    for (const Case& c : std::initializer_list<Case>{
             {false, false, 568, "iPhoneNavigationBarBG.png"},
             {false, true, 568, "iPhoneLandscapeNavigationBarBG-568h.png"},
             {false, true, 667, "iPhoneLandscapeNavigationBarBG.png"},
             {false, false, 844, "iPhoneNavigationBarBG.png"},
             {true, false, 1024, "iPadNavigationBarBG.png"},
             {true, true, 1024, "iPadLandscapeNavigationBarBG.png"},
         }) {
        EXPECT_EQ(navigationBarImageName(c.tablet, c.landscape, c.height), c.name);
    }
}

#include "support/widget_render.h"

TEST(ViewHelpersAppearance, ShareScreenGetsItsTitleAndTurnsBackToPortrait) {
    // Without a display the test is skipped rather than failed.
    if (!velmora::test::ensureGtk()) GTEST_SKIP() << "no display";
    GtkWindow* screen = GTK_WINDOW(gtk_window_new());
    // The title is set before the delegate sees the window; viewWillShow is expected to carry this
    // text into the header bar's title label.
    gtk_window_set_title(screen, "分享");
    GtkWidget* bar = gtk_header_bar_new();
    gtk_window_set_titlebar(screen, bar);
    gtk_window_set_default_size(screen, 320, 480);
    ShareAppearanceDelegate delegate;
    // viewWillShow installs a label as the header bar's title widget.
    delegate.viewWillShow(GTK_WIDGET(screen));
    GtkWidget* title = gtk_header_bar_get_title_widget(GTK_HEADER_BAR(bar));
    // ASSERT guards the GTK_LABEL cast and text read below.
    ASSERT_TRUE(title && GTK_IS_LABEL(title));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(title)), "分享");
    // Argument 1 turns to landscape and 0 back to portrait; lastImageName reports the picture each
    // rotation chose.
    delegate.viewWillRotate(GTK_WIDGET(screen), 1);
    EXPECT_NE(delegate.lastImageName().find("Landscape"), std::string::npos);
    delegate.viewWillRotate(GTK_WIDGET(screen), 0);
    EXPECT_EQ(delegate.lastImageName(), "iPhoneNavigationBarBG.png");
    // The rotation keeps the title of the show.
    EXPECT_EQ(gtk_header_bar_get_title_widget(GTK_HEADER_BAR(bar)), title);
    // The window is destroyed explicitly so it does not outlive the test.
    gtk_window_destroy(screen);
}
